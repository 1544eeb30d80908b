#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// One message of a page's injected bridge script: a header line
// {"id":N,"cmd":"name","page":"token"}, a "\n", then the argument object as
// JSON text, which is handed on unparsed. The token names the page load that
// sent it; ids count from 1 again in every load, so the scripts that answer
// carry the token and a page takes only what is addressed to its own load.
struct PageRequest {
    std::int64_t id = 0;
    std::string page;
    std::string command;
    std::string args_text;
};

std::expected<PageRequest, std::string> parse_page_message(std::string_view message);

// What an answer settles an invocation with: its result, or its error.
enum class AnswerKind { result, error };

// Scripts evaluated in a page to talk to its injected bridge object.
// `json_value` must be JSON text; a long one is handed to JSON.parse.
std::string answer_script(std::string_view page, std::int64_t id, AnswerKind kind, std::string_view json_value);
std::string emit_script(std::string_view event, std::string_view json_payload);
std::string subscribe_script(std::string_view page, std::string_view event, std::int64_t subscription,
                             std::int64_t handler);
std::string unsubscribe_script(std::string_view page, std::string_view event, std::int64_t subscription);

// A text as a JSON (and so JavaScript) string literal.
std::string json_string_literal(std::string_view text);

// One web view, as the bridge sees it. Callable from any thread: scripts are
// carried over to the main thread and dropped once the view is gone.
class PageView {
public:
    virtual ~PageView() = default;
    virtual const std::string& window_label() const = 0;
    virtual std::uint64_t view_id() const = 0;
    virtual void evaluate(std::string script) = 0;
    virtual void start_dragging() = 0;
    // Settles invocation `id` of the page load `page`: `json_value` is the
    // result, or the error text as a JSON string.
    virtual void answer(std::string_view page, std::int64_t id, AnswerKind kind, std::string_view json_value)
    {
        evaluate(answer_script(page, id, kind, json_value));
    }
};

using PageViewPtr = std::shared_ptr<PageView>;

} // namespace platform
