/*
 * Keeps a schedule of due times and sleeps on the main thread queue until the next one.
 */
#include "platform/runtime/frame_pacer.h"

#include "platform/runtime/main_thread_queue.h"

namespace vireon {

bool FramePacer::Wait(int targetFrameRate) {
    auto now = std::chrono::steady_clock::now();
    if (targetFrameRate <= 0) {
        nextFrame_ = now;
        earlyFrame_ = false;
        return false;
    }
    auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(1.0 / targetFrameRate));
    if (!earlyFrame_) {
        // With a 20 ms period and a last due time of 100, arriving at 110 schedules 120, but
        // arriving at 130 restarts from 130.
        if (nextFrame_ + period < now)
            nextFrame_ = now;
        else
            nextFrame_ += period;
    }
    earlyFrame_ = nextFrame_ > now && MainThreadQueue::Instance().WaitForResult(nextFrame_);
    return earlyFrame_;
}

}  // namespace vireon
