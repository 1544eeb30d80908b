// The engine's CPU code, loaded once: in a source build the one library
// compiled for this machine, which uses all that this CPU has; in a package
// build the best of its variants this CPU runs. Never an instruction set the
// CPU lacks.

#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <ggml-backend.h>
#include <gtest/gtest.h>

#include "audio/engine_backends.h"

namespace {

namespace fs = std::filesystem;

ggml_backend_reg_t cpu_backend()
{
    ggml_backend_dev_t device = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
    return device == nullptr ? nullptr : ggml_backend_dev_backend_reg(device);
}

// The instruction sets the CPU code in use was built for.
std::map<std::string, std::string> cpu_code_features()
{
    std::map<std::string, std::string> features;
    ggml_backend_reg_t reg = cpu_backend();
    if (reg == nullptr)
        return features;
    auto get_features = reinterpret_cast<ggml_backend_get_features_t>(
        ggml_backend_reg_get_proc_address(reg, "ggml_backend_get_features"));
    if (get_features == nullptr)
        return features;
    for (ggml_backend_feature* feature = get_features(reg); feature->name != nullptr; ++feature)
        features[feature->name] = feature->value;
    return features;
}

// The library file the CPU code in use comes from.
fs::path cpu_code_library()
{
    ggml_backend_reg_t reg = cpu_backend();
    void* code = reg == nullptr ? nullptr : ggml_backend_reg_get_proc_address(reg, "ggml_backend_get_features");
    Dl_info info{};
    if (code == nullptr || ::dladdr(code, &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

#ifdef LIRRA_ENGINE_CPU_VARIANTS

// How well a variant fits this CPU, by its own reckoning, as the engine's
// loader asks it (0: this CPU cannot run it; -1: no score to be had).
int variant_score(const fs::path& file)
{
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return -1;
    auto score = reinterpret_cast<int (*)()>(::dlsym(library, "ggml_backend_score"));
    const int result = score == nullptr ? -1 : score();
    ::dlclose(library);
    return result;
}

TEST(EngineBackends, LoadsOnceTheBestOfTheBuildsVariants)
{
    audio::load_engine_backends();
    const fs::path loaded = cpu_code_library();
    ASSERT_FALSE(loaded.empty()) << "no CPU code was loaded";
    const std::size_t devices = ggml_backend_dev_count();
    audio::load_engine_backends();
    EXPECT_EQ(ggml_backend_dev_count(), devices);

    // Every variant the build made (their file names, in the order built)
    // lies beside the one loaded, and none of
    // those this CPU runs fits it better.
    std::map<int, fs::path> by_score;
    std::stringstream names(LIRRA_ENGINE_CPU_VARIANTS);
    std::string name;
    int variants = 0;
    while (std::getline(names, name, ',')) {
        const fs::path file = loaded.parent_path() / name;
        const int score = variant_score(file);
        ASSERT_GE(score, 0) << file << " is missing or has no score";
        by_score.emplace(score, file);
        ++variants;
    }
    EXPECT_GT(variants, 1);
    ASSERT_GT(by_score.rbegin()->first, 0) << "this CPU runs none of the variants";
    EXPECT_TRUE(fs::equivalent(loaded, by_score.rbegin()->second))
        << loaded << " loaded, " << by_score.rbegin()->second << " fits best";
}

#elif defined(LIRRA_ENGINE_CPU_MODULE)

TEST(EngineBackends, LoadsOnceThisBuildsOwnCpuCode)
{
    audio::load_engine_backends();
    const fs::path loaded = cpu_code_library();
    ASSERT_FALSE(loaded.empty()) << "no CPU code was loaded";
    EXPECT_EQ(loaded.filename(), LIRRA_ENGINE_CPU_MODULE);
    const std::size_t devices = ggml_backend_dev_count();
    audio::load_engine_backends();
    EXPECT_EQ(ggml_backend_dev_count(), devices);
}

#endif

TEST(EngineBackends, TheCpuCodeUsesWhatTheCpuHasAndNothingItLacks)
{
    audio::load_engine_backends();
#if defined(__x86_64__)
    __builtin_cpu_init();
    const auto features = cpu_code_features();
    ASSERT_FALSE(features.empty());
    // Never the baseline on a modern CPU.
    const bool has_avx2 =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
    const bool has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                            && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")
                            && __builtin_cpu_supports("avx512cd");
    EXPECT_EQ(features.contains("AVX2"), has_avx2);
    EXPECT_EQ(features.contains("AVX512"), has_avx512);
    const std::map<std::string, bool> cpu{
        {"AVX", __builtin_cpu_supports("avx")},
        {"AVX2", __builtin_cpu_supports("avx2")},
        {"FMA", __builtin_cpu_supports("fma")},
        {"AVX512", __builtin_cpu_supports("avx512f")},
        {"AVX512_VBMI", __builtin_cpu_supports("avx512vbmi")},
        {"AVX512_VNNI", __builtin_cpu_supports("avx512vnni")},
        {"AVX512_BF16", __builtin_cpu_supports("avx512bf16")},
        {"AVX_VNNI", __builtin_cpu_supports("avxvnni")},
    };
    for (const auto& [name, supported] : cpu) {
        EXPECT_TRUE(supported || !features.contains(name)) << "the CPU code uses " << name << ", which this CPU lacks";
#ifdef LIRRA_ENGINE_CPU_MODULE
        EXPECT_TRUE(!supported || features.contains(name))
            << "the CPU code leaves out " << name << ", which this CPU has";
#endif
    }
#endif
}

} // namespace
