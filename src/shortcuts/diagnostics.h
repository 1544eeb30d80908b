#pragma once

#include "platform/console.h"

namespace shortcuts {

using platform::print_error_line;
using platform::print_line;
using platform::write_line;

} // namespace shortcuts
