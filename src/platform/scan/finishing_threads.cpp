/*
 * Keeps the handed-over threads in one process-wide list behind a mutex; the public functions only
 * forward to it, and whatever is left is joined when the list is destroyed at exit.
 */
#include "platform/scan/finishing_threads.h"

#include <mutex>
#include <vector>

#include "platform/runtime/main_thread_queue.h"

namespace vireon {

namespace {

class Registry {
public:
    static Registry& Instance() {
        // The queue the threads post to is made first, so that it outlives the joins at exit.
        MainThreadQueue::Instance();
        static Registry registry;
        return registry;
    }
    void Add(std::thread t) {
        if (!t.joinable())
            return;
        std::lock_guard<std::mutex> hold(mutex_);
        threads_.push_back(std::move(t));
    }
    void JoinAll() {
        std::vector<std::thread> threads;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            // Swapping the list out lets the joins run without the lock, so Add() is not held up
            // meanwhile, and a later call cannot join the same thread twice.
            threads.swap(threads_);
        }
        for (auto& t : threads)
            t.join();
    }
    ~Registry() { JoinAll(); }

private:
    std::mutex mutex_;
    std::vector<std::thread> threads_;
};

}  // namespace

void FinishingThreads::Add(std::thread thread) {
    Registry::Instance().Add(std::move(thread));
}

void FinishingThreads::JoinAll() {
    Registry::Instance().JoinAll();
}

}  // namespace vireon
