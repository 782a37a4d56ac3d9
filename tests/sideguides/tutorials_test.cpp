// The tutorial player on the "Tutorials" screen with the clips that come with the app, on the
// virtual clock: a chosen clip prepares in the next frame, shows on the surface, plays at once
// and loops; a tap or "Jump" pauses and plays it again; an index without a clip does nothing;
// choosing clips again reuses the one player. And the screen's way in and out.
#include <gtest/gtest.h>

#include "core/static_variables.h"
#include "login/login_page_manager.h"
#include "platform/ui/graphics.h"
#include "platform/ui/video_player.h"
#include "platform/ui/widgets.h"
#include "screens/tutorials_page.h"
#include "support/app_harness.h"
#include "video/tutorial_demo_script.h"

namespace vireon {
namespace {

template <typename T>
int Count(const Element& element) {
    int n = 0;
    for (const auto& component : element.components())
        n += dynamic_cast<T*>(component.get()) != nullptr;
    return n;
}

class TutorialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.Load("LoginPage");
        app.Frames(1);
        app.Get("LoginPageManager").Get<LoginPageManager>()->TutorialsButtonClicked();
        ASSERT_TRUE(app.RunUntil([&] { return app.loop().CurrentScreenName() == "Tutorials"; }));
        app.Frames(1);
        demo = app.Get("image").Get<TutorialDemoScript>();
        ASSERT_NE(demo, nullptr);
    }
    VideoPlayer& player() { return *demo->videoPlayer; }
    void TapSurface() {
        Vec2 c = demo->image->element().WorldRect().Center();
        for (auto type : {InputEvent::Type::PointerDown, InputEvent::Type::PointerUp}) {
            InputEvent ev;
            ev.type = type;
            ev.position = c;
            app.loop().InjectEvent(ev);
            app.Frames(1);
        }
    }
    testing::AppHarness app;
    TutorialDemoScript* demo = nullptr;
};

TEST_F(TutorialsTest, TheScreenOffersEveryClipThatComesWithTheApp) {
    ASSERT_EQ(demo->videoToPlay.size(), 4u);
    for (std::size_t i = 0; i < demo->videoToPlay.size(); ++i) {
        SCOPED_TRACE(demo->videoToPlay[i]);
        EXPECT_TRUE(std::filesystem::exists(demo->videoToPlay[i]));
        EXPECT_NE(demo->videoToPlay[i].find(".fi.mp4"), std::string::npos)
            << "the interface is Finnish: so are the clips";
        EXPECT_NE(app.Find("Init_" + std::to_string(i)), nullptr);
    }
    // Every clip is there in each of the interface's languages; other codes show English.
    std::filesystem::path folder = std::filesystem::path(demo->videoToPlay[0]).parent_path();
    for (const char* name :
         {"01_find_serial", "02_download_guide", "03_read_page_and_video", "04_cabin_view"}) {
        for (const char* language : {"fi", "sv", "en"}) {
            EXPECT_TRUE(std::filesystem::exists(folder / TutorialClipFile(name, language)))
                << name << " " << language;
        }
    }
    EXPECT_EQ(TutorialClipFile("01_find_serial", "de"), "01_find_serial.en.mp4");
    EXPECT_EQ(TutorialClipFile("01_find_serial", "sv"), "01_find_serial.sv.mp4");
}

// Before a clip is chosen the frame shows the first clip's first frame, still; "Jump" does
// nothing yet, and a tap on the still plays that clip.
TEST_F(TutorialsTest, TheFirstClipsStillShowsUntilAClipIsChosen) {
    // Prepared in the frame after the screen starts (SetUp ran that frame).
    ASSERT_TRUE(demo->showingPoster());
    ASSERT_NE(demo->image->texture, nullptr);
    EXPECT_EQ(demo->image->texture, player().texture());
    EXPECT_EQ(player().url, demo->videoToPlay[0]);
    EXPECT_FALSE(player().isPlaying());
    EXPECT_FALSE(demo->videoPlaying);
    app.PressKey(Key::Jump);
    EXPECT_FALSE(player().isPlaying());
    TapSurface();
    app.Frames(1);
    EXPECT_FALSE(demo->showingPoster());
    EXPECT_TRUE(demo->videoPlaying);
    EXPECT_TRUE(player().isPlaying());
    EXPECT_EQ(demo->vidNum, 0);
}

// The introduction names what the user presses: the space bar, not the name of a button.
TEST_F(TutorialsTest, TheIntroductionNamesTheSpaceBar) {
    std::string intro = app.Get("tutorialsIntro").Get<Text>()->text;
    EXPECT_EQ(intro.find("Jump"), std::string::npos) << intro;
    EXPECT_NE(intro.find("välilyönti"), std::string::npos) << intro;
}

TEST_F(TutorialsTest, ARowPreparesItsClipWhichPlaysAtOnceAndLoops) {
    app.Tap("Init_0");  // pressed in the second frame of the tap
    EXPECT_FALSE(demo->videoPlaying);
    app.Frames(1);  // prepared in the frame after Init; the task sees it in the same frame
    ASSERT_TRUE(player().isPrepared()) << player().error();
    EXPECT_TRUE(demo->videoPlaying);
    EXPECT_EQ(demo->vidNum, 0);
    EXPECT_EQ(player().url, demo->videoToPlay[0]);
    EXPECT_EQ(demo->image->texture, player().texture());
    EXPECT_TRUE(player().isPlaying()) << "play-on-load starts it";
    EXPECT_TRUE(player().isLooping);
    // It plays from the frame in which it was prepared, one frame of 1/60 s a frame.
    EXPECT_DOUBLE_EQ(player().time(), 1.0 / 60);
    app.Frames(120);
    EXPECT_DOUBLE_EQ(player().time(), 121.0 / 60);
    double length = player().length();
    ASSERT_GT(length, 2.0);
    app.RunFor(length);
    EXPECT_TRUE(player().isPlaying());
    EXPECT_LT(player().time(), 2.5) << "looped back to the start";
}

TEST_F(TutorialsTest, ATapOrJumpPausesAndPlaysAgain) {
    app.PressKey(Key::Jump);  // nothing prepared: nothing to toggle
    demo->Init(1);
    app.Frames(1);
    ASSERT_TRUE(player().isPlaying());
    app.PressKey(Key::Jump);
    EXPECT_FALSE(player().isPlaying());
    double paused = player().time();
    app.RunFor(1.0);
    EXPECT_DOUBLE_EQ(player().time(), paused);
    app.PressKey(Key::Jump);
    EXPECT_TRUE(player().isPlaying());
    TapSurface();
    EXPECT_FALSE(player().isPlaying());
    TapSurface();
    EXPECT_TRUE(player().isPlaying());
}

TEST_F(TutorialsTest, AnIndexWithoutAClipDoesNothing) {
    for (int index : {-1, 4}) {
        SCOPED_TRACE(index);
        demo->Init(index);
        app.Frames(3);
        EXPECT_FALSE(demo->videoPlaying);
        EXPECT_FALSE(player().isPlaying());
    }
}

TEST_F(TutorialsTest, ChoosingAgainReusesTheOnePlayer) {
    demo->Init(0);
    app.Frames(1);
    demo->Init(1);
    demo->Init(2);  // chosen before the previous one was prepared: this one wins
    app.Frames(1);
    ASSERT_TRUE(player().isPrepared());
    EXPECT_EQ(player().url, demo->videoToPlay[2]);
    EXPECT_TRUE(player().isPlaying());
    const Element& surface = demo->element();
    EXPECT_EQ(Count<VideoPlayer>(surface), 1);
    EXPECT_EQ(Count<AudioSource>(surface), 1);
    EXPECT_EQ(Count<PointerRelay>(surface), 1);
    // One relay: one tap is one toggle.
    TapSurface();
    EXPECT_FALSE(player().isPlaying());
}

TEST_F(TutorialsTest, BackReturnsToTheLoginPage) {
    EXPECT_EQ(StaticVariables::pageHistory.size(), 1u);
    app.PressKey(Key::Back);
    EXPECT_TRUE(app.RunUntil([&] { return app.loop().CurrentScreenName() == "LoginPage"; }));
    EXPECT_TRUE(StaticVariables::pageHistory.empty());
}

}  // namespace
}  // namespace vireon
