#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/app_handle.h"
#include "platform/utilities/json.h"

namespace platform {

// An application without a display: it keeps which windows exist and are
// visible, and reports every call as one JSON record, e.g.
// {"window":"recorder","op":"show"}, {"event":"start-recording","payload":null},
// {"exit":0}. Used by the test host and the unit tests.
class RecordingAppHandle : public AppHandle {
public:
    using Sink = std::function<void(const Json&)>;

    // Starts with the declared windows, all hidden (whatever their
    // settings say), as the desktop shell would be given them.
    explicit RecordingAppHandle(std::span<const WindowSettings> declared, Sink sink = {});

    bool window_exists(std::string_view label) override;
    bool window_visible(std::string_view label) override;
    void watch_window_visibility(std::function<void(std::string_view label)> watcher) override;
    WindowResult show_window(std::string_view label) override;
    WindowResult hide_window(std::string_view label) override;
    WindowResult focus_window(std::string_view label) override;
    WindowResult eval_in_window(std::string_view label, std::string_view script) override;
    WindowResult create_window(const WindowSettings& settings) override;
    void emit_event(std::string_view event) override;
    void exit(int status) override;

    // Test controls and observations.
    void close_window(std::string_view label);
    bool is_visible(std::string_view label);
    std::vector<Json> records();
    std::optional<int> exit_status();

private:
    // Whether the window is visible after the operation.
    enum class Visible { yes, no };

    WindowResult window_op(std::string_view label, std::string_view op, Visible after);
    void record(Json entry);

    std::mutex m_mutex;
    Sink m_sink;
    std::function<void(std::string_view)> m_visibility_watcher;
    std::set<std::string, std::less<>> m_windows;
    std::set<std::string, std::less<>> m_visible;
    std::vector<Json> m_records;
    std::optional<int> m_exit_status;
};

} // namespace platform
