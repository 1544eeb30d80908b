#pragma once
// Screenshots read as pictures, and what the end-to-end runs look for in
// them: changed pixels, the recorder's level lines, a page's surfaces.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "e2e/session.h"

namespace e2e {

// An RGB picture, read from a screenshot.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;

    bool empty() const { return width == 0 || height == 0; }
    std::uint32_t pixel(int x, int y) const
    {
        const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
        return (std::uint32_t(rgb[at]) << 16) | (std::uint32_t(rgb[at + 1]) << 8) | rgb[at + 2];
    }
};

// Reads any picture ImageMagick can read (converted through a PPM file).
std::optional<Image> load_image(const fs::path& file);
// Pixels of `area` that differ between two pictures of the same size.
std::size_t pixels_differing(const Image& a, const Image& b, const Rect& area);
// Pixels of `area` of a bluish tint, as the recorder's level lines are drawn.
std::size_t bluish_pixels(const Image& image, const Rect& area);
// The most frequent colour of `area`, or of `area` without `except`.
std::uint32_t dominant_colour(const Image& image, const Rect& area, std::optional<std::uint32_t> except = {});
// Pixels of `area` whose colour is `colour`.
std::size_t pixels_of_colour(const Image& image, const Rect& area, std::uint32_t colour);
// The bounding box of the pixels of `area` whose colour is `colour`.
std::optional<Rect> bounding_box_of(const Image& image, const Rect& area, std::uint32_t colour);
std::string colour_text(std::uint32_t colour);
// Blocks of near-white pixels inside `area`, top to bottom: runs of at least
// `min_height` rows that each hold at least `min_pixels` such pixels.
std::vector<Rect> bright_blocks(const Image& image, const Rect& area, int min_pixels, int min_height);

} // namespace e2e
