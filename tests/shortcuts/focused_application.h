#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace shortcuts_test {

// One key press as an application window receives it.
struct ReceivedKey {
    unsigned keycode;
    unsigned state;
    friend bool operator==(const ReceivedKey&, const ReceivedKey&) = default;
    friend void PrintTo(const ReceivedKey& key, std::ostream* out)
    {
        *out << "{keycode " << key.keycode << ", state 0x" << std::hex << key.state << std::dec << "}";
    }
};

// Another application on the display, as the one the user types in: an X
// client of its own whose window selects key presses and holds the
// keyboard focus. It can also try to grab keys, to see whether some other
// client holds them.
class FocusedApplication {
public:
    explicit FocusedApplication(const std::string& display);
    ~FocusedApplication();
    FocusedApplication(const FocusedApplication&) = delete;
    FocusedApplication& operator=(const FocusedApplication&) = delete;

    bool ready() const { return m_window != 0; }

    // The keycode at an XKB key position ("SPCE", "ESC", "AE04"); 0 for none.
    unsigned keycode_at(const std::string& key_name);

    // Every key press the window has received, oldest first.
    std::vector<ReceivedKey> presses();
    // Waits until the window has received a press of `keycode`.
    bool wait_for_press(unsigned keycode, std::chrono::milliseconds timeout);

    // Whether another client holds a grab of `keycode` with exactly `state`:
    // this client's own attempt is refused.
    bool grabbed_elsewhere(unsigned keycode, unsigned state);
    bool wait_until_grabbed_elsewhere(unsigned keycode, unsigned state, bool grabbed,
                                      std::chrono::milliseconds timeout);
    // Grabs a key for this client, as an application with its own global
    // shortcut does; false when refused.
    bool grab(unsigned keycode, unsigned state);

private:
    void read_events();

    struct Connection;
    std::unique_ptr<Connection> m_connection;
    unsigned long m_window = 0;
    std::vector<ReceivedKey> m_presses;
};

} // namespace shortcuts_test
