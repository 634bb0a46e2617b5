#include "lib/oauth/pkce.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

namespace korvane {

namespace {

// Reads exactly out.size() bytes; false on any failure, end of file included.
bool read_device(std::string const& device, std::span<unsigned char> out)
{
    int fd = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::size_t filled = 0;
    bool ok = true;
    while (filled < out.size()) {
        ssize_t n = ::read(fd, out.data() + filled, out.size() - filled);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok;
}

} // namespace

bool openssl_random_bytes(std::span<unsigned char> out)
{
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

std::string base64url_unpadded(std::span<unsigned char const> bytes)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    text.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        text += alphabet[(v >> 18) & 63];
        text += alphabet[(v >> 12) & 63];
        text += alphabet[(v >> 6) & 63];
        text += alphabet[v & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        unsigned v = bytes[i] << 16;
        text += alphabet[(v >> 18) & 63];
        text += alphabet[(v >> 12) & 63];
    } else if (rest == 2) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        text += alphabet[(v >> 18) & 63];
        text += alphabet[(v >> 12) & 63];
        text += alphabet[(v >> 6) & 63];
    }
    return text;
}

Result<std::string, KorvaneError> generate_pkce_verifier(RandomSource const& source)
{
    std::array<unsigned char, pkce_verifier_bytes> bytes {};
    bool filled = read_device(source.device, bytes);
    if (!filled && source.fallback)
        filled = source.fallback(bytes);
    if (!filled)
        return KorvaneError::backend(
            "Failed to generate a PKCE code verifier: the system's secure random source could not be read");
    std::string verifier = base64url_unpadded(bytes);
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return verifier;
}

std::string pkce_s256_challenge(std::string_view verifier)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned length = 0;
    EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return base64url_unpadded(std::span<unsigned char const>(digest.data(), length));
}

} // namespace korvane
