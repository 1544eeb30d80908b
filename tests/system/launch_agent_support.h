/*
 * Builds the exact launch agent property list a test expects: a fixed label, /usr/bin/open -a with
 * the given line as its last argument, run at load and not kept alive. The lines are joined with
 * newlines and none after the last, so a byte comparison also checks how the file ends.
 */
#pragma once

#include <string>
#include <vector>

namespace launch_agent_support {

// The agent file launchd is given, line by line as it must read.
inline std::string expected_agent_text(const std::string& bundle_line)
{
    const std::vector<std::string> lines{
        R"(<?xml version="1.0" encoding="UTF-8"?>)",
        R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)",
        R"(<plist version="1.0">)",
        "<dict>",
        "    <key>Label</key>",
        "    <string>com.lirra.startup</string>",
        "    <key>ProgramArguments</key>",
        "    <array>",
        "        <string>/usr/bin/open</string>",
        "        <string>-a</string>",
        "        <string>" + bundle_line + "</string>",
        "    </array>",
        "    <key>RunAtLoad</key>",
        "    <true/>",
        "    <key>KeepAlive</key>",
        "    <false/>",
        "</dict>",
        "</plist>",
    };
    std::string text = lines.front();
    for (std::size_t i = 1; i < lines.size(); ++i)
        text += "\n" + lines[i];
    return text;
}

} // namespace launch_agent_support
