#pragma once

#include <string>
#include <string_view>

#include "platform/utilities/json.h"

namespace host {

// Writes one protocol line to stdout, whole and flushed.
void write_line(const platform::Json& line);
// The same for a line already written as JSON text, without its line end.
void write_text_line(std::string text);

// A part of an input line as an error line quotes it: valid UTF-8, and cut
// short, since a line may carry megabytes.
std::string quoted_part(std::string_view text);

} // namespace host
