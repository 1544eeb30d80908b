#pragma once

#include <string>
#include <utility>
#include <variant>

namespace audio {

// The speech engine's failure, named as the user sees it after "Whisper error: ".
struct WhisperError {
    enum class Code { InitError, UnableToCalculateSpectrogram, FailedToEncode, FailedToDecode, GenericError };
    Code code = Code::InitError;
    // The engine's result for GenericError.
    int result = 0;

    static WhisperError init_error() { return {Code::InitError, 0}; }
    // The error for a non-zero result of the full transcription.
    static WhisperError from_full_result(int result);
    std::string name() const;
};

// The WAV reader's description of why a file could not be read.
struct AudioProcessingError {
    std::string description;
};

struct IoError {
    enum class Kind { NotFound, Other, InvalidData, InvalidInput };
    Kind kind = Kind::Other;
    std::string message;
};

// The dictation pipeline's error; callers show it only through its display text.
class TranscriptionError {
public:
    using Cause = std::variant<WhisperError, AudioProcessingError, IoError>;

    template <class T>
    explicit TranscriptionError(T cause) : m_cause(std::in_place_type<T>, std::move(cause))
    {
    }

    static TranscriptionError whisper(WhisperError error) { return TranscriptionError(error); }
    static TranscriptionError audio_processing(std::string description)
    {
        return TranscriptionError(AudioProcessingError{std::move(description)});
    }
    static TranscriptionError io(IoError::Kind kind, std::string message)
    {
        return TranscriptionError(IoError{kind, std::move(message)});
    }

    const Cause& cause() const { return m_cause; }
    // "Whisper error: …", "Audio processing error: …" or "IO error: …".
    std::string display_text() const;

private:
    Cause m_cause;
};

} // namespace audio
