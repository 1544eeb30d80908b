// Writes a whisper model in the ggml layout that whisper.cpp's loader reads:
// magic, hyper-parameters, mel filters, vocabulary, then named tensors.

#include "support/tiny_model.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

namespace test_env {

namespace {

// write_header writes this first, as a 32-bit value in the host's byte order.
constexpr std::uint32_t ggml_magic = 0x67676d6c;
// Multilingual size: language detection works, as with the published models.
constexpr std::int32_t n_vocab = 51865;
// Ids below the end-of-text token are text; the rest are special tokens the
// loader names itself.
constexpr std::int32_t n_text_tokens = 50257;
// This is the first id after the text tokens; ends_at_once fixes this row of the token embedding.
constexpr std::int32_t token_eot = n_text_tokens;
constexpr std::int32_t n_fft = 201;

// F32 tensors are always 32-bit floats, while Matrix tensors are 16-bit when the shape sets f16
// and 32-bit otherwise.
enum class Storage { F32, Matrix };

// One row (ne[0] values) of a tensor set to one value.
struct FixedRow {
    // The row index counts rows of ne[0] values each; for the token embedding it is a token id.
    std::int32_t row;
    float value;
};

class Writer {
public:
    // One generator seeded from shape.seed feeds every random value in write order. So the same
    // shape always gives the same file, and moving or adding a tensor changes the values of every
    // tensor after it.
    Writer(const std::filesystem::path& path, const ModelShape& shape)
        : m_out(path, std::ios::binary | std::ios::trunc), m_shape(shape), m_random(shape.seed)
    {
        if (!m_out)
            throw std::runtime_error("cannot create " + path.string());
    }

    void i32(std::int32_t value) { raw(&value, sizeof value); }
    void u32(std::uint32_t value) { raw(&value, sizeof value); }
    // Integers and floats go out as their in-memory bytes, so the file has the host's byte order.
    void raw(const void* data, std::size_t size) { m_out.write(static_cast<const char*>(data), size); }

    // Uniform in [-scale, scale) from the raw generator output, so the file
    // is the same with every standard library.
    float uniform(float scale)
    {
        // The top 24 bits of the 32-bit output, times 2^-24, give a float in [0, 1) that a float
        // mantissa holds exactly. For example, 0x80000000 gives 0.5, and then a result of 0.
        float unit = static_cast<float>(m_random() >> 8) * (1.0f / 16777216.0f);
        return (2.0f * unit - 1.0f) * scale;
    }

    void tensor(const std::string& name, std::vector<std::int32_t> ne, Storage storage, float scale,
                float offset = 0.0f, std::optional<FixedRow> fixed_row = std::nullopt)
    {
        // Tensor header: dimension count, name length, type (1 for half, 0 for float), the
        // dimensions, then the name and the data.
        bool half = storage == Storage::Matrix && m_shape.f16;
        i32(static_cast<std::int32_t>(ne.size()));
        i32(static_cast<std::int32_t>(name.size()));
        i32(half ? 1 : 0);
        std::size_t count = 1;
        for (std::int32_t n : ne) {
            i32(n);
            // count is the product of the dimensions; for example, {64, 256} gives 16384 values.
            count *= static_cast<std::size_t>(n);
        }
        raw(name.data(), name.size());
        write_values(count, half, scale, offset, fixed_row, static_cast<std::size_t>(ne[0]));
    }

    void finish()
    {
        m_out.flush();
        // Write errors show up only here, as the stream state checked after the flush.
        if (!m_out)
            throw std::runtime_error("cannot write the model file");
    }

private:
    // The fixed row's values replace the random ones, which are drawn all
    // the same, so that the other values do not change.
    void write_values(std::size_t count, bool half, float scale, float offset, std::optional<FixedRow> fixed,
                      std::size_t row_length)
    {
        std::vector<char> buffer;
        buffer.reserve(count * (half ? 2 : 4));
        for (std::size_t i = 0; i < count; ++i) {
            float value = offset + uniform(scale);
            // i / row_length is the row of value i: with ne[0] = 64, values 64 to 127 form row 1.
            if (fixed && i / row_length == static_cast<std::size_t>(fixed->row))
                value = fixed->value;
            if (half) {
                // Halves are stored as their 16-bit pattern in the host's byte order.
                std::uint16_t bits = to_half(value);
                buffer.insert(buffer.end(), reinterpret_cast<char*>(&bits), reinterpret_cast<char*>(&bits) + 2);
            } else {
                buffer.insert(buffer.end(), reinterpret_cast<char*>(&value), reinterpret_cast<char*>(&value) + 4);
            }
        }
        raw(buffer.data(), buffer.size());
    }

    // IEEE half precision, rounded to nearest even.
    static std::uint16_t to_half(float value)
    {
        std::uint32_t x;
        std::memcpy(&x, &value, sizeof x);
        std::uint32_t sign = (x >> 16) & 0x8000;
        // Rebiases the exponent from float (127) to half (15): 1.0f gives 15, so the result is 15
        // << 10 = 0x3C00.
        std::int32_t exponent = static_cast<std::int32_t>((x >> 23) & 0xFF) - 127 + 15;
        std::uint32_t mantissa = x & 0x7FFFFF;
        // Values too large for a half become infinity, keeping the sign.
        if (exponent >= 31)
            return static_cast<std::uint16_t>(sign | 0x7C00);
        int shift = 13;
        std::uint32_t base = sign | (static_cast<std::uint32_t>(exponent) << 10);
        // Below the half's normal range, the implicit leading one is made explicit and shifted
        // further, giving a subnormal with a zero exponent field; magnitudes under 2^-25 become a
        // signed zero.
        if (exponent <= 0) {
            if (exponent < -10)
                return static_cast<std::uint16_t>(sign);
            mantissa |= 0x800000;
            shift = 14 - exponent;
            base = sign;
        }
        // Rounds the dropped bits to nearest, ties to even. A carry out of the mantissa moves into
        // the exponent, which is correct: the largest mantissa rounding up becomes the next power
        // of two.
        std::uint32_t half = base | (mantissa >> shift);
        std::uint32_t rest = mantissa & ((1u << shift) - 1);
        std::uint32_t middle = 1u << (shift - 1);
        if (rest > middle || (rest == middle && (half & 1)))
            ++half;
        return static_cast<std::uint16_t>(half);
    }

    std::ofstream m_out;
    ModelShape m_shape;
    std::mt19937 m_random;
};

std::string bijective_letters(std::uint32_t n)
{
    // Bijective base 26: 1 gives "a", 26 gives "z" and 27 gives "aa" (27 becomes 26, giving 'a'
    // and 1; 1 becomes 0, giving 'a'); 0 gives the empty string.
    std::string letters;
    while (n > 0) {
        --n;
        letters.insert(letters.begin(), static_cast<char>('a' + n % 26));
        n /= 26;
    }
    return letters;
}

float fan_in_scale(std::int32_t fan_in)
{
    // Uniform on [-s, s] has variance s²/3, so s = √3/√fan_in gives each weight variance 1/fan_in,
    // and a sum of fan_in such products has variance about 1.
    return 1.7320508f / std::sqrt(static_cast<float>(fan_in)); // unit variance
}

void write_header(Writer& w, const ModelShape& s)
{
    w.u32(ggml_magic);
    // Hyper-parameters in the loader's order: vocabulary size, then the audio context, state,
    // heads and layers, then the text context, state, heads and layers, then the mel count and
    // ftype. The same n_state and n_head serve both halves.
    for (std::int32_t value : {n_vocab, s.n_audio_ctx, s.n_state, s.n_head, s.n_audio_layer, s.n_text_ctx, s.n_state,
                               s.n_head, s.n_text_layer, s.n_mels, s.f16 ? 1 : 0})
        w.i32(value);

    w.i32(s.n_mels);
    w.i32(n_fft);
    // Mel filter bank of n_mels × n_fft 32-bit weights, each in [0, 0.02).
    for (std::int32_t i = 0; i < s.n_mels * n_fft; ++i) {
        float weight = 0.01f + w.uniform(0.01f);
        w.raw(&weight, sizeof weight);
    }

    // Only n_text_tokens entries are written, each a 32-bit length followed by its bytes, while
    // the header still declares n_vocab.
    w.i32(n_text_tokens);
    for (std::int32_t id = 0; id < n_text_tokens; ++id) {
        std::string token = test_model_token(id);
        w.u32(static_cast<std::uint32_t>(token.size()));
        w.raw(token.data(), token.size());
    }
}

// Layer norm, then attention projections: `prefix` is "encoder.blocks.0.attn"
// or the like, `ln` the norm's name.
void write_attention(Writer& w, const std::string& ln, const std::string& prefix, std::int32_t n)
{
    float scale = fan_in_scale(n);
    // Norm weights centre on 1 and biases on 0, each ±0.1, so the norms start near identity.
    w.tensor(ln + ".weight", {n}, Storage::F32, 0.1f, 1.0f);
    w.tensor(ln + ".bias", {n}, Storage::F32, 0.1f);
    w.tensor(prefix + ".query.weight", {n, n}, Storage::Matrix, scale);
    w.tensor(prefix + ".query.bias", {n}, Storage::F32, 0.1f);
    w.tensor(prefix + ".key.weight", {n, n}, Storage::Matrix, scale);
    w.tensor(prefix + ".value.weight", {n, n}, Storage::Matrix, scale);
    w.tensor(prefix + ".value.bias", {n}, Storage::F32, 0.1f);
    w.tensor(prefix + ".out.weight", {n, n}, Storage::Matrix, scale);
    w.tensor(prefix + ".out.bias", {n}, Storage::F32, 0.1f);
}

void write_mlp(Writer& w, const std::string& block, std::int32_t n)
{
    w.tensor(block + ".mlp_ln.weight", {n}, Storage::F32, 0.1f, 1.0f);
    w.tensor(block + ".mlp_ln.bias", {n}, Storage::F32, 0.1f);
    // ne[0] is the input width here, so the first projection has fan-in n and the second 4n.
    w.tensor(block + ".mlp.0.weight", {n, 4 * n}, Storage::Matrix, fan_in_scale(n));
    w.tensor(block + ".mlp.0.bias", {4 * n}, Storage::F32, 0.1f);
    w.tensor(block + ".mlp.2.weight", {4 * n, n}, Storage::Matrix, fan_in_scale(4 * n));
    w.tensor(block + ".mlp.2.bias", {n}, Storage::F32, 0.1f);
}

void write_encoder(Writer& w, const ModelShape& s)
{
    std::int32_t n = s.n_state;
    w.tensor("encoder.positional_embedding", {n, s.n_audio_ctx}, Storage::F32, 0.5f);
    // Convolution kernels of width 3 over n_mels, then over n channels, with fan-in scaled to
    // match.
    w.tensor("encoder.conv1.weight", {3, s.n_mels, n}, Storage::Matrix, fan_in_scale(3 * s.n_mels));
    w.tensor("encoder.conv1.bias", {1, n}, Storage::F32, 0.1f);
    w.tensor("encoder.conv2.weight", {3, n, n}, Storage::Matrix, fan_in_scale(3 * n));
    w.tensor("encoder.conv2.bias", {1, n}, Storage::F32, 0.1f);
    w.tensor("encoder.ln_post.weight", {n}, Storage::F32, 0.1f, 1.0f);
    w.tensor("encoder.ln_post.bias", {n}, Storage::F32, 0.1f);
    for (std::int32_t i = 0; i < s.n_audio_layer; ++i) {
        std::string block = "encoder.blocks." + std::to_string(i);
        // Within a block the MLP tensors come before the attention ones; since all values come
        // from one random stream, this order decides every weight.
        write_mlp(w, block, n);
        write_attention(w, block + ".attn_ln", block + ".attn", n);
    }
}

void write_decoder(Writer& w, const ModelShape& s)
{
    std::int32_t n = s.n_state;
    w.tensor("decoder.positional_embedding", {n, s.n_text_ctx}, Storage::F32, 0.5f);
    if (s.ends_at_once) {
        // The final norm's output is all ones whatever the input, and the
        // end-of-text row is all ones: its logit (n) is far above any random
        // row's, so every decoding step chooses it when it may.
        w.tensor("decoder.token_embedding.weight", {n, n_vocab}, Storage::Matrix, 0.5f, 0.0f,
                 FixedRow{token_eot, 1.0f});
        // Scale 0 with offset 0 gives zeros, but the random draws still happen, so the decoder
        // blocks get the same weights as without ends_at_once.
        w.tensor("decoder.ln.weight", {n}, Storage::F32, 0.0f);
        w.tensor("decoder.ln.bias", {n}, Storage::F32, 0.0f, 1.0f);
    } else {
        w.tensor("decoder.token_embedding.weight", {n, n_vocab}, Storage::Matrix, 0.5f);
        w.tensor("decoder.ln.weight", {n}, Storage::F32, 0.1f, 1.0f);
        w.tensor("decoder.ln.bias", {n}, Storage::F32, 0.1f);
    }
    for (std::int32_t i = 0; i < s.n_text_layer; ++i) {
        std::string block = "decoder.blocks." + std::to_string(i);
        write_mlp(w, block, n);
        write_attention(w, block + ".attn_ln", block + ".attn", n);
        // Decoder blocks add cross-attention after self-attention, each with its own norm.
        write_attention(w, block + ".cross_attn_ln", block + ".cross_attn", n);
    }
}

} // namespace

ModelShape whisper_tiny_shape()
{
    // Only these fields change; n_audio_ctx, n_mels, f16, seed and ends_at_once keep ModelShape's
    // defaults.
    ModelShape shape;
    shape.n_state = 384;
    shape.n_head = 6;
    shape.n_audio_layer = 4;
    shape.n_text_layer = 4;
    shape.n_text_ctx = 448;
    return shape;
}

std::string test_model_token(int id)
{
    // Id 1 gives "a", 2 gives " b", 3 gives "b" and 4 gives " c". From 2 on, each odd id shares
    // its letters with the even id before it, and only the even one has the space, so every text
    // token is distinct.
    if (id == 0)
        return " ";
    std::string letters = bijective_letters(static_cast<std::uint32_t>(id / 2 + 1));
    return id % 2 == 0 ? " " + letters : letters;
}

void write_test_model(const std::filesystem::path& path, const ModelShape& shape)
{
    // Opening truncates any existing file; a failure to open throws before anything is written.
    Writer writer(path, shape);
    write_header(writer, shape);
    write_encoder(writer, shape);
    write_decoder(writer, shape);
    // Throws if any write failed. The stream closes when the writer leaves scope, also after a
    // throw, which can leave a partial file.
    writer.finish();
}

} // namespace test_env
