// The few cryptographic primitives the app needs besides TLS, over OpenSSL: PBKDF2 with
// HMAC-SHA1 (RFC 2898), AES-256 in CBC mode without padding, and standard Base64.
//
// Every function is a pure transformation of its inputs, safe on any thread; failures (a key of
// the wrong length, data that is not whole blocks, text that is not Base64) come back as errors,
// never as exceptions. Byte strings are carried in std::string.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/result.h"

namespace vireon::cipher {

inline constexpr std::size_t kAesBlockSize = 16;
inline constexpr std::size_t kAes256KeySize = 32;

// `length` bytes of PBKDF2-HMAC-SHA1 output.
Result<std::string> Pbkdf2HmacSha1(std::string_view password, std::string_view salt, int iterations,
                                   std::size_t length);

// AES-256-CBC over data that is already a multiple of the block size; no padding is added or
// removed, so the output is exactly as long as the input.
Result<std::string> AesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view data);
Result<std::string> AesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data);

// Standard Base64 with "=" padding and no line breaks.
std::string Base64Encode(std::string_view bytes);
// Accepts only canonical standard Base64 (length a multiple of 4, "=" only at the end, no
// blanks or line breaks).
Result<std::string> Base64Decode(std::string_view text);

}  // namespace vireon::cipher
