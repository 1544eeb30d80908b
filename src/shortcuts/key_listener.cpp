#include "shortcuts/key_listener.h"

#include <array>
#include <system_error>
#include <thread>

#include "platform/accessibility.h"
#include "platform/utilities/console.h"
#include "shortcuts/consumed_keys.h"
#include "shortcuts/key_callback.h"

namespace shortcuts {

namespace {

// Starts a thread that is never joined; the error says why it could not start.
template <class Body>
std::expected<void, std::string> start_detached(Body body)
{
    try {
        std::thread(std::move(body)).detach();
        return {};
    } catch (const std::system_error& error) {
        return std::unexpected(std::string(error.what()));
    }
}

void warn_permission_missing(const ListenerApp& app)
{
    platform::print_line("AVERTISSEMENT: Les permissions d'accessibilité ne sont pas accordées. Les raccourcis clavier "
                         "pourraient ne pas fonctionner.");
    platform::print_line("Veuillez autoriser l'application dans Préférences Système > Sécurité et confidentialité > "
                         "Confidentialité > Accessibilité");
    if (!app.handle)
        return;
    if (app.handle->window_exists("main"))
        (void)app.handle->show_window("main");
    app.handle->emit_event("accessibility-permission-missing");
}

// The attempts, numbered as the diagnostics print them: the HID level, then
// the session level. Both observe the whole display here.
constexpr std::array<unsigned, 2> tap_locations{0, 1};

// Creates the tap and runs it; false when it could not be set up. The
// location only names the attempt.
bool run_tap_at(unsigned location, platform::EventMask mask)
{
    std::string number = std::to_string(location);
    platform::print_line("Tentative de création d'event tap avec location: " + number);
    auto tap = platform::create_event_tap(mask, [](platform::KeyEvent& event) { callback(event.type(), &event); });
    if (!tap) {
        platform::print_line("Échec de création de l'event tap avec location: " + number);
        return false;
    }
    platform::print_line("Event tap créé avec succès");
    tap->set_consumed_keys_source(consumed_keys);
    // The tap is its own run loop source; the lines name the steps all the same.
    if (tap->connection_lost()) {
        platform::print_line("Échec de création de la run loop source");
        return false;
    }
    platform::print_line("Run loop source créée avec succès");
    platform::print_line("Ajout de la source au run loop");
    platform::print_line("Activation de l'event tap");
    tap->enable(true);
    platform::print_line("Démarrage du run loop");
    tap->run();
    return true;
}

} // namespace

std::expected<void, std::string> setup_shortcuts(const platform::AppHandlePtr& app, platform::StateRegistry& states)
{
    ListenerApp listener_app{app, &states};
    store_listener_app(listener_app);
    // Escape is kept from other applications while the recorder is shown,
    // whoever shows or hides it.
    if (app) {
        app->watch_window_visibility([](std::string_view label) {
            if (label == "recorder")
                platform::event_taps_refresh_consumed_keys();
        });
    }
    store_current_shortcut(load_shortcut_config());

    if (!check_accessibility_permissions()) {
        warn_permission_missing(listener_app);
        // Without a watcher the shortcut stays dead until the next start;
        // nothing else can be done about it here.
        (void)start_detached([listener_app] { wait_for_accessibility_permission(listener_app); });
    }
    (void)setup_shortcuts_internal();
    return {};
}

std::expected<void, std::string> setup_shortcuts_internal()
{
    platform::print_line("Configuration des shortcuts avec les permissions accordées");
    store_current_shortcut(load_shortcut_config());
    auto started = start_detached([] { run_event_tap(key_down_mask); });
    if (!started)
        return std::unexpected("failed to start the key-listener thread: " + started.error());
    return {};
}

bool check_accessibility_permissions()
{
    if (platform::is_process_trusted())
        return true;
    (void)platform::is_process_trusted_with_options({.prompt = true});
    return platform::is_process_trusted();
}

void wait_for_accessibility_permission(ListenerApp app, std::chrono::milliseconds interval)
{
    do {
        std::this_thread::sleep_for(interval);
    } while (!check_accessibility_permissions());
    platform::print_line("Permissions d'accessibilité accordées, réinitialisation des raccourcis");
    if (app.handle)
        app.handle->emit_event("accessibility-permission-granted");
    (void)start_detached([] {
        if (auto done = setup_shortcuts_internal(); !done)
            platform::print_error_line("Erreur lors de la réinitialisation des raccourcis: " + done.error());
    });
}

void run_event_tap(platform::EventMask mask)
{
    platform::print_line("Thread de capture d'événements démarré");
    for (unsigned location : tap_locations) {
        if (run_tap_at(location, mask))
            return;
    }
    platform::print_error_line("Échec de création de l'event tap. Assurez-vous que l'application a les permissions "
                               "d'accessibilité.");
}

} // namespace shortcuts
