// The SHA-256 of a download, computed on a thread of its own while the bytes arrive, so that
// the thread that receives them only copies them: a receive thread that also hashes is bound by
// the hash, not by the link. Bytes are handed over in blocks of 1 MB; at most four blocks wait,
// so a hash that falls behind slows the receipt down instead of filling memory.
//
// The same calls as Sha256, from one owning thread (the HTTP client's worker). The hashing
// thread starts with the first full block; a short stream is hashed by the owner at the end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/sha256.h"
#include "platform/runtime/result.h"

namespace vireon {

class StreamHasher {
public:
    static constexpr std::size_t kBlockBytes = 1 << 20;
    static constexpr std::size_t kMaxWaitingBlocks = 4;

    StreamHasher() = default;
    ~StreamHasher();
    StreamHasher(const StreamHasher&) = delete;
    StreamHasher& operator=(const StreamHasher&) = delete;

    // Starts over, forgetting everything added so far (also what still waits to be hashed).
    void Reset();
    void Update(const void* data, std::size_t size);
    // The digest of everything added, as 64 lower-case hex digits; the hash then starts over.
    std::string FinishHex();
    // Adds the first `length` bytes of a file (on the owner's thread, after what came before).
    Status UpdateFromFile(const std::filesystem::path& path, std::uint64_t length);

private:
    void HandOver();
    // Owner: waits until the hashing thread has hashed every block handed to it.
    void WaitIdle(std::unique_lock<std::mutex>& lock);
    void Run();

    std::vector<unsigned char> current_;  // owner only

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<unsigned char>> waiting_;
    std::vector<std::vector<unsigned char>> spare_;
    bool hashing_ = false;
    bool stop_ = false;
    // The hashing thread's while it runs or a block waits; the owner's once idle.
    Sha256 sha_;
    std::thread thread_;
};

}  // namespace vireon
