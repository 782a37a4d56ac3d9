// The way of a download's bytes to their file: the SHA-256 computed and the file written on a
// thread of their own while the bytes arrive, so that the thread that receives them only
// copies them once, into a block: a receive thread that also hashes and writes is bound by
// those, not by the link. Bytes are handed over in blocks of 1 MB, each written with one
// write(2) straight from the block after it was hashed; at most four blocks wait, so a hash or
// a disk that falls behind slows the receipt down instead of filling memory.
//
// Without an output it only hashes; without hashing (SetHashing(false)) it only writes.
//
// The calls from one owning thread (the HTTP client's worker). The other thread starts with
// the first full block; a short stream is hashed and written by the owner when it drains.
#pragma once

#include <atomic>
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

    // Starts over, forgetting everything added so far (also what still waits, unwritten) and
    // an earlier write failure; the output and the hashing stay as set.
    void Reset();
    // Where the bytes go from now on: an open file descriptor the caller keeps and closes
    // after Drain, or -1 for none. Waits for what is under way first.
    void SetOutput(int fd);
    void SetHashing(bool hashing) { hashing_ = hashing; }
    // False once a write failed; the bytes after it are not written.
    bool Update(const void* data, std::size_t size);
    // Hashes and writes everything added so far; the write failure, if any.
    Status Drain();
    // The digest of everything added, as 64 lower-case hex digits; the hash then starts over.
    std::string FinishHex();
    // Adds the first `length` bytes of a file (on the owner's thread, after what came before).
    Status UpdateFromFile(const std::filesystem::path& path, std::uint64_t length);

private:
    void HandOver();
    // Owner: waits until the other thread has finished every block handed to it.
    void WaitIdle(std::unique_lock<std::mutex>& lock);
    // Hashes and writes one block; false when the write failed.
    bool Consume(const std::vector<unsigned char>& block);
    void Run();

    std::vector<unsigned char> current_;  // owner only
    bool hashing_ = true;                 // owner; read by the other thread only while busy

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<unsigned char>> waiting_;
    std::vector<std::vector<unsigned char>> spare_;
    bool busy_ = false;
    bool stop_ = false;
    // The other thread's while it is busy or a block waits; the owner's once idle.
    Sha256 sha_;
    int fd_ = -1;
    std::string writeError_;
    std::atomic<bool> failed_{false};
    std::thread thread_;
};

}  // namespace vireon
