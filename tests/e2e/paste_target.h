#pragma once
// The text-entry window a dictation pastes into (text_entry.cpp), run as a
// program of its own, and what it reports: its entry's text, the keys its
// window received and its focus changes.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/session.h"

namespace e2e {

struct KeyEvent {
    std::string key;
    bool press = false;
    unsigned state = 0;
};

class PasteTarget {
public:
    PasteTarget(const EnvChanges& env, const fs::path& log_file);
    bool started() const { return m_program.started(); }
    // Its X window id in decimal, as xdotool prints it, once shown.
    std::optional<std::string> wait_window(std::chrono::milliseconds timeout) const;
    // What the entry holds now.
    std::string text() const;
    bool wait_for_text(const std::string& text, std::chrono::milliseconds timeout) const;
    // The key events and focus changes reported from line `from` on.
    std::vector<KeyEvent> keys(std::size_t from = 0) const;
    std::vector<bool> focus_changes(std::size_t from = 0) const;
    std::size_t line_count() const { return m_program.line_count(); }
    std::string output() const { return m_program.output(); }

private:
    std::vector<nlohmann::json> reports(std::size_t from) const;

    AppProcess m_program;
};

} // namespace e2e
