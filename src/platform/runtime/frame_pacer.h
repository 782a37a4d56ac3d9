// The pace of a window's frames: Wait() returns when the next frame is due at the target rate,
// or earlier when a result that a task may wait for was handed to the MainThreadQueue
// (PostResult). A frame run early keeps the time of the regular frame still due, so results
// add frames without shifting the rhythm. After a frame that overran, counting starts again
// from now instead of rushing to catch up.
//
// UI thread only.
#pragma once

#include <chrono>

namespace vireon {

class FramePacer {
public:
    // Returns true when a posted result ended the wait before the frame's time.
    bool Wait(int targetFrameRate);

private:
    std::chrono::steady_clock::time_point nextFrame_{};
    bool earlyFrame_ = false;
};

}  // namespace vireon
