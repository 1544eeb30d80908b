#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ui/assets.h"

// Generated at build time from the front end's dist, the bridge script and
// the application icon.
namespace ui {

const AssetTable& embedded_assets();
std::string_view bridge_script_source();
std::span<const std::uint8_t> app_icon_png();

} // namespace ui
