/*
 * Pastes into the frontmost application by running a fixed Command-V AppleScript through
 * osascript.
 */
#include "platform/macos/paste_applescript.h"

#include "platform/process.h"

namespace platform::macos {

std::string_view paste_script()
{
    // The leading line feed and indentation are part of the text handed to osascript -e.
    static constexpr std::string_view script = "\n"
                                               "        tell application \"System Events\"\n"
                                               "            keystroke \"v\" using command down\n"
                                               "        end tell\n"
                                               "    ";
    return script;
}

PasteResult paste_text_with_applescript()
{
    auto run = run_process("osascript", {"-e", std::string(paste_script())});
    if (!run)
        return std::unexpected("Failed to execute AppleScript: " + run.error());
    return {};
}

} // namespace platform::macos
