/*
 * Records the microphone into a WAV file for a dictation. start_recording mutes system audio,
 * picks the configured device, creates the file and starts a stream. The stream's callbacks run on
 * the audio thread and share the is_recording flag, the writer and capture_cut with the recorder.
 * stop_recording ends capture, waits, restores audio and checks the file before returning its
 * path. cancel_recording ends capture and restores audio without checking the file.
 */
#include "audio/audio_recorder.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "audio/dictation_cancel.h"
#include "audio/input_devices.h"
#include "audio/recording_wav.h"
#include "audio/temp_audio.h"
#include "config/config.h"
#include "platform/utilities/console.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/text.h"

namespace audio {

using platform::print_error_line;
using platform::print_line;

namespace {

// Mono at 48000 Hz. The writer is created from the same sample rate and channel count, so the
// file's header matches the samples the stream delivers.
const platform::InputStreamConfig recording_stream_config{1, 48000, 4096};

using WriterCell = platform::SharedGuarded<std::optional<RecordingWavWriter>>;

// Runs on the audio thread. The flag's lock is released before the writer's
// is taken, and the stream's cell is never touched here.
platform::InputDataCallback write_samples_while_recording(platform::SharedGuarded<bool> is_recording, WriterCell writer)
{
    return [is_recording = std::move(is_recording), writer = std::move(writer)](std::span<const float> samples) {
        // Once end_capture clears the flag, buffers still in flight are dropped instead of
        // written.
        if (!*is_recording.lock())
            return;
        auto cell = writer.lock();
        if (!cell->has_value())
            return;
        for (float sample : samples) {
            // A failed flush is printed, but capture goes on with the following samples.
            auto written = (*cell)->write_sample(sample_to_i16(sample));
            if (!written)
                print_error_line("Error writing sample: " + written.error());
        }
    };
}

// Runs on the audio thread. A device that goes away leaves the recording as
// it is; the audio system's end is remembered for the stop.
platform::InputErrorCallback report_stream_error(platform::SharedGuarded<std::optional<std::string>> capture_cut)
{
    return [capture_cut = std::move(capture_cut)](const platform::StreamError& error) {
        print_error_line("Audio recording error: " + error.text);
        // Only an error that ends the audio system is stored for the stop; other errors are just
        // printed.
        if (error.audio_system_gone)
            *capture_cut.lock() = error.text;
    };
}

void print_supported_configs(const platform::AudioDevice& device)
{
    auto configs = device.supported_input_configs();
    if (!configs) {
        print_line("Could not get supported input configurations: " + configs.error());
        return;
    }
    for (const auto& config : *configs)
        print_line("  Config: channels=" + std::to_string(config.channels)
                   + ", min_sample_rate=" + std::to_string(config.min_sample_rate)
                   + ", max_sample_rate=" + std::to_string(config.max_sample_rate));
}

} // namespace

std::expected<std::string, std::string> AudioRecorder::start_recording()
{
    return start_recording(platform::default_audio_host());
}

std::expected<std::string, std::string> AudioRecorder::start_recording(platform::AudioHost& host)
{
    // Every return after muting goes through this, so system audio is restored whichever step
    // fails.
    auto fail = [this](std::string message) -> std::expected<std::string, std::string> {
        restore_or_warn("Warning: Failed to restore system audio: ");
        return std::unexpected(std::move(message));
    };

    begin_dictation(*this);
    if (auto muted = manage_system_audio(SystemAudio::Mute); !muted)
        print_line("Warning: Failed to manage system audio: " + muted.error());

    const auto folder = prepare_lirra_audio_dir();
    if (!folder)
        return fail(folder.error());
    const auto path = *folder / ("recording_" + local_time_stamp() + ".wav");

    const auto settings = config::load_config();
    auto device = resolve_input_device(host, settings.input_device);
    if (!device) {
        // Only a missing default microphone is printed here as well; a failed device query is just
        // returned.
        if (device.error().kind == DeviceLookupError::Kind::NoDefaultDevice)
            print_line(device.error().text);
        return fail(device.error().text);
    }

    auto writer =
        RecordingWavWriter::create(path, recording_stream_config.sample_rate, recording_stream_config.channels);
    if (!writer)
        return fail(writer.error());

    *is_recording.lock() = true;
    *recording_path.lock() = path;
    // Clearing here keeps an end reported during an earlier recording from marking this one as cut
    // short.
    capture_cut.lock()->reset();

    print_supported_configs(**device);

    // The callback is the writer's only holder: the file is completed when the
    // stream is released, or at once when the stream cannot be built.
    auto built = (*device)->build_input_stream(
        recording_stream_config, write_samples_while_recording(is_recording, WriterCell(std::move(*writer))),
        report_stream_error(capture_cut));
    if (!built) {
        auto message = "Failed to build input stream: " + built.error();
        print_line(message);
        return fail(std::move(message));
    }

    std::expected<void, std::string> played;
    {
        // The stream cell's lock is held across the swap and play, so end_capture cannot release
        // the stream between them.
        auto cell = stream.lock();
        *cell = std::move(*built); // an earlier stream is released here
        played = (*cell)->play();
    }
    if (!played) {
        auto message = "Failed to start stream playback: " + played.error();
        print_line(message);
        return fail(std::move(message));
    }
    print_line("Stream playback started successfully");
    return platform::path_to_text(path);
}

// Clearing the flag first stops the callback from writing. Releasing the stream then releases the
// callback and the writer it holds, which completes the file's header. Returns whether a stream
// was there.
bool AudioRecorder::end_capture()
{
    *is_recording.lock() = false;
    auto cell = stream.lock();
    if (!*cell)
        return false;
    cell->reset();
    return true;
}

void AudioRecorder::restore_or_warn(const char* warning)
{
    if (auto restored = manage_system_audio(SystemAudio::Restore); !restored)
        print_line(warning + restored.error());
}

std::expected<std::filesystem::path, std::string> AudioRecorder::stop_recording()
{
    auto fail = [](std::string message) -> std::expected<std::filesystem::path, std::string> {
        print_line(message);
        return std::unexpected(std::move(message));
    };

    if (!end_capture())
        print_line("No active stream found when stopping recording");
    // The audio system may still hand over a buffer it had in flight.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    restore_or_warn("Warning: Failed to restore system audio: ");

    // Taking the path out means a second stop finds none and fails with "No recording file path
    // found".
    auto path = std::exchange(*recording_path.lock(), std::nullopt);
    if (!path)
        return fail("No recording file path found");
    print_line("Recording file path: " + platform::path_to_text(*path));

    std::error_code size_error;
    auto size = std::filesystem::file_size(*path, size_error);
    // A missing file and one whose size cannot be read give the same message.
    if (size_error)
        return fail("Unable to read file metadata or file doesn't exist");
    if (size == 0)
        return fail("Empty recording file");

    // Reading the header back checks that the file opens as a WAV with a supported sample format.
    auto spec = read_wav_spec(*path);
    if (!spec)
        return fail("Error validating WAV file: " + spec.error());
    print_line("WAV file validated: channels=" + std::to_string(spec->channels) + ", sample_rate="
               + std::to_string(spec->sample_rate) + ", bits_per_sample=" + std::to_string(spec->bits_per_sample));
    // Only the part before the end was captured: saying so beats handing
    // over a shorter dictation as if it were whole.
    if (auto cut = std::exchange(*capture_cut.lock(), std::nullopt))
        return fail("Recording cut short: " + *cut + "; what was captured before is kept in "
                    + platform::path_to_text(*path));
    return *path;
}

std::expected<std::string, std::string> cancel_recording(AudioRecorder& recorder)
{
    // The result of end_capture is ignored, so cancelling with no stream still restores audio. The
    // recording's path and file are left as they are.
    recorder.end_capture();
    auto restored = recorder.manage_system_audio(SystemAudio::Restore);
    if (!restored) {
        platform::print_line("Warning: Failed to restore system audio on cancel: " + restored.error());
        // Unlike a stop, where a failed restore is only a warning, a cancel prints the failure and
        // also returns it.
        return std::unexpected("Failed to restore system audio: " + restored.error());
    }
    return std::string("Audio restored");
}

} // namespace audio
