// Start-up: PATH from the login shell, one instance per session (a second
// start hands over), the shortcut settings, the managed states, the
// application context (built on a thread of its own with an 8 MiB stack),
// then the desktop shell on the main thread. With an option the program
// only hands it to the running instance.
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatcher.h"
#include "app/setup_hook.h"
#include "app/single_instance.h"
#include "app/start_options.h"
#include "app/startup.h"
#include "platform/gtk/renderer_fallback.h"
#include "platform/gtk/shell_entry.h"
#include "platform/utilities/console.h"
#include "platform/utilities/os_error.h"
#include "platform/utilities/state_registry.h"
#include "platform/utilities/task_pool.h"
#include "shortcuts/shortcut_config.h"
#include "ui/application_context.h"
#include "ui/bridge_router.h"
#include "ui/embedded.h"

namespace {

// Exit status of fatal, apart from 2 for bad options and the statuses handed back by another
// instance.
constexpr int fatal_status = 101;
constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message)
{
    platform::print_error_line(message);
    // _Exit flushes no streams and runs no exit handlers or destructors, so output is flushed here
    // first.
    std::fflush(nullptr);
    std::_Exit(fatal_status);
}

struct ContextBuild {
    // Stays empty unless build_context stored a context or an error.
    std::optional<std::expected<ui::ApplicationContext, std::string>> result;
};

void* build_context(void* data)
{
    auto* build = static_cast<ContextBuild*>(data);
    try {
        // Exceptions become an error text so that none leaves the thread.
        build->result = ui::application_context();
    } catch (const std::exception& error) {
        build->result = std::unexpected(std::string(error.what()));
    }
    return nullptr;
}

// The context is built on a thread with a large stack, which is joined at once.
ui::ApplicationContext application_context_on_thread()
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_size);
    ContextBuild build;
    pthread_t thread;
    // build lives on this stack, so the thread must be joined before this function returns, as it
    // is.
    int error = pthread_create(&thread, &attributes, build_context, &build);
    pthread_attr_destroy(&attributes);
    if (error != 0)
        fatal("unable to create thread with 8MiB stack: " + platform::os_error_text(error));
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    // Fatal both when nothing was stored and when the build gave an error; only the second adds
    // its text.
    if (!build.result || !*build.result)
        fatal("the generated application context failed during creation"
              + (build.result ? ": " + build.result->error() : std::string()));
    // Moves the context out of both the optional and the expected.
    return std::move(**build.result);
}

platform::ShellOptions shell_options(const ui::ApplicationContext& context, ui::BridgeRouter& router)
{
    platform::ShellOptions options;
    options.identifier = context.identifier;
    options.product_name = context.product_name;
    options.windows = context.windows;
    options.icon = context.icon;
    options.bridge_script = std::string(ui::bridge_script_source());
    // These lambdas capture context and router by reference, so both must outlive the shell, as
    // they do in main.
    options.serve = [&context](std::string_view path) -> std::expected<platform::SchemeResponse, std::string> {
        auto served = ui::serve_asset(*context.assets, path);
        if (!served)
            return std::unexpected(served.error());
        return platform::SchemeResponse{std::move(served->bytes), std::move(served->content_type)};
    };
    options.on_page_message = [&router](const platform::PageViewPtr& view, std::string_view message) {
        router.handle_message(view, message);
    };
    options.on_page_gone = [&router](std::uint64_t view_id) { router.forget_view(view_id); };
    return options;
}

} // namespace

int main(int argc, char** argv)
{
    // Skips the program name; with argc 0 the range is empty.
    auto options = app::read_start_options(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (!options) {
        platform::print_error_line(options.error());
        return 2;
    }
    if (options->command)
        return app::send_command_to_instance(ui::application_identifier, *options->command);

    app::refresh_path_from_login_shell();
    // Both change the environment, so both come before the bus's thread.
    platform::choose_web_renderer();
    app::PlainStart instance = app::start_single_instance(ui::application_identifier);
    // When the start was handed to an instance already running, the handed-over status ends this
    // process.
    if (instance.handed_over)
        return *instance.handed_over;
    // Leftovers of earlier runs are dealt with before any state is loaded or registered.
    app::remove_stale_write_temporaries();
    app::restore_audio_state_of_ended_run();
    shortcuts::ShortcutConfig shortcut = shortcuts::load_shortcut_config();

    platform::StateRegistry states;
    platform::TaskPool tasks;
    // Registered before commands and the shell, which both take states.
    app::register_managed_states(states, shortcut);
    app::CommandContext commands{states, tasks};

    ui::ApplicationContext context = application_context_on_thread();

    // A failure to open the display ends the run with fatal_status.
    if (auto opened = platform::open_gtk_display(); !opened)
        fatal("error while running lirra application: " + opened.error());
    app::end_cleanly_when_display_lost(states);
    ui::BridgeRouter router(context, commands, platform::gtk_app_handle());
    auto setup = [&states, &instance](platform::DesktopShell& shell) {
        auto ready = app::setup_app(shell, states);
        // Instance requests are served only once setup has succeeded and this start holds an
        // instance name.
        if (ready && instance.name)
            app::serve_instance_requests(*instance.name, shell.app_handle());
        return ready;
    };
    // Runs until the shell ends; context, router, states and tasks stay alive for all of it.
    auto ran = platform::run_gtk_shell(shell_options(context, router), setup);
    if (!ran)
        fatal("error while running lirra application: " + ran.error());
    return 0;
}
