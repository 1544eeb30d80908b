#pragma once

#include "platform/console.h"

namespace models {

using platform::print_line;

} // namespace models
