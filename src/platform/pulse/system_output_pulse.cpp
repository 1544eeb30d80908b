/*
 * Mutes and restores PulseAudio's default sink, keeping its earlier mute state in a folder so that
 * a later run can put it back. Each call opens its own connection. mute creates the folder, reads
 * the sink's current state, records it only if none is recorded yet, marks the folder managed and
 * mutes last. restore applies the recorded state when both files exist, then deletes the folder.
 * Failures after connecting are printed and reported as false.
 */
#include "platform/pulse/system_output_pulse.h"

#include "platform/files/atomic_file.h"
#include "platform/files/private_files.h"
#include "platform/pulse/pulse_connection.h"
#include "platform/pulse/pulse_queries.h"
#include "platform/utilities/console.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/text.h"

namespace platform::pulse {

namespace {

namespace fs = std::filesystem;

// Prints the reason and returns false, which callers pass on as a run that failed rather than as
// an error.
bool step_failed(const std::string& reason)
{
    print_error_line(reason);
    return false;
}

std::expected<std::string, std::string> default_sink(const Connection& connection)
{
    auto defaults = server_defaults(connection);
    if (!defaults)
        return std::unexpected(defaults.error());
    // An empty default name counts as no output.
    if (defaults->sink.empty())
        return std::unexpected(std::string("the sound server has no default output"));
    return defaults->sink;
}

// Sets the default sink's mute switch, or says why it could not.
bool set_output_muted(const Connection& connection, bool muted)
{
    auto sink = default_sink(connection);
    if (!sink)
        return step_failed("Cannot find the sound output: " + sink.error());
    if (auto set = set_sink_muted(connection, *sink, muted); !set)
        return step_failed((muted ? "Cannot mute " : "Cannot unmute ") + *sink + ": " + set.error());
    return true;
}

bool present(const fs::path& path)
{
    // Any error during the check counts as absent.
    std::error_code ignored;
    return fs::exists(path, ignored);
}

class PulseOutput final : public SystemOutput {
public:
    std::expected<bool, std::string> mute(const fs::path& state_folder) override
    {
        auto connection = Connection::open();
        if (!connection)
            return std::unexpected(connection.error());
        std::error_code error;
        create_private_folders(state_folder, error);
        if (error)
            return step_failed("Cannot create " + path_to_text(state_folder) + ": " + os_error_text(error));
        auto sink = default_sink(**connection);
        if (!sink)
            return step_failed("Cannot find the sound output: " + sink.error());
        auto was_muted = sink_muted(**connection, *sink);
        if (!was_muted)
            return step_failed("Cannot read whether " + *sink + " is muted: " + was_muted.error());
        // Only the state before our first mute is worth keeping: a second
        // mute would find the output muted by us.
        const auto status = state_folder / "mute_status";
        if (!present(status))
            if (auto written = write_file_atomically(status, *was_muted ? "true\n" : "false\n"); !written)
                return step_failed("Cannot write " + path_to_text(status) + ": " + written.error());
        const auto managed = state_folder / "managed";
        // Rewritten on every mute, unlike mute_status.
        if (auto written = write_file_atomically(managed, "1\n"); !written)
            return step_failed("Cannot write " + path_to_text(managed) + ": " + written.error());
        // Muting comes last, so the output is muted only once its earlier state is on disk.
        return set_output_muted(**connection, true);
    }

    // A step that fails leaves the folder in place, so that the next restore
    // still finds the state to put back.
    std::expected<bool, std::string> restore(const fs::path& state_folder) override
    {
        auto connection = Connection::open();
        if (!connection)
            return std::unexpected(connection.error());
        const auto status = state_folder / "mute_status";
        // Without both files no mute recorded anything, so the sink is left as it is.
        if (present(state_folder / "managed") && present(status)) {
            auto saved = read_file(status);
            if (!saved)
                return step_failed("Cannot read " + path_to_text(status) + ": " + saved.error());
            // After one newline is stripped, "false\n" unmutes, while "False" or an empty file
            // mutes.
            if (saved->ends_with('\n'))
                saved->pop_back();
            if (!set_output_muted(**connection, *saved != "false"))
                return false;
        }
        std::error_code error;
        // A folder that is already gone is removed without error.
        fs::remove_all(state_folder, error);
        if (error)
            return step_failed("Cannot remove " + path_to_text(state_folder) + ": " + os_error_text(error));
        return true;
    }
};

} // namespace

SystemOutputPtr pulse_system_output() { return std::make_shared<PulseOutput>(); }

} // namespace platform::pulse
