// The engine's CPU code: the variant loaded is the best this CPU runs, and
// loading again registers nothing more.

#include <map>
#include <string>

#include <ggml-backend.h>
#include <gtest/gtest.h>

#include "audio/engine_backends.h"

namespace {

// The instruction sets the loaded CPU variant was built for.
std::map<std::string, std::string> cpu_variant_features()
{
    // An empty map is returned when no CPU device is registered or its registry exports no
    // features function; the test then fails at ASSERT_FALSE(features.empty()) rather than
    // comparing against nothing.
    std::map<std::string, std::string> features;
    ggml_backend_dev_t device = ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU);
    if (device == nullptr)
        return features;
    ggml_backend_reg_t reg = ggml_backend_dev_backend_reg(device);
    // The features function is not in the backend's fixed interface but is found by name through
    // the registry's proc-address lookup, so it comes back as a raw pointer that must be cast to
    // its real type.
    auto get_features = reinterpret_cast<ggml_backend_get_features_t>(
        ggml_backend_reg_get_proc_address(reg, "ggml_backend_get_features"));
    if (get_features == nullptr)
        return features;
    // The array ends with an entry whose name is null; each name is stored with its value string.
    for (ggml_backend_feature* feature = get_features(reg); feature->name != nullptr; ++feature)
        features[feature->name] = feature->value;
    return features;
}

TEST(EngineBackends, LoadsOnceTheBestVariantThisCpuRuns)
{
    audio::load_engine_backends();
    ASSERT_NE(ggml_backend_dev_by_type(GGML_BACKEND_DEVICE_TYPE_CPU), nullptr) << "no CPU code was loaded";
    // The count is taken between the two loads, so any device the second load registered would
    // raise it.
    const std::size_t devices = ggml_backend_dev_count();
    audio::load_engine_backends();
    EXPECT_EQ(ggml_backend_dev_count(), devices);

#if defined(__x86_64__)
    // This initialises the CPU data that the __builtin_cpu_supports calls below read.
    __builtin_cpu_init();
    const auto features = cpu_variant_features();
    ASSERT_FALSE(features.empty());
    // What the CPU has, the variant uses: never the baseline on a modern CPU.
    const bool has_avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
                          && __builtin_cpu_supports("bmi2");
    // AVX512 is expected only when all five subsets are present, so a CPU with avx512f alone
    // expects no AVX512 entry.
    const bool has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
                            && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")
                            && __builtin_cpu_supports("avx512cd");
    EXPECT_EQ(features.contains("AVX2"), has_avx2);
    EXPECT_EQ(features.contains("AVX512"), has_avx512);
    // And nothing it lacks.
    const std::map<std::string, bool> cpu {
        {"AVX", __builtin_cpu_supports("avx")},
        {"AVX2", __builtin_cpu_supports("avx2")},
        {"FMA", __builtin_cpu_supports("fma")},
        {"AVX512", __builtin_cpu_supports("avx512f")},
        {"AVX512_VBMI", __builtin_cpu_supports("avx512vbmi")},
        {"AVX512_VNNI", __builtin_cpu_supports("avx512vnni")},
        {"AVX512_BF16", __builtin_cpu_supports("avx512bf16")},
        {"AVX_VNNI", __builtin_cpu_supports("avxvnni")},
    };
    // An entry fails only when the variant lists a feature that the CPU does not report.
    for (const auto& [name, supported] : cpu)
        EXPECT_TRUE(supported || !features.contains(name)) << "the variant uses " << name << ", which this CPU lacks";
#endif
}

} // namespace
