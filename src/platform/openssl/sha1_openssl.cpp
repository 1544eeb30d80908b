/*
 * Computes SHA-1 digests with OpenSSL's EVP interface. Sha1::State owns the digest context with a
 * deleter that frees it. The constructor sets the context up for SHA-1, update feeds bytes into
 * it, and hex_digest reads the result at any point without ending the running digest.
 */
#include "platform/sha1.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace platform {

struct Sha1::State {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
};

Sha1::Sha1() : m_state(std::make_unique<State>())
{
    // Only memory exhaustion makes these fail.
    if (!m_state->context || EVP_DigestInit_ex(m_state->context.get(), EVP_sha1(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha1::~Sha1() = default;
// The destructor and moves are defaulted here, where State is a complete type.
Sha1::Sha1(Sha1&&) noexcept = default;
Sha1& Sha1::operator=(Sha1&&) noexcept = default;

void Sha1::update(std::string_view data) { EVP_DigestUpdate(m_state->context.get(), data.data(), data.size()); }

std::string Sha1::hex_digest() const
{
    // Finished on a copy, so that the running digest stays open.
    std::unique_ptr<EVP_MD_CTX, State::Free> copy(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), m_state->context.get()) != 1
        || EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
        throw std::bad_alloc();
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // Each byte gives two lowercase hex digits, high half first, so 0xA3 becomes "a3"; SHA-1's 20
    // bytes make 40 characters.
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 0x0F]);
    }
    return text;
}

} // namespace platform
