// Reads camera frames away from the UI thread. The UI thread offers each new frame; when the
// worker is still reading an earlier one the frame is dropped, never queued, so what is read is
// always close to what the camera sees now and the work never piles up behind a slow reader.
//
// The worker's thread first loads its FrameReader (the text engines, some tens of milliseconds
// each); frames offered meanwhile are dropped too. When the text engines cannot be loaded the
// worker reads codes only and says why in loadError().
//
// Results come back through the MainThreadQueue as expected results (so a headless run waits
// for them), and the callback runs on the UI thread, only while the worker object still exists.
// Destroying the worker does not wait for the frame being read: the thread finishes it, drops
// the result and ends on its own (finishing_threads.h).
//
// Every public method is for the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/scan/frame_reader.h"
#include "platform/scan/luma_image.h"

namespace vireon {

class ReadingWorker {
public:
    using Done = std::function<void(const FrameReading&)>;

    explicit ReadingWorker(FrameReaderOptions options);
    ~ReadingWorker();
    ReadingWorker(const ReadingWorker&) = delete;
    ReadingWorker& operator=(const ReadingWorker&) = delete;

    // Hands the frame to the worker; false (and the frame dropped) while it is loading or
    // reading. `done` runs on the UI thread with the frame's reading.
    bool Offer(std::shared_ptr<const LumaImage> frame, Done done);
    bool busy() const;
    // Whether the reader has been loaded (frames can be read).
    bool ready() const;
    // Why the text engines could not be loaded, or "".
    std::string loadError() const;

    // Headless, on the virtual clock: readings are not handed over by the queue but by
    // Settle(), which the UI thread calls in the frame after it offered one and which waits for
    // it, so that each reading arrives in the frame after its offer whatever the machine's
    // speed (as the video player waits for its decoder there). Set before the first offer.
    void SetDeterministic(bool deterministic);
    // Deterministic only: waits at most `maxSeconds` for the loading or for the frame being
    // read, and runs its callback now. Returns at once when there is nothing to wait for.
    void Settle(double maxSeconds);

    int offered() const { return offered_; }
    int dropped() const { return dropped_; }

    // What the UI thread and the worker's thread share.
    struct State;

private:
    std::shared_ptr<State> state_;
    std::thread thread_;
    int offered_ = 0;
    int dropped_ = 0;
};

}  // namespace vireon
