/*
 * Picks a response's content type. It first checks for signature bytes at fixed offsets and,
 * failing that, uses the lower-cased extension of the requested path, falling back to HTML.
 * content_type_for joins the two steps, and a sniffed type always wins over the extension.
 */
#include "ui/content_type.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace ui {

namespace {

// A match needs the magic bytes at exactly offset. Entries are tried in array order and the first
// match wins.
struct Signature {
    std::size_t offset;
    std::string_view magic;
    std::string_view type;
};

// RIFF containers carry their kind at offset 8, so they are checked apart.
constexpr std::array signatures{
    Signature{0, "\x89PNG\r\n\x1a\n", "image/png"},
    Signature{0, "\xff\xd8\xff", "image/jpeg"},
    Signature{0, "GIF87a", "image/gif"},
    Signature{0, "GIF89a", "image/gif"},
    Signature{0, "wOFF", "font/woff"},
    Signature{0, "wOF2", "font/woff2"},
    Signature{0, "OTTO", "font/otf"},
    Signature{0, std::string_view("\x00\x01\x00\x00\x00", 5), "font/ttf"},
    Signature{0, std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
    Signature{0, "%PDF-", "application/pdf"},
    Signature{0,
              std::string_view("\x00"
                               "asm",
                               4),
              "application/wasm"},
    Signature{0, "OggS", "audio/ogg"},
    Signature{4, "ftyp", "video/mp4"},
};

// Checked only after the plain signatures fail, on data of at least 12 bytes that begins with
// RIFF. The four bytes at offset 8 pick the kind.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> riff_kinds{{
    {"WEBP", "image/webp"},
    {"WAVE", "audio/wav"},
    {"AVI ", "video/x-msvideo"},
}};

// Compared against the lower-cased extension, so `.PNG` and `.png` give the same type.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> extensions{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"svg", "image/svg+xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"wasm", "application/wasm"},
}};

// Lower-cases byte by byte through unsigned char, so bytes above 127 never reach tolower as
// negative values.
std::string lower(std::string_view text)
{
    std::string out(text);
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

} // namespace

std::optional<std::string> content_type_from_bytes(std::string_view bytes)
{
    // The size check comes first so substr never reads past the end; a file shorter than a
    // signature simply doesn't match it.
    for (const auto& signature : signatures) {
        if (bytes.size() >= signature.offset + signature.magic.size()
            && bytes.substr(signature.offset, signature.magic.size()) == signature.magic)
            return std::string(signature.type);
    }
    // A RIFF file of another kind, or one shorter than 12 bytes, falls through to nullopt.
    if (bytes.size() >= 12 && bytes.starts_with("RIFF")) {
        for (const auto& [kind, type] : riff_kinds)
            if (bytes.substr(8, 4) == kind)
                return std::string(type);
    }
    return std::nullopt;
}

std::string content_type_from_extension(std::string_view path)
{
    // Only the last path segment is examined, so a dot in a folder name is never taken for an
    // extension. When there is no slash, npos + 1 wraps to 0 and the whole path is used.
    std::string_view name = path.substr(path.find_last_of('/') + 1);
    // A name ending in a dot yields an empty extension, which matches nothing.
    std::size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos) {
        std::string extension = lower(name.substr(dot + 1));
        for (const auto& [known, type] : extensions)
            if (extension == known)
                return std::string(type);
    }
    // Covers no extension, an unknown extension and an empty path; e.g. `/settings` and `a.tar.gz`
    // (extension gz) both give text/html.
    return "text/html";
}

std::string content_type_for(std::string_view bytes, std::string_view requested_path)
{
    if (auto sniffed = content_type_from_bytes(bytes))
        return *sniffed;
    return content_type_from_extension(requested_path);
}

} // namespace ui
