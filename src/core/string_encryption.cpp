/*
 * Keeps one checked set of password, salt and initialisation vector in static strings and uses it
 * to turn text into Base64 AES-CBC cipher text and back. Configure has to succeed first: both
 * directions go through DeriveKey, which until then returns the stored reason as its error.
 * Encrypt pads, encrypts and encodes; Decrypt undoes these steps in reverse order, so a change to
 * one must be matched in the other.
 */
#include "core/string_encryption.h"

#include <algorithm>

#include "platform/crypto/cipher.h"
#include "platform/text/utf8.h"

namespace vireon {

std::string StringEncryption::PasswordHash;
std::string StringEncryption::SaltKey;
std::string StringEncryption::VIKey;
// Doubles as the configured flag: IsConfigured takes an empty string to mean ready, so it starts
// out holding a message.
std::string StringEncryption::unconfiguredReason_ =
    "text encryption is not configured (crypto_password, crypto_salt, crypto_iv)";

namespace {

bool IsAscii(char c) {
    // The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass
    // as less than 0x80.
    return static_cast<unsigned char>(c) < 0x80;
}
bool IsLowerLetter(char c) {
    return c >= 'a' && c <= 'z';
}

}  // namespace

std::vector<std::string> StringEncryption::FormProblems(std::string_view password,
                                                        std::string_view salt,
                                                        std::string_view iv) {
    std::vector<std::string> problems;
    if (password.size() != kPasswordLength ||
        !std::all_of(password.begin(), password.end(), IsLowerLetter)) {
        problems.push_back("crypto_password must be 14 lower-case letters a to z");
    }
    if (salt.size() != kSaltLength || !std::all_of(salt.begin(), salt.end(), IsAscii)) {
        problems.push_back("crypto_salt must be 10 ASCII characters");
    }
    if (iv.size() != kIvLength || !std::all_of(iv.begin(), iv.end(), IsAscii)) {
        problems.push_back("crypto_iv must be 16 ASCII characters");
    }
    return problems;
}

Status StringEncryption::Configure(std::string_view password, std::string_view salt,
                                   std::string_view iv) {
    PasswordHash.clear();
    SaltKey.clear();
    VIKey.clear();
    std::vector<std::string> problems = FormProblems(password, salt, iv);
    if (!problems.empty()) {
        std::string reason = "text encryption is not usable: ";
        for (std::size_t i = 0; i < problems.size(); ++i)
            reason += (i > 0 ? "; " : "") + problems[i];
        // A non-empty reason also turns IsConfigured false again after an earlier success.
        unconfiguredReason_ = reason;
        return Status::Error(reason);
    }
    PasswordHash = password;
    SaltKey = salt;
    VIKey = iv;
    unconfiguredReason_.clear();
    return Status::Ok();
}

bool StringEncryption::IsConfigured() {
    return unconfiguredReason_.empty();
}

Result<std::string> StringEncryption::DeriveKey() {
    if (!IsConfigured())
        return Result<std::string>::Error(unconfiguredReason_);
    return cipher::Pbkdf2HmacSha1(PasswordHash, SaltKey, kIterations, cipher::kAes256KeySize);
}

Result<std::string> StringEncryption::Encrypt(std::optional<std::string_view> plainText) {
    if (!plainText)
        return Result<std::string>::Error("there is no text to encrypt");
    auto key = DeriveKey();
    if (!key)
        return key;
    std::string data(*plainText);
    // Rounds up to whole blocks: 5 bytes give (5 + 15) / 16 * 16 = 16, while 16 stay 16 and 0 stay
    // 0.
    data.resize(
        (data.size() + cipher::kAesBlockSize - 1) / cipher::kAesBlockSize * cipher::kAesBlockSize,
        '\0');
    auto encrypted = cipher::AesCbcEncrypt(*key, VIKey, data);
    if (!encrypted)
        return encrypted;
    return cipher::Base64Encode(*encrypted);
}

Result<std::string> StringEncryption::Decrypt(std::string_view encryptedText) {
    auto key = DeriveKey();
    if (!key)
        return key;
    auto bytes = cipher::Base64Decode(encryptedText);
    if (!bytes)
        return bytes;
    // Zero bytes pass this test, so the cipher text of the empty text is accepted.
    if (bytes->size() % cipher::kAesBlockSize != 0)
        return Result<std::string>::Error("the encrypted text is not whole 16-byte blocks");
    auto plain = cipher::AesCbcDecrypt(*key, VIKey, *bytes);
    if (!plain)
        return plain;
    std::string text = ValidUtf8(*plain);
    // "ab" and 14 NULs find index 1 and erase from 2. With nothing but NULs the search gives npos,
    // and npos + 1 wraps to 0, which empties the string.
    text.erase(text.find_last_not_of('\0') + 1);
    return text;
}

}  // namespace vireon
