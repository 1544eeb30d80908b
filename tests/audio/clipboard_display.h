#pragma once

#include <optional>
#include <string>
#include <vector>

// A virtual X display for the clipboard tests, and a reader of its CLIPBOARD
// selection that is not part of this process.
namespace clipboard_test {

// An Xvfb server of its own on a number it picks itself; ended by its pid.
// `extra_args` go to Xvfb, e.g. "-extension", "XTEST" to leave one out.
class VirtualDisplay {
public:
    explicit VirtualDisplay(const std::vector<std::string>& extra_args = {});
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool running() const { return m_number.has_value(); }
    std::string name() const; // ":N"
    // Ends the server at once, as a display that goes away.
    void kill_now();

private:
    int m_pid = -1;
    std::optional<int> m_number;
};

// `xclip -o -selection clipboard -t <target>` on `display`, given up after
// a few seconds; nothing when xclip failed (no owner, target refused).
std::optional<std::string> read_clipboard(const std::string& display, const std::string& target = "UTF8_STRING");

// `xclip -i -selection clipboard`: another client takes the selection with
// `text`. Its xclip stays in the background until it loses the selection.
bool take_clipboard(const std::string& display, const std::string& text);

// Sets (or, with nothing, unsets) an environment variable for the object's life.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

} // namespace clipboard_test
