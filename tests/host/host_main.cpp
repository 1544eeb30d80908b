// The test host: the app's dispatcher, managed states and start-up steps
// without a display, driven by JSON lines on stdin (see design notes).
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.h"
#include "app/member_index.h"
#include "app/startup.h"
#include "app/tray_menu.h"
#include "host_output.h"
#include "models/download_settings.h"
#include "platform/headless/recording_app_handle.h"
#include "platform/utilities/console.h"
#include "shortcuts/key_callback.h"
#include "shortcuts/listener_cells.h"
#include "shortcuts/shortcut_config.h"
#include "ui/application_context.h"

namespace {

using platform::Json;

// Counts answers still owed, so that the host ends only after every
// asynchronous command has answered.
class PendingAnswers {
public:
    void add()
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
    }
    void done()
    {
        std::lock_guard lock(m_mutex);
        --m_count;
        m_changed.notify_all();
    }
    void wait_all()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_count == 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

struct Host {
    platform::StateRegistry states;
    platform::TaskPool tasks;
    std::shared_ptr<platform::RecordingAppHandle> app = std::make_shared<platform::RecordingAppHandle>(
        ui::window_declarations(), [](const Json& record) { host::write_line(record); });
    PendingAnswers pending;
};

void dispatch_command(Host& host, Json id, std::string command, std::string args_text)
{
    host.pending.add();
    auto responder = std::make_shared<app::Responder>([&host, id](const app::CommandResult& result) {
        if (result)
            host::write_line({{"id", id}, {"ok", *result}});
        else
            host::write_line({{"id", id}, {"err", result.error()}});
        host.pending.done();
    });
    app::Invocation invocation {command, app::Payload::from_json_text(std::move(args_text)), responder, host.app};
    app::CommandContext context {host.states, host.tasks};
    app::dispatch_or_reject(std::move(invocation), context);
}

void handle_command(Host& host, const Json& line)
{
    Json args = line.contains("args") ? line["args"] : Json::object();
    dispatch_command(host, line.value("id", Json(nullptr)), line.value("cmd", std::string()), args.dump());
}

// A command line whose arguments go on as text, unparsed, as the page bridge
// hands them on (a file's bytes arrive as megabytes of numbers); false when
// the quick reader is not sure of the line, which then takes the full one.
bool dispatch_quickly(Host& host, const std::string& text)
{
    auto members = app::index_top_level_members(text);
    if (!members)
        return false;
    std::optional<Json> id;
    std::optional<std::string> command;
    std::string_view args = "{}";
    for (const app::MemberSpan& member : *members) {
        if (member.key == "args") {
            if (!member.value.starts_with('{'))
                return false;
            args = member.value;
        } else if (member.key == "id" || member.key == "cmd") {
            auto value = platform::parse_json_strict(member.value);
            if (!value)
                return false;
            if (member.key == "id")
                id = *value;
            else if (value->is_string())
                command = value->get<std::string>();
            else
                return false;
        } else {
            return false;
        }
    }
    if (!command)
        return false;
    dispatch_command(host, id.value_or(Json(nullptr)), *command, std::string(args));
    return true;
}

// {"key":{"keycode":K,"flags":F}}: a key-down (macOS virtual key code,
// CoreGraphics flags) through the key-listener callback, answered with the
// event as the callback passes it on.
void handle_key(const Json& key)
{
    if (!key.is_object() || !key.value("keycode", Json()).is_number_integer()
        || !key.value("flags", Json()).is_number_unsigned()) {
        host::write_line({{"error", "a key needs an integer keycode and unsigned flags"}, {"key", key}});
        return;
    }
    platform::KeyEvent event(platform::event_type_key_down, key["keycode"].get<std::int64_t>(),
                             key["flags"].get<platform::EventFlags>());
    platform::KeyEvent* out = shortcuts::callback(platform::event_type_key_down, &event);
    host::write_line({{"key", key},
                      {"event_out",
                       {{"keycode", out->integer_field(platform::EventField::keyboard_keycode)},
                        {"flags", out->flags()}}}});
}

void handle_line(Host& host, const std::string& text)
{
    if (dispatch_quickly(host, text))
        return;
    auto line = platform::parse_json_strict(text);
    if (!line || !line->is_object()) {
        host::write_line({{"error", "not a JSON object: " + (line ? text : line.error())}});
        return;
    }
    if (line->contains("cmd")) {
        handle_command(host, *line);
        return;
    }
    // Key events: the key-listener callback.
    if (line->contains("key")) {
        handle_key(line->at("key"));
        return;
    }
    // Tray choices: the tray-menu handler.
    if (line->contains("tray")) {
        if (!line->at("tray").is_string()) {
            host::write_line({{"error", "a tray choice needs an item id"}, {"line", *line}});
            return;
        }
        app::handle_tray_menu_event(host.app, line->at("tray").get<std::string>());
        return;
    }
    host::write_line({{"error", "unknown line"}, {"line", *line}});
}

bool parse_flags(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        bool has_value = i + 1 < argc;
        // Flags of the host: model repository, download time limit.
        if (flag == "--model-repository" && has_value) {
            models::set_model_repository(argv[++i]);
            continue;
        }
        if (flag == "--download-timeout" && has_value) {
            auto timeout = models::parse_timeout_seconds(argv[++i]);
            if (!timeout) {
                platform::print_error_line(std::string("invalid --download-timeout: ") + argv[i]);
                return false;
            }
            models::set_download_timeout(*timeout);
            continue;
        }
        platform::print_error_line("unknown flag: " + flag);
        return false;
    }
    return true;
}

// Standard input read in large blocks, not a character at a time as
// std::cin does beside stdio: one command can carry a file of megabytes.
// The last line needs no line end.
void for_each_input_line(const std::function<void(const std::string&)>& handle)
{
    std::string pending;
    std::vector<char> block(1 << 20);
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, block.data(), block.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        std::size_t start = pending.size();
        pending.append(block.data(), static_cast<std::size_t>(got));
        std::size_t line_start = 0;
        for (std::size_t end = pending.find('\n', start); end != std::string::npos;
             end = pending.find('\n', line_start)) {
            handle(pending.substr(line_start, end - line_start));
            line_start = end + 1;
        }
        pending.erase(0, line_start);
    }
    if (!pending.empty())
        handle(pending);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!parse_flags(argc, argv))
        return 2;

    auto host = std::make_unique<Host>();
    app::remove_stale_write_temporaries();
    app::restore_audio_state_of_ended_run();
    shortcuts::ShortcutConfig shortcut = shortcuts::load_shortcut_config();
    app::register_managed_states(host->states, shortcut);
    // Key-listener cells: the application handle and the stored shortcut.
    shortcuts::store_listener_app({host->app, &host->states});
    shortcuts::store_current_shortcut(shortcut);

    for_each_input_line([&host](const std::string& text) {
        if (!text.empty())
            handle_line(*host, text);
    });
    host->pending.wait_all();
    return 0;
}
