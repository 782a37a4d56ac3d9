// StringEncryption turns a text into a Base64 cipher text and back, so that content authors and
// deployers can hand the app texts that are not readable in the clear. The format is fixed so
// that any other holder of the same three values reads the same texts:
//   key    PBKDF2-HMAC-SHA1 over the password's UTF-8 bytes and the salt's ASCII bytes,
//          1000 iterations, the first 32 bytes (AES-256), derived anew on every call;
//   cipher AES-256-CBC with the one configured initialisation vector for every text, the last
//          block filled up with zero bytes (no padding block when the text is whole blocks,
//          so the empty text stays empty);
//   text   standard Base64 with "=" padding and no line breaks.
// Decrypting strips every trailing NUL, which takes the zero padding off again (and any NUL
// the text itself ended with).
//
// The password, salt and initialisation vector are deployment settings ("crypto_password",
// "crypto_salt", "crypto_iv"), set once at start through Configure() and never logged. Until
// values of the right forms are set, Encrypt and Decrypt fail with a clear error instead of
// working with a wrong key.
//
// Static state written once at start; call from the UI thread (or any one thread).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

class StringEncryption {
public:
    static constexpr int kIterations = 1000;
    static constexpr std::size_t kPasswordLength = 14;
    static constexpr std::size_t kSaltLength = 10;
    static constexpr std::size_t kIvLength = 16;

    // What is wrong with the forms of the three values, one message per setting, naming the
    // setting and never its value. Empty when all three are right.
    static std::vector<std::string> FormProblems(std::string_view password, std::string_view salt,
                                                 std::string_view iv);
    // Takes the three values when their forms are right; otherwise keeps none of them and
    // returns the problems. Either way, the previous values are forgotten.
    static Status Configure(std::string_view password, std::string_view salt, std::string_view iv);
    static bool IsConfigured();

    // A null text (std::nullopt) is an error, as is a missing configuration.
    static Result<std::string> Encrypt(std::optional<std::string_view> plainText);
    // Fails on text that is not Base64 or not whole 16-byte blocks.
    static Result<std::string> Decrypt(std::string_view encryptedText);

private:
    static Result<std::string> DeriveKey();

    static std::string PasswordHash;
    static std::string SaltKey;
    static std::string VIKey;
    static std::string unconfiguredReason_;
};

}  // namespace vireon
