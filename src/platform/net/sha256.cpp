/*
 * Wraps one OpenSSL digest context that is kept initialised from construction on, so bytes can be
 * added at any time. Update feeds it from memory, and UpdateFromFile reads a file piece by piece
 * into the same running hash. FinishHex closes the digest and starts the next one in the same
 * context.
 */
#include "platform/net/sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace vireon {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    Reset();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(ctx_);
}

void Sha256::Reset() {
    EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
}

void Sha256::Update(const void* data, std::size_t size) {
    if (size > 0)
        EVP_DigestUpdate(ctx_, data, size);
}

std::string Sha256::FinishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_, digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    // The high half of the byte comes first: 0xA5 becomes "a5".
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0F]);
    }
    // A finalised context takes no more data until it is initialised again.
    Reset();
    return hex;
}

Status Sha256::UpdateFromFile(const std::filesystem::path& path, std::uint64_t length) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file)
        return Status::Error("Could not read " + path.string());
    std::vector<unsigned char> buffer(1 << 20);
    // On a failure the pieces read so far stay in the hash, so the caller has to Reset before
    // reusing it.
    while (length > 0) {
        std::size_t want =
            length < buffer.size() ? static_cast<std::size_t>(length) : buffer.size();
        std::size_t got = std::fread(buffer.data(), 1, want, file.get());
        if (got == 0)
            return Status::Error("Could not read " + path.string() + " to its end");
        Update(buffer.data(), got);
        length -= got;
    }
    return Status::Ok();
}

}  // namespace vireon
