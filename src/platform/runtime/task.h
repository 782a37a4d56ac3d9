// Tasks: long work written as C++20 coroutines that resume on the UI thread, one step per
// resumption. A task is owned by the component (or other owner) that started it and is
// destroyed with it; a destroyed task simply never resumes, so code after a co_await may
// assume its owner is still alive.
//
//   Task LoadThings() {
//       co_await NextFrame();           // the next frame's task step
//       co_await Seconds(2.0);          // at least two seconds of clock time later
//       co_await Until([&] { return ready; });  // tested once per frame
//       co_await EndOfFrame();          // the end of the current frame
//       Pending<HttpResponse> request = http.WebRequest(url);  // an adapter's Pending<T>,
//       HttpResponse response = co_await request;             // awaited as a named local
//       co_await OtherTask();           // runs a child task to its end
//   }
//
// Tasks start running at once when started (up to their first co_await) and are resumed by the
// Scheduler in the task step of each frame, or at the end of the frame for EndOfFrame(). An
// adapter's result handed over in a frame resumes its task in that frame's task step, and a
// task that awaits a child goes on in the step in which the child ends, so a chain of waits
// costs no frame beyond what its waits themselves take.
//
// An awaitable that owns something must be a named local when it is awaited: g++ 12 can destroy
// a temporary inside a co_await expression twice, which corrupts the heap. The compiler holds
// Pending to this: awaiting a temporary Pending (`co_await http.WebRequest(url)`) does not
// compile, because its rvalue `operator co_await` is deleted. NextFrame(), Seconds(),
// EndOfFrame(), Until() and a child Task are safe inline: each hands what it owns to the task
// in await_suspend, so their second destruction finds nothing left to free.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
    };
    Kind kind = Kind::None;
    std::uint64_t frame = 0;      // NextFrame: the frame in which the wait began
    double wakeTime = 0.0;        // Seconds: clock time at which the wait ends
    std::function<bool()> ready;  // Until and Signal: true when the wait is over
};

class Task {
public:
    struct promise_type {
        TaskWait wait;
        bool finished = false;
        // Set when the task was started by another task that awaits it.
        std::shared_ptr<bool> doneFlag = std::make_shared<bool>(false);
        // The task that awaits this one; the scheduler resumes it as soon as this one ends.
        std::coroutine_handle<promise_type> awaiter;

        Task get_return_object() {
            return Task(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept {
            finished = true;
            *doneFlag = true;
            return {};
        }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : handle_(h) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = std::exchange(other.handle_, {});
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
    // right after the child's last step, in the same step of the same frame.
    bool await_ready() const noexcept { return !handle_; }
    bool await_suspend(std::coroutine_handle<promise_type> parent);
    void await_resume() const noexcept {}

private:
    void Reset() {
        if (handle_)
            handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

namespace detail {
// Sets the wait of the suspending task; the scheduler resumes it when the wait is over.
struct WaitAwaiter {
    TaskWait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<Task::promise_type> h) {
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
// Awaiting a completed Pending takes no frame.
template <typename T>
class Pending {
public:
    Pending() : state_(std::make_shared<State>()) {}

    void Complete(T value) const {
        state_->value = std::move(value);
        state_->done = true;
    }
    bool Done() const { return state_->done; }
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
        void await_suspend(std::coroutine_handle<Task::promise_type> h) const {
            auto state = pending_->state_;
            h.promise().wait.kind = TaskWait::Kind::Signal;
            h.promise().wait.ready = [state] { return state->done; };
        }
        T await_resume() const { return *pending_->state_->value; }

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
