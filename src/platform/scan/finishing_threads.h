// Threads that were told to stop but may still be busy for a moment (a camera waiting for its
// next frame, a reader finishing a frame): their owner hands them here instead of waiting on the
// UI thread, and they are joined at exit (or when a test asks). Any thread.
#pragma once

#include <thread>

namespace vireon {

class FinishingThreads {
public:
    static void Add(std::thread thread);
    // Waits for every thread handed over so far.
    static void JoinAll();
};

}  // namespace vireon
