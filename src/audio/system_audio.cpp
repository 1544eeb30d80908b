#include "audio/system_audio.h"

#include "audio/audio_recorder.h"
#include "platform/files/file_lock.h"
#include "platform/files/temp_folder.h"
#include "platform/utilities/console.h"

namespace audio {

using platform::print_line;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view audio_state_name = "lirra_audio_state";
// Locked by the process whose mute the saved state belongs to.
constexpr std::string_view owner_file_name = "owner";

bool present(const fs::path& path)
{
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

} // namespace

std::filesystem::path audio_state_folder() { return platform::temp_dir() / audio_state_name; }

void restore_audio_state_of_ended_run(platform::SystemOutput& output)
{
    const auto folder = audio_state_folder();
    if (!present(folder))
        return;
    const char* warning = "Warning: Failed to restore the audio state of an earlier run: ";
    if (auto checked = platform::private_temp_folder(audio_state_name); !checked) {
        print_line(warning + checked.error());
        return;
    }
    auto owner = platform::FileLock::try_lock(folder / owner_file_name);
    if (!owner) {
        print_line(warning + owner.error());
        return;
    }
    if (!*owner)
        return; // its recording goes on in another process
    const bool was_muted_by_it = present(folder / "managed");
    auto restored = output.restore(folder);
    if (!restored)
        print_line(warning + restored.error());
    else if (!*restored)
        print_line("Failed to restore audio state");
    else if (was_muted_by_it)
        print_line("Audio state restored (left muted by an earlier run that did not end cleanly)");
}

std::expected<void, std::string> AudioRecorder::manage_system_audio(SystemAudio action)
{
    const auto folder = audio_state_folder();
    if (action == SystemAudio::Mute) {
        // The saved state is kept where no other user can change it.
        if (auto prepared = platform::private_temp_folder(audio_state_name); !prepared)
            return std::unexpected(prepared.error());
        claim_audio_state(folder);
        auto succeeded = m_output->mute(folder);
        if (!succeeded)
            return std::unexpected(succeeded.error());
        if (!*succeeded) {
            print_line("Failed to mute system audio");
            return {};
        }
        *system_audio_muted.lock() = true;
        print_line("Successfully muted system audio");
        return {};
    }

    // The flag's lock is never held while the output is changed.
    if (!*system_audio_muted.lock())
        return {};
    auto succeeded = m_output->restore(folder);
    if (!succeeded)
        return std::unexpected(succeeded.error());
    if (!*succeeded) {
        print_line("Failed to restore audio state");
        return {};
    }
    *system_audio_muted.lock() = false;
    m_audio_state_owner.lock()->reset();
    print_line("Audio state restored");
    return {};
}

// Taken before the output is touched, and kept until the restore: should this
// process end first, the next start knows the state is no one's. A state
// another running process holds stays its own; the mute goes on regardless.
void AudioRecorder::claim_audio_state(const std::filesystem::path& folder)
{
    auto owner = m_audio_state_owner.lock();
    if (owner->has_value())
        return;
    if (auto taken = platform::FileLock::try_lock(folder / owner_file_name); taken && *taken)
        *owner = std::move(*taken);
}

} // namespace audio
