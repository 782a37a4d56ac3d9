// The one way background threads hand results to the UI thread. Adapters (network, picture
// decoding, video) post closures from their worker threads; the frame loop runs them all at
// the hand-over step of each frame, in the order they were posted.
//
// A result that a task may be waiting for (a response, a finished background job) is posted
// with PostResult: a window's frame loop that is waiting for its next frame then runs it at
// once instead of at its time, so a chain of requests does not lose a frame to each answer.
// Progress and other frequent news use Post and wait for the frame's time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace vireon {

class MainThreadQueue {
public:
    // Process-wide queue; the frame loop drains it. Safe to call from any thread.
    static MainThreadQueue& Instance();

    // Safe to call from any thread.
    void Post(std::function<void()> work);
    // Post, and wakes WaitForResult. Any thread.
    void PostResult(std::function<void()> work);

    // Results under way: an adapter calls ExpectResult when it starts work whose result a task
    // may await, and hands the result over with PostExpectedResult (or gives it up with
    // DropExpectedResult), exactly once. A headless run, whose virtual clock does not wait for
    // the real time that work takes, lets its frames wait for them (FlowRunner). Any thread.
    void ExpectResult();
    void PostExpectedResult(std::function<void()> work);
    void DropExpectedResult();
    std::size_t ExpectedResults() const;
    // UI thread: waits until `deadline` or until a result was posted since the last Drain,
    // whichever comes first; true when a result ended the wait.
    bool WaitForResult(std::chrono::steady_clock::time_point deadline);
    // UI thread: waits until at most `count` results are under way (handed over or given up) or
    // until `deadline`, whichever comes first; true when the count was reached.
    bool WaitForExpectedAtMost(std::size_t count, std::chrono::steady_clock::time_point deadline);

    // UI thread only: runs everything posted so far. Work posted while draining waits for the
    // next frame, so a closure that posts again cannot starve the frame.
    void Drain();

    // Number of closures waiting, for tests and idle detection. Any thread.
    std::size_t Pending() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<std::function<void()>> pending_;
    bool resultPosted_ = false;
    std::size_t expected_ = 0;
};

}  // namespace vireon
