// The scheduler holds every running task and every delayed call, keyed by owner. Owners are
// plain addresses (components use `this`); destroying an owner cancels what it started, so a
// task or delayed call never runs for something that is gone.
//
// Frame order (the frame loop calls these): Tick() at the task step, RunDelayedCalls() at the
// delayed-call step, RunEndOfFrame() at the end of the frame. UI thread only.
#pragma once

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

    // Starts a task owned by `owner`: it runs at once up to its first co_await.
    void Start(const void* owner, Task task);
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
        const void* owner;
        Task::Handle handle;
    };
    struct DelayedCall {
        const void* owner;
        std::string name;
        double due;
        std::uint64_t sequence;
        std::function<void()> fn;
    };

    void Resume(Entry& entry);
    // Resumes the task that awaits a child which has just ended.
    void ResumeAwaiter(Task::Handle awaiter);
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
