// The test host: the app's dispatcher, managed states and start-up steps
// without a display, driven by JSON lines on stdin (see design notes).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatcher.h"
#include "app/member_index.h"
#include "app/startup.h"
#include "app/tray_menu.h"
#include "host_output.h"
#include "host_page.h"
#include "models/download_settings.h"
#include "platform/utilities/console.h"
#include "shortcuts/key_callback.h"
#include "shortcuts/listener_cells.h"
#include "shortcuts/shortcut_config.h"
#include "support/recording_app_handle.h"
#include "ui/application_context.h"
#include "ui/bridge_router.h"

namespace {

using platform::Json;

// What the bridge reads of the application context: the windows and the
// grants for the shell's built-in commands.
ui::ApplicationContext bridge_context()
{
    ui::ApplicationContext context;
    context.windows = ui::window_declarations();
    context.grants = ui::permission_grants();
    return context;
}

// The app's bridge on the page side of the main window; the states, tasks
// and application handle the dispatcher gives commands.
struct Host {
    platform::StateRegistry states;
    platform::TaskPool tasks;
    std::shared_ptr<platform::RecordingAppHandle> app = std::make_shared<platform::RecordingAppHandle>(
        ui::window_declarations(), [](const Json& record) { host::write_line(record); });
    ui::ApplicationContext context = bridge_context();
    app::CommandContext commands{states, tasks};
    ui::BridgeRouter router{context, commands, app};
    host::PendingAnswers pending;
    std::shared_ptr<host::HostPage> page = std::make_shared<host::HostPage>(pending);
};

using Members = std::vector<app::MemberSpan>;

std::optional<std::string_view> member(const Members& members, std::string_view key)
{
    for (const app::MemberSpan& found : members) {
        if (found.key == key)
            return found.value;
    }
    return std::nullopt;
}

// The member `name` of an object, not copied: its value may be deep.
const Json* field_of(const Json& object, const char* name)
{
    if (!object.is_object())
        return nullptr;
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

void write_error(std::string_view error, std::string_view quoted_key, std::string_view quoted)
{
    host::write_line({{"error", error}, {quoted_key, host::quoted_part(quoted)}});
}

// {"id":N,"cmd":"name","args":{...}} as the page's bridge posts it: the
// header line, then the arguments as text, unread, for the command's own
// reader (a file's bytes arrive as megabytes of numbers). The header is the
// bridge's to read: a line it refuses is answered here.
void run_command(Host& host, const Members& members, std::string_view line)
{
    std::string message = "{\"id\":" + std::string(member(members, "id").value_or("null"))
                          + ",\"cmd\":" + std::string(*member(members, "cmd")) + ",\"page\":\"host\"}\n"
                          + std::string(member(members, "args").value_or("{}"));
    host.pending.add();
    if (auto handled = host.router.handle_message(host.page, message); !handled) {
        host.pending.done();
        write_error(handled.error(), "line", line);
    }
}

// {"key":{"keycode":K,"flags":F}}: a key-down (macOS virtual key code,
// CoreGraphics flags) through the key-listener callback, answered with the
// event as the callback passes it on.
void handle_key(std::string_view text)
{
    auto key = platform::parse_json_strict(text);
    const Json* keycode = key ? field_of(*key, "keycode") : nullptr;
    const Json* flags = key ? field_of(*key, "flags") : nullptr;
    if (!keycode || !keycode->is_number_integer() || !flags || !flags->is_number_unsigned()) {
        write_error("a key needs an integer keycode and unsigned flags" + (key ? std::string() : ": " + key.error()),
                    "key", text);
        return;
    }
    platform::KeyEvent event(platform::event_type_key_down, keycode->get<std::int64_t>(),
                             flags->get<platform::EventFlags>());
    platform::KeyEvent* out = shortcuts::callback(platform::event_type_key_down, &event);
    host::write_line(
        {{"key", {{"keycode", *keycode}, {"flags", *flags}}},
         {"event_out",
          {{"keycode", out->integer_field(platform::EventField::keyboard_keycode)}, {"flags", out->flags()}}}});
}

// {"tray":"settings"}: the tray-menu handler with that item id.
void handle_tray(Host& host, std::string_view text, std::string_view line)
{
    auto choice = platform::parse_json_strict(text);
    if (!choice || !choice->is_string()) {
        write_error("a tray choice needs an item id", "line", line);
        return;
    }
    app::handle_tray_menu_event(host.app, choice->get<std::string>());
}

// Every line is answered: a command by its result or error, a key by the
// event passed on, anything else the host cannot read by an error line. No
// value of a line is copied whole into an answer (it may be nested a million
// levels deep).
void handle_line(Host& host, const std::string& text)
{
    auto members = app::split_top_level_members(text);
    if (!members) {
        write_error("not a JSON object", "line", text);
        return;
    }
    if (member(*members, "cmd")) {
        run_command(host, *members, text);
        return;
    }
    if (auto key = member(*members, "key")) {
        handle_key(*key);
        return;
    }
    if (auto tray = member(*members, "tray")) {
        handle_tray(host, *tray, text);
        return;
    }
    write_error("unknown line", "line", text);
}

bool parse_flags(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        bool has_value = i + 1 < argc;
        // Flags of the host: model repository, download time limits, file checks.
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
        if (flag == "--download-stall-timeout" && has_value) {
            auto timeout = models::parse_timeout_seconds(argv[++i]);
            if (!timeout) {
                platform::print_error_line(std::string("invalid --download-stall-timeout: ") + argv[i]);
                return false;
            }
            models::set_download_stall_timeout(*timeout);
            continue;
        }
        // NAME:SIZE:SHA1, what the repository's file for that model must be.
        if (flag == "--model-file-check" && has_value) {
            auto check = models::parse_model_file_check(argv[++i]);
            if (!check) {
                platform::print_error_line(std::string("invalid --model-file-check: ") + argv[i]);
                return false;
            }
            models::set_model_file_check(check->first, check->second);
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
