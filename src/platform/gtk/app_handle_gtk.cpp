/*
 * Exposes the GTK shell to the rest of the program through the AppHandle interface. A window
 * request first checks the label against the shell's thread-safe label set, then queues a task
 * with run_on_main that looks the record up again by label and acts on it. Show, hide and focus
 * also record the requested visibility in the shell and then call the watcher. gtk_app_handle
 * hands out one shared instance for the whole process.
 */
#include <cstdio>
#include <functional>
#include <mutex>
#include <unistd.h>

#include "platform/gtk/shell_state.h"

namespace platform {

namespace {

using gtk::run_on_main;
using gtk::Shell;
using gtk::WindowRecord;

// Every call may come from any thread: the work is handed to the main
// thread and never waited for. What can be checked without GTK (whether the
// window exists) is answered at once.
class GtkAppHandle : public AppHandle {
public:
    bool window_exists(std::string_view label) override { return Shell::instance().label_exists(label); }

    bool window_visible(std::string_view label) override { return Shell::instance().is_visible(label); }

    void watch_window_visibility(std::function<void(std::string_view label)> watcher) override
    {
        // The same mutex guards the copy made in visibility_changed, so a watcher can be replaced
        // while another thread is reporting a change.
        std::lock_guard lock(m_watcher_mutex);
        m_visibility_watcher = std::move(watcher);
    }

    WindowResult show_window(std::string_view label) override
    {
        // A successful result only means the label existed and the task was queued. The visibility
        // set is updated before GTK has shown the window.
        auto requested = on_window(label, [](WindowRecord& record) { gtk_widget_show(GTK_WIDGET(record.window)); });
        return visibility_changed(label, true, std::move(requested));
    }

    WindowResult hide_window(std::string_view label) override
    {
        auto requested = on_window(label, [](WindowRecord& record) { gtk_widget_hide(GTK_WIDGET(record.window)); });
        return visibility_changed(label, false, std::move(requested));
    }

    WindowResult focus_window(std::string_view label) override
    {
        // Presenting also shows a hidden window, so a focus request counts as making the window
        // visible.
        auto requested = on_window(label, [](WindowRecord& record) { gtk_window_present(record.window); });
        return visibility_changed(label, true, std::move(requested));
    }

    WindowResult eval_in_window(std::string_view label, std::string_view script) override
    {
        // The script is copied into the task because the caller's string_view need not outlive the
        // queued call.
        return on_window(label, [script = std::string(script)](WindowRecord& record) {
            webkit_web_view_evaluate_javascript(record.view, script.data(), gssize(script.size()), nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
        });
    }

    WindowResult create_window(const WindowSettings& settings) override
    {
        // On the main thread the window is built at once, so a duplicate label comes back as an
        // error. From another thread the label is checked now, and the queued creation drops its
        // own result.
        if (g_main_context_is_owner(g_main_context_default()))
            return Shell::instance().create_window(settings);
        if (window_exists(settings.label))
            return std::unexpected("a window with label `" + settings.label + "` already exists");
        run_on_main([settings] { (void)Shell::instance().create_window(settings); });
        return {};
    }

    void emit_event(std::string_view event) override
    {
        // The script is built once, on the calling thread, and the same text is evaluated in every
        // window that exists when the task runs.
        run_on_main([script = emit_script(event, "null")] {
            Shell::instance().for_each_window([&](WindowRecord& record) {
                webkit_web_view_evaluate_javascript(record.view, script.data(), gssize(script.size()), nullptr, nullptr,
                                                    nullptr, nullptr, nullptr);
            });
        });
    }

    // Ends the process from the main thread, without clean-up: worker and
    // listener threads may still be running.
    void exit(int status) override
    {
        run_on_main([status] {
            // _exit skips stdio's flushing at exit, so all C streams are flushed here first.
            std::fflush(nullptr);
            ::_exit(status);
        });
    }

private:
    // Keeps what a request leaves the window as (presenting shows it too)
    // and tells the watcher.
    WindowResult visibility_changed(std::string_view label, bool visible, WindowResult requested)
    {
        // An unknown label leaves the visibility set alone and does not call the watcher.
        if (!requested)
            return requested;
        Shell::instance().set_visible(label, visible);
        std::function<void(std::string_view)> watcher;
        {
            std::lock_guard lock(m_watcher_mutex);
            // The watcher is called after the lock is released, so a watcher that calls
            // watch_window_visibility does not deadlock on the non-recursive mutex.
            watcher = m_visibility_watcher;
        }
        if (watcher)
            watcher(label);
        return requested;
    }

    std::mutex m_watcher_mutex;
    std::function<void(std::string_view)> m_visibility_watcher;

    template <class Action>
    WindowResult on_window(std::string_view label, Action action)
    {
        if (!window_exists(label))
            return std::unexpected("window not found: " + std::string(label));
        run_on_main([label = std::string(label), action = std::move(action)]() mutable {
            // The window may have been forgotten between the check and this task. In that case the
            // action is skipped without a report.
            if (WindowRecord* record = Shell::instance().find(label))
                action(*record);
        });
        return {};
    }
};

} // namespace

AppHandlePtr gtk_app_handle()
{
    // A function-local static, so it is created once, on the first call, with thread-safe
    // initialisation.
    static AppHandlePtr handle = std::make_shared<GtkAppHandle>();
    return handle;
}

} // namespace platform
