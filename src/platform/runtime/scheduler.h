// The scheduler holds every running task and every delayed call, keyed by owner. Owners are
// plain addresses (components use `this`); destroying an owner cancels what it started, so a
// task or delayed call never runs for something that is gone.
//
// Frame order (the frame loop calls these): Tick() at the task step, RunDelayedCalls() at the
// delayed-call step, RunEndOfFrame() at the end of the frame. UI thread only.
//
// A child task that a parent awaits is an entry of its own, with the parent's owner. When the
// child ends, the scheduler resumes the parent at once, in the same step; the child's frame,
// which holds its result, is destroyed after that (or with the owner, which takes both).
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/runtime/task.h"

namespace vireon {

class Clock;

class Scheduler {
public:
    explicit Scheduler(const Clock& clock);
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // The scheduler of the running app; set by the frame loop (and by tests).
    static Scheduler& Current();
    static void SetCurrent(Scheduler* scheduler);

    // Starts a top-level task owned by `owner`: it runs at once up to its first co_await. An
    // exception that ends it is logged once; the owner and its other tasks go on.
    void Start(const void* owner, Task<> task);
    // Starts a task that another task of `owner` awaits (Task<T>'s co_await calls this).
    void StartChild(const void* owner, std::coroutine_handle<> handle,
                    detail::TaskPromiseBase& promise);
    // Destroys every task and delayed call of `owner`.
    void CancelOwner(const void* owner);
    std::size_t TaskCount(const void* owner = nullptr) const;

    // Delayed calls by name: `fn` runs once, `delay` seconds of clock time from now, in the
    // delayed-call step of the first frame at or after that time. Several calls of one name
    // may be pending at once; none cancels another.
    void Invoke(const void* owner, std::string name, double delay, std::function<void()> fn);
    void CancelInvoke(const void* owner, const std::string& name);
    bool IsInvoking(const void* owner, const std::string& name) const;

    void Tick();
    void RunDelayedCalls();
    void RunEndOfFrame();

    // The owner of the task that is running now (children inherit it); null outside tasks.
    const void* RunningOwner() const { return runningOwner_; }

private:
    struct Entry {
        const void* owner;  // `this` once cancelled
        std::coroutine_handle<> handle;
        detail::TaskPromiseBase* promise;
    };
    struct DelayedCall {
        const void* owner;
        std::string name;
        double due;
        std::uint64_t sequence;
        std::function<void()> fn;
    };

    void Add(const void* owner, std::coroutine_handle<> handle, detail::TaskPromiseBase& promise);
    // Runs a task's next step. Takes the entry by value: the step may start tasks, which grows
    // the list the entry came from.
    void Resume(Entry entry);
    // Resumes the task that awaits a child which has just ended.
    void ResumeAwaiter(detail::TaskPromiseBase* awaiter);
    bool Ready(const TaskWait& wait) const;
    void Sweep();

    const Clock& clock_;
    std::vector<Entry> tasks_;
    std::vector<DelayedCall> delayed_;
    std::uint64_t sequence_ = 0;
    const void* runningOwner_ = nullptr;
    int depth_ = 0;
};

}  // namespace vireon
