/*
 * Post appends jobs to a queue in State, and a single thread in Run takes them from the front,
 * which gives the one-at-a-time order. The mutex guards the queue, stop and busy, but is released
 * while a job runs, so jobs may post further jobs. Two flags differ in effect: stop ends the
 * thread, while stopping is only a hint that a job may read.
 */
#include "platform/runtime/background.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vireon {

struct BackgroundWorker::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> jobs;
    bool stop = false;
    bool busy = false;
    std::atomic<bool> stopping{false};
    std::thread thread;

    void Run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stop || !jobs.empty(); });
            // Tests the queue rather than stop, so jobs still queued at destruction run before the
            // thread ends.
            if (jobs.empty())
                return;  // stopping with nothing left
            auto job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            lock.unlock();
            job();
            lock.lock();
            busy = false;
            if (jobs.empty())
                idle.notify_all();
        }
    }
};

BackgroundWorker& BackgroundWorker::Instance() {
    static BackgroundWorker worker;
    return worker;
}

BackgroundWorker::BackgroundWorker() : state_(std::make_unique<State>()) {
    state_->thread = std::thread([s = state_.get()] { s->Run(); });
}

BackgroundWorker::~BackgroundWorker() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->wake.notify_all();
    if (state_->thread.joinable())
        state_->thread.join();
}

void BackgroundWorker::Post(std::function<void()> job) {
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
}

void BackgroundWorker::Drain() {
    std::unique_lock lock(state_->mutex);
    // An empty queue is not enough, since the last job may still be running. A job must not call
    // this: busy would stay true and the wait would never end.
    state_->idle.wait(lock, [this] { return state_->jobs.empty() && !state_->busy; });
}

void BackgroundWorker::DrainForExit() {
    SetStopping(true);
    Drain();
    SetStopping(false);
}

bool BackgroundWorker::Stopping() const {
    // Relaxed order suffices because no other data is handed over through this flag.
    return state_->stopping.load(std::memory_order_relaxed);
}

void BackgroundWorker::SetStopping(bool stopping) {
    state_->stopping.store(stopping, std::memory_order_relaxed);
}

}  // namespace vireon
