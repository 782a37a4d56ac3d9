// Incremental SHA-256 over OpenSSL's EVP interface, for checking downloaded packages as they
// are written. Not thread-safe; one instance per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/runtime/result.h"

struct evp_md_ctx_st;

namespace vireon {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Starts over, forgetting everything added so far.
    void Reset();
    void Update(const void* data, std::size_t size);
    // The digest as 64 lower-case hex digits. The hash then starts over.
    std::string FinishHex();

    // Adds the first `length` bytes of a file; fails when it is shorter or unreadable.
    Status UpdateFromFile(const std::filesystem::path& path, std::uint64_t length);

private:
    evp_md_ctx_st* ctx_;
};

}  // namespace vireon
