/*
 * Runs single queries and commands against the sound server and blocks the caller until the server
 * answers. Each function takes the connection lock and starts a libpulse operation whose callback
 * fills an Answer on the caller's stack. wait_for then hands the operation to Connection::finish,
 * which sleeps until the answer is done or the wait fails. A refusal by the server becomes the
 * connection's last error, and the two commands drop the bool placeholder value.
 */
#include "platform/pulse/pulse_queries.h"

namespace platform::pulse {

namespace {

// What a callback fills in; `failed` is set when the server refused.
template <class T>
struct Answer {
    // Used by the callback to wake the waiting caller.
    const Connection* connection = nullptr;
    T value{};
    bool done = false;
    bool failed = false;

    // Runs on the loop's thread with the loop's lock held, and sets failed before done, so a woken
    // waiter sees both together.
    void end(bool failure)
    {
        failed = failure;
        done = true;
        connection->signal();
    }
};

// Commands use Answer<bool> only for its done and failed flags, so only an error is passed on.
std::expected<void, std::string> without_value(std::expected<bool, std::string> result)
{
    if (!result)
        return std::unexpected(result.error());
    return {};
}

template <class T>
std::expected<T, std::string> wait_for(const Connection& connection, pa_operation* operation, Answer<T>& answer)
{
    // If the wait fails, finish cancels the operation, so its callback never touches this
    // stack-held Answer again.
    auto finished = connection.finish(operation, [&answer] { return answer.done; });
    if (!finished)
        return std::unexpected(finished.error());
    // Here the server did answer, but it refused, and the context's errno says why.
    if (answer.failed)
        return std::unexpected(connection.last_error());
    // The Answer is discarded on return, so its value is moved out.
    return std::move(answer.value);
}

// A null text from the server becomes an empty string.
std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

} // namespace

std::expected<ServerDefaults, std::string> server_defaults(const Connection& connection)
{
    Connection::Lock lock(connection);
    Answer<ServerDefaults> answer{&connection};
    auto* operation = pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* data) {
            auto* answer = static_cast<Answer<ServerDefaults>*>(data);
            // A null info marks a failed query; value then keeps its empty default.
            if (info != nullptr)
                answer->value = {text_or_empty(info->default_sink_name), text_or_empty(info->default_source_name)};
            answer->end(info == nullptr);
        },
        &answer);
    return wait_for(connection, operation, answer);
}

std::expected<std::vector<SourceInfo>, std::string> sources(const Connection& connection)
{
    Connection::Lock lock(connection);
    Answer<std::vector<SourceInfo>> answer{&connection};
    // The list callback runs once per source with end 0, then once more with end positive at the
    // normal end or negative on an error.
    auto* operation = pa_context_get_source_info_list(
        connection.context(),
        [](pa_context*, const pa_source_info* info, int end, void* data) {
            auto* answer = static_cast<Answer<std::vector<SourceInfo>>*>(data);
            if (end != 0) {
                // After an error, sources gathered so far are discarded, because wait_for reports
                // the failure.
                answer->end(end < 0);
                return;
            }
            // A source counts as a monitor when monitor_of_sink holds a valid sink index;
            // description stays empty when the server gives none.
            SourceInfo source{text_or_empty(info->name), std::nullopt, info->sample_spec.channels,
                              info->sample_spec.rate, info->monitor_of_sink != PA_INVALID_INDEX};
            if (info->description != nullptr)
                source.description = info->description;
            answer->value.push_back(std::move(source));
        },
        &answer);
    return wait_for(connection, operation, answer);
}

std::expected<bool, std::string> sink_muted(const Connection& connection, const std::string& sink)
{
    Connection::Lock lock(connection);
    Answer<bool> answer{&connection};
    auto* operation = pa_context_get_sink_info_by_name(
        connection.context(), sink.c_str(),
        [](pa_context*, const pa_sink_info* info, int end, void* data) {
            auto* answer = static_cast<Answer<bool>*>(data);
            if (end == 0) {
                // A found sink only records its mute state; the answer is ended by the later end
                // call.
                answer->value = info->mute != 0;
                return;
            }
            // A sink that was found comes before the end; a missing one
            // ends the list with an error.
            answer->end(end < 0);
        },
        &answer);
    return wait_for(connection, operation, answer);
}

std::expected<void, std::string> set_sink_muted(const Connection& connection, const std::string& sink, bool muted)
{
    Connection::Lock lock(connection);
    Answer<bool> answer{&connection};
    auto* operation = pa_context_set_sink_mute_by_name(
        connection.context(), sink.c_str(), muted ? 1 : 0,
        [](pa_context*, int success, void* data) { static_cast<Answer<bool>*>(data)->end(success == 0); }, &answer);
    return without_value(wait_for(connection, operation, answer));
}

std::expected<void, std::string> uncork(const Connection& connection, pa_stream* stream)
{
    Connection::Lock lock(connection);
    Answer<bool> answer{&connection};
    // A cork value of 0 uncorks, letting a paused stream run again; the callback follows the mute
    // command's pattern.
    auto* operation = pa_stream_cork(
        stream, 0, [](pa_stream*, int success, void* data) { static_cast<Answer<bool>*>(data)->end(success == 0); },
        &answer);
    return without_value(wait_for(connection, operation, answer));
}

} // namespace platform::pulse
