#include "audio/system_audio.h"

#include "audio/audio_recorder.h"
#include "platform/console.h"
#include "platform/folders.h"

namespace audio {

using platform::print_line;

std::filesystem::path audio_state_folder() { return platform::temp_dir() / "lirra_audio_state"; }

std::expected<void, std::string> AudioRecorder::manage_system_audio(SystemAudio action)
{
    const auto folder = audio_state_folder();
    if (action == SystemAudio::Mute) {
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
    print_line("Audio state restored");
    return {};
}

} // namespace audio
