/*
 * Splits hashing between an owner thread, which copies incoming bytes into current_, and a worker,
 * which hashes full blocks in the order they were queued. The mutex guards the queue, the spare
 * buffers and the flags, but not the hashing itself. The owner may therefore touch sha_ only after
 * WaitIdle, while it still holds the lock. Emptied buffers return through spare_, which saves
 * allocating a block each time.
 */
#include "platform/net/stream_hasher.h"

#include <algorithm>

namespace vireon {

StreamHasher::~StreamHasher() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void StreamHasher::Reset() {
    std::unique_lock lock(mutex_);
    for (auto& block : waiting_)
        spare_.push_back(std::move(block));
    // Dropping the queued blocks before waiting leaves at most the one block being hashed to wait
    // for.
    waiting_.clear();
    WaitIdle(lock);
    sha_.Reset();
    current_.clear();
}

void StreamHasher::Update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        if (current_.capacity() < kBlockBytes)
            current_.reserve(kBlockBytes);
        std::size_t take = std::min(size, kBlockBytes - current_.size());
        current_.insert(current_.end(), bytes, bytes + take);
        bytes += take;
        size -= take;
        if (current_.size() == kBlockBytes)
            HandOver();
    }
}

void StreamHasher::HandOver() {
    {
        std::unique_lock lock(mutex_);
        // The owner blocks here while four blocks wait, which is what bounds the memory.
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
    changed_.wait(lock, [this] { return waiting_.empty() && !hashing_; });
}

std::string StreamHasher::FinishHex() {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    // Adds the tail that never filled a block: of 2.5 MB, two blocks went to the worker and the
    // last half is hashed here.
    sha_.Update(current_.data(), current_.size());
    current_.clear();
    return sha_.FinishHex();
}

Status StreamHasher::UpdateFromFile(const std::filesystem::path& path, std::uint64_t length) {
    std::unique_lock lock(mutex_);
    WaitIdle(lock);
    sha_.Update(current_.data(), current_.size());
    current_.clear();
    return sha_.UpdateFromFile(path, length);
}

void StreamHasher::Run() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
        // Stop is tested before the queue, so blocks still waiting at destruction are discarded
        // unhashed.
        if (stop_)
            return;
        std::vector<unsigned char> block = std::move(waiting_.front());
        waiting_.pop_front();
        // Set before unlocking; otherwise WaitIdle could see an empty queue and let the owner use
        // sha_ during the update below.
        hashing_ = true;
        lock.unlock();
        changed_.notify_all();  // room for the next block
        sha_.Update(block.data(), block.size());
        lock.lock();
        hashing_ = false;
        spare_.push_back(std::move(block));
        changed_.notify_all();
    }
}

}  // namespace vireon
