#include "audio/transcription_text.h"

#include <atomic>
#include <cstdint>
#include <unistd.h>

#include "platform/files/temp_folder.h"
#include "platform/utilities/text.h"

namespace audio {

int transcription_thread_count(long processors)
{
    if (processors < 1)
        processors = 1;
    return static_cast<int>((processors + 1) / 2);
}

long configured_processors()
{
    long count = ::sysconf(_SC_NPROCESSORS_CONF);
    return count < 1 ? 1 : count;
}

namespace {
std::atomic<int> g_thread_limit{0};
}

void limit_transcription_threads(int max_threads)
{
    g_thread_limit.store(max_threads < 0 ? 0 : max_threads);
}

int transcription_threads()
{
    int threads = transcription_thread_count(configured_processors());
    int limit = g_thread_limit.load();
    return limit > 0 && limit < threads ? limit : threads;
}

void append_segment_text(std::string& joined, const char* segment)
{
    if (!segment)
        return;
    std::string_view text(segment);
    if (!platform::is_valid_utf8(text))
        return;
    joined += text;
    joined += ' ';
}

namespace {

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool is_continuation(char byte)
{
    return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80;
}

// The code point of the (valid) UTF-8 sequence text[at, at + length).
char32_t decode(std::string_view text, std::size_t at, std::size_t length)
{
    auto lead = static_cast<std::uint8_t>(text[at]);
    if (length == 1)
        return lead;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        value = (value << 6) | (static_cast<std::uint8_t>(text[at + k]) & 0x3F);
    return value;
}

std::size_t sequence_length(std::string_view text, std::size_t at)
{
    std::size_t length = 1;
    while (at + length < text.size() && is_continuation(text[at + length]))
        ++length;
    return length;
}

} // namespace

std::string_view trim_unicode_whitespace(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = sequence_length(text, begin);
        if (!is_white_space(decode(text, begin, length)))
            break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && is_continuation(text[start]))
            --start;
        if (!is_white_space(decode(text, start, end - start)))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

namespace {
constexpr std::string_view lirra_audio_name = "lirra_audio";
}

std::filesystem::path lirra_audio_dir() { return platform::temp_dir() / lirra_audio_name; }

std::expected<std::filesystem::path, std::string> prepare_lirra_audio_dir()
{
    return platform::private_temp_folder(lirra_audio_name);
}

std::filesystem::path converted_audio_path(const std::filesystem::path& audio_path)
{
    std::string name = platform::utf8_lossy(audio_path.filename().native());
    return lirra_audio_dir() / ("converted_" + name + ".wav");
}

} // namespace audio
