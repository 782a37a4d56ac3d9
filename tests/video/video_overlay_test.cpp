// The fullscreen overlay on a screen of its own, driven as a user would on the virtual clock:
// preparation, taps, the position label and seek bar, skips, subtitles, a second video, its
// sound, a missing file and closing.
#include <gtest/gtest.h>

#include "core/app_services.h"
#include "core/preference_keys.h"
#include "core/static_variables.h"
#include "platform/storage/preferences.h"
#include "platform/ui/event_system.h"
#include "platform/ui/graphics.h"
#include "platform/ui/video_player.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"
#include "screens/video_overlay.h"
#include "support/app_harness.h"
#include "video/fullscreen_video_player_manager_script.h"
#include "video/video_settings.h"
#include "video_clips.h"

namespace vireon {
namespace {

using testing::SampleSubtitles;
using testing::SampleVideo;

// Stands for the screen's own controller under the overlay: its back step and a button of its
// own.
class ScreenBelow : public Component {
public:
    int backs = 0;
    int presses = 0;
    void Update() override {
        if (FrameLoop::Current()->input().BackPressed())
            ++backs;
    }
};

class VideoOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Build();
        StaticVariables::currentLanguage = "en";
    }
    // The screen with its overlay, also again after a restart.
    void Build() {
        app.loop().RegisterScreen("OverlayTest", [this] {
            auto root = ui::ScreenRoot();
            below = &root->Add<ScreenBelow>();
            Element& button = root->AddChild("ScreenButton");
            ui::Place(button, {0.5f, 0.5f}, {0, 0}, {300, 200});
            button.Add<Image>();
            button.Add<Button>().AddListener([this] { ++below->presses; });
            AddVideoOverlay(*root);
            ui::NotificationBox(*root);
            return root;
        });
        app.Load("OverlayTest");
        Element* root = app.Find("videoRoot");
        ASSERT_NE(root, nullptr);
        overlay = root->Get<FullscreenVideoPlayerManagerScript>();
        player = root->Get<VideoPlayer>();
        ASSERT_NE(overlay, nullptr);
    }
    void TearDown() override { StaticVariables::currentLanguage.reset(); }

    // Opens a video as the page and visual-navigation screens do.
    void Open(const std::string& video, const std::string& subtitles = "") {
        overlay->videoRoot->SetActive(true);
        overlay->videoToPlayUrl = video;
        overlay->subtitleForVidFile = subtitles;
        overlay->Init();
    }
    // Preparation ends in the next frame; the task looks about once a second.
    void OpenAndWait(const std::string& video, const std::string& subtitles = "") {
        Open(video, subtitles);
        app.RunFor(1.1);
        ASSERT_TRUE(player->isPrepared()) << player->error();
    }
    std::string SubtitleLine() { return app.Get("subtitlesText").Get<Text>()->text; }
    std::string Label() { return app.Get("timeText").Get<Text>()->text; }
    bool PlaySignShown() { return app.Get("playButton").activeSelf(); }
    bool Marked(const std::string& button) { return app.Get(button + "Mark").activeSelf(); }

    testing::AppHarness app{false};
    FullscreenVideoPlayerManagerScript* overlay = nullptr;
    VideoPlayer* player = nullptr;
    ScreenBelow* below = nullptr;
};

TEST_F(VideoOverlayTest, AfterInitTheVideoWaitsPausedAtItsStartWithThePlaySign) {
    OpenAndWait(SampleVideo());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(PlaySignShown());
    EXPECT_EQ(overlay->image->texture, player->texture());
    EXPECT_EQ(overlay->image->texture->width, 640);
    app.RunFor(2.0);
    EXPECT_DOUBLE_EQ(player->time(), 0.0) << "nothing plays until a tap";
    EXPECT_EQ(Label(), "00:00 / 00:06");
    EXPECT_FLOAT_EQ(overlay->slider->maxValue, 6.f);
}

// Init runs twice on the same root here, so whatever it adds without looking for an existing one
// would pile up. The test counts the components and also checks the effect: with two relays one
// tap would toggle twice and leave the video paused.
TEST_F(VideoOverlayTest, OneTapTogglesOnceAlsoAfterASecondVideo) {
    OpenAndWait(SampleVideo());
    app.Tap("image");
    EXPECT_TRUE(player->isPlaying());
    EXPECT_FALSE(PlaySignShown());
    app.Tap("image");
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(PlaySignShown());

    OpenAndWait(SampleVideo("safety_zone"));
    EXPECT_EQ(player->url, SampleVideo("safety_zone"));
    std::size_t relays = 0, outputs = 0;
    for (auto& c : overlay->videoRoot->components()) {
        // The cast gives null for a component of another type, so each comparison adds 0 or 1 and
        // the sums are the numbers of relays and audio outputs on the root.
        relays += dynamic_cast<PointerRelay*>(c.get()) != nullptr;
        outputs += dynamic_cast<AudioSource*>(c.get()) != nullptr;
    }
    EXPECT_EQ(relays, 1u);
    EXPECT_EQ(outputs, 1u);
    app.Tap("image");
    EXPECT_TRUE(player->isPlaying()) << "a second relay would have toggled it back";
    // The play/pause button of the bar is its own control: one toggle, no relay on top.
    app.Tap("ToggleVideo");
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(VideoOverlayTest, SubtitlesFollowThePositionAndStayWhilePaused) {
    OpenAndWait(SampleVideo(), SampleSubtitles("chain_change", "en"));
    EXPECT_EQ(SubtitleLine(), "");
    app.Tap("image");
    app.RunFor(1.0);
    EXPECT_EQ(SubtitleLine(), "The chain runs round the bar at full speed.");
    app.Tap("image");
    app.RunFor(0.5);
    EXPECT_EQ(SubtitleLine(), "The chain runs round the bar at full speed.")
        << "while paused the line keeps its text";
    // A seek while paused shows the cue at the new place at once, by each way of seeking.
    overlay->videoPlayer->SetTime(3.0);
    app.Frames(1);
    EXPECT_EQ(SubtitleLine(), "A loose chain sags under the bar: stop and check it.");
    app.Tap("Forward10");
    EXPECT_EQ(SubtitleLine(), "Tension the chain until it lies against the bar again.");
    app.Tap("Back10");
    EXPECT_EQ(SubtitleLine(), "The chain runs round the bar at full speed.");
    overlay->SliderDragged();
    overlay->slider->SetValue(2.5f);
    app.Frames(1);
    EXPECT_EQ(SubtitleLine(), "A loose chain sags under the bar: stop and check it.");
    EXPECT_FALSE(player->isPlaying());
}

TEST_F(VideoOverlayTest, TheSubtitlePathIsReadWhenPreparationEnds) {
    Open(SampleVideo());
    overlay->subtitleForVidFile = SampleSubtitles("chain_change", "sv");  // as visual navigation
    app.RunFor(1.1);
    // The path was set after Init had returned, so three parsed cues show that it was picked up
    // later, at the end of preparation.
    ASSERT_EQ(overlay->subtitleParser.subtitles().size(), 3u);
    // A second video builds a new list from its own file.
    OpenAndWait(SampleVideo("daily_check"), SampleSubtitles("daily_check", "fi"));
    // The expected text comes from parsing the same file separately, so the test need not quote
    // the Finnish sample. A match on the first cue shows that the first video's list is gone.
    auto again = SRTParser::FromFile(SampleSubtitles("daily_check", "fi"));
    ASSERT_TRUE(again);
    EXPECT_EQ(overlay->subtitleParser.subtitles()[0].Text, again->subtitles()[0].Text);
}

TEST_F(VideoOverlayTest, AnUnreadableSubtitleFilePlaysWithoutSubtitles) {
    // A video with readable subtitles goes first, so that an empty list afterwards means the cues
    // were cleared and not merely that none had ever been loaded.
    OpenAndWait(SampleVideo(), SampleSubtitles("chain_change", "en"));
    OpenAndWait(SampleVideo(), "/no/such/file_en.srt");
    EXPECT_TRUE(overlay->subtitleParser.subtitles().empty()) << "not the earlier video's cues";
    EXPECT_TRUE(PlaySignShown());
    app.Tap("image");
    app.RunFor(1.0);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(SubtitleLine(), "");
}

// The clip is shorter than one skip of ten seconds, so each case ends at a boundary. Forward from
// 1.5 asks for 11.5 s and gets 6, the length of the clip.
TEST_F(VideoOverlayTest, SkipsAndTheirEnds) {
    OpenAndWait(SampleVideo());
    struct Case {
        const char* button;
        double from;
        double to;
    };
    const Case cases[] = {
        {"Back10", 4.0, 0.0},     // asks for -6 s: the player keeps it at the start
        {"Forward10", 1.5, 6.0},  // past the end: the end
        {"Back10", 6.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        player->SetTime(c.from);
        app.Frames(1);
        app.Tap(c.button);
        // The video stays paused throughout, so no play time is added and the position can be
        // compared exactly.
        EXPECT_DOUBLE_EQ(player->time(), c.to);
    }
}

TEST_F(VideoOverlayTest, TheSeekBarMovesTheVideoAndHoldsWhereReleased) {
    OpenAndWait(SampleVideo());
    overlay->SliderDragged();
    // These values are exact in binary, so the slider's float and the player's double can be
    // compared without a tolerance.
    for (float at : {1.5f, 3.25f, 4.0f}) {
        overlay->slider->SetValue(at);
        app.Frames(1);
        EXPECT_DOUBLE_EQ(player->time(), at);
        EXPECT_DOUBLE_EQ(overlay->earlierTime, at);
    }
    overlay->SliderNotDragged();
    app.Frames(10);
    // Ten frames after the release the bar must still stand at 4.0; only when the video plays
    // again does it follow the player's time.
    EXPECT_FLOAT_EQ(overlay->slider->value(), 4.0f);
    app.Tap("image");
    app.RunFor(0.5);
    EXPECT_FLOAT_EQ(overlay->slider->value(), static_cast<float>(player->time()));
    EXPECT_GT(player->time(), 4.0);
}

TEST_F(VideoOverlayTest, DraggingOnTheScreenMovesTheVideoWithTheFinger) {
    OpenAndWait(SampleVideo());
    const Rect& bar = app.Get("slider").WorldRect();
    // Gives a point on the bar's horizontal centre line. On the 6 s clip a fraction of 0.5 stands
    // for 3.0 s, which the check after the move expects.
    auto at = [&](float fraction) { return Vec2{bar.x + bar.w * fraction, bar.y + bar.h / 2}; };
    auto send = [&](InputEvent::Type type, Vec2 p) {
        InputEvent ev;
        ev.type = type;
        ev.position = p;
        app.loop().InjectEvent(ev);
        // One frame runs after each event, so the checks that follow see its effect.
        app.Frames(1);
    };
    send(InputEvent::Type::PointerDown, at(0.25f));
    EXPECT_TRUE(overlay->sliderIsDragged);
    send(InputEvent::Type::PointerMove, at(0.5f));
    EXPECT_DOUBLE_EQ(player->time(), 3.0);
    send(InputEvent::Type::PointerUp, at(0.5f));
    EXPECT_FALSE(overlay->sliderIsDragged);
    EXPECT_FALSE(player->isPlaying()) << "a drag is not a tap on the picture";
}

TEST_F(VideoOverlayTest, TheLabelAndSeekBarCoverLongVideos) {
    testing::TempDir dir;
    struct Case {
        int seconds;
        int fps;
        double at;
        const char* label;
        float sliderMax;
    };
    // 65 s is 1 min 5 s and 200 s is 3 min 20 s; 3661 s is 1 h 1 min 1 s and 3725 s is 1 h 2 min 5
    // s. The low frame rates keep the clips small: 400 and 3725 frames.
    const Case cases[] = {
        {200, 2, 65.0, "01:05 / 03:20", 200.f},
        {3725, 1, 3661.0, "1:01:01 / 1:02:05", 3725.f},  // an hour and more: hours shown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The file name is made from ten times the length, clip-2000 and clip-37250, so the second
        // clip does not overwrite the first. Both go away with the directory at the end of the
        // test.
        std::string clip = testing::MakeClip(dir.path(), c.seconds, c.fps);
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
        OpenAndWait(clip);
        player->SetTime(c.at);
        app.Frames(2);
        EXPECT_EQ(Label(), c.label);
        EXPECT_FLOAT_EQ(overlay->slider->maxValue, c.sliderMax);
    }
}

TEST_F(VideoOverlayTest, AMissingFileGivesTheNotificationAndAnEmptyOverlay) {
    // A good video is shown first, so that a picture left over from it would be noticed. The
    // missing one goes through Open, since OpenAndWait asserts that preparation succeeds.
    OpenAndWait(SampleVideo());
    StaticVariables::currentLanguage = "sv";
    Open("/no/such/video.mp4");
    app.Frames(1);
    EXPECT_EQ(app.Get("notificationText").Get<Text>()->text, "Videonen hittades inte på enheten");
    EXPECT_EQ(overlay->image->texture, nullptr) << "never the previous video";
    EXPECT_FALSE(PlaySignShown());
    app.Tap("image");
    // Longer than the roughly one second between two looks of the preparation task, so a late
    // start caused by the tap would show up here.
    app.RunFor(1.5);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FALSE(player->isPrepared());
}

TEST_F(VideoOverlayTest, NotificationTextsByLanguage) {
    struct Case {
        const char* language;
        const char* text;
    };
    // "de" has no text of its own and gets the English one.
    const Case cases[] = {{"fi", "Videota ei löydy laitteesta."},
                          {"sv", "Videonen hittades inte på enheten"},
                          {"de", "Video not found on device."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        StaticVariables::currentLanguage = c.language;
        Open("/no/such/video.mp4");
        app.Frames(1);
        EXPECT_EQ(app.Get("notificationText").Get<Text>()->text, c.text);
    }
}

TEST_F(VideoOverlayTest, ClosingPausesAndHides) {
    OpenAndWait(SampleVideo());
    app.Tap("image");
    app.RunFor(0.5);
    app.Tap("CloseVideo");
    EXPECT_FALSE(overlay->videoRoot->activeSelf());
    EXPECT_FALSE(player->isPlaying()) << "a hidden overlay must not go on playing sound";
    // Hidden by a caller's own close control (the inline player, visual navigation): paused too.
    Open(SampleVideo());
    app.RunFor(1.1);
    app.Tap("image");
    // Fatal, because the check after hiding would pass without proving anything if the video had
    // never started.
    ASSERT_TRUE(player->isPlaying());
    overlay->videoRoot->SetActive(false);
    EXPECT_FALSE(player->isPlaying());
}

// Stands in for the sound device: records the stream it is given and whether it plays. Not a
// real-time output, so the frame clock still times the video.
class RecordedOutput final : public AudioOutput {
public:
    AudioFormat format() const override { return {48000, 2}; }
    bool realtime() const override { return false; }
    double latency() const override { return 0; }
    void Attach(std::shared_ptr<AudioStream> s) override { stream = std::move(s); }
    void SetPaused(bool p) override { paused = p; }
    std::shared_ptr<AudioStream> stream;
    bool paused = true;
};

TEST_F(VideoOverlayTest, TheSoundOfTheVideoShownPlaysWithIt) {
    // The overlay's sound output, in place before the first video as Init would make it.
    auto& source = overlay->videoRoot->Add<AudioSource>();
    auto recorded = std::make_unique<RecordedOutput>();
    RecordedOutput& output = *recorded;
    source.UseOutput(std::move(recorded));
    overlay->audioSource = &source;

    OpenAndWait(SampleVideo());
    ASSERT_NE(output.stream, nullptr) << "the video's sound goes to the overlay's output";
    EXPECT_TRUE(output.paused);
    app.Tap("image");
    EXPECT_FALSE(output.paused);
    app.Tap("image");
    EXPECT_TRUE(output.paused);

    std::shared_ptr<AudioStream> first = output.stream;
    OpenAndWait(SampleVideo("safety_zone"));
    EXPECT_NE(output.stream, first) << "the second video's sound, not the first's";
    ASSERT_NE(output.stream, nullptr);
    EXPECT_GT(output.stream->BufferedFrames(), 0u);
    app.Tap("image");
    EXPECT_FALSE(output.paused);
    app.Tap("CloseVideo");
    EXPECT_TRUE(output.paused) << "a hidden overlay is silent";
}

TEST_F(VideoOverlayTest, AfterTheEndTheSkipsAndTheSeekBarShowTheSamePosition) {
    // The 6 s clip played to its end; -10 s takes it to its start, and the bar goes there too
    // (it stayed at the end while the label read 00:00).
    OpenAndWait(SampleVideo());
    app.Tap("image");
    app.RunFor(6.5);
    ASSERT_EQ(Label(), "00:06 / 00:06");
    EXPECT_FLOAT_EQ(overlay->slider->value(), 6.0f);
    app.Tap("Back10");
    EXPECT_EQ(Label(), "00:00 / 00:06");
    EXPECT_FLOAT_EQ(overlay->slider->value(), 0.0f);
    app.Tap("Forward10");
    EXPECT_EQ(Label(), "00:06 / 00:06");
    EXPECT_FLOAT_EQ(overlay->slider->value(), 6.0f);
}

TEST_F(VideoOverlayTest, SpacePlaysAndPausesWhileTheOverlayShows) {
    // The keyboard focus on the screen's own button before the video opens.
    app.loop().events().SetKeyboardFocus(&app.Get("ScreenButton"));
    OpenAndWait(SampleVideo());
    app.PressKey(Key::Jump);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(below->presses, 0) << "Space did not press the control under the overlay";
    app.PressKey(Key::Jump);
    EXPECT_FALSE(player->isPlaying());
    // Space on a focused control of the overlay presses that control, once.
    app.loop().events().SetKeyboardFocus(&app.Get("Forward10"));
    app.PressKey(Key::Jump);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_DOUBLE_EQ(player->time(), 6.0);
}

TEST_F(VideoOverlayTest, TheBackKeyClosesTheVideoAndLeavesTheScreenAsItIs) {
    OpenAndWait(SampleVideo());
    app.Tap("image");
    ASSERT_TRUE(player->isPlaying());
    app.PressKey(Key::Back);
    EXPECT_FALSE(overlay->videoRoot->activeSelf());
    EXPECT_FALSE(player->isPlaying());
    EXPECT_EQ(below->backs, 0);
    app.PressKey(Key::Back);
    EXPECT_EQ(below->backs, 1) << "the next back key is the screen's";
}

TEST_F(VideoOverlayTest, PlaysToTheEndAndShowsThePlaySignAgain) {
    OpenAndWait(SampleVideo());
    app.Tap("image");
    // Half a second more than the clip's 6 s, so the end is passed while the clock still runs. The
    // player stops without a tap and the label stays at the full length.
    app.RunFor(6.5);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_TRUE(PlaySignShown());
    EXPECT_EQ(Label(), "00:06 / 00:06");
}

// Subtitles off blank the line whatever the cue, from the next frame; on again, the line shows
// the cue of where the video is, also while paused. The choice is kept across a restart.
TEST_F(VideoOverlayTest, SubtitlesOffBlankTheLineAndTheChoiceIsKept) {
    OpenAndWait(SampleVideo(), SampleSubtitles("chain_change", "en"));
    EXPECT_TRUE(Marked("ToggleSubtitles")) << "on at first";
    overlay->ToggleVideo();
    app.RunFor(1.0);
    ASSERT_EQ(SubtitleLine(), "The chain runs round the bar at full speed.");
    app.Tap("ToggleSubtitles");
    EXPECT_EQ(SubtitleLine(), "");
    EXPECT_FALSE(Marked("ToggleSubtitles"));
    app.RunFor(1.5);  // into the second cue
    EXPECT_EQ(SubtitleLine(), "");
    overlay->ToggleVideo();
    app.Tap("ToggleSubtitles");
    EXPECT_EQ(SubtitleLine(), "A loose chain sags under the bar: stop and check it.");
    EXPECT_TRUE(Marked("ToggleSubtitles"));
    app.Tap("ToggleSubtitles");
    ASSERT_FALSE(VideoSettings::SubtitlesOn());

    app.Restart();
    Build();
    EXPECT_FALSE(VideoSettings::SubtitlesOn());
    EXPECT_FALSE(Marked("ToggleSubtitles"));
    OpenAndWait(SampleVideo(), SampleSubtitles("chain_change", "en"));
    overlay->ToggleVideo();
    app.RunFor(1.0);
    EXPECT_EQ(SubtitleLine(), "") << "off after the restart";
    // A damaged value shows them, as if nothing was chosen.
    AppServices::Prefs().SetString(video_keys::kSubtitles, "no");
    EXPECT_TRUE(VideoSettings::SubtitlesOn());
}

// After 90 frames (1.5 s) at each speed: the played time, the frame shown, the label and the
// subtitle line are those of 1.5 s x the speed, and only the speed's button is marked.
TEST_F(VideoOverlayTest, EachSpeedPlaysThatMuchFasterWithTheLabelAndSubtitlesFollowing) {
    struct Case {
        const char* button;
        double time;
        std::int64_t frame;
        const char* label;
        const char* line;
    };
    const char* first = "The chain runs round the bar at full speed.";
    const char* second = "A loose chain sags under the bar: stop and check it.";
    const Case cases[] = {
        {"ChangeSpeed_75", 1.125, 22, "00:01 / 00:06", first},
        {"ChangeSpeed_100", 1.5, 30, "00:01 / 00:06", first},
        {"ChangeSpeed_125", 1.875, 37, "00:01 / 00:06", first},
        {"ChangeSpeed_150", 2.25, 45, "00:02 / 00:06", second},
        {"ChangeSpeed_200", 3.0, 60, "00:03 / 00:06", second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        OpenAndWait(SampleVideo(), SampleSubtitles("chain_change", "en"));
        app.Tap(c.button);
        for (const auto& other : cases)
            EXPECT_EQ(Marked(other.button), &other == &c) << other.button;
        overlay->ToggleVideo();
        app.Frames(90);
        EXPECT_DOUBLE_EQ(player->time(), c.time);
        EXPECT_EQ(player->frame(), c.frame);
        EXPECT_EQ(Label(), c.label);
        EXPECT_EQ(SubtitleLine(), c.line);
        // A seek goes where it is asked at any speed, and the clock goes on from there.
        overlay->Back10();
        app.Frames(60);
        EXPECT_DOUBLE_EQ(player->time(), c.time / 1.5);
    }
}

}  // namespace
}  // namespace vireon
