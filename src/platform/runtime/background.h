// Work that would block a frame (unpacking a package, measuring a large tree) runs on one
// background thread; the result comes back to the UI thread through the MainThreadQueue and
// completes a Pending that a task awaits:
//
//   Pending<Status> unpacking = RunInBackground<Status>([=] { return zipper.Extract(...); });
//   Status status = co_await unpacking;
//
// The work must not touch app state: it gets copies of what it needs and returns a value.
// Jobs run one at a time in the order started. A job whose task is gone still runs to its
// end; its result is dropped.
#pragma once

#include <functional>
#include <memory>

#include "platform/runtime/main_thread_queue.h"
#include "platform/runtime/task.h"

namespace vireon {

class BackgroundWorker {
public:
    // The process's worker; its thread starts on first use and is joined at exit.
    static BackgroundWorker& Instance();
    ~BackgroundWorker();

    // Any thread.
    void Post(std::function<void()> job);
    // Waits until every job posted so far has finished (tests and shutdown).
    void Drain();
    // Drain for the app's exit: while it waits, Stopping() is true, so that a job whose work is
    // only worth having while the app runs and is done again at the next start (a search index)
    // may end early with an error. Jobs that must finish (an installation) never ask.
    void DrainForExit();
    // Any thread; true while the app closes (DrainForExit, or SetStopping for tests).
    bool Stopping() const;
    void SetStopping(bool stopping);

private:
    BackgroundWorker();
    struct State;
    std::unique_ptr<State> state_;
};

template <typename T>
Pending<T> RunInBackground(std::function<T()> work) {
    Pending<T> pending;
    MainThreadQueue::Instance().ExpectResult();
    BackgroundWorker::Instance().Post([pending, work = std::move(work)]() mutable {
        T value = work();
        MainThreadQueue::Instance().PostExpectedResult(
            [pending, value = std::move(value)]() mutable { pending.Complete(std::move(value)); });
    });
    return pending;
}

}  // namespace vireon
