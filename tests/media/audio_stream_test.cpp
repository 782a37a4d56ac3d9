// The sound clock's counting: what a device pulls counts as played, silence only once the
// stream has ended (so the clock waits for late sound but runs on past its end), and a seek
// restarts the count.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace vireon
