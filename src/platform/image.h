#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace platform {

// 8-bit RGBA, four bytes per pixel, rows from the top.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Decodes an image whose format is recognised from its content (PNG, JPEG, …)
// and converts it to RGBA. The error is the decoder's description.
std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes);

// Encodes RGBA pixels as PNG, for consumers that only take files.
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image);

} // namespace platform
