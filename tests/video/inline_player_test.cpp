// The inline player inside a page (as the cabin's detail panel will use it), with the screen's
// fullscreen overlay, and the small seek-bar controller, on the virtual clock.
#include <gtest/gtest.h>

#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/template.h"
#include "platform/ui/video_player.h"
#include "platform/ui/widgets.h"
#include "screens/inline_video.h"
#include "screens/ui_kit.h"
#include "screens/video_overlay.h"
#include "support/app_harness.h"
#include "video/fullscreen_video_player_manager_script.h"
#include "video/video_player_manager_script.h"
#include "video_clips.h"

namespace vireon {
namespace {

using testing::SampleSubtitles;
using testing::SampleVideo;

// Puts one inline player and the fullscreen overlay on a small screen of its own and wires them
// together by hand. The tests then drive either the scripts' methods or real pointer and key
// events, and step the virtual clock at 60 frames per second. The two script pointers refer to
// components owned by the loaded screen, so they hold only while that screen is up.
class InlinePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.loop().RegisterScreen("InlineTest", [] {
            auto root = ui::ScreenRoot();
            Element& content = root->AddChild("content");
            ui::Stretch(content, 60, 200, 60, 200);
            content.Add<VerticalLayoutGroup>();
            AddVideoOverlay(*root);
            ui::NotificationBox(*root);
            return root;
        });
        app.Load("InlineTest");
        overlay = app.Find("videoRoot")->Get<FullscreenVideoPlayerManagerScript>();
        Element& row = Instantiate(InlineVideoTemplate(), app.Get("content"));
        // The player script sits on the template row's second child. Should it be missing, the
        // ASSERT ends SetUp and the test body does not run.
        inline_ = row.Child(1)->Get<VideoPlayerManagerScript>();
        ASSERT_NE(inline_, nullptr);
        inline_->videoToPlayUrl = SampleVideo();
        inline_->subtitleForVidFile = SampleSubtitles("chain_change", "en");
        // The inline player reaches the overlay only through these two references, which the
        // handover tests rely on.
        inline_->fullscreenVideo = overlay->videoRoot;
        inline_->fullscreenManager = overlay;
        app.Frames(1);  // the row's components start
    }
    // Prepared in the frame after Init; the task sees it in the same frame.
    void InitAndPrepare() {
        inline_->Init();
        app.Frames(1);
        ASSERT_TRUE(inline_->videoPlayer->isPrepared()) << inline_->videoPlayer->error();
    }
    VideoPlayer& player() { return *inline_->videoPlayer; }
    void TapInline() {
        // Aims at the inline picture itself, with the press and the release in separate frames as
        // AppHarness::Tap does.
        Vec2 c = inline_->image->element().WorldRect().Center();
        for (auto type : {InputEvent::Type::PointerDown, InputEvent::Type::PointerUp}) {
            InputEvent ev;
            ev.type = type;
            ev.position = c;
            app.loop().InjectEvent(ev);
            app.Frames(1);
        }
    }

    // Passing false leaves the app's own screens unregistered; the only screen is the one SetUp
    // registers.
    testing::AppHarness app{false};
    FullscreenVideoPlayerManagerScript* overlay = nullptr;
    VideoPlayerManagerScript* inline_ = nullptr;
};

TEST_F(InlinePlayerTest, StartsByItselfLoopsAndShowsTheSubtitleLine) {
    InitAndPrepare();
    EXPECT_TRUE(player().isPlaying());
    EXPECT_TRUE(inline_->videoPlaying);
    EXPECT_FALSE(inline_->playButton->activeSelf());
    EXPECT_EQ(inline_->image->texture, player().texture());
    app.RunFor(1.0);
    EXPECT_EQ(inline_->subtitles->text, "The chain runs round the bar at full speed.");
    // Seven seconds into a six-second loop is about one second into the second round, hence the
    // bound of 1.5 below.
    app.RunFor(6.0);  // 7 s of a 6 s video
    EXPECT_TRUE(player().isPlaying());
    EXPECT_TRUE(player().isLooping);
    EXPECT_LT(player().time(), 1.5) << "looped back to the start";
}

TEST_F(InlinePlayerTest, EachNewVideoFrameRedrawsTheScreenAndAPausedOneDoesNot) {
    InitAndPrepare();
    // Lets the changes made at the start be drawn first, so that the redraws counted next come
    // from the video alone.
    app.RunFor(0.25);  // within the first cue: only the picture changes from here
    std::uint64_t before = app.loop().framesDrawn();
    std::int64_t shown = player().shownFrames();
    // Sixty steps of 1/60 s at 20 video frames per second show 20 new pictures, and the loop must
    // draw exactly as often, not 60 times.
    app.Frames(60);  // one second: twenty frames of a 20 fps video
    EXPECT_EQ(player().shownFrames() - shown, 20);
    EXPECT_EQ(app.loop().framesDrawn() - before, 20u);
    player().Pause();
    // Gives anything the pause itself changes time to be drawn before counting begins.
    app.Frames(2);
    before = app.loop().framesDrawn();
    app.Frames(30);
    EXPECT_EQ(app.loop().framesDrawn(), before) << "nothing changes while paused";
}

// The play button mirrors the state: shown while paused, hidden while playing.
TEST_F(InlinePlayerTest, ATapPausesAndASecondResumes) {
    InitAndPrepare();
    TapInline();
    EXPECT_FALSE(player().isPlaying());
    EXPECT_TRUE(inline_->playButton->activeSelf());
    TapInline();
    EXPECT_TRUE(player().isPlaying());
    EXPECT_FALSE(inline_->playButton->activeSelf());
}

TEST_F(InlinePlayerTest, JumpTogglesOnlyOncePrepared) {
    inline_->Init();
    app.PressKey(Key::Jump);  // the frame in which preparation ends: the step comes first
    ASSERT_TRUE(player().isPrepared());
    EXPECT_TRUE(player().isPlaying()) << "Jump before preparation ended did nothing";
    // From here the player is prepared, so each press toggles: one pauses, the next resumes.
    app.PressKey(Key::Jump);
    EXPECT_FALSE(player().isPlaying());
    app.PressKey(Key::Jump);
    EXPECT_TRUE(player().isPlaying());
}

TEST_F(InlinePlayerTest, HandsOverToTheOverlayAndTakesBackTheFrame) {
    InitAndPrepare();
    app.RunFor(2.0);
    std::int64_t handed = player().frame();
    // Two seconds at 20 frames per second.
    ASSERT_EQ(handed, 40);
    app.Tap("PlayFullScreen");
    EXPECT_FALSE(player().isPlaying());
    EXPECT_TRUE(overlay->videoRoot->activeSelf());
    EXPECT_EQ(overlay->videoToPlayUrl, inline_->videoToPlayUrl);
    EXPECT_EQ(overlay->subtitleForVidFile, inline_->subtitleForVidFile);
    // The overlay receives the inline position only to give it back on closing; its own playback
    // begins at zero, as checked below.
    EXPECT_EQ(overlay->frame, handed);
    EXPECT_EQ(overlay->videoManager, inline_);
    app.RunFor(1.1);
    ASSERT_TRUE(overlay->videoPlayer->isPrepared());
    EXPECT_DOUBLE_EQ(overlay->videoPlayer->time(), 0.0) << "the overlay starts at the beginning";
    // The overlay has not moved from 0.0 in the 1.1 s since it opened, so it has to be started
    // explicitly.
    overlay->ToggleVideo();
    app.RunFor(3.0);
    app.Tap("CloseVideo");
    app.Frames(1);
    EXPECT_FALSE(overlay->videoRoot->activeSelf());
    EXPECT_FALSE(overlay->videoPlayer->isPlaying());
    // After three seconds of play in the overlay the inline player is still at frame 40: it takes
    // back its own position, not the overlay's.
    EXPECT_EQ(player().frame(), handed);
    EXPECT_FALSE(player().isPlaying()) << "it stays paused";
}

// The inline player and the overlay share the choices: the speed chosen in one plays in the
// other, and subtitles turned off in the overlay are off in the inline player too.
TEST_F(InlinePlayerTest, TheSpeedAndSubtitlesChosenInOnePlayerHoldInTheOther) {
    // Both players have controls of the same names, so each lookup starts from its own root, the
    // row or the overlay, instead of searching the whole screen.
    Element& row = *inline_->element().parent();
    Element* overlayRoot = overlay->videoRoot;
    InitAndPrepare();
    app.Tap(*row.Find("ChangeSpeed_200"));
    EXPECT_TRUE(row.Find("ChangeSpeed_200Mark")->activeSelf());
    EXPECT_FALSE(row.Find("ChangeSpeed_100Mark")->activeSelf());
    double from = player().time();
    app.Frames(30);
    // Thirty frames are half a second, which at double speed advances the video by 1.0 s.
    EXPECT_DOUBLE_EQ(player().time(), from + 1.0);

    app.Tap("PlayFullScreen");
    app.RunFor(1.1);
    ASSERT_TRUE(overlay->videoPlayer->isPrepared());
    EXPECT_TRUE(overlayRoot->Find("ChangeSpeed_200Mark")->activeSelf());
    overlay->ToggleVideo();
    app.Frames(60);
    // Sixty frames at the double speed chosen in the inline player: 2.0 s from the start.
    EXPECT_DOUBLE_EQ(overlay->videoPlayer->time(), 2.0);
    app.Tap(*overlayRoot->Find("ChangeSpeed_75"));
    app.Tap(*overlayRoot->Find("ToggleSubtitles"));
    app.Tap("CloseVideo");
    app.Frames(1);

    EXPECT_FALSE(row.Find("ToggleSubtitlesMark")->activeSelf());
    EXPECT_TRUE(row.Find("ChangeSpeed_75Mark")->activeSelf());
    // Closing the overlay leaves the inline player paused, so it is started again before its speed
    // is measured.
    inline_->ToggleVideo();
    from = player().time();
    app.Frames(40);
    // Forty frames are two thirds of a second; at 0.75 speed that is 0.5 s of video.
    EXPECT_DOUBLE_EQ(player().time(), from + 0.5);
    EXPECT_EQ(inline_->subtitles->text, "") << "off in both players";
    app.Tap(*row.Find("ToggleSubtitles"));
    // The expected text is looked up at the player's time after the tap, whose two frames have
    // moved the video on. The lookup returns null between cues, so this moment must lie within
    // one.
    EXPECT_EQ(inline_->subtitles->text,
              inline_->subtitleParser.GetForTime(static_cast<float>(player().time()))->Text);
}

// Handing over must pause and not toggle, or a video that was already paused would start playing
// behind the overlay.
TEST_F(InlinePlayerTest, APausedVideoStaysPausedWhenHandedOver) {
    InitAndPrepare();
    TapInline();
    ASSERT_FALSE(player().isPlaying());
    inline_->PlayFullScreen();
    app.Frames(3);
    EXPECT_FALSE(player().isPlaying());
    inline_->CloseFullscreen();
    EXPECT_FALSE(overlay->videoRoot->activeSelf());
    EXPECT_FALSE(player().isPlaying());
}

// A failed preparation leaves the script in its waiting state: not playing, and with no texture on
// the picture even after two seconds of frames.
TEST_F(InlinePlayerTest, AVideoThatCannotBePreparedKeepsWaitingQuietly) {
    inline_->videoToPlayUrl = "/no/such/clip.mp4";
    inline_->Init();
    app.RunFor(2.0);
    EXPECT_FALSE(inline_->videoPlaying);
    EXPECT_FALSE(player().isPlaying());
    EXPECT_EQ(inline_->image->texture, nullptr);
}

TEST(VideoControllerScriptTest, TheSliderFollowsAndDrivesThePosition) {
    testing::AppHarness app{false};
    testing::TempDir dir;
    std::string clip = testing::MakeClip(dir.path(), 12.9, 10);
    ASSERT_FALSE(clip.empty());
    VideoControllerScript* controller = nullptr;
    // The builder captures by reference and fills in controller when the screen is built, so the
    // pointer may be used only after Load.
    app.loop().RegisterScreen("SeekTest", [&] {
        auto root = ui::ScreenRoot();
        Element& e = root->AddChild("clip");
        auto& player = e.Add<VideoPlayer>();
        player.url = clip;
        player.Prepare();
        Element& bar = e.AddChild("slider");
        auto& slider = bar.Add<Slider>();
        controller = &e.Add<VideoControllerScript>();
        controller->slider = &slider;
        controller->videoPlayer = &player;
        return root;
    });
    app.Load("SeekTest");
    app.Frames(2);
    EXPECT_FLOAT_EQ(controller->slider->maxValue, 12.f) << "12.9 s truncated";
    controller->videoPlayer->Play();
    app.RunFor(1.0);
    EXPECT_FLOAT_EQ(controller->slider->value(),
                    static_cast<float>(controller->videoPlayer->time()));
    // While the slider is held the direction reverses: its value sets the video's position instead
    // of following it. SetValue(8) therefore shows as a seek after the next frame.
    controller->SliderDragged();
    controller->slider->SetValue(8.f);
    app.Frames(1);
    EXPECT_DOUBLE_EQ(controller->videoPlayer->time(), 8.0);
    controller->SliderNotDragged();
    controller->Back10();
    // Ten seconds back from 8 would be -2, so the position stops at zero.
    EXPECT_DOUBLE_EQ(controller->videoPlayer->time(), 0.0);
    controller->Forward10();
    // Ten forward from zero stays within the 12.9 s clip and lands exactly.
    EXPECT_DOUBLE_EQ(controller->videoPlayer->time(), 10.0);
}

}  // namespace
}  // namespace vireon
