// The sound clock's counting: what a device pulls counts as played, silence only once the
// stream has ended (so the clock waits for late sound but runs on past its end), and a seek
// restarts the count.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/media/audio_output.h"

namespace vireon {
namespace {

TEST(AudioStreamTest, PlayedCountsSoundAndSilenceOnlyAfterTheEnd) {
    AudioStream stream({48000, 2});
    std::vector<std::int16_t> samples(200);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i + 1);
    stream.Push(samples.data(), samples.size());  // 100 frames
    EXPECT_EQ(stream.BufferedFrames(), 100u);

    std::vector<std::int16_t> out(300, -1);
    stream.Pull(out.data(), 150);
    EXPECT_EQ(stream.Played(), 100) << "an underrun does not move the clock";
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[199], 200);
    EXPECT_EQ(out[200], 0) << "the rest is silence";
    EXPECT_EQ(out[299], 0);

    stream.SetEnded();
    stream.Pull(out.data(), 50);
    EXPECT_EQ(stream.Played(), 150) << "after the end, silence plays on";

    stream.Clear();
    EXPECT_EQ(stream.Played(), 0);
    EXPECT_FALSE(stream.ended());
    stream.Push(samples.data(), samples.size());
    stream.Discard(30);
    EXPECT_EQ(stream.Played(), 30);
    EXPECT_EQ(stream.BufferedFrames(), 70u);
    stream.Discard(100);
    EXPECT_EQ(stream.Played(), 130) << "the silent output drains by the clock, sound or not";
    EXPECT_EQ(stream.BufferedFrames(), 0u);
}

// The decoder sleeps while the stream holds enough; the stream wakes it each time it is drawn
// from that level to below it, and not while it stays on one side.
TEST(AudioStreamTest, WakesWhenDrawnBelowItsLevel) {
    AudioStream stream({48000, 2});
    int wakes = 0;
    stream.WakeBelow(100, [&] { ++wakes; });
    std::vector<std::int16_t> samples(2 * 150);
    std::vector<std::int16_t> out(2 * 100);
    struct Step {
        const char* what;
        std::function<void()> run;
        int wakes;
    };
    const Step steps[] = {
        {"filled to 150", [&] { stream.Push(samples.data(), samples.size()); }, 0},
        {"pulled to 100: still enough", [&] { stream.Pull(out.data(), 50); }, 0},
        {"pulled to 99", [&] { stream.Pull(out.data(), 1); }, 1},
        {"discarded to 50: already below", [&] { stream.Discard(49); }, 1},
        {"filled to 200", [&] { stream.Push(samples.data(), samples.size()); }, 1},
        {"discarded to 20", [&] { stream.Discard(180); }, 2},
        {"filled to 170, cleared",
         [&] {
             stream.Push(samples.data(), samples.size());
             stream.Clear();
         },
         3},
        {"cleared when empty", [&] { stream.Clear(); }, 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(wakes, step.wakes);
    }
}

}  // namespace
}  // namespace vireon
