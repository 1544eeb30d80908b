#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The general pasteboard: it holds one plain text, which a write replaces.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;
    // Replaces the pasteboard's content by `text` (UTF-8). The text stays
    // there after the call, until another program puts something else there.
    virtual std::expected<void, std::string> set_text(std::string_view text) = 0;
};

using PasteboardPtr = std::unique_ptr<Pasteboard>;

// The desktop's general pasteboard: the X CLIPBOARD selection here, served
// by a connection and thread of our own, so a write never waits for the
// window shell's main thread. The error says why there is none (no display).
std::expected<PasteboardPtr, std::string> general_pasteboard();

} // namespace platform
