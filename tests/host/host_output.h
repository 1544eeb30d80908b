#pragma once

#include "platform/utilities/json.h"

namespace host {

// Writes one protocol line to stdout, whole and flushed.
void write_line(const platform::Json& line);

} // namespace host
