#pragma once

#include "platform/console.h"

namespace audio::recording_output {

using platform::print_error_line;
using platform::print_line;
using platform::write_line;

} // namespace audio::recording_output
