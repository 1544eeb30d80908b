#include "app/arguments.h"

#include "app/byte_array_reader.h"

namespace app {

Arguments::Arguments(std::string_view command, const Payload& payload)
    : m_command(command)
    , m_payload(payload)
{
}

std::string Arguments::invalid(std::string_view key, std::string_view reason) const
{
    return "invalid args `" + std::string(key) + "` for command `" + m_command + "`: " + std::string(reason);
}

std::string Arguments::missing(std::string_view key) const
{
    if (m_payload.kind == Payload::Kind::Bytes)
        return invalid(key, "command " + m_command + " expected a value for key " + std::string(key)
                                + " but the IPC call used a bytes payload");
    return invalid(key, "command " + m_command + " missing required key " + std::string(key));
}

const std::optional<std::vector<MemberSpan>>& Arguments::members()
{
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

std::expected<platform::Json, std::string> Arguments::value(std::string_view key)
{
    if (m_payload.kind == Payload::Kind::Bytes)
        return std::unexpected(missing(key));
    // A large payload is not turned into a tree for one small member.
    if (members()) {
        const MemberSpan* member = find_member(key);
        if (member == nullptr)
            return std::unexpected(missing(key));
        if (auto parsed = platform::parse_json_strict(member->value))
            return std::move(*parsed);
    }
    if (!m_tree)
        m_tree = platform::parse_json_strict(m_payload.json_text);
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

std::expected<std::string, std::string> Arguments::text(std::string_view key)
{
    auto found = value(key);
    if (!found)
        return std::unexpected(found.error());
    auto text = platform::json_as_string(*found);
    if (!text)
        return std::unexpected(invalid(key, text.error()));
    return text;
}

std::expected<bool, std::string> Arguments::boolean(std::string_view key)
{
    auto found = value(key);
    if (!found)
        return std::unexpected(found.error());
    auto flag = platform::json_as_bool(*found);
    if (!flag)
        return std::unexpected(invalid(key, flag.error()));
    return flag;
}

std::expected<std::vector<std::uint8_t>, std::string> Arguments::bytes(std::string_view key)
{
    if (m_payload.kind == Payload::Kind::Bytes)
        return std::unexpected(missing(key));
    if (members()) {
        const MemberSpan* member = find_member(key);
        if (member == nullptr)
            return std::unexpected(missing(key));
        if (auto bytes = read_plain_byte_array(member->value))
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
