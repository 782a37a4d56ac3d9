// The one way background threads hand results to the UI thread. Adapters (network, picture
// decoding, video) post closures from their worker threads; the frame loop runs them all at
// the hand-over step of each frame, in the order they were posted.
#pragma once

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

    // UI thread only: runs everything posted so far. Work posted while draining waits for the
    // next frame, so a closure that posts again cannot starve the frame.
    void Drain();

    // Number of closures waiting, for tests and idle detection. Any thread.
    std::size_t Pending() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
};

}  // namespace vireon
