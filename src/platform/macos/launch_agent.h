#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform::macos {

inline constexpr std::string_view launch_agent_label = "com.lirra.startup";
inline constexpr std::string_view launch_agent_file_name = "com.lirra.startup.plist";

// The per-user launch-agents folder under `home`.
std::filesystem::path launch_agents_dir(const std::filesystem::path& home);

// The property list that has launchd run `/usr/bin/open -a <bundle>` at
// login: 18 lines, no final line feed, the bundle path XML-escaped.
std::string launch_agent_text(const std::filesystem::path& bundle);

// Whether a file of the launch-agents folder is one of ours: its name
// contains `items_name` in lower case or the product word (both compared
// case-sensitively). `items_name` comes from own_items_name.
bool is_own_launch_agent(std::string_view file_name, std::string_view items_name);

// Unloads (launchctl unload -w) and deletes each of our files in `dir`, in
// listing order. A folder that cannot be listed, a failing unload and a
// failing deletion are all passed over.
void remove_own_launch_agents(const std::filesystem::path& dir, std::string_view items_name);

} // namespace platform::macos
