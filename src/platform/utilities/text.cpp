/*
 * Checks, repairs, trims and quotes UTF-8 text. sequence_length checks one sequence against the
 * well-formed byte ranges and also reports how far an invalid one reaches. is_valid_utf8 and
 * utf8_lossy step through the input with it. white_space_length builds on it to decode one code
 * point and test it against the Unicode white space list. Trimming walks inward from both ends one
 * whole sequence at a time.
 */
#include "platform/utilities/text.h"

#include <cstdint>
#include <cstdio>

namespace platform {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence starting at `i`, or 0 when it is
// invalid; `maximal` gets the length of the maximal invalid prefix, which is
// replaced by a single U+FFFD.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& maximal)
{
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    std::uint8_t lead = byte(i);
    // Set before any return, so a caller that gets 0 still advances by at least one byte.
    maximal = 1;
    if (lead < 0x80)
        return 1;
    std::size_t need;
    std::uint8_t low = 0x80, high = 0xBF;
    // Stray continuation bytes, 0xC0, 0xC1 and everything from 0xF5 up fall to the final branch
    // and are invalid on their own.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        // Only the first continuation byte gets narrowed bounds; they rule out overlong forms,
        // surrogates after 0xED and, after 0xF4, anything past the Unicode range.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // Example: E2 82 at the very end passes the first continuation, so maximal is 2 when the
    // missing byte ends the loop, and utf8_lossy replaces both bytes at once; E0 80 fails at once
    // with maximal 1.
    for (std::size_t k = 1; k < need; ++k) {
        if (i + k >= s.size())
            return 0;
        std::uint8_t next = byte(i + k);
        std::uint8_t lo = k == 1 ? low : 0x80;
        std::uint8_t hi = k == 1 ? high : 0xBF;
        if (next < lo || next > hi)
            return 0;
        maximal = k + 1;
    }
    return need;
}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_continuation(char byte) { return (static_cast<std::uint8_t>(byte) & 0xC0) == 0x80; }

// The length of the white space character at `at`, 0 when there is none
// there (or no valid sequence).
std::size_t white_space_length(std::string_view text, std::size_t at)
{
    std::size_t maximal = 0;
    std::size_t length = sequence_length(text, at, maximal);
    if (length == 0)
        return 0;
    auto lead = static_cast<std::uint8_t>(text[at]);
    // Keeps the lead's payload bits; for E3 80 80, 0xE3 & (0x7F >> 3) is 3, and two shifts by 6
    // with empty continuation bits give 0x3000.
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k)
        value = (value << 6) | (static_cast<std::uint8_t>(text[at + k]) & 0x3F);
    return is_white_space(value) ? length : 0;
}

// Where the sequence ending at `end` may begin: at most three continuation
// bytes back, never before `begin`.
std::size_t sequence_start_before(std::string_view text, std::size_t begin, std::size_t end)
{
    std::size_t start = end - 1;
    // Stopping at `begin` keeps the backward scan off bytes the forward trim already removed.
    while (start > begin && end - start < 4 && is_continuation(text[start]))
        --start;
    return start;
}

} // namespace

bool is_valid_utf8(std::string_view bytes)
{
    // Empty input is valid.
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t maximal = 0;
        std::size_t length = sequence_length(bytes, i, maximal);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t maximal = 0;
        std::size_t length = sequence_length(bytes, i, maximal);
        if (length == 0) {
            out += replacement;
            i += maximal;
        } else {
            out.append(bytes.substr(i, length));
            i += length;
        }
    }
    return out;
}

std::string path_to_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string_view trim_unicode_whitespace(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = white_space_length(text, begin);
        if (length == 0)
            break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = sequence_start_before(text, begin, end);
        // The end moves only when the sequence found ends exactly at `end` and is white space; an
        // invalid or other tail stops the trim.
        if (white_space_length(text, start) != end - start)
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escape[16];
                std::snprintf(escape, sizeof escape, "\\u{%x}", byte);
                out += escape;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

} // namespace platform
