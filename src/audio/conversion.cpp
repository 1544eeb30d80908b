/*
 * Converts an audio file to 16 kHz mono for transcription. convert_audio_to_16khz first reads the
 * file to check its size. ffmpeg is used when it can be started. Otherwise the built-in resampler
 * converts the bytes, which are then written atomically. Each step prints a progress line, and
 * each failure gives a French error text.
 */
#include "audio/conversion.h"

#include <system_error>

#include "platform/files/atomic_file.h"
#include "platform/process.h"
#include "platform/utilities/console.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/text.h"

namespace audio {

namespace {

namespace fs = std::filesystem;
using platform::print_line;

// 44 bytes is the size of a canonical WAV header; a shorter file cannot hold one.
constexpr std::size_t min_wav_size = 44;

std::expected<std::string, std::string> read_input(const fs::path& input)
{
    auto bytes = platform::read_file(input);
    if (!bytes)
        return std::unexpected("Erreur lors de la lecture du fichier: " + bytes.error());
    return bytes;
}

// Available when it could be started, whatever its exit status.
bool ffmpeg_available() { return platform::run_process("ffmpeg", {"--version"}).has_value(); }

std::expected<void, std::string> convert_with_ffmpeg(const fs::path& input, const fs::path& output)
{
    print_line("Using ffmpeg for conversion");
    print_line("Running ffmpeg conversion: " + platform::path_to_text(input) + " -> " + platform::path_to_text(output));

    // The paths go to ffmpeg as they are: a text with replacement characters
    // would name another file, or write over one.
    auto run =
        platform::run_process("ffmpeg", {"-i", input.native(), "-ar", "16000", "-ac", "1", "-y", output.native()});
    if (!run)
        return std::unexpected("Erreur lors de l'exécution de ffmpeg: " + run.error());
    if (!run->success())
        return std::unexpected("ffmpeg a échoué: " + platform::utf8_lossy(run->stderr_data));

    std::error_code error;
    auto size = fs::file_size(output, error);
    if (error)
        return std::unexpected("Erreur lors de la vérification du fichier de sortie: "
                               + platform::os_error_text(error));
    // An empty output counts as a failure even when ffmpeg reported success.
    if (size == 0)
        return std::unexpected("Le fichier converti est vide");
    print_line("Conversion successful: output file size is " + std::to_string(size) + " bytes");
    return {};
}

std::expected<void, std::string> convert_builtin(const fs::path& input, const fs::path& output)
{
    print_line("ffmpeg not found, using fallback conversion method");
    print_line("Using fallback conversion method");
    // Read again: the file may have changed since the first read.
    auto bytes = read_input(input);
    if (!bytes)
        return std::unexpected(bytes.error());
    // The resampler's error text is returned unchanged.
    auto converted = resample_wav_to_16khz(*bytes);
    if (!converted)
        return std::unexpected(converted.error());

    // The output is written through platform::write_file_atomically, and its error is wrapped in
    // the French message.
    auto written = platform::write_file_atomically(output, *converted);
    if (!written)
        return std::unexpected("Erreur lors de l'écriture du fichier de sortie: " + written.error());

    std::error_code error;
    auto size = fs::file_size(output, error);
    // Once the write has succeeded, a failed size lookup is reported as 0 bytes, not as an error.
    if (error)
        size = 0;
    print_line("Conversion completed: output file size is " + std::to_string(size) + " bytes");
    return {};
}

} // namespace

std::expected<void, std::string> convert_audio_to_16khz(const fs::path& input, const fs::path& output)
{
    print_line("Converting audio file: " + platform::path_to_text(input));
    // The bytes live only inside this block, so they are freed before the conversion runs.
    std::size_t size = 0;
    {
        // Only the size is kept: the built-in route reads the file again.
        auto bytes = read_input(input);
        if (!bytes)
            return std::unexpected(bytes.error());
        size = bytes->size();
    }
    print_line("File size: " + std::to_string(size) + " bytes");
    // Example: a 30-byte file stops here with "Fichier WAV trop petit".
    if (size < min_wav_size)
        return std::unexpected("Fichier WAV trop petit");

    // An ffmpeg failure is returned as it is; it never falls back to the built-in route.
    if (ffmpeg_available())
        return convert_with_ffmpeg(input, output);
    return convert_builtin(input, output);
}

} // namespace audio
