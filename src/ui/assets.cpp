/*
 * Serves front-end files from the compiled-in table of Brotli-compressed files. serve_asset turns
 * a request path into a lookup path and lets resolve_asset try four candidate names in turn
 * through AssetTable::find. find binary-searches the entries, which must be sorted by path. The
 * entry found is decompressed to its recorded size and given a content type. A failed lookup or
 * decompression returns error text naming the path.
 */
#include "ui/assets.h"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

#include "platform/utilities/debug_log.h"
#include "platform/utilities/text.h"
#include "ui/content_type.h"

namespace ui {

namespace {

// Returns -1 for any character that is not a hex digit, which percent_decode treats as "keep the
// '%'".
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// "%41" becomes "A"; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so "%4" at the end stays literal. For example,
        // "%2F" gives 2 times 16 plus 15, which is '/'.
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    // Decoded bytes may not form valid UTF-8, so invalid sequences are replaced at the end.
    return platform::utf8_lossy(out);
}

// Adds a leading "/" so candidates such as "index.html" match table paths like "/index.html".
std::string table_key(std::string_view name)
{
    return name.starts_with('/') ? std::string(name) : "/" + std::string(name);
}

} // namespace

const AssetEntry* AssetTable::find(std::string_view path) const
{
    // lower_bound on the path projection needs the sorted order; the exact compare after it
    // rejects the nearest larger path.
    auto it = std::ranges::lower_bound(entries, path, {}, &AssetEntry::path);
    return it != entries.end() && it->path == path ? &*it : nullptr;
}

std::string lookup_path(std::string_view request_path)
{
    // Only one trailing slash is removed, so "/docs//" becomes "/docs/". "/" becomes empty, then
    // "index.html".
    std::string_view trimmed = request_path;
    if (trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    std::string path = percent_decode(trimmed);
    return path.empty() ? "index.html" : path;
}

const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path)
{
    std::string path = lookup_path(request_path);
    // For example, "/about" tries "/about", "/about.html", "/about/index.html" and then
    // "/index.html". Any unknown path therefore ends at the index page when the table has one.
    const std::array<std::string, 4> candidates{path, path + ".html", path + "/index.html", "index.html"};
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (const AssetEntry* entry = table.find(table_key(candidates[i])))
            return entry;
        // A miss is logged only when another candidate follows it.
        if (i + 1 < candidates.size())
            platform::debug_log("asset `" + candidates[i] + "` not found; fallback to " + candidates[i + 1]);
    }
    return nullptr;
}

std::expected<std::string, std::string> brotli_decompress(std::string_view compressed, std::size_t size)
{
    // The buffer is exactly the recorded size. Output that is larger fails in the decoder, and
    // output that is shorter fails the size check.
    std::string out(size, '\0');
    std::size_t decoded_size = size;
    BrotliDecoderResult result =
        BrotliDecoderDecompress(compressed.size(), reinterpret_cast<const std::uint8_t*>(compressed.data()),
                                &decoded_size, reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != size)
        return std::unexpected(std::string("the embedded file could not be decompressed"));
    return out;
}

std::expected<ServedAsset, std::string> serve_asset(const AssetTable& table, std::string_view request_path)
{
    const AssetEntry* entry = resolve_asset(table, request_path);
    if (!entry)
        return std::unexpected("no embedded file answers " + platform::utf8_lossy(request_path));
    auto bytes = brotli_decompress(entry->brotli, entry->size);
    if (!bytes)
        return std::unexpected(bytes.error() + ": " + std::string(entry->path));
    ServedAsset served;
    served.path = std::string(entry->path);
    // The content type is worked out before the bytes are moved into the result.
    served.content_type = content_type_for(*bytes, request_path);
    served.bytes = std::move(*bytes);
    return served;
}

} // namespace ui
