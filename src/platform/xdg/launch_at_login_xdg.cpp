// Launch at login on a Linux desktop: an XDG autostart entry of our own,
// which the session starts at login. Nothing else in the folder is touched.

#include "platform/xdg/launch_at_login_xdg.h"

#include <cerrno>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "platform/files/atomic_file.h"
#include "platform/files/private_files.h"
#include "platform/utilities/os_error.h"
#include "platform/xdg/autostart_entry.h"

namespace platform::xdg {

namespace fs = std::filesystem;

LaunchResult set_autostart(bool enable, const ExecutablePath& executable)
{
    std::optional<fs::path> dir = autostart_dir();
    if (!dir)
        return std::unexpected(std::string("Could not find home directory"));
    const fs::path entry = *dir / autostart_file_name;

    if (!enable) {
        // ENOENT or ENOTDIR means there is no entry to remove, so disabling counts as done.
        if (::unlink(entry.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
            return std::unexpected("Failed to remove autostart entry: " + platform::os_error_text(errno));
        return {};
    }

    // The executable path is checked only here. Disabling never needs it and works even when the
    // path could not be found.
    if (!executable)
        return std::unexpected("Failed to get executable path: " + executable.error());
    std::error_code error;
    // The autostart folder, with any missing parents, has to exist before the entry can be written
    // into it.
    platform::create_private_folders(*dir, error);
    if (error)
        return std::unexpected("Failed to create autostart directory: " + platform::os_error_text(error));
    // An entry already there is written again with the current executable, so enabling twice gives
    // the same result.
    if (auto written = platform::write_file_atomically(entry, autostart_entry_text(*executable)); !written)
        return std::unexpected("Failed to write autostart entry: " + written.error());
    return {};
}

bool autostart_is_set_up()
{
    struct stat info {};
    auto dir = autostart_dir();
    // Only a regular file counts. A failed stat, or a folder under the entry's name, reads as not
    // set up; stat follows a symlink, so a link to a regular file counts.
    return dir && ::stat((*dir / autostart_file_name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace platform::xdg
