// The player on the virtual clock: preparation, the first frame, playing for an exact time,
// seeking and skipping past both ends, pause, looping, and files that cannot play.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "media_fixtures.h"
#include "platform/media/media_player.h"
#include "platform/runtime/main_thread_queue.h"

namespace vireon {
namespace {

using testing::ReferenceFrame;
using testing::SampleVideo;

// Three ticks make one picture of the 20 frames a second sample, and 60 ticks make one second.
constexpr double kStep = 1.0 / 60.0;

// Drives a player tick by tick and records its callbacks, so a test can check both the state and
// how often each event fired.
class MediaPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Without a sound device, the position then moves by the ticks alone, which is what allows
        // exact comparisons of time below.
        player.SetDeterministic(true);
        player.url = SampleVideo();
        player.prepareCompleted = [this] { ++prepared; };
        player.errorReceived = [this](const std::string& e) { errors.push_back(e); };
        player.loopPointReached = [this] { ++loops; };
    }
    // The queue is shared by the whole process, so it is emptied while the player still exists and
    // nothing is left over for the next test.
    void TearDown() override { MainThreadQueue::Instance().Drain(); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            player.Tick(kStep);
    }
    // Preparation completes in a tick, not in the call itself, so one frame has to pass before the
    // result can be checked. Options such as url, isLooping or the sound output are set before
    // this.
    void PrepareNow() {
        player.Prepare();
        Frames(1);
        ASSERT_TRUE(player.isPrepared()) << player.error();
    }
    // A reference to the player's own pixels, not a copy: compare it before the next tick changes
    // the picture.
    const std::vector<std::uint8_t>& Shown() const { return player.texture()->rgba; }

    MediaPlayer player;
    int prepared = 0;
    int loops = 0;
    std::vector<std::string> errors;
};

TEST_F(MediaPlayerTest, PreparedInTheNextFrameWithTheFirstFrameShownAndPaused) {
    player.Prepare();
    EXPECT_TRUE(player.isPreparing());
    EXPECT_FALSE(player.isPrepared());
    Frames(1);
    ASSERT_TRUE(player.isPrepared()) << player.error();
    EXPECT_EQ(prepared, 1);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_EQ(player.frameCount(), 120u);
    EXPECT_FLOAT_EQ(player.frameRate(), 20.f);
    EXPECT_DOUBLE_EQ(player.length(), 6.0);
    EXPECT_EQ(player.texture()->width, 640);
    EXPECT_EQ(player.texture()->height, 400);
    // The reference comes from a separate decoder reading from the start, and the match must be
    // exact to the byte.
    EXPECT_EQ(Shown(), ReferenceFrame(SampleVideo(), 0));
    Frames(30);
    EXPECT_DOUBLE_EQ(player.time(), 0.0) << "nothing plays until asked";
}

TEST_F(MediaPlayerTest, ThreeSecondsOfPlayShowTheFrameAtThreeSeconds) {
    PrepareNow();
    player.Play();
    // 180 / 60 = 3.0 s, and 3.0 * 20 = frame 60.
    Frames(180);
    EXPECT_DOUBLE_EQ(player.time(), 3.0);
    EXPECT_EQ(player.frame(), 60);
    EXPECT_EQ(Shown(), ReferenceFrame(SampleVideo(), 60));
    // A new picture is due only every third tick, so there is no reason to skip one.
    EXPECT_EQ(player.droppedFrames(), 0);
}

// n frames of the virtual clock play n/60 x speed seconds of video, exactly, and show the frame
// of that time.
TEST_F(MediaPlayerTest, EachSpeedPlaysThatManySecondsOfVideoPerSecond) {
    struct Case {
        double speed;
        double time;  // after 120 frames: two seconds
        std::int64_t frame;
    };
    const Case cases[] = {
        {0.75, 1.5, 30}, {1.0, 2.0, 40}, {1.25, 2.5, 50}, {1.5, 3.0, 60}, {2.0, 4.0, 80}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        player.SetSpeed(c.speed);
        PrepareNow();
        EXPECT_DOUBLE_EQ(player.speed(), c.speed) << "kept across videos";
        player.Play();
        Frames(120);
        EXPECT_DOUBLE_EQ(player.time(), c.time);
        EXPECT_EQ(player.frame(), c.frame);
        EXPECT_EQ(Shown(), ReferenceFrame(SampleVideo(), static_cast<int>(c.frame)));
        EXPECT_EQ(player.droppedFrames(), 0) << "a frame the clock passed over is not shown";
    }
}

TEST_F(MediaPlayerTest, ASpeedChangedWhilePlayingCountsFromWhereTheVideoIs) {
    PrepareNow();
    player.Play();
    Frames(60);  // 1 s at 1x
    player.SetSpeed(1.5);
    Frames(60);  // + 1.5 s
    EXPECT_DOUBLE_EQ(player.time(), 2.5);
    EXPECT_EQ(player.frame(), 50);
    player.Pause();
    player.SetSpeed(0.75);
    EXPECT_DOUBLE_EQ(player.time(), 2.5) << "a change while paused does not move the video";
    player.Play();
    Frames(40);  // + 0.5 s
    EXPECT_DOUBLE_EQ(player.time(), 3.0);
    EXPECT_EQ(player.frame(), 60);
    EXPECT_EQ(Shown(), ReferenceFrame(SampleVideo(), 60));
    // Seeking at a speed: the clock goes on from the seek at that speed.
    player.SetSpeed(2.0);
    player.SetTime(1.0);
    Frames(30);
    EXPECT_DOUBLE_EQ(player.time(), 2.0);
    EXPECT_EQ(player.frame(), 40);
}

TEST_F(MediaPlayerTest, ASpeedChangedDuringPreparationApplies) {
    player.Prepare();
    player.SetSpeed(2.0);
    Frames(1);
    ASSERT_TRUE(player.isPrepared());
    player.Play();
    Frames(60);
    EXPECT_DOUBLE_EQ(player.time(), 2.0);
    EXPECT_EQ(player.frame(), 40);
}

TEST_F(MediaPlayerTest, SpeedsOutsideTheRangeTakeTheNearest) {
    const std::pair<double, double> cases[] = {
        {10.0, 4.0}, {0.1, 0.5}, {-2.0, 0.5}, {std::nan(""), 1.0}, {1.25, 1.25}};
    for (auto [asked, kept] : cases) {
        SCOPED_TRACE(asked);
        player.SetSpeed(asked);
        EXPECT_DOUBLE_EQ(player.speed(), kept);
    }
}

TEST_F(MediaPlayerTest, PauseHoldsThePositionAndPlayGoesOn) {
    PrepareNow();
    player.Play();
    Frames(60);
    player.Pause();
    // These 60 ticks must add nothing: 60 + 30 playing ticks give 1.5 s and frame 30.
    Frames(60);
    EXPECT_DOUBLE_EQ(player.time(), 1.0);
    EXPECT_EQ(player.frame(), 20);
    player.Play();
    Frames(30);
    EXPECT_DOUBLE_EQ(player.time(), 1.5);
    EXPECT_EQ(player.frame(), 30);
}

TEST_F(MediaPlayerTest, SeeksShowTheFrameAskedForAndClampAtBothEnds) {
    struct Case {
        double to;
        double time;
        std::int64_t frame;
    };
    // One player goes through the rows in order, so each seek starts where the last one ended;
    // that is what makes 0.5 a backward seek after 4.26. The frame is the time times 20, rounded
    // down and held to 119: 5.99 * 20 = 119.8 gives 119.
    const Case cases[] = {
        {3.0, 3.0, 60},     // between keyframes 2 and 4: decoded forward from 2
        {4.26, 4.26, 85},   // 4.25 <= 4.26 < 4.30
        {0.5, 0.5, 10},     // backwards
        {-6.0, 0.0, 0},     // before the start
        {100.0, 6.0, 119},  // past the end: the last frame
        {5.99, 5.99, 119},
    };
    PrepareNow();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        player.SetTime(c.to);
        // The player is paused, so this tick brings up the new picture without adding to the time.
        Frames(1);
        EXPECT_DOUBLE_EQ(player.time(), c.time);
        EXPECT_EQ(player.frame(), c.frame);
        EXPECT_EQ(Shown(), ReferenceFrame(SampleVideo(), static_cast<int>(c.frame)));
    }
}

TEST_F(MediaPlayerTest, SetFrameGoesToThatFrame) {
    PrepareNow();
    // Frame 77 is no keyframe: the nearest one before it is frame 40 at 2 s, so the player has to
    // decode forward to reach it.
    player.SetFrame(77);
    Frames(1);
    EXPECT_EQ(player.frame(), 77);
    EXPECT_DOUBLE_EQ(player.time(), 77 / 20.0);
}

TEST_F(MediaPlayerTest, PlaysToTheEndAndStopsThere) {
    PrepareNow();
    player.Play();
    // One second more than the video lasts, to show that the time stops at 6.0 and the last
    // picture stays.
    Frames(7 * 60);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_DOUBLE_EQ(player.time(), 6.0);
    EXPECT_EQ(player.frame(), 119);
    // The event fires at the end even when looping is off.
    EXPECT_EQ(loops, 1);
    // Play at the end starts again from the beginning.
    player.Play();
    Frames(60);
    EXPECT_DOUBLE_EQ(player.time(), 1.0);
}

TEST_F(MediaPlayerTest, LoopingStartsAgainAtTheEnd) {
    player.isLooping = true;
    PrepareNow();
    player.Play();
    Frames(7 * 60);
    EXPECT_TRUE(player.isPlaying());
    // 7 s of ticks less one pass of 6 s leaves 1.0 s. Nothing may be lost at the turn, or the
    // picture would drift with each loop.
    EXPECT_DOUBLE_EQ(player.time(), 1.0);
    EXPECT_EQ(player.frame(), 20);
    EXPECT_EQ(Shown(), ReferenceFrame(SampleVideo(), 20));
    EXPECT_EQ(loops, 1);
}

// The colour conversion of rows 8 to 15 pixels over a whole block used to write past the end of
// each frame's pixels; the allocator found its own records overwritten and stopped the process
// ("malloc(): corrupted top size") within a few frames. Frames this small lie in the heap,
// where the damage shows at once. (AddressSanitizer does not see it: the writes come from
// FFmpeg's own assembly.)
TEST_F(MediaPlayerTest, ClipsOfOddWidthsPlayToTheEndAndLoop) {
    testing::ScratchDir dir;
    for (int width : {536, 538, 540, 542}) {
        SCOPED_TRACE(width);
        player.url = testing::MakeClip(dir.path(), width, 16, "testsrc");
        ASSERT_FALSE(player.url.empty()) << "ffmpeg could not make the clip";
        player.isLooping = true;
        loops = 0;
        PrepareNow();
        EXPECT_EQ(player.texture()->width, width);
        player.Play();
        Frames(150);  // one second a loop: two loops and half a second
        EXPECT_EQ(loops, 2);
        EXPECT_DOUBLE_EQ(player.time(), 0.5);
        EXPECT_EQ(player.frame(), 15);
        EXPECT_EQ(Shown(), ReferenceFrame(player.url, 15));
    }
}

// Once the queue and the sound ahead are full, a paused player's decode thread sleeps until
// something gives it work; it used to wake every 20 ms to look.
TEST_F(MediaPlayerTest, APausedPlayersDecoderSleeps) {
    PrepareNow();
    player.Play();
    Frames(30);
    player.Pause();
    // Let it finish filling: settled once it has not woken for a tenth of a second.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::int64_t woken = player.decoderWakeups();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::int64_t now = player.decoderWakeups();
        if (now == woken || std::chrono::steady_clock::now() > deadline)
            break;
        woken = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Frames(30);
    EXPECT_EQ(player.decoderWakeups(), woken) << "woke without work";
    // Work wakes it: playing on shows the frames that are due.
    player.Play();
    Frames(30);
    EXPECT_DOUBLE_EQ(player.time(), 1.0);
    EXPECT_EQ(Shown(), ReferenceFrame(SampleVideo(), 20));
}

TEST_F(MediaPlayerTest, PlayBeforePreparationEndsPlaysOnceReady) {
    player.Prepare();
    player.Play();
    // Before preparation ends, this already reports the request to play.
    EXPECT_TRUE(player.isPlaying());
    Frames(1);
    ASSERT_TRUE(player.isPrepared());
    Frames(20);
    // The tick that finishes preparation does not count as playing: 21 ticks have passed, but only
    // 20 move the time.
    EXPECT_DOUBLE_EQ(player.time(), 20 * kStep);
}

TEST_F(MediaPlayerTest, PlayOnAwakeStartsWhenPrepared) {
    player.playOnAwake = true;
    PrepareNow();
    EXPECT_TRUE(player.isPlaying());
}

TEST_F(MediaPlayerTest, AMissingFileIsAnErrorNotAHang) {
    player.url = "/no/such/dir/video.mp4";
    player.Prepare();
    Frames(1);
    EXPECT_FALSE(player.isPrepared());
    EXPECT_FALSE(player.isPreparing());
    // The failure arrives through the callback during the tick, exactly once, and the preparing
    // state ends with it.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("file not found"), std::string::npos) << errors[0];
    EXPECT_EQ(player.texture()->width, 0) << "no picture";
    // The calls a controller makes on a video that failed do nothing.
    player.Play();
    player.SetTime(3);
    Frames(5);
    EXPECT_DOUBLE_EQ(player.time(), 0.0);
}

TEST_F(MediaPlayerTest, AFileCutShortPlaysWhatItHasAndStopsAtItsEnd) {
    auto bytes = testing::ReadBytes(SampleVideo());
    bytes.resize(bytes.size() / 3);
    testing::ScratchDir dir;
    testing::WriteBytes(dir.path() / "cut.mp4", bytes);
    player.url = (dir.path() / "cut.mp4").string();
    PrepareNow();
    player.Play();
    Frames(7 * 60);
    EXPECT_FALSE(player.isPlaying());
    // The clock runs on to the announced end after the frames have run out, while frame() stays at
    // the last one that could be shown.
    EXPECT_DOUBLE_EQ(player.time(), 6.0) << "the length the file announces";
    EXPECT_LT(player.frame(), 119) << "the frames that were there";
}

// A sound device stand-in whose samples the test plays by hand, to see the picture follow the
// sound's clock.
class HandPlayedOutput final : public AudioOutput {
public:
    // At this rate 48000 pulled frames are one second, and with no latency the expected times need
    // no correction.
    AudioFormat format() const override { return {48000, 2}; }
    bool realtime() const override { return true; }
    double latency() const override { return 0; }
    void Attach(std::shared_ptr<AudioStream> s) override { stream = std::move(s); }
    void SetPaused(bool p) override { paused = p; }
    // Plays `frames` frames in device-sized pulls, each once the decoder has that much ready
    // (a real device that finds too little plays silence and its clock waits).
    void Play(std::size_t frames) {
        constexpr std::size_t kChunk = 1024;
        // Pull counts frames while the buffer holds samples, hence two per frame for stereo.
        std::vector<std::int16_t> out(kChunk * 2);
        while (frames > 0) {
            // The last pull may be shorter: 48000 frames are 46 chunks of 1024 and one of 896.
            std::size_t n = std::min(frames, kChunk);
            // Each chunk gets its own five seconds of real time. If the sound never comes, the
            // pull goes ahead and gets silence, which does not count as played, so the test fails
            // on the time instead of hanging.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (stream->BufferedFrames() < n && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stream->Pull(out.data(), n);
            frames -= n;
        }
    }
    std::shared_ptr<AudioStream> stream;
    // Starts as true so that the check after Play proves the player really released the device.
    bool paused = true;
};

TEST_F(MediaPlayerTest, WithASoundDeviceThePictureFollowsThePlayedSound) {
    HandPlayedOutput device;
    player.SetAudioOutput(&device);
    PrepareNow();
    ASSERT_NE(device.stream, nullptr);
    player.Play();
    EXPECT_FALSE(device.paused);
    Frames(30);  // half a second of frames, but no sound played yet
    EXPECT_DOUBLE_EQ(player.time(), 0.0) << "the frame clock does not drive the picture";
    device.Play(48000);  // one second of sound
    // The player reads the sound clock in its tick, so the sound already played shows in time()
    // and frame() only after this.
    Frames(1);
    EXPECT_DOUBLE_EQ(player.time(), 1.0);
    EXPECT_EQ(player.frame(), 20);
    EXPECT_EQ(Shown(), ReferenceFrame(SampleVideo(), 20));
    player.Pause();
    EXPECT_TRUE(device.paused);
    player.SetTime(4.0);
    player.Play();
    // 24000 / 48000 = 0.5 s on top of the target 4.0, so 4.5 s and frame 90. Sound left over from
    // before the seek must not be counted.
    device.Play(24000);
    Frames(1);
    EXPECT_DOUBLE_EQ(player.time(), 4.5) << "after a seek the sound counts from the target";
    EXPECT_EQ(player.frame(), 90);
}

TEST_F(MediaPlayerTest, ASecondPrepareOpensTheNewFileFromItsStart) {
    PrepareNow();
    // Moves away from the start first, so that a position kept from the old file would show up
    // below.
    player.SetTime(4.0);
    Frames(1);
    player.url =
        std::string(VIREON_SAMPLE_DIR) + "/guides/harvester-h8/tree/videos/safety_zone.mp4";
    PrepareNow();
    EXPECT_DOUBLE_EQ(player.time(), 0.0);
    EXPECT_EQ(Shown(), ReferenceFrame(player.url, 0));
    // Each completed preparation reports once, including the second on the same player.
    EXPECT_EQ(prepared, 2);
}

// A sound device stand-in whose played samples the test takes itself, 800 frames (1/60 s) a
// frame, once the decoder has made them.
class DeviceStandIn final : public AudioOutput {
public:
    AudioFormat format() const override { return {48000, 2}; }
    bool realtime() const override { return true; }
    double latency() const override { return 0; }
    void Attach(std::shared_ptr<AudioStream> stream) override { stream_ = std::move(stream); }
    void SetPaused(bool) override {}

    // False when the decoder made nothing for 5 s.
    bool Play(std::size_t frames, std::vector<std::int16_t>& heard) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stream_ || (stream_->BufferedFrames() < frames && !stream_->ended())) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::size_t old = heard.size();
        heard.resize(old + frames * 2);
        stream_->Pull(heard.data() + old, frames);
        return true;
    }

private:
    std::shared_ptr<AudioStream> stream_;
};

// The sound heard at a speed: the tone of the clip's first half second lasts half a second
// over the speed and keeps its 440 Hz; the clock is the sound heard times the speed.
TEST(MediaPlayerSoundTest, TheSoundHeardIsTheVideosAtTheSpeedAndAtItsPitch) {
    testing::ScratchDir dir;
    std::string clip = testing::MakeToneClip(dir.path());
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
    for (double speed : {0.75, 1.0, 1.5, 2.0}) {
        SCOPED_TRACE(speed);
        DeviceStandIn device;
        {
            MediaPlayer player;
            player.SetDeterministic(true);
            player.SetAudioOutput(&device);
            player.url = clip;
            player.SetSpeed(speed);
            player.Prepare();
            player.Tick(kStep);
            ASSERT_TRUE(player.isPrepared()) << player.error();
            player.Play();
            std::vector<std::int16_t> heard;
            for (int i = 0; i < 72; ++i) {  // 1.2 s heard
                ASSERT_TRUE(device.Play(800, heard));
                player.Tick(kStep);
            }
            EXPECT_DOUBLE_EQ(player.time(), 1.2 * speed);
            testing::ToneMeasure tone = testing::MeasureTone(heard);
            EXPECT_NEAR(static_cast<double>(tone.firstSilence), 0.5 / speed * 48000, 960);
            EXPECT_NEAR(tone.pitch, 440.0, 4.0);
        }
        MainThreadQueue::Instance().Drain();
    }
}

}  // namespace
}  // namespace vireon
