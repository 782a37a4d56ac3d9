/*
 * Wraps OpenSSL's EVP calls so that binary data goes in as string views and comes out as strings.
 * Both AES directions share one routine, which checks sizes before touching OpenSSL. Output
 * buffers are allocated at their largest possible size and then cut to the length OpenSSL reports.
 */
#include "platform/crypto/cipher.h"

#include <openssl/evp.h>

#include <memory>

namespace vireon::cipher {

namespace {

// The view need not end in a NUL, so its size must always be passed along with this pointer.
const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// Encrypts or decrypts in one pass. With padding off, OpenSSL cannot finish a partial block, so
// such input is refused up front.
Result<std::string> AesCbc(bool encrypt, std::string_view key, std::string_view iv,
                           std::string_view data) {
    if (key.size() != kAes256KeySize)
        return Result<std::string>::Error("the AES key must be 32 bytes");
    if (iv.size() != kAesBlockSize)
        return Result<std::string>::Error("the initialisation vector must be 16 bytes");
    if (data.size() % kAesBlockSize != 0)
        return Result<std::string>::Error("the data is not a whole number of 16-byte blocks");
    // The deleter frees the context on every return path, errors included.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, Bytes(key), Bytes(iv),
                                  encrypt ? 1 : 0) != 1) {
        return Result<std::string>::Error("AES could not be set up");
    }
    // OpenSSL pads by default. Without this, encrypting 32 bytes would give 48, and decrypting
    // would try to check and strip padding that is not there.
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    // One spare block beyond the input, as room for what the cipher calls may write; the resize
    // below removes it.
    std::string out(data.size() + kAesBlockSize, '\0');
    int written = 0;
    int last = 0;
    auto* outBytes = reinterpret_cast<unsigned char*>(out.data());
    // The final call writes after the bytes already produced, so the update has to run first and
    // set `written`.
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written, Bytes(data),
                         static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), outBytes + written, &last) != 1) {
        return Result<std::string>::Error("AES failed");
    }
    out.resize(static_cast<std::size_t>(written + last));
    return out;
}

}  // namespace

Result<std::string> Pbkdf2HmacSha1(std::string_view password, std::string_view salt, int iterations,
                                   std::size_t length) {
    // Sized in advance because OpenSSL fills exactly `length` bytes in place.
    std::string out(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), Bytes(salt),
                          static_cast<int>(salt.size()), iterations, EVP_sha1(),
                          static_cast<int>(length),
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        return Result<std::string>::Error("PBKDF2 failed");
    }
    return out;
}

Result<std::string> AesCbcEncrypt(std::string_view key, std::string_view iv,
                                  std::string_view data) {
    return AesCbc(true, key, iv, data);
}

Result<std::string> AesCbcDecrypt(std::string_view key, std::string_view iv,
                                  std::string_view data) {
    return AesCbc(false, key, iv, data);
}

std::string Base64Encode(std::string_view bytes) {
    // Four characters for every started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. Four bytes need 4 * 2 + 1 = 9, and the resize then leaves 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(bytes),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

Result<std::string> Base64Decode(std::string_view text) {
    // EVP_DecodeBlock skips blanks and does not report how much padding there was, so the
    // form is checked here and the padding bytes are taken off by hand.
    if (text.size() % 4 != 0)
        return Result<std::string>::Error("not Base64: the length is not a multiple of 4");
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            ++padding;
            continue;
        }
        // Once a "=" has been seen only more of them may follow, so "ab=c" fails here.
        if (!alphabet || padding > 0)
            return Result<std::string>::Error("not Base64: unexpected character");
    }
    if (padding > 2)
        return Result<std::string>::Error("not Base64: too much padding");
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), Bytes(text),
                            static_cast<int>(text.size()));
    if (n < 0)
        return Result<std::string>::Error("not Base64");
    // The decoder counts padding as zero bytes. "TQ==" decodes to 3 bytes, and taking off 2 leaves
    // the single real one.
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

}  // namespace vireon::cipher
