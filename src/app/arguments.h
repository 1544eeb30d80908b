#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/invocation.h"
#include "app/member_index.h"
#include "platform/utilities/json.h"

namespace app {

// Reads a command's JSON arguments by key, with the dispatcher's error texts:
// "invalid args `key` for command `name`: <reason>".
class Arguments {
public:
    Arguments(std::string_view command, const Payload& payload);

    std::expected<std::string, std::string> text(std::string_view key);
    std::expected<bool, std::string> boolean(std::string_view key);
    // A JSON array of whole numbers 0 to 255, read as a stream from the
    // payload text without building a tree.
    std::expected<std::vector<std::uint8_t>, std::string> bytes(std::string_view key);

private:
    // The member's text as the quick pass found it; nothing when the quick
    // pass could not read the payload.
    std::expected<std::optional<std::string_view>, std::string> quick_member(std::string_view key);
    std::expected<platform::Json, std::string> value(std::string_view key);
    template <class T>
    std::expected<T, std::string> converted(std::string_view key,
                                            std::expected<T, std::string> (*convert)(const platform::Json&));
    std::string invalid(std::string_view key, std::string_view reason) const;
    std::string missing(std::string_view key) const;
    // The payload's members when the quick pass could read them; else the
    // strict reader's tree (or the streaming byte reader) is used.
    const std::optional<std::vector<MemberSpan>>& members();
    const MemberSpan* find_member(std::string_view key);

    std::string m_command;
    const Payload& m_payload;
    std::optional<std::expected<platform::Json, std::string>> m_tree;
    std::optional<std::optional<std::vector<MemberSpan>>> m_members;
};

} // namespace app
