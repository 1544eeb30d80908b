/*
 * Parses each message a page posts through its bridge. The shell's built-in commands are answered
 * here, and every other command goes to the app dispatcher with a responder that writes the answer
 * back into the page load that sent it. Each built-in is matched on its full name after the prefix
 * check, and each is gated on a per-window grant from the application context before it runs.
 * listen and unlisten share one argument reader and keep a per-view list of subscriptions,
 * numbered from one shared counter; forget_view drops a view's list and subscriptions copies it
 * out.
 */
#include "ui/bridge_router.h"

#include <algorithm>

#include "platform/utilities/debug_log.h"
#include "platform/utilities/json.h"

namespace ui {

namespace {

// Any command that starts with this prefix is handled in run_builtin. An unknown name with the
// prefix is therefore answered as not found there and never reaches the dispatcher.
constexpr std::string_view builtin_prefix = "plugin:";
constexpr std::string_view listen_command = "plugin:event|listen";
constexpr std::string_view unlisten_command = "plugin:event|unlisten";
constexpr std::string_view drag_command = "plugin:window|start_dragging";

// Error text for a built-in that the window has no grant for, e.g. `plugin:window|start_dragging
// not allowed on window main` for a window labelled main.
std::string not_allowed(std::string_view command, std::string_view label)
{
    return std::string(command) + " not allowed on window " + std::string(label);
}

// Every argument error of the built-ins goes through here, so they all start with `invalid args
// for command <name>: `.
std::string invalid_args(std::string_view command, std::string_view reason)
{
    return "invalid args for command " + std::string(command) + ": " + std::string(reason);
}

// Parses the argument text strictly and accepts only a JSON object. A parse failure keeps the
// parser's own reason after the shared prefix, and an array or scalar becomes `expected an
// object`.
std::expected<platform::Json, std::string> object_args(std::string_view command, std::string_view args_text)
{
    auto args = platform::parse_json_strict(args_text);
    if (!args)
        return std::unexpected(invalid_args(command, args.error()));
    if (!args->is_object())
        return std::unexpected(invalid_args(command, "expected an object"));
    return args;
}

// The name must be a JSON string; a missing key and a non-string value give the same error.
std::expected<std::string, std::string> event_name(std::string_view command, const platform::Json& args)
{
    auto it = args.find("event");
    if (it == args.end() || !it->is_string())
        return std::unexpected(invalid_args(command, "expected the event name under `event`"));
    return it->get<std::string>();
}

// Accepts only a JSON integer under key, so 1.0 or "1" is refused. The key is named in the error
// text.
std::expected<std::int64_t, std::string> integer_arg(std::string_view command, const platform::Json& args,
                                                     std::string_view key)
{
    auto it = args.find(std::string(key));
    if (it == args.end() || !it->is_number_integer())
        return std::unexpected(invalid_args(command, "expected a whole number under `" + std::string(key) + "`"));
    return it->get<std::int64_t>();
}

// What both event commands take: the event's name and a whole number.
struct EventArgs {
    std::string event;
    std::int64_t number = 0;
};

// Checks in the order object, then event, then number, and returns the first failure, so a payload
// missing both fields reports only the event name. number_key differs by command: listen reads
// `handler` and unlisten reads `eventId`.
std::expected<EventArgs, std::string> event_args(std::string_view command, std::string_view args_text,
                                                 std::string_view number_key)
{
    auto args = object_args(command, args_text);
    if (!args)
        return std::unexpected(args.error());
    auto event = event_name(command, *args);
    if (!event)
        return std::unexpected(event.error());
    auto number = integer_arg(command, *args, number_key);
    if (!number)
        return std::unexpected(number.error());
    return EventArgs{std::move(*event), *number};
}

} // namespace

// A success is serialised compactly and sent as a result. If serialisation fails, the page still
// gets exactly one answer, an error. A failure's text is sent as a JSON string literal, so it
// arrives in the page as a string.
void answer_in_page(platform::PageView& view, std::string_view page, std::int64_t id, const app::CommandResult& result)
{
    if (result) {
        if (auto text = platform::to_compact_json(*result)) {
            view.answer(page, id, platform::AnswerKind::result, *text);
            return;
        }
        view.answer(page, id, platform::AnswerKind::error,
                    platform::json_string_literal("the answer is not valid JSON"));
        return;
    }
    view.answer(page, id, platform::AnswerKind::error, platform::json_string_literal(result.error()));
}

BridgeRouter::BridgeRouter(const ApplicationContext& context, app::CommandContext& commands, platform::AppHandlePtr app)
    : m_context(context), m_commands(commands), m_app(std::move(app))
{
}

std::expected<void, std::string> BridgeRouter::handle_message(const platform::PageViewPtr& view,
                                                              std::string_view message)
{
    // A message whose header can't be parsed gets no answer, since there is no page or id to
    // answer to. The reason is logged and returned to the caller.
    auto request = platform::parse_page_message(message);
    if (!request) {
        platform::debug_log("dropped a bridge message from " + view->window_label() + ": " + request.error());
        return std::unexpected(request.error());
    }
    // Built-ins are answered synchronously, before handle_message returns.
    if (request->command.starts_with(builtin_prefix)) {
        answer_in_page(*view, request->page, request->id, run_builtin(view, *request));
        return {};
    }
    // The responder captures the view and copies of the page and id, so it can be invoked after
    // handle_message has returned.
    auto responder = std::make_shared<app::Responder>(
        [view, page = request->page, id = request->id](const app::CommandResult& result) {
            answer_in_page(*view, page, id, result);
        });
    // The request is not used after this point, so its command and argument text are moved into
    // the invocation.
    app::Invocation invocation{std::move(request->command), app::Payload::from_json_text(std::move(request->args_text)),
                               std::move(responder), m_app};
    app::dispatch_or_reject(std::move(invocation), m_commands);
    return {};
}

BridgeRouter::Answer BridgeRouter::run_builtin(const platform::PageViewPtr& view, const platform::PageRequest& request)
{
    // The label is read once and used both for the grant check and in the refusal text.
    const std::string& label = view->window_label();
    // Each built-in is checked against its own grant before its arguments are parsed, so a window
    // without the grant gets the refusal even when the arguments are malformed.
    if (request.command == listen_command) {
        if (!m_context.window_allows(label, allow_listen))
            return std::unexpected(not_allowed(request.command, label));
        return listen(view, request);
    }
    if (request.command == unlisten_command) {
        if (!m_context.window_allows(label, allow_unlisten))
            return std::unexpected(not_allowed(request.command, label));
        return unlisten(view, request);
    }
    if (request.command == drag_command) {
        if (!m_context.window_allows(label, allow_start_dragging))
            return std::unexpected(not_allowed(request.command, label));
        view->start_dragging();
        // Dragging has no result value; JSON null answers the call.
        return platform::Json(nullptr);
    }
    // Reached only for a name with the built-in prefix that matches none of the three built-ins,
    // and answered with the dispatcher's not-found text.
    return std::unexpected(app::command_not_found_text(request.command));
}

BridgeRouter::Answer BridgeRouter::listen(const platform::PageViewPtr& view, const platform::PageRequest& request)
{
    auto args = event_args(listen_command, request.args_text, "handler");
    if (!args)
        return std::unexpected(args.error());
    // Ids come from one counter shared by all views. They start at 1 and are not reused by this
    // router, even after unlisten or forget_view.
    std::int64_t id = ++m_last_subscription;
    // operator[] creates the view's list on its first listen.
    m_subscriptions[view->view_id()].push_back({args->event, id});
    // The page learns of the subscription before it learns its number.
    view->evaluate(platform::subscribe_script(request.page, args->event, id, args->number));
    // E.g. the first listen on any view answers 1, and a second listen, from any view, answers 2.
    return platform::Json(id);
}

BridgeRouter::Answer BridgeRouter::unlisten(const platform::PageViewPtr& view, const platform::PageRequest& request)
{
    auto args = event_args(unlisten_command, request.args_text, "eventId");
    if (!args)
        return std::unexpected(args.error());
    // operator[] creates an empty list for an unknown view, so unlisten on a view that never
    // listened still succeeds.
    auto& list = m_subscriptions[view->view_id()];
    // Removes only entries whose id and event name both match. A wrong pairing removes nothing and
    // is not an error.
    std::erase_if(list, [&](const Subscription& s) { return s.id == args->number && s.event == args->event; });
    // The script is sent even when nothing was removed.
    view->evaluate(platform::unsubscribe_script(request.page, args->event, args->number));
    return platform::Json(nullptr);
}

// Drops every subscription of the view. Later ids still continue from m_last_subscription.
void BridgeRouter::forget_view(std::uint64_t view_id) { m_subscriptions.erase(view_id); }

std::vector<BridgeRouter::Subscription> BridgeRouter::subscriptions(std::uint64_t view_id) const
{
    auto it = m_subscriptions.find(view_id);
    // Returns a copy, or an empty list for a view with none, without creating an entry.
    return it == m_subscriptions.end() ? std::vector<Subscription>{} : it->second;
}

} // namespace ui
