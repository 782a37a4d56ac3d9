/*
 * Both clocks report a first frame of zero length and afterwards add each frame's duration to the
 * running time.
 */
#include "platform/runtime/clock.h"

#include <algorithm>

namespace vireon {

RealClock::RealClock() : start_(std::chrono::steady_clock::now()), last_(start_) {}

double RealClock::BeginFrame() {
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - last_).count();
    // Moves to the real time even when the duration is capped, so the excess is dropped, not
    // carried into later frames.
    last_ = now;
    delta_ = frameCount_ == 0 ? 0.0 : std::min(elapsed, 0.25);
    now_ += delta_;
    ++frameCount_;
    return delta_;
}

double VirtualClock::BeginFrame() {
    delta_ = frameCount_ == 0 ? 0.0 : step_;
    now_ += delta_;
    ++frameCount_;
    return delta_;
}

}  // namespace vireon
