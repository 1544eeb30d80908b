/*
 * Parses the messages a page's injected bridge script sends and builds the scripts that call back
 * into the page's bridge object. parse_page_message splits one message into its JSON header and
 * its raw argument text. Every script builder quotes its texts through json_string_literal and
 * writes its numbers in decimal. answer_script also passes its value through script_value, so a
 * long value reaches the page through JSON.parse.
 */
#include "platform/page_bridge/page_bridge.h"

#include "platform/utilities/json.h"
#include "platform/utilities/text.h"

namespace platform {

namespace {

// Every generated script calls a method on this global, so the page's injected script has to
// define __answer, __emit, __subscribe and __unsubscribe on it.
constexpr std::string_view bridge_object = "window.__LIRRA_IPC__";

// JavaScriptCore reads a long value faster as JSON text handed to
// JSON.parse than as a script literal (a history of 10,000 records: about a
// quarter less time in the page); short ones stay literals.
constexpr std::size_t parsed_value_size = 64 * 1024;

std::string script_value(std::string_view json_value)
{
    // Only values of 65,536 bytes or more are wrapped: the JSON text becomes a string literal, and
    // JSON.parse rebuilds the same value in the page.
    if (json_value.size() < parsed_value_size)
        return std::string(json_value);
    return "JSON.parse(" + json_string_literal(json_value) + ")";
}

} // namespace

std::expected<PageRequest, std::string> parse_page_message(std::string_view message)
{
    // Only the first newline splits: the header can hold none, while the argument text after it
    // may hold any number.
    std::size_t line_end = message.find('\n');
    if (line_end == std::string_view::npos)
        return std::unexpected(std::string("bridge message without an argument line"));
    auto header = parse_json_strict(message.substr(0, line_end));
    if (!header)
        return std::unexpected("bridge message header: " + header.error());
    // is_object is tested first, so the lookups that follow only run on an object; an id such as
    // 1.5 fails is_number_integer.
    if (!header->is_object() || !(*header)["id"].is_number_integer() || !(*header)["cmd"].is_string()
        || !(*header)["page"].is_string())
        return std::unexpected(std::string("bridge message header without a numeric id, a command name and a page"));
    PageRequest request;
    request.id = (*header)["id"].get<std::int64_t>();
    request.page = (*header)["page"].get<std::string>();
    request.command = (*header)["cmd"].get<std::string>();
    // Everything after the newline is taken as it stands, even when it is empty.
    request.args_text = std::string(message.substr(line_end + 1));
    return request;
}

// The text is first made valid UTF-8 by utf8_lossy, so any byte sequence yields a quoted literal.
std::string json_string_literal(std::string_view text) { return Json(utf8_lossy(text)).dump(); }

std::string answer_script(std::string_view page, std::int64_t id, AnswerKind kind, std::string_view json_value)
{
    // For example, page "p", id 7, a result and "{}" give window.__LIRRA_IPC__.__answer("p", 7,
    // true, {}).
    return std::string(bridge_object) + ".__answer(" + json_string_literal(page) + ", " + std::to_string(id) + ", "
           + (kind == AnswerKind::result ? "true" : "false") + ", " + script_value(json_value) + ")";
}

std::string emit_script(std::string_view event, std::string_view json_payload)
{
    // The payload is inserted as is, without the JSON.parse wrapping, and unlike the other scripts
    // this one carries no page token.
    return std::string(bridge_object) + ".__emit(" + json_string_literal(event) + ", " + std::string(json_payload)
           + ")";
}

std::string subscribe_script(std::string_view page, std::string_view event, std::int64_t subscription,
                             std::int64_t handler)
{
    return std::string(bridge_object) + ".__subscribe(" + json_string_literal(page) + ", " + json_string_literal(event)
           + ", " + std::to_string(subscription) + ", " + std::to_string(handler) + ")";
}

std::string unsubscribe_script(std::string_view page, std::string_view event, std::int64_t subscription)
{
    return std::string(bridge_object) + ".__unsubscribe(" + json_string_literal(page) + ", "
           + json_string_literal(event) + ", " + std::to_string(subscription) + ")";
}

} // namespace platform
