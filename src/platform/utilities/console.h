#pragma once

#include <cstdio>
#include <string_view>

namespace platform {

// One whole diagnostic line, flushed at once so that it keeps its place among
// the lines the audio thread, the key listener and the workers print.
inline void write_line(std::FILE* stream, std::string_view line)
{
    flockfile(stream);
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
    funlockfile(stream);
}

inline void print_line(std::string_view line) { write_line(stdout, line); }
inline void print_error_line(std::string_view line) { write_line(stderr, line); }

} // namespace platform
