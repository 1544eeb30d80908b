#include "platform/key_tap.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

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

using x11::keycode_slots;
using x11::KeyTable;
using x11::peer_closed;

// Wakes up a poll on the eventfd `fd`.
void post(int fd)
{
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(fd, &one, sizeof one);
}

bool drain(int fd)
{
    std::uint64_t count = 0;
    return read(fd, &count, sizeof count) > 0;
}

class X11EventTap final : public EventTap {
public:
    X11EventTap(EventMask events_of_interest, KeyCallback callback)
        : m_callback(std::move(callback)), m_mask(events_of_interest)
    {
    }
    X11EventTap(const X11EventTap&) = delete;
    X11EventTap& operator=(const X11EventTap&) = delete;

    ~X11EventTap() override
    {
        if (!lost() && m_control) {
            if (m_context != 0) {
                if (m_recording)
                    XRecordDisableContext(control(), m_context);
                XRecordFreeContext(control(), m_context);
            }
            XSync(control(), False);
        }
        if (lost()) {
            // Neither is written to again, not even to be closed.
            if (m_data)
                m_data->mark_lost();
            m_control->mark_lost();
        }
        m_data.reset();
        m_control.reset();
        if (m_range != nullptr)
            XFree(m_range);
        if (m_refresh_fd >= 0)
            close(m_refresh_fd);
        if (m_wake_fd >= 0)
            close(m_wake_fd);
    }

    // Opens the tap's connections and its RECORD context; false when the
    // display or its RECORD extension cannot be had.
    bool connect()
    {
        m_control = x11::Connection::open();
        if (!m_control)
            return false;
        int major = 0;
        int minor = 0;
        if (!XRecordQueryVersion(control(), &major, &minor))
            return false;
        m_data = x11::Connection::open();
        if (!m_data)
            return false;

        m_keys = x11::read_key_table(control());
        m_range = XRecordAllocRange();
        if (m_range == nullptr)
            return false;
        m_range->device_events.first = KeyPress;
        m_range->device_events.last = KeyRelease;
        XRecordClientSpec clients = XRecordAllClients;
        m_context = XRecordCreateContext(control(), 0, &clients, 1, &m_range, 1);
        if (m_context == 0)
            return false;
        XSync(control(), False);
        // Without its own connection the tap still observes; it keeps nothing
        // from the focused application.
        m_grabber = x11::KeyGrabber::connect();
        return true;
    }

    void set_consumed_keys_source(ConsumedKeysSource source) override { m_consumed_source = std::move(source); }

    void enable(bool enable) override
    {
        if (lost())
            return;
        m_enabled = enable;
        if (enable && !m_recording) {
            if (XRecordEnableContextAsync(data(), m_context, X11EventTap::intercept,
                                          reinterpret_cast<XPointer>(this))) {
                m_recording = true;
                XFlush(data());
                wait_until_started();
            }
        }
        hold_consumed_keys();
    }

    bool connection_lost() const override { return lost(); }

    void run() override
    {
        while (!m_stop_requested.exchange(false) && !lost()) {
            auto ready = waits();
            if (poll(ready.data(), ready.size(), -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (ready[wait_stop].revents != 0)
                drain(m_wake_fd);
            service(ready);
        }
    }

    void stop() override
    {
        m_stop_requested = true;
        post(m_wake_fd);
    }

    // Has run ask the consumed-keys source again; callable from any thread.
    void refresh_consumed_keys() { post(m_refresh_fd); }

private:
    void deliver(int x_type, unsigned keycode, unsigned state)
    {
        if (!m_enabled || keycode >= keycode_slots || !m_keys.virtual_keys[keycode])
            return;
        bool press = x_type == KeyPress;
        EventFlags own_flag = m_keys.modifier_flag[keycode];
        // Modifier keys report a change of flags, never a key press.
        EventType type = own_flag != 0 ? event_type_flags_changed : press ? event_type_key_down : event_type_key_up;
        if ((m_mask & event_mask_bit(type)) == 0)
            return;

        // The X state is the one before this event.
        EventFlags flags = x11::flags_of_state(m_keys, state);
        if (own_flag == event_flags::alpha_shift)
            flags ^= press ? event_flags::alpha_shift : 0;
        else if (own_flag != 0)
            flags = press ? flags | own_flag : flags & ~own_flag;
        if (m_keys.keypad[keycode])
            flags |= event_flags::numeric_pad;

        KeyEvent event(type, *m_keys.virtual_keys[keycode], flags);
        // RECORD cannot hold back or rewrite the event; whatever the callback
        // makes of it stays on `event` only.
        m_callback(event);
    }

    static void intercept(XPointer closure, XRecordInterceptData* intercepted)
    {
        auto* tap = reinterpret_cast<X11EventTap*>(closure);
        if (intercepted->category == XRecordStartOfData)
            tap->m_started = true;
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
        for (int round = 0; round < 40 && !m_started && !lost(); ++round) {
            pollfd ready{m_data->fd(), POLLIN, 0};
            if (poll(&ready, 1, 50) > 0)
                read_recorded();
        }
    }

    // Handles what the server has recorded; false once the connection is gone.
    bool read_recorded()
    {
        if (lost() || peer_closed(m_data->fd())) {
            // Both connections lead to the same server.
            m_data->mark_lost();
            m_control->mark_lost();
            return false;
        }
        XRecordProcessReplies(data());
        return !lost();
    }

    // Grabs what the source asks for now; nothing while disabled.
    void hold_consumed_keys()
    {
        if (!m_grabber)
            return;
        m_consumed = m_enabled && m_consumed_source ? m_consumed_source() : std::vector<ConsumedKey>{};
        m_grabber->hold(x11::grabs_for(m_keys, m_consumed));
        follow_mapping();
    }

    // A new keyboard mapping can move keys to other keycodes. The grabber's
    // connection hears of it (also while it waited for its grabs' answers).
    void follow_mapping()
    {
        while (m_grabber->read_events() && !lost()) {
            m_keys = x11::read_key_table(control());
            m_grabber->hold(x11::grabs_for(m_keys, m_consumed));
        }
    }

    // The descriptors run waits on: stop's, the recorded data's, refresh's
    // and, while it holds its connection, the grabber's (-1 otherwise, which
    // poll passes over).
    enum Wait : std::size_t { wait_stop, wait_data, wait_refresh, wait_grabber, wait_count };

    std::array<pollfd, wait_count> waits() const
    {
        int grabber_fd = m_grabber && !m_grabber->lost() ? m_grabber->fd() : -1;
        return {
            {{m_wake_fd, POLLIN, 0}, {m_data->fd(), POLLIN, 0}, {m_refresh_fd, POLLIN, 0}, {grabber_fd, POLLIN, 0}}};
    }

    // Handles what woke run up.
    void service(const std::array<pollfd, wait_count>& ready)
    {
        if (ready[wait_data].revents != 0 && !read_recorded())
            return;
        if (ready[wait_grabber].revents != 0)
            follow_mapping();
        if (ready[wait_refresh].revents != 0 && drain(m_refresh_fd))
            hold_consumed_keys();
    }

    Display* control() const { return m_control->display(); }
    Display* data() const { return m_data->display(); }
    // Lost once either connection is: the server is gone.
    bool lost() const { return (m_control && m_control->lost()) || (m_data && m_data->lost()); }

    // Commands (RECORD set-up, key table) and the recorded data.
    std::unique_ptr<x11::Connection> m_control;
    std::unique_ptr<x11::Connection> m_data;
    XRecordRange* m_range = nullptr;
    XRecordContext m_context = 0;
    KeyCallback m_callback;
    EventMask m_mask = 0;
    KeyTable m_keys;
    bool m_recording = false;
    bool m_started = false;
    bool m_enabled = false;
    // The consumed keys: asked of the source on this tap's thread when the
    // refresh descriptor is signalled, held by the grabber.
    std::unique_ptr<x11::KeyGrabber> m_grabber;
    ConsumedKeysSource m_consumed_source;
    std::vector<ConsumedKey> m_consumed;
    int m_refresh_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Signalled by stop, from any thread.
    int m_wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::atomic<bool> m_stop_requested = false;
};

// The taps of the process, for event_taps_refresh_consumed_keys.
std::mutex taps_mutex;
std::vector<std::weak_ptr<X11EventTap>> live_taps;

} // namespace

EventTapPtr create_event_tap(EventMask events_of_interest, KeyCallback callback)
{
    if (!callback)
        return nullptr;
    auto tap = std::make_shared<X11EventTap>(events_of_interest, std::move(callback));
    if (!tap->connect())
        return nullptr;
    std::lock_guard lock(taps_mutex);
    std::erase_if(live_taps, [](const std::weak_ptr<X11EventTap>& live) { return live.expired(); });
    live_taps.push_back(tap);
    return tap;
}

void event_taps_refresh_consumed_keys()
{
    std::lock_guard lock(taps_mutex);
    for (const std::weak_ptr<X11EventTap>& live : live_taps) {
        if (auto tap = live.lock())
            tap->refresh_consumed_keys();
    }
}

} // namespace platform
