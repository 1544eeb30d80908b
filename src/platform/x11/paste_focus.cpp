#include "platform/x11/paste_focus.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform::x11 {

namespace {

using namespace std::chrono_literals;

// How long the window manager gets to act on our activation request, and
// then the server on our own focus change, before the paste gives up.
constexpr auto activation_wait = 500ms;
constexpr auto focus_change_wait = 500ms;
constexpr auto focus_poll_interval = 10ms;
// A client answers a ping at once unless it is busy; one that takes no
// pings is given the time a busy one would get from a person.
constexpr auto ping_wait = 2s;
constexpr auto unanswered_wait = 500ms;

std::mutex g_target_mutex;
std::optional<FocusTarget> g_target;

Atom atom(Display* display, const char* name) { return XInternAtom(display, name, False); }

bool has_property(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format, &items,
                                    &after, &data);
    if (data != nullptr)
        XFree(data);
    return status == Success && type != None;
}

// The 32-bit items of a property (Xlib hands them over as longs).
std::vector<unsigned long> long_items(Display* display, Window window, Atom property, Atom type)
{
    Atom actual = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> out;
    if (XGetWindowProperty(display, window, property, 0, LONG_MAX / 4, False, type, &actual, &format, &items, &after,
                           &data)
            == Success
        && actual == type && format == 32 && data != nullptr) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        out.assign(values, values + items);
    }
    if (data != nullptr)
        XFree(data);
    return out;
}

// The windows from `window` up to its child of the root, in that order;
// empty for the root itself or a window that is gone.
std::vector<Window> path_to_top(Display* display, Window window)
{
    std::vector<Window> path;
    while (window != None) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count) == 0)
            return {};
        if (children != nullptr)
            XFree(children);
        if (window == root)
            break;
        path.push_back(window);
        if (parent == root)
            break;
        window = parent;
    }
    return path;
}

std::string host_name()
{
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

// A window GTK made for this process: its process id, and its machine
// where it names one.
bool is_own_window(Display* display, Window window)
{
    auto pid = long_items(display, window, atom(display, "_NET_WM_PID"), XA_CARDINAL);
    if (pid.size() != 1 || pid.front() != static_cast<unsigned long>(getpid()))
        return false;
    XTextProperty machine{};
    if (XGetWMClientMachine(display, window, &machine) == 0)
        return true;
    std::string name(reinterpret_cast<const char*>(machine.value), machine.nitems);
    XFree(machine.value);
    return name == host_name();
}

bool takes_pings(Display* display, Window client)
{
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, client, &protocols, &count) == 0)
        return false;
    const Atom ping = atom(display, "_NET_WM_PING");
    bool found = std::find(protocols, protocols + count, ping) != protocols + count;
    XFree(protocols);
    return found;
}

bool is_pong(Display* display, const XEvent& event, Window client)
{
    return event.type == ClientMessage && event.xclient.message_type == atom(display, "WM_PROTOCOLS")
           && static_cast<Atom>(event.xclient.data.l[0]) == atom(display, "_NET_WM_PING")
           && static_cast<Window>(event.xclient.data.l[2]) == client;
}

bool window_manager_runs(Display* display)
{
    std::string selection = "WM_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, atom(display, selection.c_str())) != None;
}

bool supports_activation(Display* display)
{
    auto supported = long_items(display, DefaultRootWindow(display), atom(display, "_NET_SUPPORTED"), XA_ATOM);
    return std::ranges::find(supported, atom(display, "_NET_ACTIVE_WINDOW")) != supported.end();
}

enum class WindowState { gone, hidden, shown };

WindowState state_of(Display* display, Window window)
{
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0)
        return WindowState::gone;
    return attributes.map_state == IsViewable ? WindowState::shown : WindowState::hidden;
}

bool focus_is_in(Display* display, const FocusTarget& target)
{
    Focus now = current_focus(display);
    return now.owner == FocusOwner::user_window && now.window.client == target.client;
}

bool wait_for_focus_in(Display* display, const FocusTarget& target, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!focus_is_in(display, target)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(focus_poll_interval);
    }
    return true;
}

// Asks the window manager to activate the client as a pager would, which
// its focus-stealing rules let through.
void request_activation(Display* display, Window client)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = client;
    event.xclient.message_type = atom(display, "_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2; // source: a pager, acting for the user
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

// The focus goes back where it was, the very window (a toolkit's focus
// proxy, say) when it is still shown, else the client.
bool give_focus_back(Display* display, const FocusTarget& target)
{
    if (window_manager_runs(display) && supports_activation(display)) {
        request_activation(display, target.client);
        if (wait_for_focus_in(display, target, activation_wait))
            return true;
    }
    Window window = state_of(display, target.focus) == WindowState::shown ? target.focus : target.client;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    return wait_for_focus_in(display, target, focus_change_wait);
}

} // namespace

Focus current_focus(Display* display)
{
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(display, &focus, &revert_to);
    if (focus == None || focus == PointerRoot)
        return {};
    std::vector<Window> path = path_to_top(display, focus);
    if (path.empty())
        return {};
    const Atom wm_state = atom(display, "WM_STATE");
    auto managed = std::ranges::find_if(path, [&](Window window) { return has_property(display, window, wm_state); });
    FocusTarget window{focus, managed != path.end() ? *managed : path.back()};
    if (std::ranges::any_of(path, [&](Window w) { return is_own_window(display, w); }))
        return {FocusOwner::this_process, window};
    // Under a window manager every application window is managed; the focus
    // outside them is on a window of its own, which holds it for nobody.
    if (managed == path.end() && window_manager_runs(display))
        return {};
    return {FocusOwner::user_window, window};
}

void store_paste_target(std::optional<FocusTarget> target)
{
    std::lock_guard lock(g_target_mutex);
    g_target = target;
}

std::optional<FocusTarget> take_paste_target()
{
    std::lock_guard lock(g_target_mutex);
    return std::exchange(g_target, std::nullopt);
}

std::expected<Window, std::string> focus_for_paste(Display* display, const std::optional<FocusTarget>& target)
{
    Focus now = current_focus(display);
    if (!target) {
        if (now.owner == FocusOwner::user_window)
            return now.window.client;
        return std::unexpected(std::string("no window of another application has the keyboard focus"));
    }
    if (now.owner == FocusOwner::user_window && now.window.client == target->client)
        return target->client;
    WindowState state = state_of(display, target->client);
    if (state == WindowState::gone)
        return std::unexpected(std::string("the window the user was typing in is gone"));
    // The user has moved on: the focus is not taken away from them.
    if (now.owner == FocusOwner::user_window)
        return std::unexpected(std::string("the keyboard focus has moved to another application's window"));
    if (state == WindowState::hidden)
        return std::unexpected(std::string("the window the user was typing in is no longer shown"));
    if (!give_focus_back(display, *target))
        return std::unexpected(std::string("the keyboard focus could not be given back to the window the user was "
                                           "typing in"));
    return target->client;
}

void wait_until_handled(Display* display, Window client)
{
    if (!takes_pings(display, client)) {
        std::this_thread::sleep_for(unanswered_wait);
        return;
    }
    // The answer goes to the root window, where anyone who listens sees it.
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, root, &attributes);
    XSelectInput(display, root, attributes.your_event_mask | SubstructureNotifyMask);
    XEvent ping{};
    ping.xclient.type = ClientMessage;
    ping.xclient.window = client;
    ping.xclient.message_type = atom(display, "WM_PROTOCOLS");
    ping.xclient.format = 32;
    ping.xclient.data.l[0] = static_cast<long>(atom(display, "_NET_WM_PING"));
    ping.xclient.data.l[1] = CurrentTime;
    ping.xclient.data.l[2] = static_cast<long>(client);
    XSendEvent(display, client, False, NoEventMask, &ping);
    XFlush(display);
    const auto deadline = std::chrono::steady_clock::now() + ping_wait;
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (is_pong(display, event, client))
                return;
        }
        std::this_thread::sleep_for(focus_poll_interval);
    }
}

} // namespace platform::x11
