#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class TitleBarStyle { Visible, Overlay };

// Everything a window is created with. The defaults are the desktop shell's
// defaults for a new window.
struct WindowSettings {
    std::string label;
    std::string url; // page address under the application's scheme, e.g. "index.html", "/recorder", "file"
    std::string title;
    int width = 800;
    int height = 600;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool decorations = true;
    bool always_on_top = false;
    TitleBarStyle title_bar_style = TitleBarStyle::Visible;
    bool hidden_title = false;
    bool shadow = true;
    bool accept_first_mouse = false;
    // Takes the keyboard focus when it is created or shown. A window that
    // does not never takes it at all, so what the user types keeps going to
    // the application they were in.
    bool focused = true;
    bool visible = true;
};

using WindowResult = std::expected<void, std::string>;

// The application as commands, the key listener and the tray see it.
// Implementations may be called from any thread; the GTK one carries every
// call over to the main thread and never waits for it.
class AppHandle {
public:
    virtual ~AppHandle() = default;

    virtual bool window_exists(std::string_view label) = 0;
    // Whether the window is shown, as the show, focus and hide calls made
    // so far leave it (a call still on its way to the window counts).
    virtual bool window_visible(std::string_view label) = 0;
    // `watcher` is called, on the calling thread, after every show, focus or
    // hide through this handle, with the window's label; it replaces the
    // one before. It may be called while the caller holds its own locks, so
    // it must take none of theirs.
    virtual void watch_window_visibility(std::function<void(std::string_view label)> watcher) = 0;
    virtual WindowResult show_window(std::string_view label) = 0;
    virtual WindowResult hide_window(std::string_view label) = 0;
    virtual WindowResult focus_window(std::string_view label) = 0;
    virtual WindowResult eval_in_window(std::string_view label, std::string_view script) = 0;
    virtual WindowResult create_window(const WindowSettings& settings) = 0;
    // Emits a named event with a null payload to every window.
    virtual void emit_event(std::string_view event) = 0;
    virtual void exit(int status) = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

} // namespace platform
