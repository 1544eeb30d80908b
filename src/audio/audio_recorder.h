#pragma once

#include <bitset>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "audio/error.h"
#include "audio/model_file.h"
#include "platform/audio_input.h"
#include "platform/files/file_lock.h"
#include "platform/system_output.h"
#include "platform/utilities/guarded.h"

namespace audio {

enum class SystemAudio { Mute, Restore };

// The recording state shared by the recording commands. Each field is a
// shared cell of its own, so the audio thread's callback can hold a handle
// to `is_recording` while the commands use the rest; no operation holds two
// of them at once.
class AudioRecorder {
public:
    // `output` is what mutes and restores the system's sound output.
    explicit AudioRecorder(platform::SystemOutputPtr output = platform::default_system_output())
        : m_output(std::move(output))
    {
    }

    // Mutes the system output, opens the configured input device and starts
    // writing its samples into a new WAV file in `lirra_audio` of the
    // temporary folder. Gives the file's path as text.
    std::expected<std::string, std::string> start_recording();
    std::expected<std::string, std::string> start_recording(platform::AudioHost& host);

    // Ends the capture, restores the system output and gives the path of the
    // finished, validated recording. A recording that the audio system's end
    // cut short is an error that names the file, which keeps what was
    // captured.
    std::expected<std::filesystem::path, std::string> stop_recording();

    // Mute saves the output's muted state and mutes it; restore puts the saved
    // state back, and runs only after a mute of ours. The error is given only
    // when the output's mechanism could not be run at all.
    std::expected<void, std::string> manage_system_audio(SystemAudio action);

    // Transcribes a WAV file with the whisper model at `model_path`,
    // converting it to 16 kHz mono first when needed; uses none of the fields.
    std::expected<std::string, TranscriptionError> transcribe(const std::string& model_path,
                                                              const std::filesystem::path& audio_path);
    // The same with a model file opened beforehand.
    std::expected<std::string, TranscriptionError> transcribe(const ModelFile& model,
                                                              const std::filesystem::path& audio_path);

    platform::SharedGuarded<std::optional<std::filesystem::path>> recording_path;
    platform::SharedGuarded<bool> is_recording;
    platform::SharedGuarded<std::unique_ptr<platform::InputStream>> stream;
    platform::SharedGuarded<bool> system_audio_muted;
    // Dictations by number: how many recordings have started, and which of
    // the latest ones are cancelled (see dictation_cancel.h).
    struct Dictations {
        std::uint64_t started = 0;
        std::bitset<64> cancelled; // by number modulo 64
    };
    platform::SharedGuarded<Dictations> dictations;
    // Set by the capture when the audio system itself went away during it
    // (its reason); the stop then reports the recording as cut short.
    // Cleared by each start.
    platform::SharedGuarded<std::optional<std::string>> capture_cut;

    // Ends the capture: clears the flag, then releases the stream under its
    // cell's lock. Tells whether there was a stream.
    bool end_capture();

private:
    platform::SystemOutputPtr m_output;
    // Held from our mute to its restore, on the saved state's folder: a
    // start-up after this process ended without restoring finds it free.
    platform::Guarded<std::optional<platform::FileLock>> m_audio_state_owner;

    // Restores the system output, printing `warning` + the error on failure.
    void restore_or_warn(const char* warning);
    // Marks the saved state in `folder` as this process's own.
    void claim_audio_state(const std::filesystem::path& folder);
};

// Ends the capture and restores the system output: "Audio restored", or
// "Failed to restore system audio: " + the error.
std::expected<std::string, std::string> cancel_recording(AudioRecorder& recorder);

} // namespace audio
