#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace ui {

// One file of the front end's build output, compressed with Brotli on its own.
struct AssetEntry {
    std::string_view path; // from the root of the build output, beginning with "/"
    std::string_view brotli;
    std::size_t size = 0; // decompressed
};

// The constant file table compiled into the program, sorted by path, and one
// "'sha256-…'" content-security hash per script module.
struct AssetTable {
    std::span<const AssetEntry> entries;
    std::span<const std::string_view> script_hashes;

    const AssetEntry* find(std::string_view path) const;
};

struct ServedAsset {
    std::string path; // the table entry that answered
    std::string bytes;
    std::string content_type;
};

// The request path as looked up: one trailing "/" removed, percent-decoded
// (invalid UTF-8 replaced), the empty path made "index.html".
std::string lookup_path(std::string_view request_path);

// The table entry answering a request path: the path itself, path + ".html",
// path + "/index.html", then "index.html". Each miss is logged at debug level.
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path);

// Resolves and decompresses; the content type comes from the bytes or, when
// they tell nothing, from the requested path's extension.
std::expected<ServedAsset, std::string> serve_asset(const AssetTable& table, std::string_view request_path);

std::expected<std::string, std::string> brotli_decompress(std::string_view compressed, std::size_t size);

} // namespace ui
