#include "audio/engine_backends.h"

#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <optional>

#include <ggml-backend.h>

namespace audio {

namespace {

// The folder of the engine's base library, where its variants are too. The
// address given is an object inside that library (the address of a function
// could be a stub in the executable).
std::optional<std::filesystem::path> engine_library_folder()
{
    Dl_info info {};
    if (::dladdr(ggml_backend_cpu_buffer_type(), &info) == 0 || info.dli_fname == nullptr)
        return std::nullopt;
    return std::filesystem::path(info.dli_fname).parent_path();
}

} // namespace

void load_engine_backends()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU) != nullptr)
            return;
        // Each variant says how well it fits this CPU; the engine keeps the
        // best and logs which one it loaded. Only that folder is searched,
        // never the working directory.
        if (auto folder = engine_library_folder())
            ggml_backend_load_all_from_path(folder->c_str());
    });
}

} // namespace audio
