#pragma once

#include <cstdio>
#include <string_view>

namespace models {

// One diagnostic line on standard output, flushed at once so that it keeps
// its place among the lines other threads print.
inline void print_line(std::string_view line)
{
    flockfile(stdout);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    funlockfile(stdout);
}

} // namespace models
