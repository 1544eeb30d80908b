/*
 * Implements http_get with one libcurl easy handle per call. configure points libcurl's header,
 * body and progress callbacks at a single Transfer that lives on http_get's stack. Transfer parses
 * each header line, skips 1xx heads and heads of redirects libcurl follows, and hands the final
 * head to the receiver before any body piece; the progress callback enforces the head and stall
 * time limits. After curl_easy_perform returns, http_get picks the error to report in a fixed
 * order: a receiver error, then a refused https downgrade, then a time limit, then libcurl's own
 * text.
 */
#include "platform/http_client.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>

#include <curl/curl.h>

namespace platform {
namespace {

using CurlHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Clock = std::chrono::steady_clock;

// Larger than libcurl's 16 KiB default: fewer calls per megabyte of body.
constexpr long receive_buffer_size = 256 * 1024;

// Runs curl_global_init at most once per process, even when several threads enter http_get at the
// same moment.
void init_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Folds ASCII letters only, so bytes outside A–Z must match exactly; an empty prefix always
// matches.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

// Also drops CR and LF at the end, since libcurl hands over header lines with their line ending: "
// 42\r\n" becomes "42".
std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Only an all-digit text gives a value: "42" gives 42, while "", "42x", "-1" or a number above the
// uint64 range give nullopt.
std::optional<std::uint64_t> parse_length(std::string_view text)
{
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// "2.5 s", "300 s": a time limit as the error texts give it.
std::string seconds_text(std::chrono::milliseconds limit)
{
    char text[32];
    // %g drops a trailing ".0": 2500 ms gives "2.5 s", 300000 ms gives "300 s".
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(limit.count()) / 1000.0);
    return text;
}

// Follows the heads libcurl reports one line at a time (1xx heads, redirects
// it follows, then the final one) and tells the receiver about the final one.
// Also keeps the two time limits: one up to the final head, one on a body
// that stops coming.
class Transfer {
public:
    // Both clocks start here, so the head limit also covers connecting. Receiver and options are
    // held by reference and must outlive the Transfer; http_get keeps all three on its stack.
    Transfer(const HttpReceiver& receiver, const HttpGetOptions& options)
        : m_receiver(receiver), m_options(options), m_started(Clock::now()), m_last_data(m_started)
    {
    }

    // Returning false makes on_header return 0, which makes libcurl abort the transfer. The substr
    // offsets are the prefix lengths: 15, 9 and 18.
    bool header_line(std::string_view line)
    {
        // Each status line starts a fresh head and discards the fields of the previous one, such
        // as a redirect's Location.
        if (starts_with_ignoring_case(line, "HTTP/")) {
            start_head(line);
        } else if (trim(line).empty()) {
            return end_head();
        } else if (starts_with_ignoring_case(line, "Content-Length:")) {
            m_head.content_length = parse_length(trim(line.substr(15)));
        } else if (starts_with_ignoring_case(line, "Location:")) {
            m_location = std::string(trim(line.substr(9)));
        } else if (starts_with_ignoring_case(line, "Transfer-Encoding:")) {
            m_chunked = trim(line.substr(18)).find("chunked") != std::string_view::npos;
        }
        return true;
    }

    // Guarantees on_head reaches the receiver before the first on_body, even if no blank line
    // delivered it. Each piece restarts the stall clock.
    bool body_piece(std::string_view piece)
    {
        if (!m_head_delivered && !deliver_head())
            return false;
        m_last_data = Clock::now();
        return accept(m_receiver.on_body(piece));
    }

    // Called by libcurl often while data flows and about once a second when
    // none does; false ends the transfer.
    bool within_time_limits()
    {
        // Before the final head only the head limit applies, after it only the stall limit. The
        // recorded text lets http_get tell a timeout from other aborts.
        auto now = Clock::now();
        if (!m_head_delivered && now - m_started > m_options.head_timeout) {
            m_time_limit = "timed out: no response within " + seconds_text(m_options.head_timeout);
            return false;
        }
        if (m_head_delivered && now - m_last_data > m_options.stall_timeout) {
            m_time_limit = "timed out: no data received for " + seconds_text(m_options.stall_timeout);
            return false;
        }
        return true;
    }

    // For a transfer that ended without a head line we could follow.
    bool deliver_head_from(CURL* curl)
    {
        // Nothing happens if header_line already delivered the head. Otherwise the status and
        // length come from libcurl; a length of -1 means unknown and leaves content_length empty.
        if (m_head_delivered)
            return true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &m_head.status);
        curl_off_t length = -1;
        curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length >= 0)
            m_head.content_length = static_cast<std::uint64_t>(length);
        return deliver_head();
    }

    bool head_delivered() const { return m_head_delivered; }
    const HttpHead& head() const { return m_head; }
    const std::optional<std::string>& receiver_error() const { return m_receiver_error; }
    // Why a time limit ended the transfer, if one did.
    const std::optional<std::string>& time_limit() const { return m_time_limit; }
    // Where the last redirect led.
    const std::optional<std::string>& location() const { return m_location; }

private:
    // "HTTP/1.1 200 OK" gives status 200 and reason "OK". "HTTP/2 200" has no second space, so the
    // code is "200" and the reason stays empty. A code that is not a number leaves status at its
    // reset value.
    void start_head(std::string_view status_line)
    {
        m_head = {};
        m_location.reset();
        m_chunked = false;
        auto first_space = status_line.find(' ');
        if (first_space == std::string_view::npos)
            return;
        auto rest = status_line.substr(first_space + 1);
        auto second_space = rest.find(' ');
        auto code = rest.substr(0, second_space);
        std::from_chars(code.data(), code.data() + code.size(), m_head.status);
        if (second_space != std::string_view::npos)
            m_head.reason = std::string(trim(rest.substr(second_space + 1)));
    }

    bool end_head()
    {
        // A 1xx head comes before the real one. A 3xx other than 304 that carries a Location is
        // one libcurl follows, so its next status line restarts the head. A 301 with Location is
        // skipped, while a 302 without one is delivered as final.
        bool informational = m_head.status >= 100 && m_head.status < 200;
        bool followed_redirect = m_head.status >= 300 && m_head.status < 400 && m_head.status != 304 && m_location;
        if (informational || followed_redirect)
            return true;
        // Under chunked encoding a Content-Length does not describe the body, so none is reported.
        if (m_chunked)
            m_head.content_length.reset();
        return deliver_head();
    }

    // The head counts as delivered before the receiver is called, so a receiver that fails here
    // still moves later errors to the Body stage. The stall clock starts at the head.
    bool deliver_head()
    {
        m_head_delivered = true;
        m_last_data = Clock::now();
        return accept(m_receiver.on_head(m_head));
    }

    // Keeps the receiver's error text so that http_get can report it instead of libcurl's write or
    // abort error.
    bool accept(const std::expected<void, std::string>& outcome)
    {
        if (outcome)
            return true;
        m_receiver_error = outcome.error();
        return false;
    }

    const HttpReceiver& m_receiver;
    const HttpGetOptions& m_options;
    Clock::time_point m_started;
    Clock::time_point m_last_data; // the final head or the latest body piece
    std::optional<std::string> m_time_limit;
    HttpHead m_head;
    std::optional<std::string> m_location;
    bool m_chunked = false;
    bool m_head_delivered = false;
    std::optional<std::string> m_receiver_error;
};

// libcurl passes size * count bytes. Returning any other count, here 0, makes it end the transfer
// with an error.
size_t on_header(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->header_line(std::string_view(data, size * count)) ? size * count : 0;
}

size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->body_piece(std::string_view(data, size * count)) ? size * count : 0;
}

// A nonzero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(user);
    return transfer->within_time_limits() ? 0 : 1;
}

// Prefers the specific text libcurl wrote into the error buffer and falls back to the code's
// generic text when the buffer stayed empty.
std::string error_text(CURLcode code, const char* detail)
{
    return detail[0] != '\0' ? std::string(detail) : std::string(curl_easy_strerror(code));
}

// A transfer that starts on https stays on https: a redirect to plain http
// would hand the body to anyone on the way.
bool starts_on_https(const std::string& url) { return starts_with_ignoring_case(url, "https://"); }

// Each option is set only while all earlier ones succeeded, so the first failing code is returned
// and the later options are skipped. The error buffer is set first so that later failures can fill
// it; it must outlive the transfer.
CURLcode configure(CURL* curl, const std::string& url, const HttpGetOptions& options, Transfer& transfer,
                   char* error_buffer)
{
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK)
            code = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, starts_on_https(url) ? "https" : "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, options.max_redirects);
    // No total limit: a large model on a slow line takes as long as it takes.
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.head_timeout.count()));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &on_progress);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_BUFFERSIZE, receive_buffer_size);
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    // Without a CA file, libcurl's default certificate store is used.
    if (options.ca_file)
        set(CURLOPT_CAINFO, options.ca_file->c_str());
    return code;
}

std::string downgrade_text(const Transfer& transfer)
{
    std::string text = "a redirect from https to another protocol was refused";
    if (transfer.location())
        text += " (" + *transfer.location() + ")";
    return text;
}

} // namespace

std::expected<HttpHead, HttpError> http_get(const std::string& url, const HttpGetOptions& options,
                                            const HttpReceiver& receiver)
{
    init_curl_once();
    // The handle is released by curl_easy_cleanup on every return path.
    CurlHandle curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl)
        return std::unexpected(HttpError{HttpError::Stage::Setup, "the HTTP client could not be initialised"});

    Transfer transfer(receiver, options);
    // Zeroed, so an empty string means libcurl left no detail.
    char error_buffer[CURL_ERROR_SIZE] = {};
    if (CURLcode code = configure(curl.get(), url, options, transfer, error_buffer); code != CURLE_OK)
        return std::unexpected(HttpError{HttpError::Stage::Setup, error_text(code, error_buffer)});

    CURLcode code = curl_easy_perform(curl.get());
    // Covers a successful transfer that never delivered a head through the header callback; a
    // receiver error from this late on_head is caught just below.
    if (code == CURLE_OK)
        transfer.deliver_head_from(curl.get());
    // The receiver's error goes first because the abort came from our own callback.
    if (transfer.receiver_error())
        return std::unexpected(HttpError{HttpError::Stage::Receiver, *transfer.receiver_error()});
    // With redirects limited to https, this code is how libcurl reports a redirect to another
    // protocol.
    if (code == CURLE_UNSUPPORTED_PROTOCOL && starts_on_https(url))
        return std::unexpected(HttpError{HttpError::Stage::Request, downgrade_text(transfer)});
    if (code != CURLE_OK) {
        // A failure before the final head counts as a Request error, after it as a Body error.
        auto stage = transfer.head_delivered() ? HttpError::Stage::Body : HttpError::Stage::Request;
        if (code == CURLE_ABORTED_BY_CALLBACK && transfer.time_limit())
            return std::unexpected(HttpError{stage, *transfer.time_limit()});
        return std::unexpected(HttpError{stage, error_text(code, error_buffer)});
    }
    return transfer.head();
}

} // namespace platform
