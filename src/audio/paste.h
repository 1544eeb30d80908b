#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace audio {

// The AppleScript that sends Command-V to the frontmost application.
std::string_view paste_script();

// Runs `osascript -e <paste script>` and waits for it. Succeeds whenever the
// program could be started: its exit status and output are not examined.
// Error: "Failed to execute AppleScript: " + the system's text.
std::expected<void, std::string> paste_text_with_applescript();

} // namespace audio
