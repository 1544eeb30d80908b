/*
 * Loads image files from the application's resource folder and runs the start-up sequence that
 * ends with the tray icon. read_local_image builds the path, opens the file, reads it whole
 * through read_all and decodes it. Each failing step gives a LocalImageError whose message names
 * the step and the file. setup_app uses it, through load_menu_icon, for the three menu icons. A
 * failed icon or launch-at-login setting only prints a line. A failed shortcut setup or tray
 * creation is returned and stops start-up.
 */
#include "app/setup_hook.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "app/tray_menu.h"
#include "config/config.h"
#include "platform/utilities/console.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/text.h"
#include "shortcuts/key_listener.h"
#include "system/launch_at_login.h"

namespace app {

namespace {

// Turns a failed load into one printed line and no icon, so the menu item is simply built without
// one.
std::optional<platform::RgbaImage> load_menu_icon(platform::DesktopShell& shell, std::string_view path,
                                                  std::string_view name)
{
    auto image = read_local_image(shell, path);
    if (image)
        return std::move(*image);
    // Only the message reaches the console; the cause kept in the error is left out of this line.
    platform::print_error_line("Failed to load " + std::string(name) + " icon: " + image.error().message);
    return std::nullopt;
}

// Reads until end of file in 64 KiB chunks and retries a read that a signal interrupted. Any other
// read error drops what was read and gives the system's text for errno.
std::expected<std::vector<std::uint8_t>, std::string> read_all(int fd)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[64 * 1024];
    for (;;) {
        ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count == 0)
            return bytes;
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::unexpected(platform::os_error_text(errno));
        bytes.insert(bytes.end(), chunk, chunk + count);
    }
}

} // namespace

std::expected<platform::RgbaImage, LocalImageError> read_local_image(platform::DesktopShell& shell,
                                                                     std::string_view relative_path)
{
    auto resource_dir = shell.resource_dir();
    if (!resource_dir)
        return std::unexpected(LocalImageError{"Failed to get resource dir", "no resource folder"});
    std::filesystem::path path = *resource_dir / std::filesystem::path(std::string(relative_path));
    std::string shown = platform::path_to_text(path);

    // O_CLOEXEC closes the descriptor on exec, so processes started later do not inherit it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(LocalImageError{"Failed to open image file: " + shown, platform::os_error_text(errno)});
    // The descriptor is closed right after reading, before the result is checked, so neither
    // outcome leaves it open.
    auto bytes = read_all(fd);
    ::close(fd);
    if (!bytes)
        return std::unexpected(LocalImageError{"Failed to read image file: " + shown, bytes.error()});

    auto image = platform::decode_image(*bytes);
    if (!image)
        return std::unexpected(LocalImageError{"Failed to decode image: " + shown, image.error()});
    return std::move(*image);
}

platform::ShellResult setup_app(platform::DesktopShell& shell, platform::StateRegistry& states)
{
    config::AppConfig settings = config::load_config();
    // Without a Dock there is nothing to fall back to; a refusal changes nothing.
    (void)shell.set_activation_policy(platform::ActivationPolicy::Accessory);

    const bool launch_on_login = settings.system_settings.launch_on_login;
    // A refusal is printed and start-up goes on with the setting left as the system has it.
    if (auto applied = system_integration::apply_launch_on_login_setting(launch_on_login); !applied) {
        platform::print_error_line("Failed to set launch on login: " + applied.error());
    }

    platform::AppHandlePtr app = shell.app_handle();
    // A shortcut failure is returned as it is, before any tray icon exists.
    if (auto started = shortcuts::setup_shortcuts(app, states); !started)
        return started;

    TrayMenuIcons icons;
    // Each icon loads on its own: one missing file costs only that item its icon.
    icons.settings = load_menu_icon(shell, "icons/settings.png", "settings");
    icons.about = load_menu_icon(shell, "icons/about.png", "about");
    icons.file = load_menu_icon(shell, "icons/file.png", "file");

    platform::TrayIcon tray;
    tray.image = shell.default_window_icon();
    tray.menu = build_tray_menu(std::move(icons));
    tray.on_menu_event = handle_tray_menu_event;
    // Without a tray icon start-up stops here, and the fallback to the main window below is never
    // reached.
    if (auto created = shell.create_tray_icon(std::move(tray)); !created)
        return created;
    // Without a tray host nothing would lead to the app: its main window
    // opens at once instead.
    if (!shell.tray_host_present()) {
        (void)app->show_window("main");
        (void)app->focus_window("main");
    }
    return {};
}

} // namespace app
