#include "e2e/paste_target.h"

namespace e2e {

PasteTarget::PasteTarget(const EnvChanges& env, const fs::path& log_file)
    : m_program(std::vector<std::string>{LIRRA_TEXT_ENTRY}, env, log_file)
{
}

std::vector<nlohmann::json> PasteTarget::reports(std::size_t from) const
{
    std::vector<nlohmann::json> out;
    auto lines = m_program.lines();
    for (std::size_t i = from; i < lines.size(); ++i) {
        // Lines that are not JSON objects are dropped instead of throwing.
        auto line = nlohmann::json::parse(lines[i].text, nullptr, false);
        // GTK's own warnings are plain text.
        if (line.is_object())
            out.push_back(std::move(line));
    }
    return out;
}

std::optional<std::string> PasteTarget::wait_window(std::chrono::milliseconds timeout) const
{
    // Waits for the first window report to appear, then reads its id from the parsed reports.
    if (!m_program.wait_for_line("{\"window\":", 0, timeout))
        return std::nullopt;
    for (const auto& line : reports(0))
        if (line.contains("window"))
            return std::to_string(line["window"].get<unsigned long>());
    return std::nullopt;
}

std::string PasteTarget::text() const
{
    std::string text;
    // The last text report wins, so this is the entry's latest content, or empty before any
    // report.
    for (const auto& line : reports(0))
        if (line.contains("text"))
            text = line["text"].get<std::string>();
    return text;
}

bool PasteTarget::wait_for_text(const std::string& text, std::chrono::milliseconds timeout) const
{
    const auto deadline = Clock::now() + timeout;
    // Polls every 100 ms until an exact match or the deadline.
    while (this->text() != text) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

std::vector<KeyEvent> PasteTarget::keys(std::size_t from) const
{
    std::vector<KeyEvent> keys;
    for (const auto& line : reports(from))
        if (line.contains("key"))
            keys.push_back({line["key"].get<std::string>(), line["press"].get<bool>(), line["state"].get<unsigned>()});
    return keys;
}

std::vector<bool> PasteTarget::focus_changes(std::size_t from) const
{
    std::vector<bool> changes;
    for (const auto& line : reports(from))
        if (line.contains("focus"))
            changes.push_back(line["focus"].get<bool>());
    return changes;
}

} // namespace e2e
