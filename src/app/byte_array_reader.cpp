/*
 * Reads one member of a top-level JSON object as bytes while the library's SAX parser walks the
 * text, so no value tree is built. The handler tracks nesting depth and keeps one key set per open
 * object to refuse duplicates. It also notes whether the current top-level key is the wanted one.
 * Numbers 0 to 255 directly inside the wanted array are appended. Any other value there, or a
 * non-array value for that key, stops the parse with an error. The outcome stays Missing unless
 * the wanted array is opened.
 */
#include "app/byte_array_reader.h"

#include <set>

#include "platform/utilities/json.h"

namespace app {

namespace {

using platform::Json;

// SAX handler: follows the top-level object's members, keeps only the
// wanted member's elements, refuses duplicate keys like the strict reader.
class ByteArraySax : public nlohmann::json_sax<Json> {
public:
    explicit ByteArraySax(std::string_view key, ByteArrayRead& result) : m_key(key), m_result(result) {}

    bool null() override { return scalar(Json(nullptr)); }
    bool boolean(bool value) override { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override
    {
        // Only direct elements of the wanted array, at depth 2, are kept. Arrays or objects nested
        // in it are refused by open_container.
        if (in_wanted_array() && value <= 255) {
            m_result.bytes.push_back(static_cast<std::uint8_t>(value));
            return true;
        }
        return scalar(Json(value));
    }
    bool number_float(number_float_t value, const string_t&) override { return scalar(Json(value)); }
    bool string(string_t& value) override { return scalar(Json(value)); }
    bool binary(binary_t&) override { return scalar(Json::binary({})); }

    bool start_object(std::size_t) override
    {
        // Depth 0 is the document itself, so a top-level object only records that the text is an
        // object.
        if (m_depth == 0)
            m_top_is_object = true;
        else if (!open_container("map"))
            return false;
        m_keys.emplace_back();
        ++m_depth;
        return true;
    }
    bool key(string_t& value) override
    {
        // Each open object has its own key set, so a duplicate is refused at every depth, not only
        // at the top.
        if (!m_keys.back().insert(value).second)
            return fail("duplicate field `" + value + "`");
        if (m_depth == 1)
            m_at_wanted_key = m_top_is_object && value == m_key;
        return true;
    }
    bool end_object() override
    {
        m_keys.pop_back();
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) override
    {
        // A top-level array is entered without a key set. With m_top_is_object false no key can
        // match, so the outcome stays Missing.
        if (m_depth == 0) {
            ++m_depth;
            return true;
        }
        if (m_depth == 1 && m_at_wanted_key) {
            // Found is set when the array opens, so an empty array gives Found with no bytes. A
            // failure later in the text turns it into Invalid.
            m_result.outcome = ByteArrayRead::Outcome::Found;
            m_in_wanted = true;
        } else if (!open_container("sequence")) {
            return false;
        }
        ++m_depth;
        return true;
    }
    bool end_array() override
    {
        --m_depth;
        if (m_depth == 1)
            m_in_wanted = false;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override
    {
        std::string text = error.what();
        // The library's message starts with a bracketed exception tag. That tag is cut off, so
        // "[json.exception.x] message" becomes "message".
        if (text.starts_with("[json.exception.")) {
            std::size_t end = text.find("] ");
            if (end != std::string::npos)
                text.erase(0, end + 2);
        }
        return fail(text);
    }

private:
    bool in_wanted_array() const { return m_in_wanted && m_depth == 2; }

    // A container as the wanted member's value, or inside its array, is the wrong type.
    bool open_container(std::string_view description)
    {
        if (m_depth == 1 && m_at_wanted_key)
            return fail("invalid type: " + std::string(description) + ", expected a sequence");
        if (in_wanted_array())
            return fail("invalid type: " + std::string(description) + ", expected u8");
        return true;
    }

    bool scalar(const Json& value)
    {
        if (m_depth == 1 && m_at_wanted_key)
            return fail("invalid type: " + platform::describe_json_value(value) + ", expected a sequence");
        if (in_wanted_array()) {
            auto byte = platform::json_as_u8(value);
            // json_as_u8 supplies the error for a value it refuses. A value it would accept, but
            // that did not arrive as an unsigned number of 255 or less, gets the generic text.
            return fail(byte ? std::string("invalid value") : byte.error());
        }
        return true;
    }

    bool fail(std::string error)
    {
        m_result.outcome = ByteArrayRead::Outcome::Invalid;
        m_result.error = std::move(error);
        // Bytes read so far are dropped, so an Invalid result never carries a partial array.
        m_result.bytes.clear();
        return false;
    }

    std::string_view m_key;
    ByteArrayRead& m_result;
    std::vector<std::set<std::string>> m_keys;
    int m_depth = 0;
    bool m_top_is_object = false;
    bool m_at_wanted_key = false;
    bool m_in_wanted = false;
};

} // namespace

ByteArrayRead read_byte_array_member(std::string_view json_text, std::string_view key)
{
    ByteArrayRead result;
    ByteArraySax sax(key, result);
    // The whole text is parsed, so a syntax error anywhere, even after the wanted member, ends in
    // Invalid. The handler records the outcome, so the parser's return value is not used.
    Json::sax_parse(json_text.begin(), json_text.end(), &sax);
    if (result.outcome == ByteArrayRead::Outcome::Found)
        result.bytes.shrink_to_fit();
    return result;
}

} // namespace app
