/*
 * Tests platform::http_get against a local test HTTP server: redirects, a chunked body, a receiver
 * that refuses the head, a non-HTTP scheme and a proxy taken from the environment. Each test
 * registers routes, starts the server, builds a Recorded and passes its receiver to http_get. It
 * then compares the returned head or error with the calls the receiver logged. The receiver's
 * callbacks capture the Recorded by pointer, so the Recorded must stay alive until http_get
 * returns; each test keeps it on the stack across the call.
 */
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http_client.h"
#include "support/test_env.h"
#include "support/test_http_server.h"

namespace {

using model_tests::TestHttpServer;
using platform::HttpError;
using platform::HttpHead;

// Sets an environment variable for the life of the object.
// What a transfer told its receiver, in order.
struct Recorded {
    // One entry per head callback and one per run of consecutive body callbacks, so how the body
    // was split into pieces never changes the list.
    std::vector<std::string> calls;
    // The body pieces joined in arrival order.
    std::string body;

    // With refuse_head set, on_head still logs the head and then returns that text as an error.
    // The tests expect this to end the transfer with Stage::Receiver and no body calls; the
    // default nullopt accepts every head.
    platform::HttpReceiver receiver(std::optional<std::string> refuse_head = std::nullopt)
    {
        return {
            .on_head = [this, refuse_head](const HttpHead& head) -> std::expected<void, std::string> {
                // Logged as "head STATUS LENGTH", with "none" when there is no length; for
                // example, status 200 with 7 bytes gives "head 200 7".
                calls.push_back("head " + std::to_string(head.status) + " "
                                + (head.content_length ? std::to_string(*head.content_length) : "none"));
                if (refuse_head)
                    return std::unexpected(*refuse_head);
                return {};
            },
            .on_body = [this](std::string_view piece) -> std::expected<void, std::string> {
                // Consecutive pieces collapse into one "body" entry, so the pieces "ab" and "cd"
                // log a single entry.
                if (calls.empty() || calls.back() != "body")
                    calls.push_back("body");
                body += piece;
                return {};
            },
        };
    }
};

// The 301 response carries a body of its own. The expected calls show that neither its head nor
// its body reaches the receiver: only the final 200 is reported, and only once.
TEST(HttpClient, FinalHeadComesOnceBeforeTheBodyAfterRedirects)
{
    TestHttpServer server;
    server.routes().Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("redirect body", "text/plain");
        response.set_redirect("/file", 301);
    });
    server.routes().Get("/file", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("payload", "application/octet-stream");
    });
    server.start();
    Recorded recorded;

    auto head = platform::http_get(server.base_url() + "/moved", {}, recorded.receiver());

    ASSERT_TRUE(head) << head.error().text;
    EXPECT_EQ(head->status, 200);
    // 7 is the length of "payload".
    EXPECT_EQ(head->content_length, 7u);
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"head 200 7", "body"}));
    EXPECT_EQ(recorded.body, "payload");
}

TEST(HttpClient, ChunkedBodyAnnouncesNoLength)
{
    TestHttpServer server;
    server.routes().Get("/chunked", [](const httplib::Request&, httplib::Response& response) {
        // Two writes then done() make a chunked response with no Content-Length, so the head must
        // report no length.
        response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
            sink.write("ab", 2);
            sink.write("cd", 2);
            sink.done();
            return true;
        });
    });
    server.start();
    Recorded recorded;

    auto head = platform::http_get(server.base_url() + "/chunked", {}, recorded.receiver());

    ASSERT_TRUE(head) << head.error().text;
    EXPECT_EQ(head->content_length, std::nullopt);
    EXPECT_EQ(recorded.body, "abcd");
}

TEST(HttpClient, RefusalInTheHeadEndsTheTransferWithTheReceiversText)
{
    TestHttpServer server;
    server.routes().Get("/file", [](const httplib::Request&, httplib::Response& response) {
        // A large body, so that the transfer is still in progress when the head is refused; the
        // calls list shows on_body never ran.
        response.set_content(std::string(100000, 'x'), "application/octet-stream");
    });
    server.start();
    Recorded recorded;

    auto head = platform::http_get(server.base_url() + "/file", {}, recorded.receiver("no thanks"));

    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().stage, HttpError::Stage::Receiver);
    EXPECT_EQ(head.error().text, "no thanks");
    EXPECT_EQ(recorded.calls, (std::vector<std::string>{"head 200 100000"}));
}

TEST(HttpClient, OnlyHttpAndHttpsAreFetched)
{
    Recorded recorded;

    // The file scheme is refused at the Request stage, before any receiver callback.
    auto head = platform::http_get("file:///etc/hostname", {}, recorded.receiver());

    ASSERT_FALSE(head);
    EXPECT_EQ(head.error().stage, HttpError::Stage::Request);
    EXPECT_TRUE(recorded.calls.empty());
}

TEST(HttpClient, ProxyFromTheEnvironmentIsUsed)
{
    // This server stands in for the proxy. Its ".*" route answers any path, and it records the
    // request target.
    TestHttpServer proxy;
    // The handler runs on a server thread, so seen_target is written and read under this mutex.
    std::mutex mutex;
    std::string seen_target;
    proxy.routes().Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(mutex);
        seen_target = request.target;
        response.set_content("via proxy", "application/octet-stream");
    });
    proxy.start();
    // Points http_proxy at the local proxy before the request is made.
    test_env::ScopedVariable http_proxy("http_proxy", proxy.base_url());
    Recorded recorded;

    // The .invalid domain never resolves, so a successful fetch can only have gone through the
    // proxy.
    auto head = platform::http_get("http://models.invalid/resolve/main/ggml-small.bin", {}, recorded.receiver());

    ASSERT_TRUE(head) << head.error().text;
    EXPECT_EQ(recorded.body, "via proxy");
    std::lock_guard lock(mutex);
    // A proxy receives the whole absolute URL as the request target, not just the path.
    EXPECT_EQ(seen_target, "http://models.invalid/resolve/main/ggml-small.bin");
}

} // namespace
