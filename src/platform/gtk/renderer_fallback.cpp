/*
 * Decides at start-up whether to turn WebKit's DMA-BUF renderer off, by probing the render nodes
 * under /dev/dri and leaving any existing setting of the variable alone.
 */
#include "platform/gtk/renderer_fallback.h"

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

bool has_usable_render_node(const std::filesystem::path& dri_dir)
{
    std::error_code error;
    // The error_code form means a missing or unreadable directory ends the loop and gives false
    // instead of throwing.
    for (std::filesystem::directory_iterator it(dri_dir, error), end; !error && it != end; it.increment(error)) {
        if (!it->path().filename().native().starts_with("renderD"))
            continue;
        // The first renderD node that opens read-write settles the answer; its descriptor is
        // closed at once.
        int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}

bool needs_renderer_fallback(const std::optional<std::string>& variable, const std::filesystem::path& dri_dir)
{
    return !variable && !has_usable_render_node(dri_dir);
}

void choose_web_renderer()
{
    const char* value = std::getenv(dmabuf_renderer_variable);
    std::optional<std::string> variable = value ? std::optional<std::string>(value) : std::nullopt;
    if (needs_renderer_fallback(variable, "/dev/dri"))
        ::setenv(dmabuf_renderer_variable, "1", 1);
}

} // namespace platform
