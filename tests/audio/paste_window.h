#pragma once
// Windows of the paste tests on a virtual display: each on a connection of
// its own, with a thread that reads its key events as they come and names
// their symbols in the keymap of that moment, as a client that reads the
// keymap when it handles a key does; like a toolkit's window, it answers
// pings once it has handled the events before them.

#include <atomic>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Xlib's own header stays out: its macros (None, Bool, Status…) would hit
// the names of whatever is included after this one.
struct _XDisplay;
union _XEvent;

namespace paste_test {

using WindowId = unsigned long;

// One key event as the window saw it.
struct KeySeen {
    bool press = false;
    std::string key; // the symbol's name, "NoSymbol" for none
    unsigned modifiers = 0;
    friend bool operator==(const KeySeen&, const KeySeen&) = default;
    friend void PrintTo(const KeySeen& k, std::ostream* os)
    {
        *os << (k.press ? "press " : "release ") << k.key << " with modifiers " << k.modifiers;
    }
};

// The modifier bits of KeySeen, as X numbers them.
inline constexpr unsigned control_modifier = 1u << 2;

// What a focused window sees of a plain Control+V.
std::vector<KeySeen> control_v();

class KeyWatchWindow {
public:
    // `pid`: the _NET_WM_PID the window carries, as GTK's windows do.
    explicit KeyWatchWindow(const std::string& display_name, std::optional<unsigned long> pid = std::nullopt);
    ~KeyWatchWindow();
    KeyWatchWindow(const KeyWatchWindow&) = delete;
    KeyWatchWindow& operator=(const KeyWatchWindow&) = delete;

    bool ready() const { return m_window != 0; }
    WindowId id() const { return m_window; }
    // The key events read so far; waits a moment for those under way.
    std::vector<KeySeen> keys();
    // Ends the window, as a closed application's window ends.
    void destroy();
    void unmap();

private:
    void read_events();
    void answer_ping(_XEvent& event);

    // The reader thread's connection, and one for the test's own requests.
    _XDisplay* m_display = nullptr;
    _XDisplay* m_control = nullptr;
    WindowId m_window = 0;
    std::atomic<bool> m_stop = false;
    std::mutex m_mutex;
    std::vector<KeySeen> m_keys;
    std::thread m_reader;
};

// A connection of the test's own, for what another client does.
class FocusControl {
public:
    explicit FocusControl(const std::string& display_name);
    ~FocusControl();
    FocusControl(const FocusControl&) = delete;
    FocusControl& operator=(const FocusControl&) = delete;

    bool ready() const { return m_display != nullptr; }
    void focus(WindowId window);
    WindowId focused();

private:
    _XDisplay* m_display;
};

} // namespace paste_test
