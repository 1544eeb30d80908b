#pragma once
// WebKit's DMA-BUF renderer draws nothing where no GPU render node can be
// used (virtual machines, virtual displays): there the app turns it off
// before the first web view exists. A choice the user made in the
// environment is left as it is.

#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// The variable that turns WebKit's DMA-BUF renderer off.
inline constexpr const char* dmabuf_renderer_variable = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Whether a render node (renderD*) in `dri_dir` opens for reading and writing.
bool has_usable_render_node(const std::filesystem::path& dri_dir);

// Whether the fallback must be set: the variable is not set (`variable` is
// its value when it is) and no usable render node is in `dri_dir`.
bool needs_renderer_fallback(const std::optional<std::string>& variable, const std::filesystem::path& dri_dir);

// Sets the variable to 1 where the fallback is needed (/dev/dri). Call before
// any other thread exists: it changes the process's environment.
void choose_web_renderer();

} // namespace platform
