#pragma once
// Internal to the GTK shell (*_gtk.cpp files).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/shell_entry.h"

namespace platform::gtk {

void assert_main_thread();
// Runs `task` on the main thread: at once when called there, else queued in
// order. Never waits for it.
void run_on_main(std::function<void()> task);

struct WindowRecord {
    WindowSettings settings;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::uint64_t view_id = 0;
    // Its web process ended on its own; the page is not loaded again yet.
    bool web_process_ended = false;
    // The last button press on the page, where a window drag starts from.
    int press_button = 0;
    int press_root_x = 0;
    int press_root_y = 0;
    guint32 press_time = 0;
};

// The shell's state, owned by the main thread; only the label and
// visibility sets are used from other threads.
class Shell {
public:
    static Shell& instance();

    ShellOptions options;
    WebKitWebContext* context = nullptr;

    WindowResult create_window(const WindowSettings& settings);
    WindowRecord* find(std::string_view label);
    WindowRecord* find_view(std::uint64_t view_id);
    void for_each_window(const std::function<void(WindowRecord&)>& visit);
    void forget(std::uint64_t view_id);
    bool label_exists(std::string_view label);
    // Shown or hidden as the last request left it; readable from any thread.
    void set_visible(std::string_view label, bool visible);
    bool is_visible(std::string_view label);

private:
    std::map<std::string, std::unique_ptr<WindowRecord>, std::less<>> m_windows;
    std::uint64_t m_last_view_id = 0;
    std::mutex m_labels_mutex;
    std::set<std::string, std::less<>> m_labels;
    std::set<std::string, std::less<>> m_visible;
};

// Builds the GTK window around a record whose view exists.
void build_window(WindowRecord& record);
// Creates the web view of a record and starts loading its page.
void build_web_view(WindowRecord& record);
// The address of the page a view shows, as the page last moved to (empty
// before the first page).
std::string shown_page(WebKitWebView* view);
// A new view in place of the record's, in the same place of its window,
// loading `uri`.
void replace_web_view(WindowRecord& record, const std::string& uri);
// Loads the page of a view whose web process ended on its own again.
void recover_after_web_process_end(WindowRecord& record, std::string_view why);
void register_scheme(WebKitWebContext* context);
void begin_window_drag(WindowRecord& record);
// Puts the desktop's light or dark preference on GTK's dark-theme flag, now
// and whenever it changes; nothing when the desktop publishes none.
void follow_desktop_colour_scheme();
ShellResult create_tray(TrayIcon tray, const AppHandlePtr& app);
// Whether a status-notifier watcher, the tray host's side, is on the session bus.
bool status_notifier_host_present();
void log_debug(std::string_view message);

// A GObject reference released at the end of its scope.
template <class T>
struct GObjectPtr {
    explicit GObjectPtr(T* object = nullptr) : ptr(object) {}
    ~GObjectPtr()
    {
        if (ptr)
            g_object_unref(ptr);
    }
    GObjectPtr(const GObjectPtr&) = delete;
    GObjectPtr& operator=(const GObjectPtr&) = delete;
    T* get() const { return ptr; }
    T* ptr;
};

} // namespace platform::gtk
