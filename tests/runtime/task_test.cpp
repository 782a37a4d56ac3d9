// Tasks that carry results: a child's value reaches the parent that awaits it, in the step in
// which the child ends; a child's exception reaches the parent instead of the log; an exception
// that reaches the top is logged once and ends only its task; an awaited Pending gives its value
// up without a copy.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/runtime/log.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/runtime/scheduler.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

// Marks what happens with the frame it happens in.
struct Marks : Component {
    // Each entry is "what@frame", so comparing the whole list checks the order of events and the
    // frame of each one together.
    std::vector<std::string> marks;
    int updates = 0;
    void Update() override { ++updates; }
    void Mark(const std::string& what) {
        marks.push_back(what + "@" + std::to_string(FrameLoop::Current()->clock().FrameCount()));
    }
};

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Load("A") below asks for the screen by this name, so it has to be registered first; the
        // factory builds a root whose only added component is the Marks the tests watch.
        app.loop().RegisterScreen("A", [] {
            auto root = std::make_unique<Element>("Root");
            root->Add<Marks>();
            return root;
        });
        app.Load("A");
        marks = app.loop().root()->Get<Marks>();
        // Read after the load, so that the tests can count their frames from here: start + 1 is
        // the first frame a test runs itself.
        start = app.loop().clock().FrameCount();
    }
    std::string At(const std::string& what, std::uint64_t frame) const {
        return what + "@" + std::to_string(frame);
    }
    std::string ErrorLog() const {
        // Flushed before the read, so that a line the log still holds is not missed. A file that
        // is not there reads as an empty string, in which Count finds nothing.
        Log::Flush();
        std::ifstream in(app.dataDir() / Log::kErrorFileName);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        // The search goes on one character after the last match, not after its end, so overlapping
        // matches count too: "aa" is found twice in "aaa".
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    testing::AppHarness app{false};
    // Borrowed: the component belongs to the root element that app's loop holds, so it must not be
    // used once that screen is gone.
    Marks* marks = nullptr;
    std::uint64_t start = 0;
};

// Has no co_await, so it ends in the step that starts it; this is the case of a child that is
// already done when its parent would wait.
Task<int> AtOnce(int value) {
    co_return value * 2;
}

Task<std::string> AfterHalfASecond(std::string text) {
    co_await Seconds(0.5);
    co_return text + "!";
}

// A value that can only be moved: the result is handed over, never copied.
Task<std::unique_ptr<int>> Boxed(int value) {
    co_await NextFrame();
    co_return std::make_unique<int>(value);
}

// Mixes the three ways a value can arrive: from a child that never waits, from a Pending completed
// outside, and from a child that waits a frame. With later = 5 it gives 3 * 2 + 5 + 5 = 16.
Task<int> Sum(Pending<int> later) {
    int a = co_await AtOnce(3);
    int b = co_await later;
    std::unique_ptr<int> c = co_await Boxed(b);
    co_return a + b + *c;
}

// Awaits children both as temporaries and as named locals. The Marks are held by reference across
// every wait, so they must outlive the task; the Pending is taken by value, and the copy still
// sees the completion.
Task<> Collect(Marks& m, Pending<int> later) {
    int doubled = co_await AtOnce(20);
    m.Mark("value=" + std::to_string(doubled));
    Task<std::string> exclaim = AfterHalfASecond("done");  // its argument owns memory
    std::string text = co_await exclaim;
    m.Mark(text);
    Task<int> sum = Sum(later);
    int total = co_await sum;
    m.Mark("sum=" + std::to_string(total));
}

TEST_F(TaskTest, ValuesReachTheAwaitingParentInTheStepTheChildEnds) {
    Pending<int> later;
    marks->StartTask(Collect(*marks, later));
    // No frame has run since StartTask: the task goes as far as its first real wait within that
    // call, so 20 * 2 = 40 is marked in frame start itself.
    EXPECT_EQ(marks->marks, std::vector<std::string>{At("value=40", start)})
        << "a child that ends at once gives its value at once";
    // Half a second is 30 frames of 1/60 s; the wait ends in the 30th, not the 31st.
    app.Frames(29);
    // Still only the first mark: the wait must not end a frame early either.
    EXPECT_EQ(marks->marks.size(), 1u);
    app.Frames(1);
    ASSERT_EQ(marks->marks.size(), 2u);
    EXPECT_EQ(marks->marks[1], At("done!", start + 30));
    // Completed from the queue, which the next frame empties, and not here on the spot. That frame
    // is start + 31: Sum gets its 5 and starts Boxed, whose NextFrame puts the total in start +
    // 32.
    MainThreadQueue::Instance().Post([later] { later.Complete(5); });
    app.Frames(1);  // handed over: Boxed starts and waits for the next frame
    EXPECT_EQ(marks->marks.size(), 2u);
    app.Frames(1);
    ASSERT_EQ(marks->marks.size(), 3u);
    EXPECT_EQ(marks->marks[2], At("sum=16", start + 32)) << "6 + 5 + 5";
    EXPECT_EQ(app.loop().scheduler().TaskCount(), 0u);
}

// The pointer is kept across the wait, so the text must live at least until the throw; a string
// literal does. The wait makes the error come from a resumed child, not from within StartTask.
Task<int> FailsAfterAFrame(const char* why) {
    co_await NextFrame();
    throw std::runtime_error(why);
}

Task<int> PassesOn(Marks& m) {
    int value = co_await FailsAfterAFrame("disk gone");
    m.Mark("passes-on went on");  // never: the child failed
    co_return value;
}

// The error crosses PassesOn, which has no handler, before it is caught here. After the catch the
// coroutine ends normally, so nothing is left for the scheduler to report.
Task<> Catches(Marks& m) {
    try {
        int value = co_await PassesOn(m);
        m.Mark("caught nothing " + std::to_string(value));
    } catch (const std::exception& e) {
        m.Mark(std::string("caught ") + e.what());
    }
}

TEST_F(TaskTest, AChildsExceptionEndsEveryLevelUpToTheParentThatCatchesIt) {
    // The log writes into the same data directory that ErrorLog reads.
    ASSERT_TRUE(Log::Init(app.dataDir(), LogLevel::Off));
    marks->StartTask(Catches(*marks));
    app.Frames(1);
    EXPECT_EQ(marks->marks, std::vector<std::string>{At("caught disk gone", start + 1)});
    EXPECT_EQ(Count(ErrorLog(), "Task ended by an error"), 0) << "a caught error is no failure";
    Log::Shutdown();
}

// Never ends by itself, which makes it the witness that a neighbour's failure leaves the
// component's other tasks running.
Task<> Keeps(Marks& m) {
    for (;;) {
        co_await NextFrame();
        m.Mark("keeps");
    }
}

Task<> Uncaught(Marks& m) {
    int value = co_await PassesOn(m);
    m.Mark("top went on " + std::to_string(value));
}

TEST_F(TaskTest, AnErrorAtTheTopIsLoggedOnceAndEndsOnlyThatTask) {
    // LogLevel::Off does not keep errors out of the error file: the line counted at the end of
    // this test is written under this level.
    ASSERT_TRUE(Log::Init(app.dataDir(), LogLevel::Off));
    marks->StartTask(Keeps(*marks));
    marks->StartTask(Uncaught(*marks));
    // Each awaited child counts as a task of the component: Keeps, Uncaught, PassesOn and
    // FailsAfterAFrame, all started before any frame has run.
    EXPECT_EQ(app.loop().scheduler().TaskCount(marks), 4u) << "Keeps, Uncaught and its chain";
    int updates = marks->updates;
    // The failure comes in the first of these frames; the second shows that Keeps still runs after
    // it.
    app.Frames(2);
    EXPECT_EQ(marks->marks,
              (std::vector<std::string>{At("keeps", start + 1), At("keeps", start + 2)}))
        << "neither level above the failure went on";
    EXPECT_EQ(app.loop().scheduler().TaskCount(marks), 1u) << "the failed chain is gone";
    EXPECT_EQ(marks->updates, updates + 2) << "the component goes on";
    std::string errors = ErrorLog();
    EXPECT_EQ(Count(errors, "Task ended by an error: disk gone"), 1) << errors;
    Log::Shutdown();
}

TEST_F(TaskTest, AnEmptyTaskGivesItsParentAnErrorNotAValue) {
    // The Marks come in as a parameter and not as a capture: a coroutine copies its parameters
    // into its own frame, while captures stay in the lambda object.
    auto awaitsEmpty = [](Marks& m) -> Task<> {
        try {
            // A default-made Task has no coroutine behind it and so no int to give, so the await
            // throws. The Task<> further down owes no value, and awaiting it just goes on; both
            // marks fall in frame start.
            int value = co_await Task<int>();
            m.Mark("value " + std::to_string(value));
        } catch (const std::logic_error& e) {
            m.Mark(e.what());
        }
        co_await Task<>();  // nothing to run: goes on at once
        m.Mark("after empty");
    };
    marks->StartTask(awaitsEmpty(*marks));
    EXPECT_EQ(marks->marks, (std::vector<std::string>{At("awaited an empty task", start),
                                                      At("after empty", start)}));
}

// Counts the copies made of it.
struct Heavy {
    // Shared by all objects of the type, so a test has to set it to zero before the part it
    // measures.
    static inline int copies = 0;
    std::string body;
    explicit Heavy(std::string b) : body(std::move(b)) {}
    Heavy(const Heavy& other) : body(other.body) { ++copies; }
    // Has to be declared: the copy constructor above keeps the compiler from adding a move
    // constructor, and moves would then fall back to copies and be counted.
    Heavy(Heavy&&) = default;
    Heavy& operator=(const Heavy& other) {
        body = other.body;
        ++copies;
        return *this;
    }
    Heavy& operator=(Heavy&&) = default;
};

TEST_F(TaskTest, AnAwaitedPendingHandsItsValueOverWithoutACopy) {
    Pending<Heavy> answer;
    auto awaits = [](Marks& m, Pending<Heavy> pending) -> Task<> {
        Heavy heavy = co_await pending;
        m.Mark(heavy.body);
    };
    marks->StartTask(awaits(*marks, answer));
    // Reset once the task is waiting and before the value exists, so the count covers the whole
    // way from Complete to the local in the coroutine.
    Heavy::copies = 0;
    answer.Complete(Heavy(std::string(1000, 'x')));
    // Complete only makes the value ready; the waiting task takes it up in this frame, hence the
    // mark at start + 1.
    app.Frames(1);
    ASSERT_EQ(marks->marks.size(), 1u);
    // At("", n) is just the "@" and the frame number, so this checks that all 1000 letters
    // arrived, without comparing them.
    EXPECT_EQ(marks->marks[0].size(), 1000u + At("", start + 1).size());
    EXPECT_EQ(Heavy::copies, 0);
}

}  // namespace
}  // namespace vireon
