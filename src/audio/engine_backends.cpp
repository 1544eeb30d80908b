#include "audio/engine_backends.h"

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <optional>

#include <ggml-backend.h>

namespace audio {

namespace {

// The OpenMP runtime of GCC builds, which the engine's CPU code links.
constexpr const char* openmp_runtime = "libgomp.so.1";
constexpr const char* wait_policy_variable = "OMP_WAIT_POLICY";

// OpenMP reads its wait policy once, when it starts. Started here, before
// main and before any other thread, with the passive policy in the
// environment for that moment only, it keeps the policy for the life of the
// process (the CPU code, loaded later, finds it running), while the
// environment that the programs the app starts inherit stays as it was.
[[gnu::constructor]] void start_openmp_with_passive_waits()
{
    if (std::getenv(wait_policy_variable) != nullptr)
        return;
    if (void* running = ::dlopen(openmp_runtime, RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(running); // started with the program: too late to choose
        return;
    }
    if (::setenv(wait_policy_variable, "passive", 0) != 0)
        return;
    ::dlopen(openmp_runtime, RTLD_NOW | RTLD_LOCAL); // kept for the life of the process
    ::unsetenv(wait_policy_variable);
}

// The folder of the engine's base library, where its CPU code is too. The
// address given is an object inside that library (the address of a function
// could be a stub in the executable).
std::optional<std::filesystem::path> engine_library_folder()
{
    Dl_info info{};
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
        // Only that folder is searched, never the working directory.
        auto folder = engine_library_folder();
        if (!folder)
            return;
#ifdef LIRRA_ENGINE_CPU_MODULE
        // This build's own CPU code, never a variant that a build of the
        // other kind left in the folder.
        ggml_backend_load((*folder / LIRRA_ENGINE_CPU_MODULE).c_str());
#else
        // Each variant says how well it fits this CPU; the engine keeps the
        // best and logs which one it loaded.
        ggml_backend_load_all_from_path(folder->c_str());
#endif
    });
}

} // namespace audio
