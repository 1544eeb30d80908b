/*
 * Implements a display-less AppHandle that tracks, under one mutex, which window labels exist and
 * which are visible, and turns each call into a JSON record kept in a list and passed to an
 * optional sink. Show, hide and focus share window_op. The sink and the visibility watcher are
 * copied under the lock and called after it is released, so a callback may call back into this
 * object without deadlocking.
 */
#include "support/recording_app_handle.h"

namespace platform {

RecordingAppHandle::RecordingAppHandle(std::span<const WindowSettings> declared, Sink sink) : m_sink(std::move(sink))
{
    // Only labels are taken: every declared window starts hidden whatever its visible setting,
    // unlike create_window, which honours it.
    for (const WindowSettings& window : declared)
        m_windows.insert(window.label);
}

bool RecordingAppHandle::window_exists(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    return m_windows.contains(label);
}

WindowResult RecordingAppHandle::window_op(std::string_view label, std::string_view op, Visible after)
{
    {
        std::lock_guard lock(m_mutex);
        // An unknown label fails before anything is recorded, so the records hold only operations
        // that succeeded.
        if (!m_windows.contains(label))
            return std::unexpected("window not found: " + std::string(label));
        if (after == Visible::yes)
            m_visible.emplace(label);
        else
            m_visible.erase(std::string(label));
    }
    record({{"window", label}, {"op", op}});
    std::function<void(std::string_view)> watcher;
    {
        std::lock_guard lock(m_mutex);
        watcher = m_visibility_watcher;
    }
    // The watcher gets only the label and reads visibility itself; it is called even when nothing
    // changed, e.g. hiding a window that was already hidden.
    if (watcher)
        watcher(label);
    return {};
}

bool RecordingAppHandle::window_visible(std::string_view label) { return is_visible(label); }

void RecordingAppHandle::watch_window_visibility(std::function<void(std::string_view label)> watcher)
{
    std::lock_guard lock(m_mutex);
    m_visibility_watcher = std::move(watcher);
}

WindowResult RecordingAppHandle::show_window(std::string_view label) { return window_op(label, "show", Visible::yes); }

WindowResult RecordingAppHandle::hide_window(std::string_view label) { return window_op(label, "hide", Visible::no); }

WindowResult RecordingAppHandle::focus_window(std::string_view label)
{
    // Focusing marks the window visible, the same as showing it, but is recorded with op "focus".
    return window_op(label, "focus", Visible::yes);
}

WindowResult RecordingAppHandle::eval_in_window(std::string_view label, std::string_view script)
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_windows.contains(label))
            return std::unexpected("window not found: " + std::string(label));
    }
    record({{"window", label}, {"op", "eval"}, {"script", script}});
    return {};
}

WindowResult RecordingAppHandle::create_window(const WindowSettings& settings)
{
    {
        std::lock_guard lock(m_mutex);
        // insert reports false for a label already present, so a duplicate fails without touching
        // the visible set or the records.
        if (!m_windows.insert(settings.label).second)
            return std::unexpected("a window with label `" + settings.label + "` already exists");
        if (settings.visible)
            m_visible.insert(settings.label);
    }
    record({{"window", settings.label},
            {"op", "create"},
            {"url", settings.url},
            {"title", settings.title},
            {"width", settings.width},
            {"height", settings.height},
            {"resizable", settings.resizable},
            {"always_on_top", settings.always_on_top},
            {"hidden_title", settings.hidden_title},
            {"decorations", settings.decorations},
            {"title_bar_style", settings.title_bar_style == TitleBarStyle::Overlay ? "overlay" : "visible"}});
    return {};
}

void RecordingAppHandle::emit_event(std::string_view event) { record({{"event", event}, {"payload", nullptr}}); }

void RecordingAppHandle::exit(int status)
{
    {
        std::lock_guard lock(m_mutex);
        m_exit_status = status;
    }
    record({{"exit", status}});
}

// A test control that drops the label silently, with no record and no watcher call; later
// operations on it fail as not found.
void RecordingAppHandle::close_window(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    m_windows.erase(std::string(label));
    m_visible.erase(std::string(label));
}

bool RecordingAppHandle::is_visible(std::string_view label)
{
    std::lock_guard lock(m_mutex);
    return m_visible.contains(label);
}

std::vector<Json> RecordingAppHandle::records()
{
    std::lock_guard lock(m_mutex);
    return m_records;
}

std::optional<int> RecordingAppHandle::exit_status()
{
    std::lock_guard lock(m_mutex);
    return m_exit_status;
}

void RecordingAppHandle::record(Json entry)
{
    Sink sink;
    {
        std::lock_guard lock(m_mutex);
        m_records.push_back(entry);
        sink = m_sink;
    }
    if (sink)
        sink(entry);
}

} // namespace platform
