#include "platform/runtime/scheduler.h"

#include <algorithm>
#include <cassert>

#include "platform/runtime/clock.h"
#include "platform/runtime/log.h"

namespace vireon {

namespace {
Scheduler* gCurrent = nullptr;

// A wait or delay ends in the first frame that starts at or after its time. Clock times are
// sums of frame durations, so a frame that starts exactly six seconds later can read a few
// rounding errors short of it (360 steps of 1/60 s add up to 5.999999999999...); a time this
// close counts as reached, or every delay would end one frame late.
constexpr double kTimeTolerance = 1e-6;
}  // namespace

namespace detail {

void TaskPromiseBase::unhandled_exception() {
    // A child's failure is its parent's: the parent's co_await throws it again.
    if (awaited) {
        error = std::current_exception();
        return;
    }
    // A failure that reaches the top ends that task only; the frame goes on.
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Error(std::string("Task ended by an error: ") + e.what());
    } catch (...) {
        Log::Error("Task ended by an unknown error");
    }
}

bool StartChild(std::coroutine_handle<> child, TaskPromiseBase& childPromise,
                TaskPromiseBase& parentPromise) {
    childPromise.awaited = true;
    Scheduler& scheduler = Scheduler::Current();
    // The parent is running, so the scheduler sweeps nothing before this returns: the child's
    // frame is still there to look at, finished or not.
    scheduler.StartChild(scheduler.RunningOwner(), child, childPromise);
    if (childPromise.finished)
        return false;
    childPromise.awaiter = &parentPromise;
    parentPromise.wait.kind = TaskWait::Kind::Child;
    return true;
}

}  // namespace detail

detail::WaitAwaiter NextFrame() {
    TaskWait wait;
    wait.kind = TaskWait::Kind::NextFrame;
    return {std::move(wait)};
}

detail::WaitAwaiter Seconds(double seconds) {
    TaskWait wait;
    wait.kind = TaskWait::Kind::Seconds;
    wait.wakeTime = seconds;  // made absolute by the scheduler when the task suspends
    return {std::move(wait)};
}

detail::WaitAwaiter EndOfFrame() {
    TaskWait wait;
    wait.kind = TaskWait::Kind::EndOfFrame;
    return {std::move(wait)};
}

detail::WaitAwaiter Until(std::function<bool()> predicate) {
    TaskWait wait;
    wait.kind = TaskWait::Kind::Until;
    wait.ready = std::move(predicate);
    return {std::move(wait)};
}

Scheduler::Scheduler(const Clock& clock) : clock_(clock) {}

Scheduler::~Scheduler() {
    for (auto& entry : tasks_)
        entry.handle.destroy();
    if (gCurrent == this)
        gCurrent = nullptr;
}

Scheduler& Scheduler::Current() {
    assert(gCurrent && "no scheduler is running");
    return *gCurrent;
}

void Scheduler::SetCurrent(Scheduler* scheduler) {
    gCurrent = scheduler;
}

void Scheduler::Start(const void* owner, Task<> task) {
    if (!task.Valid())
        return;
    Task<>::Handle handle = task.Release();
    Add(owner, handle, handle.promise());
}

void Scheduler::StartChild(const void* owner, std::coroutine_handle<> handle,
                           detail::TaskPromiseBase& promise) {
    Add(owner, handle, promise);
}

void Scheduler::Add(const void* owner, std::coroutine_handle<> handle,
                    detail::TaskPromiseBase& promise) {
    tasks_.push_back({owner, handle, &promise});
    Resume(tasks_.back());
    if (depth_ == 0)
        Sweep();
}

void Scheduler::Resume(Entry entry) {
    const void* previous = runningOwner_;
    runningOwner_ = entry.owner;
    ++depth_;
    detail::TaskPromiseBase& promise = *entry.promise;
    promise.wait = TaskWait{};
    entry.handle.resume();
    --depth_;
    runningOwner_ = previous;
    if (promise.finished) {
        ResumeAwaiter(promise.awaiter);
        return;
    }
    // Relative waits become absolute at the moment the task suspends.
    if (promise.wait.kind == TaskWait::Kind::Seconds) {
        promise.wait.wakeTime += clock_.Now();
    } else if (promise.wait.kind == TaskWait::Kind::NextFrame) {
        promise.wait.frame = clock_.FrameCount();
    }
}

void Scheduler::ResumeAwaiter(detail::TaskPromiseBase* awaiter) {
    // Parent and child share an owner and are swept together, so a parent still listed is the
    // one that awaits; it is skipped when its owner went while the child ran.
    if (!awaiter)
        return;
    auto it = std::find_if(tasks_.begin(), tasks_.end(),
                           [awaiter](const Entry& e) { return e.promise == awaiter; });
    if (it == tasks_.end() || it->owner == this || awaiter->finished)
        return;
    Resume(*it);
}

bool Scheduler::Ready(const TaskWait& wait) const {
    switch (wait.kind) {
        case TaskWait::Kind::None:
            return true;
        case TaskWait::Kind::NextFrame:
            return clock_.FrameCount() > wait.frame;
        case TaskWait::Kind::Seconds:
            return clock_.Now() + kTimeTolerance >= wait.wakeTime;
        case TaskWait::Kind::EndOfFrame:
        case TaskWait::Kind::Child:
            return false;
        case TaskWait::Kind::Until:
        case TaskWait::Kind::Signal:
            return wait.ready && wait.ready();
    }
    return false;
}

void Scheduler::CancelOwner(const void* owner) {
    for (auto& entry : tasks_) {
        if (entry.owner == owner)
            entry.owner = this;  // marks the entry as cancelled
    }
    std::erase_if(delayed_, [owner](const DelayedCall& c) { return c.owner == owner; });
    if (depth_ == 0)
        Sweep();
}

void Scheduler::Sweep() {
    std::erase_if(tasks_, [this](Entry& entry) {
        // A finished child's parent has taken its result by now: it resumed as the child ended.
        if (entry.owner == this || entry.promise->finished) {
            entry.handle.destroy();
            return true;
        }
        return false;
    });
}

std::size_t Scheduler::TaskCount(const void* owner) const {
    return std::count_if(tasks_.begin(), tasks_.end(), [this, owner](const Entry& e) {
        return e.owner != this && !e.promise->finished && (!owner || e.owner == owner);
    });
}

void Scheduler::Tick() {
    // Tasks started during the walk wait for the next frame's walk; the list may grow, so by
    // index, and each entry is copied before it runs.
    std::size_t count = tasks_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Entry entry = tasks_[i];
        if (entry.owner == this || entry.promise->finished)
            continue;
        if (!Ready(entry.promise->wait))
            continue;
        Resume(entry);
    }
    Sweep();
}

void Scheduler::RunEndOfFrame() {
    std::size_t count = tasks_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Entry entry = tasks_[i];
        if (entry.owner == this || entry.promise->finished)
            continue;
        if (entry.promise->wait.kind != TaskWait::Kind::EndOfFrame)
            continue;
        Resume(entry);
    }
    Sweep();
}

void Scheduler::Invoke(const void* owner, std::string name, double delay,
                       std::function<void()> fn) {
    delayed_.push_back({owner, std::move(name), clock_.Now() + delay, sequence_++, std::move(fn)});
}

void Scheduler::CancelInvoke(const void* owner, const std::string& name) {
    std::erase_if(delayed_,
                  [&](const DelayedCall& c) { return c.owner == owner && c.name == name; });
}

bool Scheduler::IsInvoking(const void* owner, const std::string& name) const {
    return std::any_of(delayed_.begin(), delayed_.end(),
                       [&](const DelayedCall& c) { return c.owner == owner && c.name == name; });
}

void Scheduler::RunDelayedCalls() {
    double now = clock_.Now();
    // Take the due calls out first: a call may schedule or cancel others.
    std::vector<DelayedCall> due;
    for (auto it = delayed_.begin(); it != delayed_.end();) {
        if (it->due <= now + kTimeTolerance) {
            due.push_back(std::move(*it));
            it = delayed_.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(due.begin(), due.end(), [](const DelayedCall& a, const DelayedCall& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    for (auto& call : due)
        call.fn();
}

}  // namespace vireon
