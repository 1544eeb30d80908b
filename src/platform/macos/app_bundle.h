#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::macos {

// The product's own word and the name used when no bundle gives one.
inline constexpr std::string_view product_word = "lirra";
inline constexpr std::string_view default_application_name = "Lirra";

// Letters A to Z in lower case, every other byte unchanged.
std::string ascii_lower(std::string_view text);

// The nearest of `executable` and its ancestors whose path text ends with
// ".app" (case-sensitive), or nothing.
std::optional<std::filesystem::path> find_app_bundle(const std::filesystem::path& executable);

// The bundle folder's name with every ".app" removed; the default name
// without a bundle.
std::string application_name(const std::optional<std::filesystem::path>& bundle);

// The name the login-item and launch-agent removals look for: the
// application name when it names the product (in any letter case), else the
// default name. A bundle renamed to "Mail.app" or ".app" must not make the
// removals take other programs' items for ours.
std::string own_items_name(std::string_view application_name);

} // namespace platform::macos
