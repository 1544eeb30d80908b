#include "platform/key_tap.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/x11/display_connection.h"
#include "platform/x11/key_grabber.h"
#include "platform/x11/key_table.h"

namespace platform {

namespace {

using x11::KeyTable;
using x11::keycode_slots;
using x11::peer_closed;

// The taps of the process, for event_taps_refresh_consumed_keys.
std::mutex taps_mutex;
std::vector<std::weak_ptr<EventTap>> live_taps;

// Should Xlib still meet a broken connection, give up on the display rather
// than let Xlib end the process.
void on_connection_error(Display*, void* lost_flag) { static_cast<std::atomic<bool>*>(lost_flag)->store(true); }

} // namespace

struct EventTap {
    Display* control = nullptr;
    Display* data = nullptr;
    XRecordRange* range = nullptr;
    XRecordContext context = 0;
    EventTapCallback callback = nullptr;
    void* user_info = nullptr;
    EventMask mask = 0;
    KeyTable keys;
    bool recording = false;
    bool started = false;
    bool enabled = false;
    std::atomic<bool> connection_lost = false;
    // The consumed keys: asked of the source on this tap's thread when the
    // refresh descriptor is signalled, held by the grabber.
    std::unique_ptr<x11::KeyGrabber> grabber;
    ConsumedKeysSource consumed_source;
    std::vector<ConsumedKey> consumed;
    int refresh_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);

    EventTap() = default;
    EventTap(const EventTap&) = delete;
    EventTap& operator=(const EventTap&) = delete;

    ~EventTap()
    {
        // A lost connection cannot be closed without writing to it; its
        // little memory is left behind.
        if (!connection_lost && control != nullptr) {
            if (context != 0) {
                if (recording)
                    XRecordDisableContext(control, context);
                XRecordFreeContext(control, context);
            }
            XSync(control, False);
        }
        if (!connection_lost) {
            if (data != nullptr)
                XCloseDisplay(data);
            if (control != nullptr)
                XCloseDisplay(control);
        }
        if (range != nullptr)
            XFree(range);
        if (refresh_fd >= 0)
            close(refresh_fd);
    }

    std::vector<int> fds() const
    {
        std::vector<int> result{ConnectionNumber(data), refresh_fd};
        if (grabber && !grabber->lost())
            result.push_back(grabber->fd());
        return result;
    }

    void deliver(int x_type, unsigned keycode, unsigned state)
    {
        if (!enabled || keycode >= keycode_slots || !keys.virtual_keys[keycode])
            return;
        bool press = x_type == KeyPress;
        EventFlags own_flag = keys.modifier_flag[keycode];
        // Modifier keys report a change of flags, never a key press.
        EventType type = own_flag != 0 ? event_type_flags_changed : press ? event_type_key_down : event_type_key_up;
        if ((mask & event_mask_bit(type)) == 0)
            return;

        // The X state is the one before this event.
        EventFlags flags = x11::flags_of_state(keys, state);
        if (own_flag == event_flags::alpha_shift)
            flags ^= press ? event_flags::alpha_shift : 0;
        else if (own_flag != 0)
            flags = press ? flags | own_flag : flags & ~own_flag;
        if (keys.keypad[keycode])
            flags |= event_flags::numeric_pad;

        KeyEvent event(type, *keys.virtual_keys[keycode], flags);
        // RECORD cannot hold back or rewrite the event; whatever the callback
        // makes of it stays on `event` only.
        callback(nullptr, type, &event, user_info);
    }

    static void intercept(XPointer closure, XRecordInterceptData* intercepted)
    {
        auto* tap = reinterpret_cast<EventTap*>(closure);
        if (intercepted->category == XRecordStartOfData)
            tap->started = true;
        if (intercepted->category == XRecordFromServer && intercepted->data_len * 4 >= 8) {
            const auto* event = reinterpret_cast<const xEvent*>(intercepted->data);
            int type = event->u.u.type & 0x7F;
            if (type == KeyPress || type == KeyRelease)
                tap->deliver(type, event->u.u.detail, event->u.keyButtonPointer.state);
        }
        XRecordFreeData(intercepted);
    }

    // The server starts recording some time after the request; waiting for
    // its first reply means that no key pressed after enabling is missed.
    void wait_until_started()
    {
        for (int round = 0; round < 40 && !started && !connection_lost; ++round) {
            pollfd ready{ConnectionNumber(data), POLLIN, 0};
            if (poll(&ready, 1, 50) > 0)
                read_recorded();
        }
    }

    // Handles what the server has recorded; false once the connection is gone.
    bool read_recorded()
    {
        if (connection_lost || peer_closed(ConnectionNumber(data))) {
            connection_lost = true;
            return false;
        }
        XRecordProcessReplies(data);
        return !connection_lost;
    }

    // Grabs what the source asks for now; nothing while disabled.
    void hold_consumed_keys(bool ask_source)
    {
        if (!grabber)
            return;
        if (ask_source)
            consumed = enabled && consumed_source ? consumed_source() : std::vector<ConsumedKey>{};
        grabber->hold(x11::grabs_for(keys, consumed));
        follow_mapping();
    }

    // A new keyboard mapping can move keys to other keycodes. The grabber's
    // connection hears of it (also while it waited for its grabs' answers).
    void follow_mapping()
    {
        while (grabber->read_events() && !connection_lost) {
            keys = x11::read_key_table(control);
            grabber->hold(x11::grabs_for(keys, consumed));
        }
    }

    // One round of the run loop for this tap, given which of fds() are ready.
    void service(const std::vector<bool>& ready)
    {
        if (ready[0] && !read_recorded())
            return;
        if (ready.size() > 2 && ready[2])
            follow_mapping();
        if (ready[1]) {
            std::uint64_t count = 0;
            if (read(refresh_fd, &count, sizeof count) > 0)
                hold_consumed_keys(true);
        }
    }
};

struct RunLoopSource {
    EventTapPtr tap;
};

struct RunLoop {
    std::vector<RunLoopSourcePtr> sources;
    int wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<bool> stop_requested = false;

    RunLoop() = default;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop()
    {
        if (wake_fd >= 0)
            close(wake_fd);
    }
};

EventTapPtr event_tap_create(TapLocation, TapPlacement, TapOptions, EventMask events_of_interest,
                             EventTapCallback callback, void* user_info)
{
    if (callback == nullptr)
        return nullptr;
    auto tap = std::make_shared<EventTap>();
    tap->callback = callback;
    tap->user_info = user_info;
    tap->mask = events_of_interest;

    tap->control = XOpenDisplay(nullptr);
    if (tap->control == nullptr)
        return nullptr;
    XSetIOErrorExitHandler(tap->control, on_connection_error, &tap->connection_lost);
    int major = 0;
    int minor = 0;
    if (!XRecordQueryVersion(tap->control, &major, &minor))
        return nullptr;
    tap->data = XOpenDisplay(nullptr);
    if (tap->data == nullptr)
        return nullptr;
    XSetIOErrorExitHandler(tap->data, on_connection_error, &tap->connection_lost);

    tap->keys = x11::read_key_table(tap->control);
    tap->range = XRecordAllocRange();
    if (tap->range == nullptr)
        return nullptr;
    tap->range->device_events.first = KeyPress;
    tap->range->device_events.last = KeyRelease;
    XRecordClientSpec clients = XRecordAllClients;
    tap->context = XRecordCreateContext(tap->control, 0, &clients, 1, &tap->range, 1);
    if (tap->context == 0)
        return nullptr;
    XSync(tap->control, False);
    // Without its own connection the tap still observes; it keeps nothing
    // from the focused application.
    tap->grabber = x11::KeyGrabber::connect();
    {
        std::lock_guard lock(taps_mutex);
        std::erase_if(live_taps, [](const std::weak_ptr<EventTap>& live) { return live.expired(); });
        live_taps.push_back(tap);
    }
    return tap;
}

void event_tap_enable(const EventTapPtr& tap, bool enable)
{
    if (!tap || tap->connection_lost)
        return;
    tap->enabled = enable;
    if (enable && !tap->recording) {
        if (XRecordEnableContextAsync(tap->data, tap->context, EventTap::intercept,
                                      reinterpret_cast<XPointer>(tap.get()))) {
            tap->recording = true;
            XFlush(tap->data);
            tap->wait_until_started();
        }
    }
    tap->hold_consumed_keys(true);
}

void event_tap_set_consumed_keys_source(const EventTapPtr& tap, ConsumedKeysSource source)
{
    if (tap)
        tap->consumed_source = std::move(source);
}

void event_taps_refresh_consumed_keys()
{
    std::lock_guard lock(taps_mutex);
    for (const std::weak_ptr<EventTap>& live : live_taps) {
        if (EventTapPtr tap = live.lock()) {
            std::uint64_t one = 1;
            [[maybe_unused]] ssize_t written = write(tap->refresh_fd, &one, sizeof one);
        }
    }
}

RunLoopSourcePtr event_tap_create_run_loop_source(const EventTapPtr& tap, long)
{
    if (!tap || tap->connection_lost)
        return nullptr;
    return std::make_shared<RunLoopSource>(RunLoopSource{tap});
}

RunLoop* run_loop_current()
{
    thread_local RunLoop loop;
    return &loop;
}

void run_loop_add_source(RunLoop* loop, const RunLoopSourcePtr& source)
{
    if (loop != nullptr && source)
        loop->sources.push_back(source);
}

void run_loop_stop(RunLoop* loop)
{
    loop->stop_requested = true;
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(loop->wake_fd, &one, sizeof one);
}

void run_loop_run()
{
    RunLoop& loop = *run_loop_current();
    while (!loop.stop_requested.exchange(false)) {
        std::erase_if(loop.sources, [](const RunLoopSourcePtr& source) { return source->tap->connection_lost.load(); });
        if (loop.sources.empty())
            return;
        std::vector<pollfd> fds{{loop.wake_fd, POLLIN, 0}};
        std::vector<std::size_t> first_fd;
        for (const RunLoopSourcePtr& source : loop.sources) {
            first_fd.push_back(fds.size());
            for (int fd : source->tap->fds())
                fds.push_back({fd, POLLIN, 0});
        }
        first_fd.push_back(fds.size());
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t drained = read(loop.wake_fd, &count, sizeof count);
        }
        for (std::size_t i = 0; i < loop.sources.size(); ++i) {
            std::vector<bool> ready;
            for (std::size_t at = first_fd[i]; at < first_fd[i + 1]; ++at)
                ready.push_back(fds[at].revents != 0);
            if (std::ranges::find(ready, true) != ready.end())
                loop.sources[i]->tap->service(ready);
        }
    }
}

} // namespace platform
