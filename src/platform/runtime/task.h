// Tasks: long work written as C++20 coroutines that resume on the UI thread, one step per
// resumption. A task is owned by the component (or other owner) that started it and is
// destroyed with it; a destroyed task simply never resumes, so code after a co_await may
// assume its owner is still alive.
//
//   Task<std::string> FetchTitle(std::string url) {
//       Pending<HttpResponse> request = http.WebRequest(url);  // an adapter's Pending<T>,
//       HttpResponse response = co_await request;             // awaited as a named local
//       co_return response.body;
//   }
//   Task<> LoadThings() {
//       co_await NextFrame();           // the next frame's task step
//       co_await Seconds(2.0);          // at least two seconds of clock time later
//       co_await Until([&] { return ready; });  // tested once per frame
//       co_await EndOfFrame();          // the end of the current frame
//       Task<std::string> fetch = FetchTitle(url);  // a child task, run to its end
//       std::string title = co_await fetch;
//   }
//
// A task gives its result back as its value: `co_return value;` in a Task<T>, `T value =
// co_await child;` in the task that awaits it. Task<> (Task<void>) carries none. Results
// never travel through reference parameters: a task may outlive the frame of the code that
// started it.
//
// Errors. An exception that leaves a child task ends the child and is thrown again from the
// parent's co_await, so the parent stops where it awaited (or catches it) instead of going on
// as if the child had succeeded. An exception that leaves a top-level task (one started by
// Scheduler::Start or Component::StartTask, which nothing awaits) is logged once, as
// "Task ended by an error: ...", and ends that task only: its owner, its owner's other tasks
// and the frame go on. Errors that are expected (a failed download, a damaged package) are
// values, a Status or Result<T> returned by the task, not exceptions.
//
// Only Task<> can be started at the top: a value nobody awaits would be lost, so a task that
// computes one is awaited by another. Task, Status and Result are [[nodiscard]]: calling a task
// without awaiting or starting it creates it and destroys it at once, unrun.
//
// Timing. Tasks start running at once when started (up to their first co_await) and are
// resumed by the Scheduler in the task step of each frame, or at the end of the frame for
// EndOfFrame(). An adapter's result handed over in a frame resumes its task in that frame's
// task step, and a task that awaits a child goes on in the step in which the child ends, so a
// chain of waits costs no frame beyond what its waits themselves take.
//
// An awaitable that owns something must be a named local when it is awaited: g++ 12 can destroy
// a temporary inside a co_await expression twice, which corrupts the heap. The compiler holds
// Pending to this: awaiting a temporary Pending (`co_await http.WebRequest(url)`) does not
// compile, because its rvalue `operator co_await` is deleted. NextFrame(), Seconds(),
// EndOfFrame(), Until() and a child Task are safe inline: each hands what it owns to the task
// in await_suspend (a child's result stays in the child's frame, which the scheduler destroys
// only after the parent has resumed and taken it), so their second destruction finds nothing
// left to free. The arguments of a child are temporaries of the co_await expression too: a
// child whose arguments own something (a string, a shared pointer) is made as a named local
// first, `Task<Size> sizing = Measure(path); Size size = co_await sizing;`.
#pragma once

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vireon {

class Scheduler;

// What a suspended task waits for. The scheduler tests it once per frame.
struct TaskWait {
    enum class Kind : std::uint8_t {
        None = 0,
        NextFrame = 1,
        Seconds = 2,
        EndOfFrame = 3,
        Until = 4,
        Signal = 5,
        // A child task runs: only the child's end resumes the task (the scheduler does that).
        Child = 6,
    };
    Kind kind = Kind::None;
    std::uint64_t frame = 0;      // NextFrame: the frame in which the wait began
    double wakeTime = 0.0;        // Seconds: clock time at which the wait ends
    std::function<bool()> ready;  // Until and Signal: true when the wait is over
};

template <typename T = void>
class Task;

namespace detail {

// What the scheduler knows of every task, whatever its result type.
struct TaskPromiseBase {
    TaskWait wait;
    bool finished = false;
    // Set before a child starts: an exception then goes to the parent instead of the log.
    bool awaited = false;
    // The task that awaits this one; the scheduler resumes it as soon as this one ends, before
    // it destroys this one's frame, so the parent takes the result from the frame itself.
    TaskPromiseBase* awaiter = nullptr;
    // The exception that ended an awaited task, for its parent's co_await.
    std::exception_ptr error;

    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept {
        finished = true;
        return {};
    }
    void unhandled_exception();
};

template <typename T>
struct TaskPromise : TaskPromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <typename U = T>
    requires std::convertible_to<U&&, T>
    void return_value(U&& result) { value.emplace(std::forward<U>(result)); }
};

template <>
struct TaskPromise<void> : TaskPromiseBase {
    Task<void> get_return_object();
    void return_void() {}
};

// The promise types of tasks: only tasks await.
template <typename P>
concept TaskPromiseType = std::derived_from<P, TaskPromiseBase>;

// Starts `child` as a child of the running task (same owner); false when it ended at once.
bool StartChild(std::coroutine_handle<> child, TaskPromiseBase& childPromise,
                TaskPromiseBase& parentPromise);

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle_(h), child_(h) {}
    Task(Task&& other) noexcept
        : handle_(std::exchange(other.handle_, {})), child_(std::exchange(other.child_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
            child_ = std::exchange(other.child_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { Reset(); }

    bool Valid() const { return static_cast<bool>(handle_); }
    // Hands the coroutine to the scheduler, which destroys it.
    Handle Release() { return std::exchange(handle_, {}); }

    // Awaiting a task runs it as a child of the awaiting task, owned by the same owner. The
    // parent goes on at once when the child ends without waiting, and otherwise is resumed
    // right after the child's last step, in the same step of the same frame. The co_await
    // gives the child's result, or throws what ended the child.
    bool await_ready() const noexcept { return !handle_; }
    template <detail::TaskPromiseType P>
    bool await_suspend(std::coroutine_handle<P> parent) {
        Handle child = Release();
        return detail::StartChild(child, child.promise(), parent.promise());
    }
    T await_resume() const {
        // An empty task (default-made) has nothing to run: awaiting one goes on at once, and
        // gives the parent an error where a value was expected.
        if (!child_) {
            if constexpr (std::is_void_v<T>)
                return;
            else
                throw std::logic_error("awaited an empty task");
        }
        promise_type& promise = child_.promise();
        if (promise.error)
            std::rethrow_exception(promise.error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*promise.value);
    }

private:
    void Reset() {
        if (handle_)
            handle_.destroy();
        handle_ = {};
        child_ = {};
    }
    Handle handle_;
    // The coroutine's frame, kept (not owned) after it went to the scheduler, to read its
    // result when the parent resumes.
    Handle child_;
};

namespace detail {

template <typename T>
Task<T> TaskPromise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

// Sets the wait of the suspending task; the scheduler resumes it when the wait is over.
struct WaitAwaiter {
    TaskWait wait;
    bool await_ready() const noexcept { return false; }
    template <TaskPromiseType P>
    void await_suspend(std::coroutine_handle<P> h) {
        h.promise().wait = std::move(wait);
    }
    void await_resume() const noexcept {}
};
}  // namespace detail

detail::WaitAwaiter NextFrame();
detail::WaitAwaiter Seconds(double seconds);
detail::WaitAwaiter EndOfFrame();
detail::WaitAwaiter Until(std::function<bool()> predicate);

// A result that an adapter delivers later on the UI thread. The adapter keeps one copy and
// calls Complete() on the UI thread (through the MainThreadQueue); a task awaits the other.
// Awaiting a completed Pending takes no frame. The awaiting task takes the value: it is moved
// out, not copied (a response body can be large), so a Pending is awaited once.
template <typename T>
class Pending {
public:
    Pending() : state_(std::make_shared<State>()) {}

    void Complete(T value) const {
        state_->value = std::move(value);
        state_->done = true;
    }
    bool Done() const { return state_->done; }
    // The value of a completed Pending that no task has taken yet.
    const T& Value() const { return *state_->value; }
    // True when this is the last copy: the task that awaited it and every other holder are
    // gone, so nobody will see the result, and the adapter may give up the work. Safe on any
    // thread for a copy that no other thread changes at the time.
    bool Abandoned() const { return state_.use_count() == 1; }

    // The awaiter borrows the named Pending; the task's wait takes its own share of the state.
    class Awaiter {
    public:
        explicit Awaiter(const Pending& pending) : pending_(&pending) {}
        bool await_ready() const noexcept { return pending_->state_->done; }
        template <detail::TaskPromiseType P>
        void await_suspend(std::coroutine_handle<P> h) const {
            auto state = pending_->state_;
            h.promise().wait.kind = TaskWait::Kind::Signal;
            h.promise().wait.ready = [state] { return state->done; };
        }
        T await_resume() const { return std::move(*pending_->state_->value); }

    private:
        const Pending* pending_;
    };
    Awaiter operator co_await() const& { return Awaiter(*this); }
    // A temporary Pending owns its state and would be destroyed twice: make it a named local.
    Awaiter operator co_await() const&& = delete;

private:
    struct State {
        bool done = false;
        std::optional<T> value;
    };
    std::shared_ptr<State> state_;
};

}  // namespace vireon
