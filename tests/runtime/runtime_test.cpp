// The runtime's contract: the order of the steps within a frame, task waits, delayed calls,
// end-of-frame destruction, and the end of a screen's tasks when the screen changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/background.h"
#include "platform/runtime/frame_pacer.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/runtime/scheduler.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

// Global because the components that write to it die with their screen, while the tests still read
// what they logged.
std::vector<std::string> gLog;

// Records each step it gets, with the frame number.
class Recorder : public Component {
public:
    explicit Recorder(std::string n) : name(std::move(n)) {}
    std::string name;
    std::string Tag(const char* step) {
        return name + ":" + step + "@" + std::to_string(FrameLoop::Current()->clock().FrameCount());
    }
    void Awake() override { gLog.push_back(Tag("awake")); }
    void Start() override {
        gLog.push_back(Tag("start"));
        StartTask(Run());
        Invoke("later", 0, [this] { gLog.push_back(Tag("delayed")); });
    }
    void Update() override { gLog.push_back(Tag("update")); }
    void OnGui() override { gLog.push_back(Tag("gui")); }
    void OnDestroy() override { gLog.push_back(name + ":destroy"); }
    Task<> Run() {
        gLog.push_back(Tag("task-begin"));
        co_await NextFrame();
        gLog.push_back(Tag("task-next"));
        co_await EndOfFrame();
        gLog.push_back(Tag("task-end-of-frame"));
        co_await Seconds(1000);
        gLog.push_back(Tag("never"));
    }
};

class RuntimeTest : public ::testing::Test {
protected:
    // Clears what an earlier test left behind, including steps logged while its harness was torn
    // down.
    void SetUp() override { gLog.clear(); }
    testing::AppHarness app{false};
};

TEST_F(RuntimeTest, StepsOfAFrameRunInTheirFixedOrder) {
    app.loop().RegisterScreen("A", [] {
        auto root = std::make_unique<Element>("Root");
        root->AddChild("First").Add<Recorder>("a");
        root->AddChild("Second").Add<Recorder>("b");
        return root;
    });
    app.Load("A");  // built at the end of frame 1
    app.Frames(2);  // frames 2 and 3
    std::vector<std::string> expected = {
        // Screen load at the end of frame 1: every load step, then every start step.
        "a:awake@1", "b:awake@1", "a:start@1", "a:task-begin@1", "b:start@1", "b:task-begin@1",
        // Frame 2: per-frame steps, tasks, delayed calls, GUI pass, end of frame.
        "a:update@2", "b:update@2", "a:task-next@2", "b:task-next@2", "a:delayed@2", "b:delayed@2",
        "a:gui@2", "b:gui@2", "a:task-end-of-frame@2", "b:task-end-of-frame@2", "a:update@3",
        "b:update@3", "a:gui@3", "b:gui@3"};
    // The whole list is compared, so an extra step fails as well. Frame 3 has only update and gui
    // lines: the delayed calls have run and both tasks are in their long wait.
    EXPECT_EQ(gLog, expected);
}

TEST_F(RuntimeTest, ScreenChangeDestroysTheOldScreenAndItsTasks) {
    app.loop().RegisterScreen("A", [] {
        auto root = std::make_unique<Element>("Root");
        root->AddChild("Only").Add<Recorder>("a");
        return root;
    });
    app.loop().RegisterScreen("B", [] { return std::make_unique<Element>("RootB"); });
    app.Load("A");
    app.Frames(1);
    EXPECT_EQ(app.loop().scheduler().TaskCount(), 1u);  // waiting for its 1000 seconds
    // Only asks for the change. The old screen can still be searched until the next frame ends.
    app.loop().LoadScreen("B");
    EXPECT_NE(app.Find("Only"), nullptr) << "the change happens at the end of the frame";
    app.Frames(1);
    EXPECT_EQ(app.loop().CurrentScreenName(), "B");
    EXPECT_EQ(app.Find("Only"), nullptr);
    EXPECT_EQ(app.loop().scheduler().TaskCount(), 0u);
    // The destroy step is the last thing logged: the ended task does not run on to its "never"
    // line.
    EXPECT_EQ(gLog.back(), "a:destroy");
}

TEST_F(RuntimeTest, DestroyedElementsGoAtTheEndOfTheFrame) {
    app.loop().RegisterScreen("A", [] {
        auto root = std::make_unique<Element>("Root");
        root->AddChild("Doomed").Add<Recorder>("d");
        return root;
    });
    app.Load("A");
    Element* doomed = app.Find("Doomed");
    ASSERT_NE(doomed, nullptr);
    // Taken before Destroy, to tell an element that is merely marked from one that has been
    // removed.
    std::size_t children = app.loop().root()->ChildCount();
    doomed->Destroy();
    EXPECT_EQ(app.Find("Doomed"), nullptr) << "a destroyed element is no longer found";
    EXPECT_EQ(app.loop().root()->ChildCount(), children) << "but stays until the sweep";
    app.Frames(1);
    EXPECT_EQ(app.loop().root()->ChildCount(), children - 1);
    EXPECT_EQ(gLog.back(), "d:destroy");
    EXPECT_EQ(app.loop().scheduler().TaskCount(), 0u);
}

TEST_F(RuntimeTest, AnElementHandleEmptiesWhenItsElementIsDestroyed) {
    app.loop().RegisterScreen("A", [] {
        auto root = std::make_unique<Element>("Root");
        root->AddChild("Doomed").AddChild("Inner");
        root->AddChild("Kept");
        return root;
    });
    app.loop().RegisterScreen("B", [] { return std::make_unique<Element>("RootB"); });
    app.Load("A");
    Element* doomed = app.Find("Doomed");
    Element* kept = app.Find("Kept");
    ElementHandle outer = doomed;
    ElementHandle inner = app.Find("Inner");
    ElementHandle copy = outer;
    ElementHandle stays = kept;
    EXPECT_EQ(ElementHandle(nullptr).get(), nullptr);
    EXPECT_TRUE(outer == ElementHandle(doomed));

    doomed->Destroy();
    EXPECT_EQ(outer.get(), doomed) << "only marked: the element is there until the sweep";
    app.Frames(1);
    EXPECT_EQ(outer.get(), nullptr);
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_EQ(inner.get(), nullptr) << "a child goes with its parent";
    EXPECT_FALSE(outer);
    EXPECT_EQ(stays.get(), kept);

    app.Load("B");
    EXPECT_EQ(stays.get(), nullptr) << "the screen's elements go with it";
}

struct Waits : Component {
    std::vector<std::pair<std::string, double>> marks;
    bool flag = false;
    int checks = 0;
    void Mark(const std::string& what) {
        marks.push_back({what, FrameLoop::Current()->clock().Now()});
    }
    Task<> Child() {
        co_await Seconds(0.5);
        Mark("child");
    }
    Task<> Run() {
        co_await Seconds(1.0);
        Mark("one-second");
        co_await Until([this] {
            ++checks;
            return flag;
        });
        Mark("until");
        co_await Child();
        Mark("after-child");
    }
};

TEST_F(RuntimeTest, TasksWaitForTimeConditionsAndChildren) {
    app.loop().RegisterScreen("A", [] {
        auto root = std::make_unique<Element>("Root");
        root->Add<Waits>();
        return root;
    });
    app.Load("A");
    auto* w = app.loop().root()->Get<Waits>();
    const std::uint64_t f0 = app.loop().clock().FrameCount();
    w->StartTask(w->Run());
    // One second is 60 frames of 1/60 s: the wait ends in the 60th frame after it began, the
    // first that starts at the second, although 60 steps of 1/60 add up a little short of it.
    app.Frames(59);
    EXPECT_TRUE(w->marks.empty());
    app.Frames(1);
    ASSERT_EQ(w->marks.size(), 1u);
    EXPECT_EQ(app.loop().clock().FrameCount(), f0 + 60);
    int before = w->checks;
    app.Frames(5);
    EXPECT_EQ(w->checks - before, 5) << "the condition is tested once per frame";
    w->flag = true;
    app.Frames(1);
    ASSERT_EQ(w->marks.size(), 2u);
    // The child's half second: 30 frames, and the parent goes on in the child's last step.
    const std::uint64_t f1 = app.loop().clock().FrameCount();
    app.Frames(29);
    EXPECT_EQ(w->marks.size(), 2u);
    app.Frames(1);
    ASSERT_EQ(w->marks.size(), 4u);
    EXPECT_EQ(app.loop().clock().FrameCount(), f1 + 30);
    EXPECT_EQ(w->marks[2].first, "child");
    EXPECT_EQ(w->marks[3].first, "after-child");
    EXPECT_EQ(w->marks[2].second, w->marks[3].second);
}

// A chain of tasks that each await the next, ending in an adapter's result.
struct Chain : Component {
    std::vector<std::string> marks;
    bool recordUpdates = false;
    void Mark(const std::string& what) {
        marks.push_back(what + "@" + std::to_string(FrameLoop::Current()->clock().FrameCount()));
    }
    void Update() override {
        if (recordUpdates)
            Mark("update");
    }
    Task<> Leaf(Pending<int> result) {
        int value = co_await result;
        Mark("leaf=" + std::to_string(value));
    }
    Task<> Middle(Pending<int> result) {
        Task<> leaf = Leaf(result);
        co_await leaf;
        Mark("middle");
    }
    Task<> NoWait() {
        Mark("no-wait");
        co_return;
    }
    Task<> Run(Pending<int> result) {
        Task<> middle = Middle(result);
        co_await middle;
        Mark("run");
        Task<> quick = NoWait();
        co_await quick;
        Mark("after-no-wait");
        co_await NextFrame();
        Mark("next-frame");
    }
};

TEST_F(RuntimeTest, AResultHandedOverResumesTheWholeChainInThatFramesTaskStep) {
    app.loop().RegisterScreen("A", [] {
        auto root = std::make_unique<Element>("Root");
        root->Add<Chain>();
        return root;
    });
    app.Load("A");
    auto* chain = app.loop().root()->Get<Chain>();
    Pending<int> result;
    chain->StartTask(chain->Run(result));
    app.Frames(3);
    EXPECT_TRUE(chain->marks.empty());
    // Run, Middle and Leaf all count for the component, though only Run was given to StartTask.
    EXPECT_EQ(app.loop().scheduler().TaskCount(chain), 3u);

    // Posted between frames, as a worker thread would: handed over in the next frame.
    MainThreadQueue::Instance().Post([result] { result.Complete(7); });
    chain->recordUpdates = true;
    app.Frames(1);
    chain->recordUpdates = false;
    // Read after the frame has run, and still the number that the marks of that frame carry.
    const std::string f = std::to_string(app.loop().clock().FrameCount());
    std::vector<std::string> expected = {"update@" + f, "leaf=7@" + f,  "middle@" + f,
                                         "run@" + f,    "no-wait@" + f, "after-no-wait@" + f};
    // The update step comes first, then the chain unwinds from the innermost task outwards without
    // losing a frame between its links.
    EXPECT_EQ(chain->marks, expected);
    app.Frames(1);
    ASSERT_EQ(chain->marks.size(), 7u);
    EXPECT_EQ(chain->marks.back(), "next-frame@" + std::to_string(app.loop().clock().FrameCount()));
    EXPECT_EQ(app.loop().scheduler().TaskCount(chain), 0u);
}

// A window's wait for its next frame ends early for a result, not for other news.
TEST(FramePacerTest, AResultRunsTheNextFrameAtOnceOtherPostsWaitForItsTime) {
    MainThreadQueue& queue = MainThreadQueue::Instance();
    // The queue is one for the whole process, so anything left by another test has to go before
    // the waits are judged.
    queue.Drain();
    FramePacer pacer;
    pacer.Wait(60);  // the first call only sets the rhythm
    queue.Post([] {});
    EXPECT_FALSE(pacer.Wait(60)) << "a plain post waits for the frame's time";
    queue.Drain();
    queue.PostResult([] {});
    // At 1 frame a second a result arriving within the wait must end it long before the time.
    auto begin = std::chrono::steady_clock::now();
    // At one frame a second the full wait would be about 1000 ms; the limit of 500 ms below leaves
    // room for a slow machine and still tells the two apart.
    EXPECT_TRUE(pacer.Wait(1));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(500));
    EXPECT_TRUE(pacer.Wait(1)) << "not handed over yet: the next wait ends at once too";
    // Leaves no pending result behind that would end a wait in a later test.
    queue.Drain();
}

// Background work counts as a result under way from its start until its result is posted.
TEST(ExpectedResultsTest, BackgroundWorkIsUnderWayUntilItsResultIsPosted) {
    MainThreadQueue& queue = MainThreadQueue::Instance();
    queue.Drain();
    // The count is compared with this starting value rather than with zero, as the queue is
    // shared.
    const std::size_t before = queue.ExpectedResults();
    std::atomic<bool> release{false};
    // The work is held until release is set. Otherwise it could finish before the count is read,
    // and the first check would depend on the timing of the threads. The flag is atomic because
    // both threads use it.
    Pending<int> result = RunInBackground<int>([&release] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 5;
    });
    EXPECT_EQ(queue.ExpectedResults(), before + 1);
    release = true;
    // The posted result wakes the wait; the count drops as it is posted.
    EXPECT_TRUE(queue.WaitForResult(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
    EXPECT_EQ(queue.ExpectedResults(), before);
    // Hands the posted result over on this thread, after which it can be read.
    queue.Drain();
    ASSERT_TRUE(result.Done());
    EXPECT_EQ(result.Value(), 5);
}

TEST_F(RuntimeTest, DelayedCallsByNameRunOnceAndCanBeCancelled) {
    app.loop().RegisterScreen("A", [] {
        auto root = std::make_unique<Element>("Root");
        root->Add<Waits>();
        return root;
    });
    app.Load("A");
    auto* w = app.loop().root()->Get<Waits>();
    w->Invoke("fade", 6.0, [w] { w->Mark("fade-1"); });
    app.RunFor(4.0);
    // Due at 4 + 6 = 10 seconds, while the first call under the same name stays due at 6.
    w->Invoke("fade", 6.0, [w] { w->Mark("fade-2"); });  // does not replace the first
    w->Invoke("other", 1.0, [w] { w->Mark("other"); });
    w->CancelInvoke("other");
    // Now at 6.05 seconds: the first fade has run, and "other", which was due at 5, would have
    // shown up too if cancelling had failed.
    app.RunFor(2.05);
    ASSERT_EQ(w->marks.size(), 1u);
    EXPECT_EQ(w->marks[0].first, "fade-1");
    // At 10.15 seconds the second fade has run as well, and the first has not been repeated.
    app.RunFor(4.1);
    ASSERT_EQ(w->marks.size(), 2u);
    EXPECT_EQ(w->marks[1].first, "fade-2");
}

// A component that is destroyed, with its element or with its screen, takes its pending
// delayed calls with it; the calls of components that live on still run.
TEST_F(RuntimeTest, ADestroyedComponentsDelayedCallsNeverRun) {
    app.loop().RegisterScreen("A", [] {
        auto root = std::make_unique<Element>("Root");
        root->AddChild("Doomed").Add<Waits>();
        root->AddChild("Survivor").Add<Waits>();
        return root;
    });
    app.loop().RegisterScreen("B", [] { return std::make_unique<Element>("RootB"); });
    app.Load("A");
    auto* doomed = app.Find("Doomed")->Get<Waits>();
    auto* survivor = app.Find("Survivor")->Get<Waits>();
    // The calls write to the global list and capture nothing, so one that ran after its component
    // was gone would be noticed without touching freed memory.
    doomed->Invoke("later", 1.0, [] { gLog.push_back("doomed"); });
    survivor->Invoke("later", 1.0, [] { gLog.push_back("survivor"); });
    survivor->Invoke("after-screen-change", 2.0, [] { gLog.push_back("old screen"); });
    app.Find("Doomed")->Destroy();
    // Past the due time of 1.0 for both "later" calls, but short of the 2.0 of the third.
    app.RunFor(1.5);
    EXPECT_EQ(gLog, std::vector<std::string>{"survivor"});
    app.loop().LoadScreen("B");
    // Reaches 2.5 seconds, so the third call would have run by now had it outlived its screen.
    app.RunFor(1.0);
    EXPECT_EQ(app.loop().CurrentScreenName(), "B");
    EXPECT_EQ(gLog, std::vector<std::string>{"survivor"});
}

TEST_F(RuntimeTest, WheelTurnsScrollTheScrollViewUnderThePointer) {
    app.loop().RegisterScreen("A", [] {
        auto root = std::make_unique<Element>("Root");
        Element& viewport = root->AddChild("Viewport");
        viewport.rect() = {{0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {1, 1}};
        viewport.Add<Image>();
        viewport.Add<Mask>();
        auto& scroll = viewport.Add<ScrollView>();
        Element& content = viewport.AddChild("Content");
        auto& column = content.Add<VerticalLayoutGroup>();
        column.fitContent = true;
        for (int i = 0; i < 30; ++i) {
            Element& row = content.AddChild("Row#" + std::to_string(i));
            row.Add<LayoutElement>(-1, 200);
            row.Add<Image>();
        }
        scroll.content = &content;
        return root;
    });
    app.Load("A");
    auto* scroll = app.Find("Viewport")->Get<ScrollView>();
    InputEvent turn;
    turn.type = InputEvent::Type::Wheel;
    turn.position = {540, 960};
    turn.wheel = -2;  // towards the user: further down the content
    app.loop().InjectEvent(turn);
    app.Frames(1);
    EXPECT_FLOAT_EQ(scroll->offset(), 2 * ScrollView::kWheelStep);
    turn.wheel = 10;  // back up, and no further than the top
    app.loop().InjectEvent(turn);
    app.Frames(1);
    EXPECT_FLOAT_EQ(scroll->offset(), 0);
    EXPECT_EQ(scroll->userMoves(), 2u) << "each turn counts as the user's";
}

}  // namespace
}  // namespace vireon
