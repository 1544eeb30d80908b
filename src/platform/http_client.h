#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The head of the final response, after every redirect that was followed.
struct HttpHead {
    long status = 0;
    std::string reason;
    // The announced body length (Content-Length); nothing when the response
    // announces none (a chunked or connection-delimited body).
    std::optional<std::uint64_t> content_length;
};

struct HttpGetOptions {
    // Covers connecting and the head of the final response, redirects
    // included; the body has no time limit of its own.
    std::chrono::milliseconds head_timeout{std::chrono::seconds(300)};
    // Once the final head has come, the transfer ends only when no byte of the
    // body arrives for this long: a slow download finishes, a stalled one fails.
    std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
    // Redirects followed in a row; one more fails the request.
    long max_redirects = 10;
    // Extra certificate authorities (a PEM file) trusted besides the system's.
    std::optional<std::filesystem::path> ca_file;
};

// What the caller does with the response. Either callback may refuse with an
// error text, which ends the transfer; that text comes back unchanged.
struct HttpReceiver {
    // Called once, when the final head has arrived and before any body piece.
    std::function<std::expected<void, std::string>(const HttpHead&)> on_head;
    // Called for each piece of the body, in arrival order. The piece is only
    // valid during the call: the body is never held whole in memory.
    std::function<std::expected<void, std::string>(std::string_view)> on_body;
};

struct HttpError {
    enum class Stage {
        Setup,    // the client could not be built
        Request,  // no final head: connection, name resolution, TLS, redirects, head time limit
        Body,     // the head had arrived; the body failed (stalled, cut short...)
        Receiver, // a callback refused; `text` is its own text
    };
    Stage stage;
    std::string text;
};

// Sends one GET, without headers beyond the client's defaults, following
// redirects (http and https only; from an https address only to https) and using the proxies named by the usual
// environment variables (http_proxy, https_proxy, all_proxy, no_proxy).
// Blocks until the body has ended. Returns the final head.
std::expected<HttpHead, HttpError> http_get(const std::string& url, const HttpGetOptions& options,
                                            const HttpReceiver& receiver);

} // namespace platform
