/*
 * Builds and removes the launchd agent files that start the application at login.
 * launch_agent_text writes a property list that runs open -a on the bundle, with the path escaped
 * by xml_text. remove_own_launch_agents first collects the matching files through own_agent_files
 * and is_own_launch_agent, then unloads and unlinks each one.
 */
#include "platform/macos/launch_agent.h"

#include <system_error>
#include <unistd.h>
#include <vector>

#include "platform/macos/app_bundle.h"
#include "platform/process.h"
#include "platform/utilities/text.h"

namespace platform::macos {

namespace fs = std::filesystem;

namespace {

// Only &, < and > are replaced, since the text goes between string tags and never into an
// attribute.
std::string xml_text(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// Taken in full before anything is deleted, so that the deletions cannot
// disturb the listing.
std::vector<fs::path> own_agent_files(const fs::path& dir, std::string_view items_name)
{
    std::vector<fs::path> found;
    std::error_code error;
    // The error_code overloads keep an unreadable folder from throwing: the loop ends with
    // whatever was found so far, possibly nothing.
    fs::directory_iterator entries(dir, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& path = entries->path();
        if (!path.has_filename())
            continue;
        if (is_own_launch_agent(platform::path_to_text(path.filename()), items_name))
            found.push_back(path);
    }
    return found;
}

} // namespace

fs::path launch_agents_dir(const fs::path& home) { return home / "Library" / "LaunchAgents"; }

std::string launch_agent_text(const fs::path& bundle)
{
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n")
           + "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
             "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           + "<plist version=\"1.0\">\n" + "<dict>\n" + "    <key>Label</key>\n" + "    <string>"
           + std::string(launch_agent_label) + "</string>\n" + "    <key>ProgramArguments</key>\n" + "    <array>\n"
           + "        <string>/usr/bin/open</string>\n" + "        <string>-a</string>\n" + "        <string>"
           + xml_text(platform::path_to_text(bundle)) + "</string>\n" + "    </array>\n" + "    <key>RunAtLoad</key>\n"
           + "    <true/>\n" + "    <key>KeepAlive</key>\n" + "    <false/>\n" + "</dict>\n" + "</plist>";
}

bool is_own_launch_agent(std::string_view file_name, std::string_view items_name)
{
    // Example: the items name "Lirra" is lowered to "lirra", which "com.lirra.startup.plist"
    // contains, so that file counts as ours.
    return file_name.contains(ascii_lower(items_name)) || file_name.contains(product_word);
}

void remove_own_launch_agents(const fs::path& dir, std::string_view items_name)
{
    for (const fs::path& agent : own_agent_files(dir, items_name)) {
        // The unload runs before the unlink because launchctl is given the file's path; the
        // unload's result is ignored.
        std::string agent_text = platform::path_to_text(agent);
        (void)platform::run_process("launchctl", {"unload", "-w", agent_text});
        // A plain unlink, like the file removal it stands for: a folder that
        // happens to match stays.
        (void)::unlink(agent.c_str());
    }
}

} // namespace platform::macos
