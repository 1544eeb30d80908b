/*
 * Maps the engine's full-transcription result to a WhisperError code and turns each
 * TranscriptionError cause into the prefixed text that callers show.
 */
#include "audio/error.h"

namespace audio {

WhisperError WhisperError::from_full_result(int result)
{
    // Only -1, 7 and 8 get their own code. Any other value becomes GenericError with the number
    // kept in `result`.
    switch (result) {
    case -1:
        return {Code::UnableToCalculateSpectrogram, result};
    case 7:
        return {Code::FailedToEncode, result};
    case 8:
        return {Code::FailedToDecode, result};
    default:
        return {Code::GenericError, result};
    }
}

std::string WhisperError::name() const
{
    switch (code) {
    case Code::InitError:
        return "InitError";
    case Code::UnableToCalculateSpectrogram:
        return "UnableToCalculateSpectrogram";
    case Code::FailedToEncode:
        return "FailedToEncode";
    case Code::FailedToDecode:
        return "FailedToDecode";
    case Code::GenericError:
        break;
    }
    // Only GenericError shows its number: a result of 3 reads "GenericError(3)".
    return "GenericError(" + std::to_string(result) + ")";
}

namespace {

struct DisplayText {
    std::string operator()(const WhisperError& error) const { return "Whisper error: " + error.name(); }
    std::string operator()(const AudioProcessingError& error) const
    {
        return "Audio processing error: " + error.description;
    }
    std::string operator()(const IoError& error) const { return "IO error: " + error.message; }
};

} // namespace

// std::visit calls the DisplayText overload that matches the alternative the variant holds.
std::string TranscriptionError::display_text() const { return std::visit(DisplayText{}, m_cause); }

} // namespace audio
