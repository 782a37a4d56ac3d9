// The life cycle of components: each gets Awake, OnEnable and Start exactly once however it
// arrives (with a screen, with a subtree added to the live screen, or added by another
// component's Awake while its subtree goes live); what is marked for destruction is not found;
// and a callback handed out by a component does nothing once the component is gone.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/main_thread_queue.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/widgets.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

struct Steps {
    int awake = 0;
    int enable = 0;
    int start = 0;
    bool operator==(const Steps&) const = default;
};
std::map<std::string, Steps> gSteps;

void PrintTo(const Steps& s, std::ostream* out) {
    *out << "awake " << s.awake << ", enable " << s.enable << ", start " << s.start;
}

class Probe : public Component {
public:
    explicit Probe(std::string n) : name(std::move(n)) {}
    std::string name;
    void Awake() override { ++gSteps[name].awake; }
    void OnEnable() override { ++gSteps[name].enable; }
    void Start() override { ++gSteps[name].start; }
};

// Adds components while it awakes: one beside itself, one on an element later in the same
// subtree (not awake yet), and a child with a probe of its own.
class Spawner : public Component {
public:
    void Awake() override {
        element().Add<Probe>("beside");
        if (Element* later = element().parent()->Find("Later"))
            later->Add<Probe>("on-later");
        element().AddChild("Spawned").Add<Probe>("spawned-child");
    }
};

std::unique_ptr<Element> Subtree() {
    auto top = std::make_unique<Element>("Top");
    top->Add<Probe>("top");
    top->AddChild("Spawner").Add<Spawner>();
    top->AddChild("Later").Add<Probe>("later");
    return top;
}

struct ArrivalCase {
    const char* label;
    bool withTheScreen;  // else added to the live screen in a frame
};

void PrintTo(const ArrivalCase& c, std::ostream* out) {
    *out << c.label;
}

class LifecycleTest : public ::testing::TestWithParam<ArrivalCase> {
protected:
    void SetUp() override { gSteps.clear(); }
    testing::AppHarness app{false};
};

TEST_P(LifecycleTest, EveryComponentGetsEachStepOnceAddedDuringAnAwakeToo) {
    const bool withTheScreen = GetParam().withTheScreen;
    app.loop().RegisterScreen("A", [withTheScreen] {
        auto root = std::make_unique<Element>("Root");
        if (withTheScreen)
            root->AddChild(Subtree());
        return root;
    });
    app.Load("A");
    if (!withTheScreen)
        app.loop().root()->AddChild(Subtree());
    app.Frames(2);
    const Steps once{1, 1, 1};
    for (const char* name : {"top", "beside", "on-later", "spawned-child", "later"})
        EXPECT_EQ(gSteps[name], once) << name;
}

INSTANTIATE_TEST_SUITE_P(Arrivals, LifecycleTest,
                         ::testing::Values(ArrivalCase{"WithTheScreen", true},
                                           ArrivalCase{"IntoTheLiveScreen", false}),
                         [](const auto& info) { return std::string(info.param.label); });

// A component whose start step is due may go before it, with a subtree that is dropped at once.
class DropsOther : public Component {
public:
    std::unique_ptr<Element> other;
    void Start() override { other.reset(); }
};

TEST(LifecycleStartTest, AComponentDestroyedBeforeItsStartStepNeverStarts) {
    gSteps.clear();
    testing::AppHarness app{false};
    app.loop().RegisterScreen("A", [] { return std::make_unique<Element>("Root"); });
    app.Load("A");
    Element& root = *app.loop().root();
    DropsOther& dropper = root.AddChild("Dropper").Add<DropsOther>();
    Element& holder = root.AddChild("Holder");
    holder.AddChild("Doomed").Add<Probe>("doomed");
    // Taken out of the tree while queued for its start step, and dropped by the first start.
    dropper.other = root.DetachChild(&holder);
    app.Frames(1);
    EXPECT_EQ(gSteps["doomed"].start, 0);
}

TEST(FindTest, WhatIsMarkedForDestructionIsNotFoundItsChildrenNeither) {
    testing::AppHarness app{false};
    app.loop().RegisterScreen("A", [] {
        auto root = std::make_unique<Element>("Root");
        Element& dialog = root->AddChild("Dialog");
        dialog.SetTag("Popup");
        Element& ok = dialog.AddChild("okButton");
        ok.SetTag("DialogButton");
        root->AddChild("Other").SetTag("DialogButton");
        return root;
    });
    app.Load("A");
    Element* ok = app.loop().Find("okButton");
    ASSERT_NE(ok, nullptr);
    app.loop().Find("Dialog")->Destroy();
    EXPECT_EQ(app.loop().Find("okButton"), nullptr);
    EXPECT_EQ(app.loop().FindByTag("Popup"), nullptr);
    EXPECT_EQ(app.loop().FindByTag("DialogButton"), app.loop().Find("Other"));
    std::vector<Element*> all;
    app.loop().root()->FindAllByTag("DialogButton", all);
    EXPECT_EQ(all, std::vector<Element*>{app.loop().Find("Other")});
    EXPECT_TRUE(ok->MarkedForDestruction());
    EXPECT_FALSE(ok->destroyed()) << "only the dialog itself is marked";
}

// ---- Callbacks that outlive their component.

int gCalls = 0;

class Target : public Component {
public:
    void Poke() { ++gCalls; }
    void PokeWith(int n) { gCalls += n; }
};

class CallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCalls = 0;
        app.loop().RegisterScreen("A", [] {
            auto root = std::make_unique<Element>("Root");
            root->AddChild("Panel").Add<Target>();
            root->AddChild("Button").Add<Button>();
            return root;
        });
        app.loop().RegisterScreen("B", [] { return std::make_unique<Element>("RootB"); });
        app.Load("A");
        target = app.Get("Panel").Get<Target>();
        button = app.Get("Button").Get<Button>();
    }
    testing::AppHarness app{false};
    Target* target = nullptr;
    Button* button = nullptr;
};

TEST_F(CallbackTest, AListenerOnAnotherElementDoesNothingOnceItsComponentIsGone) {
    button->AddListener(Callback(*target, &Target::Poke));
    button->AddListener(Callback(*target, [](Target& t) { t.PokeWith(10); }));
    std::function<void(int)> withArgument = Callback(*target, &Target::PokeWith);
    ComponentHandle<Target> handle(target);
    button->Click();
    withArgument(100);
    EXPECT_EQ(gCalls, 111);
    EXPECT_EQ(handle.get(), target);

    app.Get("Panel").Destroy();
    button->Click();
    EXPECT_EQ(gCalls, 111 + 11) << "marked for destruction, it still lives until the sweep";
    app.Frames(1);
    EXPECT_EQ(handle.get(), nullptr);
    button->Click();
    withArgument(100);
    EXPECT_EQ(gCalls, 122);
}

TEST_F(CallbackTest, ACompletionThatArrivesAfterItsComponentWentDoesNothing) {
    // What an adapter keeps until its work is done, then posts to the UI thread.
    std::function<void()> completion = Callback(*target, &Target::Poke);
    MainThreadQueue::Instance().Post(completion);
    app.Frames(1);
    EXPECT_EQ(gCalls, 1) << "handed over while the component lives";
    app.loop().LoadScreen("B");
    app.Frames(1);
    ASSERT_EQ(app.loop().CurrentScreenName(), "B");
    MainThreadQueue::Instance().Post(completion);
    app.Frames(1);
    EXPECT_EQ(gCalls, 1) << "the screen and the component went before it arrived";
}

}  // namespace
}  // namespace vireon
