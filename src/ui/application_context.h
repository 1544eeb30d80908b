#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_handle.h"
#include "platform/image.h"
#include "ui/assets.h"

namespace ui {

struct PackageInfo {
    std::string name;
    std::string version;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned patch = 0;
    std::string description;
    std::string author;
};

// Used only when the application is built, carried all the same.
struct BuildSettings {
    std::string dev_url;
    std::string frontend_dist;
    std::vector<std::string> bundle_icons;
};

// Which windows may call which of the shell's own built-in commands.
struct Grant {
    std::vector<std::string> windows;
    std::vector<std::string> permissions;
};

// The application's identifier: its name on the session bus, its desktop entry's name.
inline constexpr std::string_view application_identifier = "com.lirra.app";

// Permissions of the shell's built-in commands.
inline constexpr std::string_view core_default = "core:default";
inline constexpr std::string_view allow_listen = "core:event:allow-listen";
inline constexpr std::string_view allow_unlisten = "core:event:allow-unlisten";
inline constexpr std::string_view allow_start_dragging = "core:window:allow-start-dragging";

// What the desktop shell runs: identity, window declarations in creation
// order, icon, grants and the embedded front end. Read-only once built.
struct ApplicationContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    PackageInfo package;
    BuildSettings build;
    std::vector<platform::WindowSettings> windows;
    platform::RgbaImage icon;
    std::optional<std::string> content_security_policy;
    std::vector<Grant> grants;
    const AssetTable* assets = nullptr;

    bool window_allows(std::string_view label, std::string_view permission) const;
};

// The three windows `main`, `recorder` and `credits`, in that order.
std::vector<platform::WindowSettings> window_declarations();
// Which windows may call which of the shell's built-in commands.
std::vector<Grant> permission_grants();

// Builds the context around a file table and the application icon as PNG.
// Fails only when the icon cannot be decoded.
std::expected<ApplicationContext, std::string> make_application_context(const AssetTable& assets,
                                                                        std::span<const std::uint8_t> icon_png);

// The context of this program, with the compiled-in front end and icon.
std::expected<ApplicationContext, std::string> application_context();

} // namespace ui
