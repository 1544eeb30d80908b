/*
 * Decodes image bytes into 8-bit RGBA and encodes RGBA as PNG through GdkPixbuf. Decoding feeds
 * the bytes to a loader that recognises the format, closes it, adds alpha to the RGB result and
 * copies the rows into a packed buffer. Encoding wraps the caller's pixels without copying them
 * and saves them to a PNG buffer. Each GError is turned into its message text and freed.
 */
#include "platform/image.h"

#include <cstring>
#include <memory>

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace platform {

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, ObjectUnref>;
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, ObjectUnref>;

// Frees `error` after taking its message; a null error gives `fallback` instead.
std::string take_error(GError* error, const char* fallback)
{
    std::string text = error ? error->message : fallback;
    if (error)
        g_error_free(error);
    return text;
}

RgbaImage copy_rgba(GdkPixbuf* pixbuf)
{
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    // 4 bytes per pixel with no padding, so a 3-pixel row is 12 bytes; the pixbuf's rowstride can
    // be larger, which is why rows are copied one by one, `stride` bytes apart.
    std::size_t row_bytes = std::size_t(image.width) * 4;
    image.pixels.resize(row_bytes * image.height);
    const guint8* source = gdk_pixbuf_read_pixels(pixbuf);
    int stride = gdk_pixbuf_get_rowstride(pixbuf);
    for (std::uint32_t row = 0; row < image.height; ++row)
        std::memcpy(image.pixels.data() + row * row_bytes, source + std::size_t(row) * stride, row_bytes);
    return image;
}

} // namespace

std::expected<RgbaImage, std::string> decode_image(std::span<const std::uint8_t> bytes)
{
    LoaderPtr loader(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    bool written = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &error);
    // close() must run even after a failed write, or the loader complains when freed.
    GError* close_error = nullptr;
    bool closed = gdk_pixbuf_loader_close(loader.get(), &close_error);
    if (!written) {
        if (close_error)
            g_error_free(close_error);
        return std::unexpected(take_error(error, "the image could not be decoded"));
    }
    if (!closed)
        return std::unexpected(take_error(close_error, "the image could not be decoded"));
    GdkPixbuf* decoded = gdk_pixbuf_loader_get_pixbuf(loader.get());
    if (!decoded)
        return std::unexpected(std::string("the image format could not be recognised"));
    // Only 8-bit RGB is accepted, so that after alpha is added the copy can assume 4 bytes per
    // pixel.
    if (gdk_pixbuf_get_bits_per_sample(decoded) != 8 || gdk_pixbuf_get_colorspace(decoded) != GDK_COLORSPACE_RGB)
        return std::unexpected(std::string("unsupported pixel layout"));
    // add_alpha returns a new pixbuf with alpha 255 where the source had none, and it is owned
    // here; `decoded` stays the loader's.
    PixbufPtr rgba(gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0));
    if (!rgba)
        return std::unexpected(std::string("out of memory while converting the image"));
    return copy_rgba(rgba.get());
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image)
{
    if (image.pixels.size() != std::size_t(image.width) * image.height * 4 || image.width == 0 || image.height == 0)
        return std::unexpected(std::string("the pixel buffer does not match the image size"));
    // The pixels are borrowed because no destroy function is given, so `image` must outlive
    // `pixbuf`, which holds within this call; the rowstride is width*4.
    PixbufPtr pixbuf(gdk_pixbuf_new_from_data(image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                              static_cast<int>(image.width), static_cast<int>(image.height),
                                              static_cast<int>(image.width * 4), nullptr, nullptr));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &error, nullptr))
        return std::unexpected(take_error(error, "the image could not be encoded"));
    std::vector<std::uint8_t> bytes(buffer, buffer + size);
    g_free(buffer);
    return bytes;
}

} // namespace platform
