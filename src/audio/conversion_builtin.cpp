// The built-in converter: 16-bit PCM WAV, one or two channels, any rate, to
// 16 kHz mono by taking the nearest earlier input sample (no filtering).

#include "audio/conversion.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/utilities/console.h"

namespace audio {

namespace {

using platform::print_line;

constexpr std::size_t header_size = 44;
constexpr std::uint32_t output_rate = 16000;

std::uint16_t read_u16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at])
                                      | static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

std::uint32_t read_u32(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(read_u16(bytes, at)) | static_cast<std::uint32_t>(read_u16(bytes, at + 2)) << 16;
}

void put_u16(std::string& out, std::uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

void put_u32(std::string& out, std::uint32_t value)
{
    put_u16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

void set_u32(std::string& out, std::size_t at, std::uint32_t value)
{
    for (int k = 0; k < 4; ++k)
        out[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

// The canonical header of a 16 kHz mono 16-bit PCM file, sizes still 0.
std::string output_header()
{
    std::string out;
    out.reserve(header_size);
    out += "RIFF";
    put_u32(out, 0);
    out += "WAVEfmt ";
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, 1);
    put_u32(out, output_rate);
    put_u32(out, output_rate * 2);
    put_u16(out, 2);
    put_u16(out, 16);
    out += "data";
    put_u32(out, 0);
    return out;
}

// The first "data" at 36 or later (the last four bytes are not searched);
// the samples start past its size field. 44 when there is none.
std::size_t find_data_offset(std::string_view bytes)
{
    for (std::size_t p = 36; p + 5 <= bytes.size(); ++p) {
        if (bytes.compare(p, 4, "data") == 0)
            return p + 8;
    }
    return header_size;
}

// Shortest decimal form that reads back as the same double: "3", "2.75625".
std::string shortest_decimal(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

std::string unsupported_format(unsigned channels, unsigned bits)
{
    return "Format non pris en charge: " + std::to_string(channels) + " canaux, " + std::to_string(bits) + " bits";
}

std::string too_long()
{
    return "Fichier trop long pour la conversion: plus de " + std::to_string(max_converted_samples)
           + " échantillons en sortie";
}

struct InputLayout {
    std::size_t data_offset;
    unsigned channels;
    std::size_t frame_size;
    std::size_t sample_count;
};

// Appends output sample `i` (a mono sample copied, or the truncated mean of
// a stereo pair); nothing when the sample would reach past the end.
void emit_sample(std::string& out, std::string_view bytes, const InputLayout& layout, std::size_t i)
{
    std::size_t at = layout.data_offset + layout.frame_size * i;
    if (at + layout.frame_size > bytes.size())
        return;
    if (layout.channels == 1) {
        out.append(bytes.substr(at, 2));
        return;
    }
    std::int32_t left = static_cast<std::int16_t>(read_u16(bytes, at));
    std::int32_t right = static_cast<std::int16_t>(read_u16(bytes, at + 2));
    put_u16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>((left + right) / 2)));
}

} // namespace

std::expected<std::string, std::string> resample_wav_to_16khz(std::string_view wav)
{
    if (wav.size() < header_size)
        return std::unexpected("Fichier WAV invalide (trop petit)");

    unsigned channels = read_u16(wav, 22);
    std::uint32_t sample_rate = read_u32(wav, 24);
    unsigned bits = read_u16(wav, 34);
    print_line("WAV header: channels=" + std::to_string(channels) + ", sample_rate=" + std::to_string(sample_rate)
               + ", bits_per_sample=" + std::to_string(bits));

    InputLayout layout{find_data_offset(wav), channels, std::size_t{channels} * (bits / 8), 0};
    print_line("Data chunk found at offset: " + std::to_string(layout.data_offset));
    if (layout.frame_size == 0)
        return std::unexpected(unsupported_format(channels, bits));

    if (layout.data_offset < wav.size())
        layout.sample_count = (wav.size() - layout.data_offset) / layout.frame_size;
    print_line("Input file has " + std::to_string(layout.sample_count) + " samples");
    if (layout.sample_count == 0)
        return std::unexpected("Aucun échantillon trouvé dans le fichier");

    double ratio = sample_rate / static_cast<double>(output_rate);
    print_line("Downsample ratio: " + shortest_decimal(ratio));
    if (bits != 16 || (channels != 1 && channels != 2))
        return std::unexpected(unsupported_format(channels, bits));
    // A zero rate would never move the position forward.
    if (sample_rate == 0)
        return std::unexpected("Fréquence d'échantillonnage non prise en charge: 0 Hz");
    double expected_count = std::ceil(static_cast<double>(layout.sample_count) / ratio);
    if (expected_count > static_cast<double>(max_converted_samples))
        return std::unexpected(too_long());

    std::string out = output_header();
    out.reserve(header_size + 2 * (static_cast<std::size_t>(expected_count) + 1));
    std::size_t count = 0;
    // Repeated addition, not i * ratio: the rounding of the sum decides
    // which input samples are taken.
    const double end = static_cast<double>(layout.sample_count);
    for (double position = 0.0; position < end; position += ratio) {
        if (count == max_converted_samples)
            return std::unexpected(too_long());
        std::size_t before = out.size();
        emit_sample(out, wav, layout, static_cast<std::size_t>(position));
        if (out.size() != before)
            ++count;
    }
    print_line("Created " + std::to_string(count) + " output samples");

    set_u32(out, 4, static_cast<std::uint32_t>(36 + 2 * count));
    set_u32(out, 40, static_cast<std::uint32_t>(2 * count));
    // Moved into the result, never copied: it may be hundreds of MiB.
    return std::expected<std::string, std::string>(std::in_place, std::move(out));
}

} // namespace audio
