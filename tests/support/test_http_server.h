#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>

namespace model_tests {

// A latch a server handler waits at until the test opens it (or a time-out
// passes, so that a failing test never hangs).
class Gate {
public:
    void open();
    bool wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost signed by it, made with the openssl program once per test run.
struct TestCertificates {
    std::filesystem::path ca_file;
    std::filesystem::path certificate_file;
    std::filesystem::path key_file;

    static const TestCertificates& shared();
};

// An HTTP or HTTPS server on a free loopback port. Add routes through
// `routes()`, then `start()`; the destructor stops it.
class TestHttpServer {
public:
    enum class Tls { Off, On };
    explicit TestHttpServer(Tls tls = Tls::Off);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    httplib::Server& routes() { return *m_server; }
    void start();
    // "http://127.0.0.1:PORT" (or https).
    std::string base_url() const;
    int port() const { return m_port; }

private:
    std::unique_ptr<httplib::Server> m_server;
    Tls m_tls;
    int m_port = -1;
    std::thread m_thread;
};

// A loopback port nothing listens on (bound, read and released).
int closed_port();

// Writes `length` bytes of a repeating pattern: the bytes a test body holds.
std::string pattern_bytes(std::size_t offset, std::size_t length);

// `length` bytes (at least a model header's) that begin as a whisper model
// file does: the ggml magic, then the pattern.
std::string model_bytes(std::size_t length);

} // namespace model_tests
