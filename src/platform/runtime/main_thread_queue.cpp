/*
 * Collects closures from worker threads under one mutex and hands them to the UI thread in a
 * single swap, so no closure runs with the lock held. The same mutex guards a flag for an arrived
 * result and a count of those under way. Both waits test these as predicates, so a result posted
 * before the wait began still ends it.
 */
#include "platform/runtime/main_thread_queue.h"

namespace vireon {

MainThreadQueue& MainThreadQueue::Instance() {
    static MainThreadQueue queue;
    return queue;
}

void MainThreadQueue::Post(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(work));
}

void MainThreadQueue::PostResult(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
        resultPosted_ = true;
    }
    posted_.notify_all();
}

void MainThreadQueue::ExpectResult() {
    std::lock_guard lock(mutex_);
    ++expected_;
}

void MainThreadQueue::PostExpectedResult(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(work));
        resultPosted_ = true;
        // Stops at zero, since the unsigned count would wrap to a huge value and keep
        // WaitForExpectedAtMost waiting.
        if (expected_ > 0)
            --expected_;
    }
    posted_.notify_all();
}

void MainThreadQueue::DropExpectedResult() {
    {
        std::lock_guard lock(mutex_);
        if (expected_ > 0)
            --expected_;
    }
    // resultPosted_ is left alone, so giving up can end WaitForExpectedAtMost but not
    // WaitForResult.
    posted_.notify_all();
}

std::size_t MainThreadQueue::ExpectedResults() const {
    std::lock_guard lock(mutex_);
    return expected_;
}

bool MainThreadQueue::WaitForResult(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return posted_.wait_until(lock, deadline, [this] { return resultPosted_; });
}

bool MainThreadQueue::WaitForExpectedAtMost(std::size_t count,
                                            std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return posted_.wait_until(lock, deadline, [this, count] { return expected_ <= count; });
}

void MainThreadQueue::Drain() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        batch.swap(pending_);
        // Cleared under the same lock as the swap, so a result posted while the batch runs sets it
        // again for the next wait.
        resultPosted_ = false;
    }
    for (auto& work : batch)
        work();
}

std::size_t MainThreadQueue::Pending() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

}  // namespace vireon
