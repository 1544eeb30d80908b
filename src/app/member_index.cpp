/*
 * Finds the members of a top-level JSON object without building a value tree, so a caller can
 * reach one member's text cheaply. A cursor walks the text, decoding keys and refusing duplicates.
 * Each value's extent is found by matching strings and brackets, while arrays of plain whole
 * numbers are read by a scanner instead. Any text the pass cannot handle gives an empty result
 * rather than an error, which leaves the caller to use a full parser. The same scanner also turns
 * such an array into bytes.
 */
#include "app/member_index.h"

#include <algorithm>
#include <set>

#include "platform/utilities/json.h"
#include "platform/utilities/text.h"

namespace app {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}

    void skip_space()
    {
        while (m_at < m_text.size() && is_space(m_text[m_at]))
            ++m_at;
    }
    bool at_end() const { return m_at >= m_text.size(); }
    char peek() const { return at_end() ? '\0' : m_text[m_at]; }
    bool take(char c)
    {
        // peek gives '\0' at the end of the text, so at_end is checked as well; otherwise
        // take('\0') would step past the end.
        if (peek() != c || at_end())
            return false;
        ++m_at;
        return true;
    }
    std::size_t position() const { return m_at; }
    void seek(std::size_t at) { m_at = at; }
    std::string_view text() const { return m_text; }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// A string token starting at the cursor's quotation mark, with its quotes;
// nothing when it does not end.
std::optional<std::string_view> string_token(Cursor& cursor)
{
    std::size_t start = cursor.position();
    if (!cursor.take('"'))
        return std::nullopt;
    std::string_view text = cursor.text();
    for (std::size_t at = cursor.position(); at < text.size(); ++at) {
        // A backslash skips the next character, so an escaped quote does not end the token. The
        // escapes themselves are not checked here.
        if (text[at] == '\\') {
            ++at;
        } else if (text[at] == '"') {
            cursor.seek(at + 1);
            return text.substr(start, at + 1 - start);
        }
    }
    return std::nullopt;
}

std::optional<std::string> decode_key(std::string_view token)
{
    std::string_view inner = token.substr(1, token.size() - 2);
    // A key with no escapes, no control characters and valid UTF-8 is its own text. Any other key
    // is decoded by the strict parser, which also refuses a malformed one.
    bool plain = platform::is_valid_utf8(inner);
    for (char c : inner)
        plain = plain && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
    if (plain)
        return std::string(inner);
    auto decoded = platform::parse_json_strict(token);
    if (!decoded || !decoded->is_string())
        return std::nullopt;
    return decoded->get<std::string>();
}

// "[" whole numbers "]" without sign, fraction or exponent. Each number is
// handed to `element` with its value, capped at 256.
template <class Element>
bool scan_plain_integer_array(Cursor& cursor, Element&& element)
{
    if (!cursor.take('['))
        return false;
    cursor.skip_space();
    if (cursor.take(']'))
        return true;
    std::string_view text = cursor.text();
    std::size_t at = cursor.position();
    for (;;) {
        // This check is also reached after a comma, so "[1,]" is refused.
        if (at >= text.size() || !is_digit(text[at]))
            return false;
        unsigned value = static_cast<unsigned>(text[at] - '0');
        ++at;
        // JSON forbids leading zeros, so "01" is refused and left to the strict path.
        if (value == 0 && at < text.size() && is_digit(text[at]))
            return false; // a leading zero
        while (at < text.size() && is_digit(text[at])) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            // Capping stops the arithmetic from overflowing and still marks any value over 255:
            // "300" goes 3, 30, then 300, which is capped to 256.
            if (value > 256)
                value = 256;
            ++at;
        }
        element(value);
        while (at < text.size() && is_space(text[at]))
            ++at;
        if (at < text.size() && text[at] == ',') {
            ++at;
            while (at < text.size() && is_space(text[at]))
                ++at;
            continue;
        }
        if (at < text.size() && text[at] == ']') {
            cursor.seek(at + 1);
            return true;
        }
        // A sign, fraction, exponent or any other character after a number refuses the array.
        return false;
    }
}

// A value's extent found by its structure alone: strings, and brackets
// matched by kind; the value itself is not read.
bool skip_value(Cursor& cursor)
{
    std::size_t start = cursor.position();
    std::vector<char> closers;
    while (!cursor.at_end()) {
        char c = cursor.peek();
        if (c == '"') {
            if (!string_token(cursor))
                return false;
            continue;
        }
        // A comma or closing brace outside any bracket ends the value; the brace belongs to the
        // enclosing object.
        if (closers.empty() && (c == ',' || c == '}'))
            break;
        if (c == '[' || c == '{') {
            closers.push_back(c == '[' ? ']' : '}');
        } else if (c == ']' || c == '}') {
            // A closer must match the latest opener, so "[}" fails, and a ']' with nothing open
            // fails too.
            if (closers.empty() || closers.back() != c)
                return false;
            closers.pop_back();
        }
        cursor.seek(cursor.position() + 1);
    }
    // The extent may end in spaces, which value_extent trims. An empty extent, as in {"a":},
    // fails.
    return closers.empty() && cursor.position() > start;
}

std::string_view trim_end(std::string_view text)
{
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::optional<std::string_view> value_extent(Cursor& cursor)
{
    std::size_t start = cursor.position();
    if (!skip_value(cursor))
        return std::nullopt;
    std::string_view value = trim_end(cursor.text().substr(start, cursor.position() - start));
    if (value.empty())
        return std::nullopt;
    return value;
}

// A value read as the quick pass reads it: arrays of plain whole numbers by
// the scanner, anything else found by its extent and checked by the strict
// reader.
std::optional<std::string_view> checked_value(Cursor& cursor)
{
    std::size_t start = cursor.position();
    // A large number array is scanned here and never reaches the strict parser, which would build
    // a tree for it.
    if (cursor.peek() == '[' && scan_plain_integer_array(cursor, [](unsigned) {}))
        return cursor.text().substr(start, cursor.position() - start);
    // A failed scan may have moved the cursor, so it is rewound before the general path.
    cursor.seek(start);
    auto value = value_extent(cursor);
    // skip_value only bounds scalars and structures, so the strict parser checks that the extent
    // is one valid value.
    if (!value || !platform::parse_json_strict(*value))
        return std::nullopt;
    return value;
}

// The members of the top-level object, each value found by `scan_value`.
template <class ScanValue>
std::optional<std::vector<MemberSpan>> top_level_members(std::string_view json_text, ScanValue&& scan_value)
{
    Cursor cursor(json_text);
    std::vector<MemberSpan> members;
    std::set<std::string, std::less<>> keys;
    cursor.skip_space();
    if (!cursor.take('{'))
        return std::nullopt;
    cursor.skip_space();
    if (!cursor.take('}')) {
        for (;;) {
            auto token = string_token(cursor);
            if (!token)
                return std::nullopt;
            auto key = decode_key(*token);
            if (!key || !keys.insert(*key).second)
                return std::nullopt;
            cursor.skip_space();
            if (!cursor.take(':'))
                return std::nullopt;
            cursor.skip_space();
            auto value = scan_value(cursor);
            if (!value)
                return std::nullopt;
            members.push_back({std::move(*key), *value});
            cursor.skip_space();
            // After a comma the loop expects another key, so a trailing comma fails at
            // string_token.
            if (cursor.take(','))
                cursor.skip_space();
            else if (cursor.take('}'))
                break;
            else
                return std::nullopt;
        }
    }
    cursor.skip_space();
    if (!cursor.at_end())
        return std::nullopt;
    return members;
}

} // namespace

std::optional<std::vector<MemberSpan>> index_top_level_members(std::string_view json_text)
{
    return top_level_members(json_text, checked_value);
}

std::optional<std::vector<MemberSpan>> split_top_level_members(std::string_view json_text)
{
    // Values here are only bounded by their structure; the strict parser does not check them.
    return top_level_members(json_text, value_extent);
}

std::optional<std::vector<std::uint8_t>> read_plain_byte_array(std::string_view value)
{
    // Sized once: at most one element per comma, and one more.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::count(value.begin(), value.end(), ',')) + 1);
    std::uint8_t* out = bytes.data();
    // For "[1, 300]" the scanner hands on 1 and 256, so largest becomes 257 and the array is
    // refused. For "[7, 9]" largest stays 15.
    unsigned largest = 0;
    Cursor cursor(value);
    bool plain = scan_plain_integer_array(cursor, [&](unsigned number) {
        largest |= number;
        *out++ = static_cast<std::uint8_t>(number);
    });
    // Any number above 255 sets a bit above the low eight.
    if (!plain || largest > 255 || !cursor.at_end())
        return std::nullopt;
    // Trims the buffer to the elements actually written. For "[]" one slot was made and none is
    // kept.
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

} // namespace app
