// AudioRecorder::transcribe: the one place that runs the speech engine.

#include <array>
#include <climits>
#include <memory>
#include <system_error>
#include <vector>

#include <whisper.h>

#include "audio/audio_recorder.h"
#include "audio/conversion.h"
#include "audio/engine_backends.h"
#include "audio/temp_audio.h"
#include "audio/transcription_text.h"
#include "audio/wav_reader.h"
#include "config/config.h"
#include "platform/utilities/text.h"

namespace audio {

namespace {

namespace fs = std::filesystem;

template <class T>
using Result = std::expected<T, TranscriptionError>;

struct ContextDeleter {
    void operator()(whisper_context* context) const { whisper_free(context); }
};
struct StateDeleter {
    void operator()(whisper_state* state) const { whisper_free_state(state); }
};
using ContextPtr = std::unique_ptr<whisper_context, ContextDeleter>;
using StatePtr = std::unique_ptr<whisper_state, StateDeleter>;

// Above this many declared samples (30 s at 16 kHz) the buffer is sized once.
constexpr std::uint64_t reserve_threshold = 480000;

// The engine mirrors the first half window of samples around the start of
// its first window: with fewer samples than that and one more it reads past
// the end of the buffer.
constexpr std::size_t engine_minimum_samples = WHISPER_N_FFT / 2 + 1;

std::unexpected<TranscriptionError> fail(TranscriptionError error) { return std::unexpected(std::move(error)); }

struct AudioSource {
    fs::path path;
    bool converted = false;
};

// The file to transcribe: the audio itself when it is 16 kHz mono, else its
// converted copy in lirra_audio.
Result<AudioSource> prepare_audio(const fs::path& audio_path)
{
    WavFormat format;
    {
        auto reader = WavReader::open(audio_path);
        if (!reader)
            return fail(TranscriptionError::audio_processing(reader.error()));
        format = reader->format();
    }
    if (format.channels == 1 && format.sample_rate == 16000)
        return AudioSource{audio_path, false};

    if (auto folder = prepare_lirra_audio_dir(); !folder)
        return fail(TranscriptionError::io(IoError::Kind::Other, "Audio conversion error: " + folder.error()));
    fs::path converted = converted_audio_path(audio_path);
    auto conversion = convert_audio_to_16khz(audio_path, converted);
    if (!conversion)
        return fail(TranscriptionError::io(IoError::Kind::Other, "Audio conversion error: " + conversion.error()));
    return AudioSource{converted, true};
}

// A code ("fr") or a full name ("french") of the engine's own list, compared
// as the engine does. Looked up here rather than with whisper_lang_id, which
// logs an unknown text through a formatter that misreads long ones.
bool engine_knows_language(const std::string& language)
{
    for (int id = 0; id <= whisper_lang_max_id(); ++id) {
        const char* code = whisper_lang_str(id);
        const char* name = whisper_lang_str_full(id);
        if ((code != nullptr && language == code) || (name != nullptr && language == name))
            return true;
    }
    return false;
}

// What the refusal shows of a setting that may be very long.
std::string shown_language(const std::string& language)
{
    constexpr std::size_t shown = 32;
    if (language.size() <= shown)
        return platform::utf8_lossy(language);
    return platform::utf8_lossy(language.substr(0, shown)) + "… (" + std::to_string(language.size()) + " bytes)";
}

// Greedy decoding, one candidate, quiet; `language` must outlive the result.
Result<whisper_full_params> decoding_parameters(const std::string& language)
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.greedy.best_of = 1;
    if (language == "auto") {
        params.language = nullptr;
    } else if (language.find('\0') != std::string::npos) {
        // The engine takes a NUL-terminated code; cutting it short would
        // silently pick another language.
        return fail(TranscriptionError::io(IoError::Kind::InvalidInput, "Language setting contains a NUL character"));
    } else if (!language.empty() && !engine_knows_language(language)) {
        // The empty text is the engine's own way of asking for detection.
        return fail(TranscriptionError::io(IoError::Kind::InvalidInput,
                                           "Unknown language setting: \"" + shown_language(language)
                                               + "\" (expected auto or a language code such as en or fr)"));
    } else {
        params.language = language.c_str();
    }
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.split_on_word = true;
    params.n_threads = transcription_threads();
    return params;
}

// Every sample as s / 32768; samples that cannot be read are left out.
Result<std::vector<float>> read_samples(const fs::path& path)
{
    auto reader = WavReader::open(path);
    if (!reader)
        return fail(TranscriptionError::audio_processing(reader.error()));
    std::uint64_t declared = reader->sample_count();
    if (declared == 0)
        return fail(TranscriptionError::io(IoError::Kind::InvalidData, "Audio file contains no samples"));

    std::vector<float> samples;
    if (declared > reserve_threshold)
        samples.reserve(declared);
    std::array<std::int16_t, 8192> block;
    while (std::size_t got = reader->read(block)) {
        for (std::size_t k = 0; k < got; ++k)
            samples.push_back(static_cast<float>(block[k]) / 32768.0f);
    }
    // The engine counts samples in an int.
    if (samples.size() > static_cast<std::size_t>(INT_MAX))
        return fail(TranscriptionError::io(IoError::Kind::InvalidData, "Audio file is too long"));
    // Very short audio is followed by silence: the engine then hears too
    // little to decode and says nothing.
    if (samples.size() < engine_minimum_samples)
        samples.resize(engine_minimum_samples, 0.0f);
    return samples;
}

std::string joined_segments(whisper_state* state)
{
    int count = whisper_full_n_segments_from_state(state);
    std::string joined;
    if (count > 0)
        joined.reserve(100 * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        append_segment_text(joined, whisper_full_get_segment_text_from_state(state, i));
    return joined;
}

} // namespace

std::expected<std::string, TranscriptionError> AudioRecorder::transcribe(const std::string& model_path,
                                                                         const fs::path& audio_path)
{
    return transcribe(ModelFile::open(model_path), audio_path);
}

std::expected<std::string, TranscriptionError> AudioRecorder::transcribe(const ModelFile& model,
                                                                         const fs::path& audio_path)
{
    if (!model.found())
        return fail(TranscriptionError::io(IoError::Kind::NotFound, "Model file not found: " + model.path()));

    load_engine_backends();
    // Loaded anew on every call: nothing is cached between transcriptions.
    ContextPtr context(model.load_engine());
    if (!context)
        return fail(TranscriptionError::whisper(WhisperError::init_error()));

    std::error_code ignored;
    auto source = prepare_audio(audio_path);
    if (!source)
        return fail(source.error());

    config::AppConfig settings = config::load_config();
    auto params = decoding_parameters(settings.language);
    if (!params)
        return fail(params.error());

    auto samples = read_samples(source->path);
    if (!samples)
        return fail(samples.error());

    StatePtr state(whisper_init_state(context.get()));
    if (!state)
        return fail(TranscriptionError::whisper(WhisperError::init_error()));

    int result = whisper_full_with_state(context.get(), state.get(), *params, samples->data(),
                                         static_cast<int>(samples->size()));
    if (result != 0)
        return fail(TranscriptionError::whisper(WhisperError::from_full_result(result)));

    std::string joined = joined_segments(state.get());
    if (source->converted)
        fs::remove(source->path, ignored);
    return std::string(platform::trim_unicode_whitespace(joined));
}

} // namespace audio
