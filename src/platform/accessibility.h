#pragma once

namespace platform {

// Whether the process may observe every key press of the session, as the key
// tap needs. Here: whether the X display and its RECORD extension can be
// reached.
bool is_process_trusted();

struct TrustCheckOptions {
    // Ask the system to show its permission prompt when trust is missing.
    // The X server has no such prompt: nothing is shown.
    bool prompt = false;
};

bool is_process_trusted_with_options(const TrustCheckOptions& options);

} // namespace platform
