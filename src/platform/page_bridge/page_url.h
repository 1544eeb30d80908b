#pragma once

#include <string>
#include <string_view>

namespace platform {

// The scheme every page is served under.
inline constexpr std::string_view app_scheme = "lirra";
// A window's page address as a URL: "index.html" is the root, any other
// address is joined to the root.
std::string page_url(std::string_view address);

} // namespace platform
