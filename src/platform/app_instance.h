#pragma once
// One running instance per user session. The first start owns the
// application's identifier as a name on the session bus and serves the
// freedesktop application interface there (Activate, ActivateAction) at the
// object path made from the identifier; later starts hand their request to
// it. Nothing of this exists without a session bus.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// What a start asks of the running instance: a plain start shows it
// (Activate), the command-line options name one of its actions.
enum class InstanceRequest { Activate, Toggle, Cancel, Quit };

// The action a request is sent as ("toggle", "cancel", "quit"); empty for Activate.
std::string_view instance_action_name(InstanceRequest request);
// The request an action names, or nothing for an action the instance does not have.
std::optional<InstanceRequest> instance_request_for_action(std::string_view action);
// The object path of an application identifier: "com.lirra.app" -> "/com/lirra/app".
std::string instance_object_path(std::string_view identifier);

enum class DeliveryOutcome {
    Delivered,  // the running instance took the request
    NotRunning, // nothing owns the name
    NoBus,      // no session bus could be reached
    Failed,     // the instance is there but did not take it (`detail` says why)
};

struct Delivery {
    DeliveryOutcome outcome = DeliveryOutcome::Failed;
    std::string detail;
};

// Hands `request` to the instance that owns `identifier` and waits for its
// answer (never starts one).
Delivery send_instance_request(std::string_view identifier, InstanceRequest request);

using InstanceHandler = std::function<void(InstanceRequest request)>;

// The name this process owns; released when the process ends.
class InstanceName {
public:
    virtual ~InstanceName() = default;
    // From now on the requests are handed to `handler` on the main thread,
    // those that came before first, in their order. Call on the main thread.
    virtual void serve(InstanceHandler handler) = 0;
};

enum class ClaimOutcome {
    Owned,         // this process is the instance (`name` holds it)
    HeldElsewhere, // another process owns the name
    NoBus,         // no session bus, or it refused the name (`detail` says why)
};

struct InstanceClaim {
    ClaimOutcome outcome = ClaimOutcome::NoBus;
    std::unique_ptr<InstanceName> name;
    std::string detail;
};

// Tries to own `identifier` on the session bus. Requests that arrive are kept
// until the name is served. Call on the main thread, before the event loop.
InstanceClaim claim_instance_name(std::string_view identifier);

} // namespace platform
