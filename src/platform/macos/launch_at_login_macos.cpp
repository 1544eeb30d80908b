// Launch at login on macOS: a launchd agent that opens the application
// bundle, after our login items and earlier agents are removed.

#include "platform/macos/launch_at_login_macos.h"

#include <sys/stat.h>
#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/files/folders.h"
#include "platform/macos/app_bundle.h"
#include "platform/macos/launch_agent.h"
#include "platform/macos/login_items.h"
#include "platform/process.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/text.h"

namespace platform::macos {

namespace fs = std::filesystem;

namespace {

// "Exists" as a successful stat: a dangling symbolic link counts as missing.
bool status_readable(const fs::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

LaunchResult install_launch_agent(const fs::path& agents_dir, const fs::path& bundle)
{
    // Creation is tried only when stat fails, so an existing folder, or a symbolic link to one, is
    // used as it is.
    if (!status_readable(agents_dir)) {
        std::error_code error;
        fs::create_directories(agents_dir, error);
        if (error)
            return std::unexpected("Failed to create LaunchAgents directory: " + platform::os_error_text(error));
    }

    fs::path agent = agents_dir / launch_agent_file_name;
    if (auto written = platform::write_file_atomically(agent, launch_agent_text(bundle)); !written)
        return std::unexpected("Failed to write launch agent file: " + written.error());

    std::string agent_text = platform::path_to_text(agent);
    (void)platform::run_process("chmod", {"644", agent_text});

    auto loaded = platform::run_process("launchctl", {"load", "-w", agent_text});
    // A launchctl that cannot be started and one that exits with a failure are told apart; the
    // second reports its standard error text.
    if (!loaded)
        return std::unexpected("Failed to execute launchctl: " + loaded.error());
    if (!loaded->success())
        return std::unexpected("Failed to load launch agent: " + platform::utf8_lossy(loaded->stderr_data));
    return {};
}

} // namespace

LaunchResult apply_launch_at_login(bool enable, const ExecutablePath& executable)
{
    if (!executable)
        return std::unexpected("Failed to get executable path: " + executable.error());

    std::optional<fs::path> bundle = find_app_bundle(*executable);
    std::string items_name = own_items_name(application_name(bundle));

    // The removals come first and happen whether enabling or disabling, so enabling again replaces
    // an older entry instead of adding a second one.
    remove_login_items(items_name);

    std::optional<fs::path> home = platform::home_dir();
    if (!home)
        return std::unexpected(std::string("Could not find home directory"));

    fs::path agents_dir = launch_agents_dir(*home);
    // A missing or unreadable folder has nothing to remove; install_launch_agent creates it when
    // needed.
    if (status_readable(agents_dir))
        remove_own_launch_agents(agents_dir, items_name);

    // Disabling succeeds even without a bundle, but enabling then fails after the removals are
    // already done.
    if (!enable)
        return {};
    if (!bundle)
        return std::unexpected(std::string("Could not find .app bundle"));
    return install_launch_agent(agents_dir, *bundle);
}

bool launch_agent_is_installed()
{
    struct stat info {};
    auto home = platform::home_dir();
    // stat follows symbolic links and S_ISREG rejects a folder of that name, so only a regular
    // file, reached directly or through a link, counts.
    return home && ::stat((launch_agents_dir(*home) / launch_agent_file_name).c_str(), &info) == 0
           && S_ISREG(info.st_mode);
}

} // namespace platform::macos
