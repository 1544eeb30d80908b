#include "audio/system_audio.h"

#include "audio/audio_recorder.h"
#include "platform/files/temp_folder.h"
#include "platform/utilities/console.h"

namespace audio {

using platform::print_line;

namespace {
constexpr std::string_view audio_state_name = "lirra_audio_state";
}

std::filesystem::path audio_state_folder() { return platform::temp_dir() / audio_state_name; }

std::expected<void, std::string> AudioRecorder::manage_system_audio(SystemAudio action)
{
    const auto folder = audio_state_folder();
    if (action == SystemAudio::Mute) {
        // The saved state is kept where no other user can change it.
        if (auto prepared = platform::private_temp_folder(audio_state_name); !prepared)
            return std::unexpected(prepared.error());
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
