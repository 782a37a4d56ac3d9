// The sound speed filter: what comes out lasts the input's length over the speed and keeps the
// input's pitch; speeds it cannot play are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "media_fixtures.h"
#include "platform/media/tempo_filter.h"

namespace vireon {
namespace {

constexpr AudioFormat kFormat{48000, 2};

std::vector<std::int16_t> Tone(double seconds, double hz) {
    auto frames = static_cast<std::size_t>(seconds * kFormat.sampleRate);
    std::vector<std::int16_t> samples(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        double t = static_cast<double>(i) / kFormat.sampleRate;
        auto v = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * hz * t));
        samples[2 * i] = samples[2 * i + 1] = v;
    }
    return samples;
}

TEST(TempoFilterTest, LastsTheLengthOverTheSpeedAtThePitchItWasGiven) {
    const std::vector<std::int16_t> input = Tone(3.0, 440);
    for (double speed : {0.75, 1.25, 1.5, 2.0}) {
        SCOPED_TRACE(speed);
        auto filter = TempoFilter::Create(kFormat, speed);
        ASSERT_TRUE(filter) << filter.error();
        std::vector<std::int16_t> out;
        // In pieces of the size a decoder gives (1024 frames of AAC).
        for (std::size_t at = 0; at < input.size(); at += 2048) {
            std::size_t count = std::min<std::size_t>(2048, input.size() - at);
            ASSERT_TRUE((*filter)->Process(input.data() + at, count, out));
        }
        ASSERT_TRUE((*filter)->Finish(out));
        std::vector<std::int16_t> more;
        ASSERT_TRUE((*filter)->Finish(more));
        EXPECT_TRUE(more.empty()) << "the end comes once";
        ASSERT_EQ(out.size() % 2, 0u);
        double heard = static_cast<double>(out.size() / 2) / kFormat.sampleRate;
        EXPECT_NEAR(heard, 3.0 / speed, 0.03);
        // Resampling instead would give 440 x speed.
        EXPECT_NEAR(testing::MeasureTone(out).pitch, 440.0, 4.0);
    }
}

TEST(TempoFilterTest, RefusesSpeedsAndFormatsItCannotPlay) {
    for (double speed : {0.25, 0.0, -1.0, 8.0, std::nan("")}) {
        SCOPED_TRACE(speed);
        EXPECT_FALSE(TempoFilter::Create(kFormat, speed));
    }
    EXPECT_FALSE(TempoFilter::Create({0, 2}, 1.5));
    EXPECT_FALSE(TempoFilter::Create({48000, 0}, 1.5));
    EXPECT_TRUE(TempoFilter::Create({44100, 1}, 1.5));
}

}  // namespace
}  // namespace vireon
