/*
 * Runs flow texts through the real runner and frame loop on a small made-up app, and checks the
 * exit status, the failure text and what happened in the app. The fixture builds the screens and
 * the listeners that count clicks, keys and finished edits; RunFlow parses a text, runs it and
 * keeps the failure for the test to compare. Flows run one after another in a test share the same
 * loop, so the current screen, scroll offset and clock carry over from one to the next. Steps that
 * need the app's help depend on hooks that a test fills in first. The last two tests use the frame
 * loop without a runner, to check how texts fit their places.
 */
#include "app/flow_runner.h"

#include "app/text_fit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/runtime/background.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/runtime/task.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/video_player.h"
#include "platform/ui/widgets.h"

namespace vireon {
namespace {

namespace fs = std::filesystem;

// Stands in for the drawing backend: the virtual clock, a phone-sized screen, no drawing. The
// runner and the frame loop under it are the real ones.
class TestBackend final : public Backend {
public:
    Clock& clock() override { return clock_; }
    Vec2 ScreenSize() const override { return {1080, 1920}; }
    // The backend supplies no input, so the presses and keys the app sees in these tests are those
    // the runner sends.
    std::vector<InputEvent> PollEvents() override { return {}; }
    void Draw(Element&, float) override {}
    // Returning at once lets frames follow each other as fast as the machine can run them, so a
    // wait of 5 app seconds costs little real time.
    void WaitForNextFrame(int) override {}
    // Writes three letters instead of a picture, which is enough because the screenshot test
    // checks just that the file exists.
    bool SaveScreenshot(const std::string& pngPath) override {
        std::ofstream(pngPath) << "png";
        return true;
    }

private:
    // One frame is a sixtieth of a second, so 60 frames make one app second. Time limits and the
    // time of day in the tests are reckoned from this.
    VirtualClock clock_{1.0 / 60.0};
};

// Records the keys that reach the per-frame step, and quits on the back key when asked to.
class KeyWatcher final : public Component {
public:
    // Points at a list owned by the fixture, so the record outlives the screen. It must be set
    // before the first Update, which writes through it.
    std::vector<Key>* seen = nullptr;
    bool quitOnBack = false;
    void Update() override {
        const Input& input = FrameLoop::Current()->input();
        // Keys pressed in the same frame would be recorded in this order and not in the order they
        // were sent; the flows here send one key a step.
        for (Key k : {Key::Back, Key::Jump, Key::Num1, Key::Num2}) {
            if (input.GetKeyDown(k))
                seen->push_back(k);
        }
        // Comes after the recording, so the back key that quits the app is still noted.
        if (quitOnBack && input.BackPressed())
            FrameLoop::Current()->Quit();
    }
};

// Starts background work that takes real time when its screen starts, and notes the frame in
// which it started and the frame in which its result was handed over.
class SlowWork final : public Component {
public:
    // Real time, slept on a background thread; the virtual clock knows nothing of it.
    std::chrono::milliseconds takes{0};
    // Stays 0 until Start has run, which the test uses to tell whether it ran at all.
    std::uint64_t startedFrame = 0;
    std::uint64_t doneFrame = 0;

    void Start() override {
        startedFrame = FrameLoop::Current()->clock().FrameCount();
        StartTask(Work());
    }

private:
    Task<> Work() {
        // The duration is copied into the lambda, so the background thread does not read the
        // component, which belongs to the main thread and may go away with its screen.
        Pending<int> work = RunInBackground<int>([takes = takes] {
            std::this_thread::sleep_for(takes);
            return 1;
        });
        // The task is suspended here until the result is handed over, so the line after it reads
        // the frame of the handover and not the one in which the work began.
        co_await work;
        doneFrame = FrameLoop::Current()->clock().FrameCount();
    }
};

// With both anchors and the pivot at {0, 0}, the position is the offset from the parent's corner
// and sizeDelta is the size itself. The rectangle therefore reads as x, y, width and height within
// the parent.
Element& Place(Element& parent, const std::string& name, Rect r) {
    Element& e = parent.AddChild(name);
    e.rect().anchorMin = e.rect().anchorMax = {0, 0};
    e.rect().pivot = {0, 0};
    e.rect().position = {r.x, r.y};
    e.rect().sizeDelta = {r.w, r.h};
    return e;
}

Button& AddButton(Element& parent, const std::string& name, Rect r, const std::string& label,
                  int* clicks) {
    // The label becomes a child named after the button, as OkButtonLabel, and is inset by 10 on
    // each side. For OkButton that is 280 by 100 at (110, 110) on the screen.
    Element& e = Place(parent, name, r);
    e.Add<Image>();
    Button& b = e.Add<Button>();
    // The counter is borrowed: the listener writes through the pointer at each press, so the
    // caller's integer must outlive the button's use.
    b.AddListener([clicks] { ++*clicks; });
    Element& text = Place(e, name + "Label", {10, 10, r.w - 20, r.h - 20});
    text.Add<Text>(label);
    // Returned so that the caller can go on configuring the button, for instance switch it off or
    // add a second listener.
    return b;
}

class FlowRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop_.RegisterScreen("Main", [this] { return BuildMain(); });
        // This screen holds a single text and no buttons, so elements of Main are absent after the
        // change and not merely inactive.
        loop_.RegisterScreen("Next", [] {
            auto root = std::make_unique<Element>("Canvas");
            root->AddChild("NextTitle").Add<Text>("Next page");
            return root;
        });
        loop_.LoadScreen("Main");
        // One frame runs before the test body, so a flow starts on a screen that is loaded and has
        // been through an update.
        loop_.RunFrame();
        ASSERT_EQ(loop_.CurrentScreenName(), "Main");
    }

    // Called for each load of Main. A reload therefore gives a fresh tree with the list scrolled
    // back, while the counters and key record in the fixture keep their values.
    std::unique_ptr<Element> BuildMain() {
        auto root = std::make_unique<Element>("Canvas");
        // Anchors from 0 to 1 with no extra size stretch the root over the whole 1080 by 1920
        // screen. Rectangles of its direct children are thus screen coordinates.
        root->rect().anchorMin = {0, 0};
        root->rect().anchorMax = {1, 1};
        root->rect().sizeDelta = {0, 0};
        root->Add<KeyWatcher>().seen = &keys_;
        AddButton(*root, "OkButton", {100, 100, 300, 120}, "OK", &okClicks_);
        AddButton(*root, "CoveredButton", {500, 100, 300, 120}, "Covered", &coveredClicks_);
        // Added after CoveredButton and so lying above it. It spans x 450 to 950 and y 50 to 350,
        // which hides that button wholly. DisabledButton has its centre at y 360, just below the
        // curtain, so a tap there fails for being disabled and not for being covered.
        Place(*root, "Curtain", {450, 50, 500, 300}).Add<Image>();
        AddButton(*root, "HiddenButton", {100, 300, 300, 120}, "Hidden", &hiddenClicks_);
        // The button stays in the tree, which lets the runner tell an element that is hidden from
        // one that does not exist.
        root->Find("HiddenButton")->SetActive(false);
        // Shares its counter with HiddenButton, so one check for zero covers both.
        AddButton(*root, "DisabledButton", {500, 300, 300, 120}, "Disabled", &hiddenClicks_)
            .interactable = false;
        Button& next = AddButton(*root, "GoNext", {100, 450, 300, 120}, "Next", &nextClicks_);
        // A second listener beside the counting one: a press both counts and asks for the next
        // screen.
        next.AddListener([this] { loop_.LoadScreen("Next"); });
        Place(*root, "titleText", {100, 600, 800, 60}).Add<Text>("Hello");

        Element& fieldElement = Place(*root, "serialInput", {100, 700, 800, 100});
        fieldElement.Add<Image>();
        InputField& field = fieldElement.Add<InputField>();
        // The field shows its text through this child, so a test can check the typed text on the
        // field and on the label separately.
        field.textComponent = &Place(fieldElement, "serialText", {0, 0, 800, 100}).Add<Text>();
        field.onEndEdit.push_back([this](const std::string& text) { endEdits_.push_back(text); });

        // The box starts inactive with its message already in place; a test shows the notification
        // just by activating it.
        Element& box = Place(*root, "NotificationBox", {0, 850, 1080, 100});
        Place(box, "Message", {0, 0, 1080, 100}).Add<Text>("Saved");
        box.SetActive(false);

        // A list taller than its viewport: 20 rows of 100 in a 600 high scroll view.
        Element& list = Place(*root, "List", {0, 1000, 1080, 600});
        list.Add<Image>();
        list.Add<Mask>();
        Element& content = list.AddChild("Content");
        auto& column = content.Add<VerticalLayoutGroup>();
        // The content grows to the sum of its rows, 20 times 100 = 2000. In a view 600 high that
        // leaves 1400 to scroll.
        column.fitContent = true;
        content.rect().sizeDelta = {0, 0};
        list.Add<ScrollView>().content = &content;
        for (int i = 0; i < 20; ++i) {
            Element& row = content.AddChild("Row#" + std::to_string(i));
            // Fixes the row height at 100. Row i then starts at y 1000 + 100 * i when nothing is
            // scrolled, so Row#5 ends at 1600, exactly where the view ends.
            row.Add<LayoutElement>(-1.f, 100.f);
            row.Add<Image>();
        }
        return root;
    }

    // Returns the runner's exit status, or -1 when the text does not parse, which matches neither
    // of the statuses the tests expect. In that case failure_ keeps the value of the run before.
    int RunFlow(const std::string& text, FlowOptions options = {}) {
        auto steps = FlowParser::Parse(text);
        // A fatal assertion needs a function returning void, so the failed parse is recorded here
        // and the return follows by hand.
        EXPECT_TRUE(steps) << steps.error();
        if (!steps)
            return -1;
        // The options are a copy, so a test can pass the same ones to several runs and still have
        // the output land in log_.
        options.log = &log_;
        // Each call makes a new runner on the shared loop, so line numbers start at 1 again while
        // the app goes on from where it was.
        FlowRunner runner(loop_, hooks_, options);
        int status = runner.Run(*steps);
        // Copied before the runner goes out of scope. After a run that passes it is empty, and
        // several tests rely on that.
        failure_ = runner.failure();
        return status;
    }

    // App time of the virtual clock, in seconds; differences of it tell how long a step waited.
    double Now() { return loop_.clock().Now(); }

    // Must stand before loop_, which is built with a reference to it and must be destroyed first.
    TestBackend backend_;
    FrameLoop loop_{backend_};
    // Empty at the start of a test; a step that needs a missing hook fails as not available.
    FlowHooks hooks_;
    std::ostringstream log_;
    std::string failure_;
    std::vector<Key> keys_;
    std::vector<std::string> endEdits_;
    int okClicks_ = 0;
    int coveredClicks_ = 0;
    int hiddenClicks_ = 0;
    int nextClicks_ = 0;
};

// Three ways to the same button: its own name, the name of the label inside it, and the text it
// shows. Each must press it once.
TEST_F(FlowRunnerTest, TapPressesTheButtonAndItsLabelPressesItToo) {
    EXPECT_EQ(RunFlow("tap OkButton\ntap OkButtonLabel\ntap-text \"OK\""), 0) << failure_;
    EXPECT_EQ(okClicks_, 3);
}

TEST_F(FlowRunnerTest, TapFailsWhenTheUserCouldNotPress) {
    struct Case {
        const char* flow;
        const char* failure;
        double waited;  // app time spent looking for the element
    };
    // An element that is missing or disabled may still change, so the runner looks for 5 seconds
    // before it gives up. One that is covered fails at once, with no app time spent.
    const Case cases[] = {
        {"tap CoveredButton", "line 1: tap CoveredButton: CoveredButton is covered by Curtain", 0},
        {"tap HiddenButton", "line 1: tap HiddenButton: no active element HiddenButton", 5},
        {"tap DisabledButton", "line 1: tap DisabledButton: DisabledButton is not interactable", 5},
        {"tap-text \"Hidden\"", "line 1: tap-text \"Hidden\": no active button shows \"Hidden\"",
         5},
        {"tap-text \"Covered\"",
         "line 1: tap-text \"Covered\": CoveredButton is covered by Curtain", 0},
    };
    for (const auto& c : cases) {
        double start = Now();
        EXPECT_EQ(RunFlow(c.flow), FlowRunner::kExitFailed) << c.flow;
        EXPECT_EQ(failure_, c.failure);
        // The tolerance is a little more than one frame of 0.0167 s, so a step may end one frame
        // off but not two.
        EXPECT_NEAR(Now() - start, c.waited, 0.02) << c.flow;
    }
    // A tap that fails must not have pressed anything on the way, not even the button that was
    // found but covered.
    EXPECT_EQ(coveredClicks_, 0);
    EXPECT_EQ(hiddenClicks_, 0);
}

// A click is a press and its release sent before one frame, as a touchpad tap arrives: the app
// sees the press in that frame and the release in the next, so the button fires once.
TEST_F(FlowRunnerTest, ClickSendsThePressAndTheReleaseTogether) {
    std::uint64_t before = loop_.clock().FrameCount();
    EXPECT_EQ(RunFlow("click OkButton"), 0) << failure_;
    EXPECT_EQ(okClicks_, 1);
    // One frame sees the press and one the release; a tap that took more frames would fail here.
    EXPECT_EQ(loop_.clock().FrameCount() - before, 2u);
    EXPECT_EQ(RunFlow("click CoveredButton"), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 1: click CoveredButton: CoveredButton is covered by Curtain");
    EXPECT_EQ(coveredClicks_, 0);
}

// In view: wholly on the screen and inside the shown part of its scroll view, without
// scrolling, and reachable at its centre. Rows of the list are 100 high from y 1000, the view
// 600 high.
TEST_F(FlowRunnerTest, ExpectInViewSaysWhatTheUserSeesWithoutScrolling) {
    struct Case {
        const char* flow;
        const char* failure;  // "" when it passes
    };
    // Row#5 covers y 1500 to 1600 and just fits the view; Row#6 starts at 1600 and lies outside
    // it.
    const Case cases[] = {
        {"expect-in-view OkButton", ""},
        {"expect-in-view Row#5", ""},
        {"expect-in-view Row#6",
         "line 1: expect-in-view Row#6: Row#6 at (0, 1600) 1080x100 is not wholly in view (0, "
         "1000) 1080x600"},
        {"expect-in-view CoveredButton",
         "line 1: expect-in-view CoveredButton: CoveredButton is covered by Curtain"},
        {"expect-in-view HiddenButton",
         "line 1: expect-in-view HiddenButton: no active element HiddenButton"},
    };
    for (const auto& c : cases) {
        // An empty failure text marks a case that passes. The same text is then compared below, as
        // a run that passes leaves an empty failure.
        EXPECT_EQ(RunFlow(c.flow), *c.failure ? FlowRunner::kExitFailed : 0) << c.flow;
        EXPECT_EQ(failure_, c.failure);
    }
}

TEST_F(FlowRunnerTest, TapWaitsForAnElementThatAppearsLater) {
    Element* hidden = loop_.Find("HiddenButton");
    // The button appears after 1 second of app time, well within the 5 seconds for which a tap
    // looks, and the tap must then go through without a second step.
    loop_.root()->components().front()->Invoke("show", 1.0, [hidden] { hidden->SetActive(true); });
    EXPECT_EQ(RunFlow("tap HiddenButton"), 0) << failure_;
    EXPECT_EQ(hiddenClicks_, 1);
}

TEST_F(FlowRunnerTest, ExpectTextNamesTheFailingLine) {
    std::string flow =
        "# the title and a button's label\n"
        "expect-text titleText \"Hello\"\n"
        "expect-text OkButton \"OK\"\n"
        "\n"
        "expect-text titleText \"Bye\"\n"
        "tap OkButton\n";
    EXPECT_EQ(RunFlow(flow), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 5: expect-text titleText: expected \"Bye\", found \"Hello\"");
    EXPECT_EQ(okClicks_, 0) << "no step runs after a failure";
    // The label text does exist in the tree, but a hidden element counts as showing nothing.
    EXPECT_EQ(RunFlow("expect-text HiddenButton \"Hidden\""), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 1: expect-text HiddenButton: no active element HiddenButton");
}

TEST_F(FlowRunnerTest, TypeReplacesTheTextAndEndsTheEdit) {
    std::string flow = "expect-text serialInput \"H8A1001\"\n";
    // An empty field is reported as found with an empty text, not as missing.
    EXPECT_EQ(RunFlow(flow), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 1: expect-text serialInput: expected \"H8A1001\", found \"\"");

    // The second type must replace the first text; if it were appended, the field would hold
    // H8AH8A1001.
    EXPECT_EQ(RunFlow("type serialInput \"H8A\"\ntype serialInput \"H8A1001\"\n"
                      "expect-text serialInput \"H8A1001\"\nexpect-text serialText \"H8A1001\""),
              0)
        << failure_;
    // One entry for each type step shows that the edit was ended once, with the complete text.
    EXPECT_EQ(endEdits_, (std::vector<std::string>{"H8A", "H8A1001"}));
    // The focused field is shared by the whole process, so a field left focused here could affect
    // what runs later.
    EXPECT_EQ(InputField::Focused(), nullptr);

    // titleText shows a text but has no InputField, and typing must refuse it instead of
    // overwriting the label.
    EXPECT_EQ(RunFlow("type titleText \"x\""), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 1: type titleText: titleText is not an input field");
}

TEST_F(FlowRunnerTest, WaitScreenFollowsAScreenChangeOrTimesOut) {
    double start = Now();
    EXPECT_EQ(RunFlow("wait-screen Next 2"), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 1: wait-screen Next: not loaded after 2 s, still on \"Main\"");
    EXPECT_NEAR(Now() - start, 2, 0.02);

    // A name that was not registered gets its own message, so a misspelt screen is not taken for a
    // slow one.
    EXPECT_EQ(RunFlow("wait-screen Elsewhere"), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 1: wait-screen Elsewhere: no screen is named Elsewhere");

    // The last step passes because OkButton does not exist on the next screen: hidden covers
    // absent elements as well as inactive ones.
    EXPECT_EQ(RunFlow("tap GoNext\nwait-screen Next\nexpect-screen Next\n"
                      "expect-visible NextTitle\nexpect-hidden OkButton"),
              0)
        << failure_;
    // A separate flow, yet still on Next, since the loop keeps its screen between runs.
    EXPECT_EQ(RunFlow("expect-screen Main"), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 1: expect-screen Main: on \"Next\"");
}

TEST_F(FlowRunnerTest, VisibilityFollowsTheActiveFlags) {
    EXPECT_EQ(RunFlow("expect-hidden HiddenButton\nexpect-visible OkButton"), 0) << failure_;
    EXPECT_EQ(RunFlow("expect-visible HiddenButton"), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 1: expect-visible HiddenButton: it is hidden");
    // The message says that the element exists, so a reader can tell an inactive element from a
    // wrong name.
    EXPECT_EQ(RunFlow("wait-visible HiddenButton 0.5"), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_,
              "line 1: wait-visible HiddenButton: not visible after 0.5 s (it exists but is not "
              "active)");
    EXPECT_EQ(RunFlow("expect-hidden OkButton"), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 1: expect-hidden OkButton: it is visible");
    double start = Now();
    EXPECT_EQ(RunFlow("wait-hidden OkButton 0.5"), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 1: wait-hidden OkButton: still visible after 0.5 s");
    // The wait must use its own limit of 0.5 s and not the 5 s for which a tap looks.
    EXPECT_NEAR(Now() - start, 0.5, 0.02);
    // The next screen takes the button away.
    EXPECT_EQ(RunFlow("wait-hidden HiddenButton 0\ntap GoNext\nwait-hidden OkButton 2"), 0)
        << failure_;
}

// A dialog closed in this frame stays in the tree until the end-of-frame sweep; no step may
// find it or anything in it meanwhile.
TEST_F(FlowRunnerTest, WhatIsMarkedForDestructionIsGoneForEveryStep) {
    Element& dialog = Place(*loop_.root(), "Dialog", {100, 1700, 800, 200});
    int dialogClicks = 0;
    AddButton(dialog, "DialogOk", {0, 0, 300, 120}, "Close", &dialogClicks);
    // Marked between frames, and the flow starts with no frame run in between, so the dialog is
    // still in the tree for the first step.
    dialog.Destroy();
    EXPECT_EQ(RunFlow("expect-hidden DialogOk"), 0) << failure_;
    EXPECT_EQ(RunFlow("expect-visible DialogOkLabel"), FlowRunner::kExitFailed);
    // The same message as for a name that was never there, although the label still hangs below
    // the dialog.
    EXPECT_EQ(failure_, "line 1: expect-visible DialogOkLabel: no element is so named");
    EXPECT_EQ(RunFlow("tap-text \"Close\""), FlowRunner::kExitFailed);
    EXPECT_EQ(dialogClicks, 0);
}

TEST_F(FlowRunnerTest, SwipeScrollsTheList) {
    auto* scroll = loop_.Find("List")->Get<ScrollView>();
    // The full range is 1400. Without this much room the swipe could stop at the end of the list
    // and the bounds below would prove nothing.
    ASSERT_GT(scroll->MaxOffset(), 1000);
    // Both ends of the swipe, y 1500 and 1100, lie inside the list, which covers y 1000 to 1600.
    EXPECT_EQ(RunFlow("swipe 540 1500 540 1100"), 0) << failure_;
    // The finger moved 400 pixels up; the first few only decide that it is a drag.
    EXPECT_GE(scroll->offset(), 350);
    EXPECT_LE(scroll->offset(), 410);
    // The way back, given a duration of half a second. The list must come close to the top, with
    // some room left for the pixels that go to starting the drag.
    EXPECT_EQ(RunFlow("swipe 540 1100 540 1500 0.5"), 0) << failure_;
    EXPECT_LT(scroll->offset(), 30);
}

TEST_F(FlowRunnerTest, PartlyInViewMeansSomeOfItShowsInItsScrollView) {
    // Rows of 100 in a 600 high view: rows 0 to 5 show; row 6 starts where the view ends.
    EXPECT_EQ(
        RunFlow(
            "expect-partly-in-view Row#0\nexpect-partly-in-view Row#5\nexpect-out-of-view Row#6\n"
            "expect-partly-in-view OkButton"),
        0)
        << failure_;
    // The view now shows content from 650 to 1250. Row#6 (600 to 700) and Row#12 (1200 to 1300)
    // are cut in half and count as partly in view; Row#5 ends at 600 and Row#13 starts at 1300, so
    // both are out.
    loop_.Find("List")->Get<ScrollView>()->SetOffset(650);
    // Runs a frame before the flow looks at where the rows are after the new offset.
    loop_.RunFrame();
    EXPECT_EQ(
        RunFlow(
            "expect-out-of-view Row#5\nexpect-partly-in-view Row#6\nexpect-partly-in-view Row#12\n"
            "expect-out-of-view Row#13"),
        0)
        << failure_;
    EXPECT_EQ(RunFlow("expect-partly-in-view Row#0"), 1);
    EXPECT_NE(failure_.find("it is out of view"), std::string::npos) << failure_;
    // A hidden element has its own message, so it is not reported as merely scrolled away.
    EXPECT_EQ(RunFlow("expect-partly-in-view HiddenButton"), 1);
    EXPECT_NE(failure_.find("it is hidden"), std::string::npos) << failure_;
}

TEST_F(FlowRunnerTest, KeysArriveInTheNextFrameAndQuittingEndsTheFlow) {
    EXPECT_EQ(RunFlow("key jump\nkey 1\nkey 2\nkey back"), 0) << failure_;
    // The order proves that the keys came in separate frames, because within one frame the watcher
    // would list the back key first.
    EXPECT_EQ(keys_, (std::vector<Key>{Key::Jump, Key::Num1, Key::Num2, Key::Back}));

    loop_.root()->Get<KeyWatcher>()->quitOnBack = true;
    EXPECT_EQ(RunFlow("key back\nframes 1"), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 2: frames: the app has quit");
}

TEST_F(FlowRunnerTest, NotificationBoxShowsItsMessage) {
    EXPECT_EQ(RunFlow("expect-notification \"Saved\""), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_,
              "line 1: expect-notification: expected \"Saved\", no notification is shown");
    loop_.Find("NotificationBox")->SetActive(true);
    EXPECT_EQ(RunFlow("expect-notification \"Saved\""), 0) << failure_;
    EXPECT_EQ(RunFlow("expect-notification \"Deleted\""), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 1: expect-notification: expected \"Deleted\", found \"Saved\"");
}

TEST_F(FlowRunnerTest, ExpectVideoTimeReadsThePlayerOnTheElement) {
    loop_.root()->AddChild("Clip").Add<VideoPlayer>();
    // The player has been given no video, so after this frame its played time is still 0.
    loop_.RunFrame();
    // The comparison is strict: a millionth of a second already counts as different from 0. The
    // played time is printed with six decimals, the expected one in short form.
    const std::pair<const char*, const char*> cases[] = {
        {"expect-video-time Clip 0", ""},
        {"expect-video-time Clip 0.000001",
         "line 1: expect-video-time Clip: expected "
         "1e-06 s, played 0.000000 s"},
        {"expect-video-time Clip 1.5",
         "line 1: expect-video-time Clip: expected 1.5 s, played 0.000000 s"},
        {"expect-video-time Row#0 0", "line 1: expect-video-time Row#0: Row#0 plays no video"},
        {"expect-video-time Nothing 0",
         "line 1: expect-video-time Nothing: no active element Nothing"},
    };
    for (auto [flow, failure] : cases) {
        SCOPED_TRACE(flow);
        bool passes = std::string(failure).empty();
        EXPECT_EQ(RunFlow(flow), passes ? 0 : FlowRunner::kExitFailed);
        EXPECT_EQ(failure_, failure);
    }
}

TEST_F(FlowRunnerTest, StepsThatNeedTheAppsHooks) {
    struct Case {
        const char* flow;
        const char* failureWithoutHooks;
        const char* failureWithHooks;  // empty: passes
    };
    // The table is run twice, first with empty hooks and then with the hooks filled in. In the
    // first pass even the path that leaves the storage root is reported as not available, as that
    // check comes first.
    const Case cases[] = {
        {"expect-toast \"Ready\"", "line 1: expect-toast: not available in this build", ""},
        {"expect-toast \"Other\"", "line 1: expect-toast: not available in this build",
         "line 1: expect-toast: expected \"Other\", found \"Ready\""},
        {"expect-opened-url \"https://example.org/a\"",
         "line 1: expect-opened-url: not available in this build", ""},
        {"expect-pref language \"sv\"", "line 1: expect-pref language: not available in this build",
         ""},
        {"expect-pref serial \"X\"", "line 1: expect-pref serial: not available in this build",
         "line 1: expect-pref serial: expected \"X\", not set"},
        {"net off", "line 1: net off: not available in this build", ""},
        {"expect-file prefs/a.txt", "line 1: expect-file prefs/a.txt: not available in this build",
         ""},
        {"expect-no-file prefs/a.txt",
         "line 1: expect-no-file prefs/a.txt: not available in this build",
         "line 1: expect-no-file prefs/a.txt: the file exists"},
        {"expect-file ../outside", "line 1: expect-file ../outside: not available in this build",
         "line 1: expect-file ../outside: the path must stay inside the storage root"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunFlow(c.flow), FlowRunner::kExitFailed) << c.flow;
        EXPECT_EQ(failure_, c.failureWithoutHooks);
    }

    // A random suffix keeps test runs that go on at the same time from sharing a folder.
    fs::path root =
        fs::temp_directory_path() / ("flow-storage-" + std::to_string(std::random_device{}()));
    fs::create_directories(root / "prefs");
    std::ofstream(root / "prefs/a.txt") << "x";
    std::vector<bool> network;
    hooks_.lastToast = [] { return std::string("Ready"); };
    hooks_.lastOpenedUrl = [] { return std::string("https://example.org/a"); };
    // An empty optional means that the key is not set, which the failure text reports differently
    // from a wrong value.
    hooks_.prefAsText = [](const std::string& key) -> std::optional<std::string> {
        if (key == "language")
            return "sv";
        return std::nullopt;
    };
    hooks_.setNetwork = [&network](bool on) { network.push_back(on); };
    // The expect-file steps take their paths relative to this folder, and without it they are not
    // available.
    hooks_.storageRoot = root.string();
    for (const auto& c : cases) {
        bool passes = std::string(c.failureWithHooks).empty();
        EXPECT_EQ(RunFlow(c.flow), passes ? 0 : FlowRunner::kExitFailed) << c.flow;
        EXPECT_EQ(failure_, c.failureWithHooks);
    }
    // Exactly one entry: the step called the hook once in the second pass, and false stands for
    // off.
    EXPECT_EQ(network, std::vector<bool>{false});
    fs::remove_all(root);
}

TEST_F(FlowRunnerTest, CameraImageGivesTheScanAPictureFromTheFlowsFolder) {
    fs::path dir =
        fs::temp_directory_path() / ("flow-camera-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir / "pictures");
    std::ofstream(dir / "pictures/plate.jpg") << "jpeg";
    // Goes through RunFile and not RunFlow, because the picture's path is resolved against the
    // folder of the flow file.
    auto runFile = [&](const std::string& text) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the runner reads it.
        std::ofstream(dir / "scan.flow") << text;
        FlowOptions options;
        options.log = &log_;
        FlowRunner runner(loop_, hooks_, options);
        int status = runner.RunFile((dir / "scan.flow").string());
        failure_ = runner.failure();
        return status;
    };
    // The picture exists, so the missing hook is the sole reason for this failure.
    EXPECT_EQ(runFile("camera-image pictures/plate.jpg\n"), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_, "line 1: camera-image pictures/plate.jpg: not available in this build");

    std::vector<std::string> given;
    hooks_.cameraImage = [&given](const std::string& path) { given.push_back(path); };
    EXPECT_EQ(runFile("camera-image pictures/plate.jpg\n"), 0) << failure_;
    // The hook receives the path joined to the flow's folder, not the relative one written in the
    // flow.
    EXPECT_EQ(given, std::vector<std::string>{(dir / "pictures/plate.jpg").string()});
    struct Case {
        const char* flow;
        // A string and not a plain pointer, since some messages contain the random folder name.
        std::string failure;
    };
    // Refused are a missing picture, a path that climbs out of the folder, an absolute path, and a
    // directory where a file is needed.
    const Case kCases[] = {
        {"camera-image pictures/none.jpg\n", "line 1: camera-image pictures/none.jpg: no picture " +
                                                 (dir / "pictures/none.jpg").string()},
        {"camera-image ../plate.jpg\n",
         "line 1: camera-image ../plate.jpg: the picture must lie in the flow's folder"},
        {"camera-image /etc/passwd\n",
         "line 1: camera-image /etc/passwd: the picture must lie in the flow's folder"},
        {"camera-image pictures\n",
         "line 1: camera-image pictures: no picture " + (dir / "pictures").string()},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(runFile(c.flow), FlowRunner::kExitFailed) << c.flow;
        EXPECT_EQ(failure_, c.failure);
    }
    // Still the one picture from before: a refused path must not reach the hook.
    EXPECT_EQ(given.size(), 1u);
    fs::remove_all(dir);
}

TEST_F(FlowRunnerTest, ScreenshotAndDumpWriteIntoTheOutputDirectory) {
    // The folder is not created here; the runner has to create it along with the login folder
    // below it.
    fs::path out =
        fs::temp_directory_path() / ("flow-out-" + std::to_string(std::random_device{}()));
    FlowOptions options;
    options.outputDirectory = out.string();
    options.verbose = true;
    ASSERT_EQ(
        RunFlow("type serialInput \"H8A 1\"\nscreenshot login/first.png\ndump tree.json", options),
        0)
        << failure_;
    EXPECT_TRUE(fs::exists(out / "login/first.png"));
    // The verbose log repeats the step with its quotes, so a text with a space in it stays
    // readable as one argument.
    EXPECT_NE(log_.str().find("line 1: type serialInput \"H8A 1\""), std::string::npos);

    std::ifstream in(out / "tree.json");
    // With exceptions turned off, bad JSON gives a discarded value, which the next line turns into
    // a plain test failure.
    auto tree = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(tree.is_discarded());
    EXPECT_EQ(tree["screen"], "Main");
    // Flattens the tree by name for the checks below; of two nodes with the same name the later
    // would replace the earlier.
    std::map<std::string, nlohmann::json> byName;
    // A std::function and not auto, because the lambda calls itself.
    std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& node) {
        byName[node["name"]] = node;
        // A node without children may leave the key out, and the empty array stands in for it.
        for (const auto& child : node.value("children", nlohmann::json::array()))
            collect(child);
    };
    collect(tree["root"]);
    EXPECT_EQ(byName["titleText"]["text"], "Hello");
    EXPECT_EQ(byName["serialInput"]["inputText"], "H8A 1");
    // Inactive elements are part of the dump and are marked as such.
    EXPECT_EQ(byName["HiddenButton"]["active"], false);
    EXPECT_EQ(byName["DisabledButton"]["interactable"], false);
    EXPECT_EQ(byName["OkButton"]["rect"]["x"], 100);
    EXPECT_EQ(byName["OkButton"]["rect"]["w"], 300);

    EXPECT_EQ(RunFlow("screenshot ../escape.png", options), FlowRunner::kExitFailed);
    EXPECT_EQ(failure_,
              "line 1: screenshot ../escape.png: the path must stay inside the output directory");
    // Looks where ../escape.png would have ended up, to show that the refusal came before the
    // write.
    EXPECT_FALSE(fs::exists(out.parent_path() / "escape.png"));
    fs::remove_all(out);
}

TEST_F(FlowRunnerTest, ADumpOfBytesThatAreNotUtf8StillWritesTheTree) {
    fs::path out =
        fs::temp_directory_path() / ("flow-out-" + std::to_string(std::random_device{}()));
    FlowOptions options;
    options.outputDirectory = out.string();
    // A label and a field given Windows-1252 bytes, and an element named with them.
    loop_.Find("titleText")->Get<Text>()->text = std::string("K\xE4ytt\xF6ohje");
    // The byte FF cannot occur in UTF-8, so the field must turn it into one replacement character.
    loop_.Find("serialInput")->Get<InputField>()->SetText("H8\xFF");
    // An element's name is kept as given, so this raw byte survives until the dump, where JSON
    // needs valid UTF-8. The JSON library throws on such a byte by default, and that would cost
    // the whole tree.
    loop_.root()->AddChild("Kuva\xE4");
    // The texts are valid as soon as they are set; the name is written with a replacement.
    EXPECT_EQ(loop_.Find("titleText")->Get<Text>()->text, "K\uFFFDytt\uFFFDohje");
    EXPECT_EQ(loop_.Find("serialInput")->Get<InputField>()->text(), "H8\uFFFD");
    ASSERT_EQ(RunFlow("dump tree.json", options), 0) << failure_;
    std::ifstream in(out / "tree.json");
    auto tree = nlohmann::json::parse(in, nullptr, false);
    ASSERT_FALSE(tree.is_discarded());
    std::map<std::string, nlohmann::json> byName;
    std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& node) {
        byName[node["name"]] = node;
        for (const auto& child : node.value("children", nlohmann::json::array()))
            collect(child);
    };
    collect(tree["root"]);
    EXPECT_EQ(byName["titleText"]["text"], "K\uFFFDytt\uFFFDohje");
    EXPECT_EQ(byName["serialInput"]["inputText"], "H8\uFFFD");
    // The node is found under the repaired name, so the element was neither dropped nor written
    // with the raw byte.
    EXPECT_TRUE(byName.count("Kuva\uFFFD"));
    fs::remove_all(out);
}

// Headless, a result that takes real time arrives in the frame after its work started, however
// long the work takes (within the result wait), so a flow sees the same frames on a fast
// machine and a slow one. A result that never comes is waited for once; work that starts later
// is still waited for, also once the slow one has ended.
TEST_F(FlowRunnerTest, HeadlessFramesWaitForTheResultsUnderWay) {
    // A result announced that no one hands over, as of a request that hangs; it ends (given
    // up) some frames before the work starts, or with the case.
    struct Hanging {
        // True while one announced result is outstanding, so that the announcement is withdrawn
        // exactly once.
        bool on = false;
        void Start(bool hangs) {
            on = hangs;
            if (on)
                MainThreadQueue::Instance().ExpectResult();
        }
        // May be called twice, by the timer and by the destructor; the flag makes the second call
        // do nothing.
        void End() {
            if (on)
                MainThreadQueue::Instance().DropExpectedResult();
            on = false;
        }
        // The queue is shared by the whole process. Withdrawing here keeps it balanced even when a
        // fatal assertion leaves the loop early.
        ~Hanging() { End(); }
    };
    struct Case {
        const char* name;
        bool oneHangs;
        bool itEndsFirst;
    };
    const Case cases[] = {
        {"alone", false, false},
        {"beside one that hangs", true, false},
        {"after one that hung has ended", true, true},
    };
    // Set by the screen's builder below and owned by that screen, so it can be read as long as
    // Work stays loaded.
    SlowWork* work = nullptr;
    loop_.RegisterScreen("Work", [&work] {
        auto root = std::make_unique<Element>("Canvas");
        work = &root->Add<SlowWork>();
        // 200 ms of real time would be a dozen frames at normal speed, and the virtual frames pass
        // far faster than that.
        work->takes = std::chrono::milliseconds(200);
        return root;
    });
    for (const Case& c : cases) {
        // Puts each case back on Main, which also removes the Work screen of the case before.
        loop_.LoadScreen("Main");
        loop_.RunFrame();
        ASSERT_EQ(loop_.CurrentScreenName(), "Main");
        work = nullptr;
        Hanging hanging;
        hanging.Start(c.oneHangs);
        FlowOptions options;
        // Longer than the 200 ms of work, so the result always falls within the wait, while the
        // hanging one runs into the limit.
        options.resultWait = 0.5;
        // Some frames pass before the work starts: those in which the hanging result is found
        // slow.
        Component& main = *loop_.root()->components().front();
        // In app time the hanging result ends after 0.05 s, about 3 frames, and the work screen is
        // asked for after 0.1 s, about 6 frames. The gap makes sure that one is over before the
        // other starts.
        if (c.itEndsFirst)
            main.Invoke("end", 0.05, [&hanging] { hanging.End(); });
        main.Invoke("work", 0.1, [this] { loop_.LoadScreen("Work"); });
        // The three frames after the screen change leave room for the result to arrive late, so a
        // delay would show up in the frame numbers.
        ASSERT_EQ(RunFlow("wait-screen Work\nframes 3", options), 0) << c.name << ": " << failure_;
        ASSERT_NE(work, nullptr);
        EXPECT_NE(work->startedFrame, 0u) << c.name;
        // The next frame, although the work slept for 200 ms: the loop held that frame back until
        // the result was there.
        EXPECT_EQ(work->doneFrame, work->startedFrame + 1) << c.name;
    }
}

TEST_F(FlowRunnerTest, LocalTimeSetsTheVirtualClocksTimeOfDay) {
    EXPECT_EQ(RunFlow("local-time 19:30\n"), 0) << failure_;
    // 19:30 is 19.5 hours, or 70200 seconds since midnight.
    EXPECT_EQ(loop_.clock().LocalTimeOfDay(), 19.5 * 3600);
    // 60 frames of a sixtieth of a second move the time of day on by one second, to 70201. The sum
    // of so many fractions may be rounded, hence the looser comparison.
    EXPECT_EQ(RunFlow("frames 60\n"), 0);
    EXPECT_DOUBLE_EQ(loop_.clock().LocalTimeOfDay(), 19.5 * 3600 + 1)
        << "the time of day runs with the clock";
    // Midnight as 24:00 is refused, and the message names the form that is expected.
    EXPECT_EQ(RunFlow("local-time 24:00\n"), FlowRunner::kExitFailed);
    EXPECT_NE(failure_.find("HH:MM"), std::string::npos) << failure_;
}

TEST_F(FlowRunnerTest, TextSizeAsksTheAppAndFailsWhenRefused) {
    std::vector<int> asked;
    hooks_.setTextSize = [&](int percent) {
        asked.push_back(percent);
        // The app accepts 200 and no other size here, so the second flow fails because of this
        // answer.
        return percent == 200;
    };
    EXPECT_EQ(RunFlow("text-size 200\n"), 0) << failure_;
    EXPECT_EQ(RunFlow("text-size 175\n"), FlowRunner::kExitFailed);
    // Both sizes reached the hook, so it is the app and not the parser that turns 175 down.
    EXPECT_EQ(asked, (std::vector<int>{200, 175}));
}

// Texts a user cannot read whole: each case builds a small screen of labels (the estimating
// engine: 0.55 em a letter, 1.25 em a line; 36 units a label) and names what must be found.
TEST(TextFit, FindsCutAndOverlappingTextsAndOnlyThose) {
    struct Case {
        const char* what;
        std::function<void(Element&)> build;
        std::vector<std::string> found;  // the start of each problem, in order
    };
    // Returns the text so that a case can change it further, as the one that turns wrapping off
    // does.
    auto label = [](Element& parent, const std::string& name, Rect r, const std::string& text) {
        return &Place(parent, name, r).Add<Text>(text);
    };
    const Case cases[] = {
        {"room enough",
         [&](Element& root) {
             label(root, "A", {0, 0, 400, 50}, "Hello");
         },
         {}},
        {"too low for its lines",
         [&](Element& root) {
             // 34 letters need about 673 units, so the text takes at least two lines, 90 high, in
             // a place of 50.
             label(root, "A", {0, 0, 400, 50}, "Hello there, this wraps onto lines");
         },
         {"cut: A"}},
        {"too narrow for one line",
         [&](Element& root) {
             // Without wrapping the word stays on one line of 99 units, wider than the 60 it has.
             label(root, "A", {0, 0, 60, 50}, "Hello")->wrap = false;
         },
         {"cut: A"}},
        {"letters on letters",
         [&](Element& root) {
             label(root, "A", {0, 0, 400, 50}, "Hello");
             // Shifted by 40 and 20, which is less than the 99 by 45 that the letters of A take
             // up, so the two words run into each other.
             label(root, "B", {40, 20, 400, 50}, "World");
         },
         {"overlap: A \"Hello\" and B"}},
        {"rectangles that meet where no letter is",
         [&](Element& root) {
             // The rectangles share x 200 to 400, but Hi fills just 39.6 of its 400 units, so the
             // letters stay apart.
             label(root, "A", {0, 0, 400, 50}, "Hi");
             label(root, "B", {200, 0, 400, 50}, "There");
         },
         {}},
        {"one on an opaque panel over the other",
         [&](Element& root) {
             label(root, "A", {0, 0, 400, 50}, "Hello");
             // Added after A, so its image lies over A and under B. The letters of A are hidden
             // there and do not count as an overlap.
             Element& panel = Place(root, "Panel", {0, 0, 500, 100});
             panel.Add<Image>();
             label(panel, "B", {10, 10, 400, 50}, "World");
         },
         {}},
        {"scrolled out of its view",
         [&](Element& root) {
             Element& view = Place(root, "View", {0, 0, 500, 100});
             view.Add<Mask>();
             // Lies at y 150, below the masked view that ends at 100. It would be both cut and
             // overlapping B, but nobody sees it, so neither is reported.
             label(view, "A", {0, 150, 400, 50}, "Hello there, this wraps onto lines");
             label(root, "B", {0, 150, 400, 50}, "World");
         },
         {}},
    };
    for (const Case& c : cases) {
        // Each case gets its own backend and loop, so nothing from one screen can be found on the
        // next.
        TestBackend backend;
        FrameLoop loop(backend);
        loop.RegisterScreen("Fit", [&c] {
            auto root = std::make_unique<Element>("Canvas");
            root->rect().anchorMin = {0, 0};
            root->rect().anchorMax = {1, 1};
            root->rect().sizeDelta = {0, 0};
            c.build(*root);
            return root;
        });
        loop.LoadScreen("Fit");
        loop.RunFrame();
        loop.RunFrame();
        std::vector<std::string> problems = TextFitProblems(*loop.root(), loop.ScreenSize());
        // Must be fatal, because the loop below indexes both lists by the same counter.
        ASSERT_EQ(problems.size(), c.found.size())
            << c.what << ": " << ::testing::PrintToString(problems);
        // rfind with position 0 finds the text at the very start or not at all, so this compares
        // the beginning and leaves the rest of the message free.
        for (std::size_t i = 0; i < problems.size(); ++i)
            EXPECT_EQ(problems[i].rfind(c.found[i], 0), 0u) << c.what << ": " << problems[i];
    }
}

// A label in a place too small for a larger text size gives way, down to its own size; one
// with room takes the whole size; a sign keeps its size.
TEST(TextScale, ALargerTextGivesWayOnlyWhereItsPlaceIsTooSmall) {
    TestBackend backend;
    FrameLoop loop(backend);
    // Filled in by the builder and owned by the screen, so these pointers hold while Scale stays
    // loaded.
    Text* tight = nullptr;
    Text* tighter = nullptr;
    Text* roomy = nullptr;
    Text* sign = nullptr;
    loop.RegisterScreen("Scale", [&] {
        auto root = std::make_unique<Element>("Canvas");
        root->rect().anchorMin = {0, 0};
        root->rect().anchorMax = {1, 1};
        root->rect().sizeDelta = {0, 0};
        // A place 50 high takes a line of at most 50 / 1.25 = 40 units, between the label's own 36
        // and the doubled 72.
        tight = &Place(*root, "Tight", {0, 0, 400, 50}).Add<Text>("Hello");
        // A place 30 high would call for 24 units, but the size must not go below the label's own
        // 36.
        tighter = &Place(*root, "Tighter", {500, 0, 400, 30}).Add<Text>("Hello");
        // At 72 units the line is 90 high and the word 198 wide, well inside 800 by 200, so it
        // gets the whole scale.
        roomy = &Place(*root, "Roomy", {0, 100, 800, 200}).Add<Text>("Hello");
        sign = &Place(*root, "Sign", {0, 400, 400, 200}).Add<Text>("›");
        // Opts out of the scale, so it stays at 36 although its place has room for 72.
        sign->followsTextScale = false;
        return root;
    });
    loop.LoadScreen("Scale");
    loop.RunFrame();
    // The scale is shared by the texts of the whole process, not held by one loop.
    Text::SetTextScale(2);
    // A frame has to run after the change before the resolved sizes are read.
    loop.RunFrame();
    EXPECT_FLOAT_EQ(roomy->ResolvedFontSize(), 72);
    EXPECT_FLOAT_EQ(tight->ResolvedFontSize(), 40) << "the largest whose line fits 50";
    EXPECT_FLOAT_EQ(tighter->ResolvedFontSize(), 36) << "never below its own size";
    EXPECT_FLOAT_EQ(sign->ResolvedFontSize(), 36);
    // Sets the shared scale back, so later tests in the same process do not inherit it. The check
    // below shows that the text also shrinks again.
    Text::SetTextScale(1);
    loop.RunFrame();
    EXPECT_FLOAT_EQ(roomy->ResolvedFontSize(), 36);
}

}  // namespace
}  // namespace vireon
