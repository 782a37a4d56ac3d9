/*
 * Update fills current_ on the owner's thread, HandOver queues each full block, and Run passes it
 * to Consume, after which the emptied block returns through spare_ for reuse. One condition
 * variable signals both new work and freed room, so each wait checks its own predicate. Run's
 * thread consumes without holding the mutex; the owner therefore touches sha_, fd_ and writeError_
 * only after WaitIdle. The last partial block is consumed only by Drain, which FinishHex calls
 * too.
 */
#include "platform/net/stream_hasher.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vireon {

StreamHasher::~StreamHasher() {
    {
        std::lock_guard lock(mutex_);
        // Run returns once it sees this, even with blocks still queued, so whatever was not
        // drained before destruction is never written.
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void StreamHasher::Reset() {
    std::unique_lock lock(mutex_);
    // Recycling the queued blocks first leaves WaitIdle only the block being consumed to wait for;
    // sha_ must not be reset before that one ends.
    for (auto& block : waiting_)
        spare_.push_back(std::move(block));
    waiting_.clear();
    WaitIdle(lock);
    sha_.Reset();
    current_.clear();
    writeError_.clear();
    failed_ = false;
}

void StreamHasher::SetOutput(int fd) {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    fd_ = fd;
}

bool StreamHasher::Update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        if (current_.capacity() < kBlockBytes)
            current_.reserve(kBlockBytes);
        // With 1,000,000 bytes gathered and 100,000 arriving, 48,576 complete the block and the
        // other 51,424 open the next one.
        std::size_t take = std::min(size, kBlockBytes - current_.size());
        current_.insert(current_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (current_.size() == kBlockBytes)
            HandOver();
    }
    return !failed_;
}

void StreamHasher::HandOver() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return waiting_.size() < kMaxWaitingBlocks; });
        waiting_.push_back(std::move(current_));
        current_ = {};
        if (!spare_.empty()) {
            current_ = std::move(spare_.back());
            spare_.pop_back();
            current_.clear();
        }
        if (!thread_.joinable())
            thread_ = std::thread([this] { Run(); });
    }
    changed_.notify_all();
}

void StreamHasher::WaitIdle(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return waiting_.empty() && !busy_; });
}

bool StreamHasher::Consume(const std::vector<unsigned char>& block) {
    // Hashing comes before the failure check, so the digest still covers bytes that a failed write
    // kept out of the file.
    if (hashing_)
        sha_.Update(block.data(), block.size());
    if (fd_ < 0 || failed_)
        return !failed_;
    std::size_t written = 0;
    while (written < block.size()) {
        // write may take only part of the block, so the loop continues from the count written so
        // far.
        ssize_t n = ::write(fd_, block.data() + written, block.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            writeError_ = n < 0 ? std::strerror(errno) : "nothing written";
            failed_ = true;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

Status StreamHasher::Drain() {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    Consume(current_);
    current_.clear();
    return failed_ ? Status::Error(writeError_) : Status::Ok();
}

std::string StreamHasher::FinishHex() {
    (void)Drain();  // a write failure is the caller's to ask for with Drain
    std::unique_lock lock(mutex_);
    return sha_.FinishHex();
}

Status StreamHasher::UpdateFromFile(const std::filesystem::path& path, std::uint64_t length) {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    if (hashing_)
        sha_.Update(current_.data(), current_.size());
    current_.clear();
    return sha_.UpdateFromFile(path, length);
}

void StreamHasher::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        if (stop_)
            return;
        std::vector<unsigned char> block = std::move(waiting_.front());
        waiting_.pop_front();
        // Set before the lock is released: the queue may now be empty, and WaitIdle would
        // otherwise report idle while this block is still being consumed.
        busy_ = true;
        lock.unlock();
        changed_.notify_all();  // room for the next block
        Consume(block);
        lock.lock();
        busy_ = false;
        spare_.push_back(std::move(block));
        changed_.notify_all();
    }
}

}  // namespace vireon
