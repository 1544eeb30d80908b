/*
 * Loads screenshots into RGB pictures by having ImageMagick's convert write a temporary binary
 * PPM, then measures areas of them. Every measure first clips its area to the picture, so an area
 * partly or wholly off-screen gives smaller counts, never an out-of-range read. Pixels are
 * compared as packed 0xRRGGBB values from Image::pixel, which is also what dominant_colour returns
 * and colour_text prints.
 */
#include "e2e/screen_image.h"

#include <fstream>
#include <unordered_map>

namespace e2e {

namespace {

// A binary PPM (P6) file: "P6", width, height, maximum 255, then the bytes.
std::optional<Image> read_ppm(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Only 8-bit P6 files are accepted. A failed header read leaves the fields at their defaults,
    // so it is rejected here too.
    if (magic != "P6" || width <= 0 || height <= 0 || maximum != 255)
        return std::nullopt;
    // Skips the single whitespace byte that separates the header from the pixel bytes.
    in.get();
    Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    in.read(reinterpret_cast<char*>(image.rgb.data()), static_cast<std::streamsize>(image.rgb.size()));
    // A short file, with fewer than width*height*3 bytes, gives no picture at all rather than a
    // partly filled one.
    if (in.gcount() != static_cast<std::streamsize>(image.rgb.size()))
        return std::nullopt;
    return image;
}

// Intersects `area` with the picture. For example, x=-10 and width=50 on a 30-pixel-wide picture
// gives x=0 and width=min(40,30)-0=30. An area fully outside gets width or height 0, and the loops
// then do nothing.
Rect clipped(const Image& image, const Rect& area)
{
    Rect out = area;
    out.x = std::max(0, area.x);
    out.y = std::max(0, area.y);
    out.width = std::max(0, std::min(area.x + area.width, image.width) - out.x);
    out.height = std::max(0, std::min(area.y + area.height, image.height) - out.y);
    return out;
}

} // namespace

std::optional<Image> load_image(const fs::path& file)
{
    // The PPM is written next to `file`, with the same name and a .ppm extension, and is removed
    // once it has been read.
    fs::path ppm = file;
    ppm.replace_extension(".ppm");
    // "-alpha off -depth 8" makes convert write three 8-bit channels, which is what read_ppm
    // requires.
    auto converted = run_tool({"convert", file.string(), "-alpha", "off", "-depth", "8", ppm.string()}, {}, 60s);
    if (!converted.ok())
        return std::nullopt;
    auto image = read_ppm(ppm);
    std::error_code ignored;
    fs::remove(ppm, ignored);
    return image;
}

std::size_t pixels_differing(const Image& a, const Image& b, const Rect& area)
{
    // Pictures of different sizes count as fully different: the whole unclipped area is returned.
    if (a.width != b.width || a.height != b.height)
        return static_cast<std::size_t>(area.width) * area.height;
    Rect r = clipped(a, area);
    std::size_t count = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    return count;
}

std::size_t bluish_pixels(const Image& image, const Rect& area)
{
    Rect r = clipped(image, area);
    std::size_t count = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x) {
            std::uint32_t p = image.pixel(x, y);
            int red = (p >> 16) & 0xff, blue = p & 0xff;
            // Counts a pixel when blue is at least 60 and at least 12 above red. Green plays no
            // part. For example, (20,40,80) counts, and (70,0,80) does not because 80 < 82.
            count += blue >= 60 && blue >= red + 12;
        }
    return count;
}

std::uint32_t dominant_colour(const Image& image, const Rect& area, std::optional<std::uint32_t> except)
{
    Rect r = clipped(image, area);
    std::unordered_map<std::uint32_t, std::size_t> counts;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            ++counts[image.pixel(x, y)];
    // An empty area, or one holding only `except`, gives 0. An unset `except` never equals a
    // colour, so no colour is skipped.
    std::uint32_t best = 0;
    std::size_t best_count = 0;
    for (const auto& [colour, count] : counts)
        if (count > best_count && colour != except)
            best = colour, best_count = count;
    return best;
}

std::size_t pixels_of_colour(const Image& image, const Rect& area, std::uint32_t colour)
{
    Rect r = clipped(image, area);
    std::size_t count = 0;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            count += image.pixel(x, y) == colour;
    return count;
}

std::optional<Rect> bounding_box_of(const Image& image, const Rect& area, std::uint32_t colour)
{
    Rect r = clipped(image, area);
    // Starts with an inverted box, so a right of -1 after the scan means no pixel matched.
    int left = r.x + r.width, top = r.y + r.height, right = -1, bottom = -1;
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            if (image.pixel(x, y) == colour) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (right < 0)
        return std::nullopt;
    // The box is inclusive. Matches at x=5 and x=9 give x=5 and width=5.
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

std::vector<Rect> bright_blocks(const Image& image, const Rect& area, int min_pixels, int min_height)
{
    Rect r = clipped(image, area);
    std::vector<Rect> blocks;
    std::optional<Rect> open;
    auto close = [&] {
        if (open && open->height >= min_height)
            blocks.push_back(*open);
        open.reset();
    };
    for (int y = r.y; y < r.y + r.height; ++y) {
        int count = 0, left = r.x + r.width, right = -1;
        for (int x = r.x; x < r.x + r.width; ++x) {
            std::uint32_t p = image.pixel(x, y);
            // Near-white means every channel is above 230.
            if (((p >> 16) & 0xff) > 230 && ((p >> 8) & 0xff) > 230 && (p & 0xff) > 230) {
                ++count;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        // A row with too few bright pixels ends the open block. The block is kept only if it spans
        // at least min_height rows.
        if (count < min_pixels) {
            close();
            continue;
        }
        if (!open) {
            open = Rect{left, y, right - left + 1, 1};
            continue;
        }
        // The block grows to the union of its rows' bright spans. With min_height 3, qualifying
        // rows 10 to 12 followed by a failing row 13 give one block at y=10 with height 3.
        int new_left = std::min(open->x, left);
        int new_right = std::max(open->x + open->width - 1, right);
        open->x = new_left;
        open->width = new_right - new_left + 1;
        open->height = y - open->y + 1;
    }
    // Closes a block that runs to the bottom of the area.
    close();
    return blocks;
}

std::string colour_text(std::uint32_t colour)
{
    char text[8];
    // "#%06x" needs 7 characters plus the terminator, which fits the 8-byte buffer for 24-bit
    // colours.
    std::snprintf(text, sizeof text, "#%06x", colour);
    return text;
}

} // namespace e2e
