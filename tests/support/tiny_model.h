#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace test_env {

// The dimensions of a generated whisper model. The file has whisper.cpp's
// ggml layout with random weights: it loads and decodes like a real model,
// and its text is deterministic nonsense made of the generated vocabulary.
struct ModelShape {
    std::int32_t n_audio_ctx = 1500;
    std::int32_t n_state = 64;
    std::int32_t n_head = 2;
    std::int32_t n_audio_layer = 1;
    std::int32_t n_text_ctx = 64;
    std::int32_t n_text_layer = 1;
    std::int32_t n_mels = 80;
    // Large matrices in 16-bit floats (ftype 1), else all 32-bit (ftype 0).
    bool f16 = true;
    std::uint32_t seed = 1;
    // Every decoding ends at its first chance (end of text as soon as it may
    // be chosen): the same work on every build, however its arithmetic
    // rounds, where random weights would decode a different number of tokens.
    bool ends_at_once = false;
};

// The dimensions of whisper's published "tiny" model, for realistic timings.
ModelShape whisper_tiny_shape();

// Writes the model file; throws std::runtime_error when it cannot.
void write_test_model(const std::filesystem::path& path, const ModelShape& shape = {});

// The text of text token `id` in the generated vocabulary: " " for 0, else
// lower-case letters, with a leading space for even ids.
std::string test_model_token(int id);

} // namespace test_env
