#include "server/api_key.h"

#include <openssl/crypto.h>

#include <fstream>

#include "platform/text/text_helpers.h"

namespace vireon {

Result<std::string> ApiKey::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return Result<std::string>::Error("cannot read the API key file " + file.string());
    }
    std::string line;
    std::getline(in, line);
    std::string key(TrimSpace(line));
    if (key.empty()) {
        return Result<std::string>::Error("the API key file " + file.string() + " is empty");
    }
    for (char c : key) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == '%') {
            return Result<std::string>::Error("the API key in " + file.string() +
                                              " holds a character a path segment cannot carry");
        }
    }
    return key;
}

bool ApiKey::IsUsualForm(std::string_view key) {
    if (key.size() != 62) {
        return false;
    }
    for (char c : key) {
        bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alphanumeric) {
            return false;
        }
    }
    return true;
}

bool ApiKey::Matches(std::string_view expected, std::string_view given) {
    if (expected.empty()) {
        return false;
    }
    // A given key of another length is compared with the expected key itself, so the work
    // done is the same; only the length (fixed and public) could show in the timing.
    bool sameLength = given.size() == expected.size();
    const void* other = sameLength ? given.data() : expected.data();
    bool sameBytes = CRYPTO_memcmp(expected.data(), other, expected.size()) == 0;
    return sameLength && sameBytes;
}

}  // namespace vireon
