/*
 * Keeps one running instance per user session through a name on the session bus.
 * start_single_instance tries to claim the name. When the name is taken, it asks the owner to
 * activate and turns the answer into an exit status. send_command_to_instance does the same for a
 * command-line request. The owner, once serve_instance_requests is called, passes each request to
 * handle_instance_request, which reuses the tray menu's handler and the shortcut actions.
 */
#include "app/single_instance.h"

#include <string>

#include "app/tray_menu.h"
#include "platform/utilities/console.h"
#include "shortcuts/key_callback.h"

namespace app {

namespace {

using platform::DeliveryOutcome;
using platform::InstanceRequest;

// A start that finds the name taken hands over; should the other instance
// end just then, it tries to take the name again, a few times.
constexpr int claim_attempts = 3;

// The tail of the "nothing to" messages: ": nothing to " followed by the request's action name.
std::string nothing_to(InstanceRequest command)
{
    return ": nothing to " + std::string(platform::instance_action_name(command));
}

} // namespace

PlainStart start_single_instance(std::string_view identifier)
{
    // A taken name whose owner turns out not to be running sends the loop round to claim it again.
    // After three such races it falls through to the empty result, and the app runs on its own as
    // it does without a bus.
    for (int attempt = 0; attempt < claim_attempts; ++attempt) {
        platform::InstanceClaim claim = platform::claim_instance_name(identifier);
        if (claim.outcome == platform::ClaimOutcome::Owned)
            return {std::move(claim.name), std::nullopt};
        // No bus: no name and no handover, so the caller runs a standalone instance.
        if (claim.outcome == platform::ClaimOutcome::NoBus)
            return {};
        platform::Delivery delivery = platform::send_instance_request(identifier, InstanceRequest::Activate);
        if (delivery.outcome == DeliveryOutcome::Delivered) {
            platform::print_line("Lirra is already running: its main window is shown");
            // The running instance took the start, so this process ends with status 0.
            return {nullptr, 0};
        }
        // Here the bus is up but the owner did not take the request (NoBus or Failed): status 1.
        if (delivery.outcome != DeliveryOutcome::NotRunning) {
            platform::print_error_line("Lirra is already running but did not answer: " + delivery.detail);
            return {nullptr, 1};
        }
    }
    return {};
}

int send_command_to_instance(std::string_view identifier, InstanceRequest command)
{
    platform::Delivery delivery = platform::send_instance_request(identifier, command);
    switch (delivery.outcome) {
    case DeliveryOutcome::Delivered:
        return 0;
    case DeliveryOutcome::NotRunning:
        platform::print_error_line("Lirra is not running" + nothing_to(command));
        return 1;
    case DeliveryOutcome::NoBus:
        platform::print_error_line("Lirra is not running (no session bus: " + delivery.detail + ")"
                                   + nothing_to(command));
        return 1;
    // Failed leaves the switch for the shared message below, which names the option as it was
    // given, with "--".
    case DeliveryOutcome::Failed:
        break;
    }
    platform::print_error_line("Lirra did not take --" + std::string(platform::instance_action_name(command)) + ": "
                               + delivery.detail);
    return 1;
}

void handle_instance_request(const platform::AppHandlePtr& app, InstanceRequest request)
{
    switch (request) {
    case InstanceRequest::Activate:
        // A plain start behaves like the tray's "file" item and shows the main window on the file
        // page.
        handle_tray_menu_event(app, "file");
        break;
    case InstanceRequest::Toggle:
        (void)shortcuts::toggle_shortcut_recording();
        break;
    case InstanceRequest::Cancel:
        (void)shortcuts::escape_shortcut_recording();
        break;
    case InstanceRequest::Quit:
        handle_tray_menu_event(app, "quit");
        break;
    }
}

void serve_instance_requests(platform::InstanceName& name, platform::AppHandlePtr app)
{
    // The handler owns the moved-in app handle, so the handle lives as long as `name` keeps the
    // handler.
    name.serve([app = std::move(app)](InstanceRequest request) { handle_instance_request(app, request); });
}

} // namespace app
