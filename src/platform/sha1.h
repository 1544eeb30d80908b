#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace platform {

// The SHA-1 digest of bytes fed in pieces, so that a file can be checked
// while it streams in.
class Sha1 {
public:
    Sha1();
    ~Sha1();
    Sha1(Sha1&&) noexcept;
    Sha1& operator=(Sha1&&) noexcept;
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void update(std::string_view data);
    // The digest of everything fed so far, as 40 lower-case hexadecimal
    // digits; feeding may go on afterwards.
    std::string hex_digest() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform
