/*
 * Reads a command's arguments by key, trying a cheap path first. A quick index of the top-level
 * members is built at most once and gives each member's own text. Only when that index cannot be
 * built is the whole payload parsed into a tree, also at most once. Byte arrays try a plain-number
 * scanner on the member's text and otherwise go to the streaming reader. Every failure is phrased
 * by `invalid` or `missing`.
 */
#include "app/arguments.h"

#include "app/byte_array_reader.h"

namespace app {

// The payload is held by reference, so it must outlive this object.
Arguments::Arguments(std::string_view command, const Payload& payload) : m_command(command), m_payload(payload) {}

std::string Arguments::invalid(std::string_view key, std::string_view reason) const
{
    return "invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + std::string(reason);
}

std::string Arguments::missing(std::string_view key) const
{
    // A bytes payload has no keys, so every key counts as missing, and the text says why.
    if (m_payload.kind == Payload::Kind::Bytes)
        return invalid(key, "command " + m_command + " expected a value for key " + std::string(key)
                                + " but the IPC call used a bytes payload");
    return invalid(key, "command " + m_command + " missing required key " + std::string(key));
}

const std::optional<std::vector<MemberSpan>>& Arguments::members()
{
    // The outer optional records that indexing already ran. An empty inner one means the quick
    // pass refused the text, and that outcome is kept too, so the scan is not repeated.
    if (!m_members)
        m_members = index_top_level_members(m_payload.json_text);
    return *m_members;
}

const MemberSpan* Arguments::find_member(std::string_view key)
{
    for (const MemberSpan& member : *members()) {
        if (member.key == key)
            return &member;
    }
    return nullptr;
}

std::expected<std::optional<std::string_view>, std::string> Arguments::quick_member(std::string_view key)
{
    if (m_payload.kind == Payload::Kind::Bytes)
        return std::unexpected(missing(key));
    // An empty optional, not an error, tells the caller to fall back to the tree or to the
    // streaming reader.
    if (!members())
        return std::nullopt;
    const MemberSpan* member = find_member(key);
    // The index covered the whole object and refused duplicates, so a key absent from it is absent
    // from the payload, and no tree is needed to say so.
    if (member == nullptr)
        return std::unexpected(missing(key));
    return member->value;
}

std::expected<platform::Json, std::string> Arguments::value(std::string_view key)
{
    // A large payload is not turned into a tree for one small member.
    auto quick = quick_member(key);
    if (!quick)
        return std::unexpected(quick.error());
    if (*quick) {
        if (auto parsed = platform::parse_json_strict(**quick))
            return std::move(*parsed);
    }
    if (!m_tree)
        m_tree = platform::parse_json_strict(m_payload.json_text);
    // The parse error is stored in m_tree, so every later key on this object gets the same reason
    // without parsing again.
    if (!*m_tree)
        return std::unexpected(invalid(key, m_tree->error()));
    const platform::Json& tree = **m_tree;
    if (!tree.is_object())
        return std::unexpected(missing(key));
    auto it = tree.find(std::string(key));
    if (it == tree.end())
        return std::unexpected(missing(key));
    return *it;
}

template <class T>
std::expected<T, std::string> Arguments::converted(std::string_view key,
                                                   std::expected<T, std::string> (*convert)(const platform::Json&))
{
    auto found = value(key);
    if (!found)
        return std::unexpected(found.error());
    auto result = convert(*found);
    if (!result)
        return std::unexpected(invalid(key, result.error()));
    return result;
}

std::expected<std::string, std::string> Arguments::text(std::string_view key)
{
    return converted(key, platform::json_as_string);
}

std::expected<bool, std::string> Arguments::boolean(std::string_view key)
{
    return converted(key, platform::json_as_bool);
}

std::expected<std::vector<std::uint8_t>, std::string> Arguments::bytes(std::string_view key)
{
    auto quick = quick_member(key);
    if (!quick)
        return std::unexpected(quick.error());
    if (*quick) {
        // A number above 255, a sign or a fraction fails here. That member is then read again by
        // the streaming reader, which supplies the error text.
        if (auto bytes = read_plain_byte_array(**quick))
            return std::move(*bytes);
    }
    // Everything else, errors included, as the streaming reader sees it.
    ByteArrayRead read = read_byte_array_member(m_payload.json_text, key);
    switch (read.outcome) {
    case ByteArrayRead::Outcome::Found:
        return std::move(read.bytes);
    case ByteArrayRead::Outcome::Missing:
        return std::unexpected(missing(key));
    case ByteArrayRead::Outcome::Invalid:
        break;
    }
    return std::unexpected(invalid(key, read.error));
}

} // namespace app
