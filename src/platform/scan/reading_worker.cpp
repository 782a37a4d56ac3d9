#include "platform/scan/reading_worker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/runtime/log.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/scan/finishing_threads.h"

namespace vireon {

struct ReadingWorker::State {
    std::mutex mutex;
    std::condition_variable wake;
    // Deterministic mode: the worker's thread tells the UI thread that it has loaded or read.
    std::condition_variable settled;
    bool stopping = false;
    bool loaded = false;
    bool reading = false;
    std::string loadError;
    std::shared_ptr<const LumaImage> frame;
    Done done;
    // Set on the UI thread when the worker object goes; results are then dropped.
    bool ownerGone = false;
    bool deterministic = false;
    // Set by the worker's thread: its reader is made (and how), and, deterministic, the reading
    // of the frame it was given with the callback it goes to.
    bool threadLoaded = false;
    std::string threadError;
    std::optional<FrameReading> finished;
    Done finishedDone;
};

namespace {

void Work(std::shared_ptr<ReadingWorker::State> state, FrameReaderOptions options) {
    auto made = FrameReader::Create(options);
    std::string error;
    if (!made && options.text) {
        error = made.error();
        Log::Warn("The type plate's print cannot be read: " + error);
        options.text = false;
        made = FrameReader::Create(options);
    }
    std::unique_ptr<FrameReader> reader = made ? std::move(*made) : nullptr;
    if (!reader && error.empty())
        error = made.error();
    // The UI thread learns of it in its hand-over step, as of a reading; a headless frame waits
    // for it as for one (the constructor expects it).
    bool loaded = reader != nullptr;
    {
        std::lock_guard<std::mutex> hold(state->mutex);
        state->threadLoaded = loaded;
        state->threadError = error;
    }
    state->settled.notify_all();
    MainThreadQueue::Instance().PostExpectedResult([state, loaded, error] {
        std::lock_guard<std::mutex> hold(state->mutex);
        state->loaded = loaded;
        state->loadError = error;
    });
    while (reader) {
        std::shared_ptr<const LumaImage> frame;
        ReadingWorker::Done done;
        {
            std::unique_lock<std::mutex> hold(state->mutex);
            state->wake.wait(hold, [&] { return state->stopping || state->frame; });
            if (state->stopping) {
                if (state->frame)
                    MainThreadQueue::Instance().DropExpectedResult();
                return;
            }
            frame = std::move(state->frame);
            done = std::move(state->done);
        }
        FrameReading reading = reader->Read(*frame);
        {
            std::lock_guard<std::mutex> hold(state->mutex);
            if (state->deterministic) {
                // The UI thread takes it in Settle().
                state->finished = std::move(reading);
                state->finishedDone = std::move(done);
                state->settled.notify_all();
                continue;
            }
        }
        MainThreadQueue::Instance().PostExpectedResult(
            [state, done = std::move(done), reading = std::move(reading)] {
                {
                    std::lock_guard<std::mutex> hold(state->mutex);
                    state->reading = false;
                }
                if (!state->ownerGone && done)
                    done(reading);
            });
    }
}

}  // namespace

ReadingWorker::ReadingWorker(FrameReaderOptions options) : state_(std::make_shared<State>()) {
    MainThreadQueue::Instance().ExpectResult();
    thread_ = std::thread(Work, state_, std::move(options));
}

ReadingWorker::~ReadingWorker() {
    {
        std::lock_guard<std::mutex> hold(state_->mutex);
        state_->stopping = true;
        state_->ownerGone = true;
    }
    state_->wake.notify_all();
    // Not joined here: the thread may be in the middle of a frame (see the header).
    FinishingThreads::Add(std::move(thread_));
}

bool ReadingWorker::Offer(std::shared_ptr<const LumaImage> frame, Done done) {
    ++offered_;
    bool deterministic = false;
    {
        std::lock_guard<std::mutex> hold(state_->mutex);
        if (!frame || !state_->loaded || state_->reading || state_->stopping) {
            ++dropped_;
            return false;
        }
        state_->reading = true;
        state_->frame = std::move(frame);
        state_->done = std::move(done);
        deterministic = state_->deterministic;
    }
    if (!deterministic)
        MainThreadQueue::Instance().ExpectResult();
    state_->wake.notify_one();
    return true;
}

void ReadingWorker::SetDeterministic(bool deterministic) {
    std::lock_guard<std::mutex> hold(state_->mutex);
    if (!state_->reading)
        state_->deterministic = deterministic;
}

void ReadingWorker::Settle(double maxSeconds) {
    std::unique_lock<std::mutex> hold(state_->mutex);
    if (!state_->deterministic)
        return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(maxSeconds);
    if (!state_->loaded) {
        state_->settled.wait_until(hold, deadline, [&] { return state_->threadLoaded; });
        // The queue hands the same over later; taking it now keeps the frames in step.
        state_->loaded = state_->threadLoaded;
        state_->loadError = state_->threadError;
        return;
    }
    if (!state_->reading)
        return;
    if (!state_->settled.wait_until(hold, deadline, [&] { return state_->finished.has_value(); }))
        return;
    FrameReading reading = std::move(*state_->finished);
    Done done = std::move(state_->finishedDone);
    state_->finished.reset();
    state_->reading = false;
    hold.unlock();
    if (done)
        done(reading);
}

bool ReadingWorker::busy() const {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->reading || !state_->loaded;
}

bool ReadingWorker::ready() const {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->loaded;
}

std::string ReadingWorker::loadError() const {
    std::lock_guard<std::mutex> hold(state_->mutex);
    return state_->loadError;
}

}  // namespace vireon
