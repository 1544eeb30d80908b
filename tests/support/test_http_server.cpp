/*
 * Gate is a one-way latch built on a mutex, a condition variable and a flag.
 * TestCertificates::shared() makes, once per process, a temporary folder plus a CA and a server
 * certificate, using the openssl program. TestHttpServer binds a loopback port in its constructor,
 * as a TLS server with the shared certificate when asked. start() runs the listen loop on its own
 * thread and waits until it runs, and the destructor stops that loop and joins the thread. Free
 * helpers give a port with no listener and deterministic byte bodies for tests.
 */
#include "support/test_http_server.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/child_process.h"

namespace model_tests {
namespace fs = std::filesystem;

void Gate::open()
{
    // The flag is set and waiters are woken under the lock, so a waiter that has just checked
    // m_open cannot miss the change.
    std::lock_guard lock(m_mutex);
    // Nothing resets the flag, so once it is opened every later wait returns true at once.
    m_open = true;
    m_changed.notify_all();
}

bool Gate::wait(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // Returns true once the gate is open and false if the time-out passes first; the predicate
    // absorbs spurious wake-ups.
    return m_changed.wait_for(lock, timeout, [this] { return m_open; });
}

namespace {

void run_openssl(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{"/usr/bin/openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Each openssl step gets up to 120 seconds; a failure or time-out throws with the tool's exit
    // status and output.
    auto result = test_env::run_tool(argv, {}, std::chrono::seconds(120));
    if (!result.ok())
        throw std::runtime_error("openssl failed: " + result.describe());
}

// Removes the certificate folder when the test program ends.
struct CertificateFolder {
    fs::path path;
    ~CertificateFolder()
    {
        std::error_code ignored;
        // Errors are discarded, so the removal never throws from this destructor.
        fs::remove_all(path, ignored);
    }
};

TestCertificates make_certificates(const fs::path& folder)
{
    TestCertificates certificates{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    auto ca_key = (folder / "ca.key").string();
    auto request = (folder / "server.csr").string();
    auto extensions = folder / "server.ext";
    {
        std::FILE* file = std::fopen(extensions.c_str(), "w");
        std::fputs("subjectAltName=IP:127.0.0.1,DNS:localhost\n", file);
        std::fclose(file);
    }
    // Three steps in order: a self-signed CA with its own key, then the server key and a signing
    // request, then that request signed by the CA; each step needs the files of the one before.
    run_openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 ca_key, "-out", certificates.ca_file.string(), "-days", "2", "-subj", "/CN=lirra test CA"});
    run_openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 certificates.key_file.string(), "-out", request, "-subj", "/CN=127.0.0.1"});
    run_openssl({"x509", "-req", "-in", request, "-CA", certificates.ca_file.string(), "-CAkey", ca_key,
                 "-CAcreateserial", "-out", certificates.certificate_file.string(), "-days", "2", "-extfile",
                 extensions.string()});
    return certificates;
}

} // namespace

const TestCertificates& TestCertificates::shared()
{
    // Static locals are initialised once, even across threads. The folder is made before the
    // certificates, so it is destroyed after them at program exit. If making the certificates
    // throws, the next call tries again in the same folder.
    static CertificateFolder folder = [] {
        std::string pattern = "/tmp/lirra-test-certs-XXXXXX";
        // mkdtemp replaces the X's in place, which is why the string's own buffer is passed.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        return CertificateFolder{pattern};
    }();
    static const TestCertificates certificates = make_certificates(folder.path);
    return certificates;
}

TestHttpServer::TestHttpServer(Tls tls) : m_tls(tls)
{
    if (tls == Tls::On) {
        const auto& certificates = TestCertificates::shared();
        // With TLS on, the server presents the shared certificate, which a client must trust
        // through ca_file.
        m_server =
            std::make_unique<httplib::SSLServer>(certificates.certificate_file.c_str(), certificates.key_file.c_str());
    } else {
        m_server = std::make_unique<httplib::Server>();
    }
    // Binding in the constructor fixes the port, so base_url() and port() work before start().
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("no loopback port for the test server");
}

TestHttpServer::~TestHttpServer()
{
    // stop() only takes effect once the listen loop runs, which start() waits for; if start() was
    // never called, the thread is not joinable and nothing is joined.
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void TestHttpServer::start()
{
    // The socket already listens: clients may connect before this thread runs.
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // stop() is ignored until the loop runs: wait for it, so the destructor
    // can always end the server.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every millisecond for up to ten seconds, then returns either way without reporting.
    while (!m_server->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string TestHttpServer::base_url() const
{
    return std::string(m_tls == Tls::On ? "https" : "http") + "://127.0.0.1:" + std::to_string(m_port);
}

int closed_port()
{
    // Binding to port 0 lets the kernel pick a free loopback port, getsockname reads which one,
    // and closing the socket leaves nothing listening on it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string pattern_bytes(std::size_t offset, std::size_t length)
{
    std::string bytes(length, '\0');
    // Byte p of the whole pattern is 'a' + p % 26, so offset 3 with length 2 gives "de", the same
    // as bytes 3 and 4 of pattern_bytes(0, 5).
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>('a' + (offset + i) % 26);
    return bytes;
}

std::string model_bytes(std::size_t length)
{
    std::string bytes = pattern_bytes(0, length);
    // Only the first four bytes change, so bytes from 4 on still equal pattern_bytes(0, length); a
    // length below 4 makes the string grow to four bytes.
    bytes.replace(0, 4, "lmgg");
    return bytes;
}

} // namespace model_tests
