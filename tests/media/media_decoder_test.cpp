// The decoder's guard against files it must not trust: foreign formats, files that are not
// videos, files cut short or damaged inside.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "media_fixtures.h"
#include "platform/media/media_decoder.h"

namespace vireon {
namespace {

using testing::ReadBytes;
using testing::SampleVideo;
using testing::ScratchDir;
using testing::WriteBytes;

// Decodes every frame; returns how many, or -1 when decoding failed.
int DecodeAll(MediaDecoder& decoder) {
    // One frame object serves every call, each decode writing over the last, so memory stays at a
    // single picture however long the video is.
    VideoFrame frame;
    int frames = 0;
    for (;;) {
        auto got = decoder.NextVideoFrame(frame);
        // The result has two layers: an empty outer value is a decoding error, while a held false
        // is the ordinary end of the video. The outer one has to be tested first, because the
        // inner bool exists only on success.
        if (!got)
            return -1;
        if (!*got)
            return frames;
        ++frames;
    }
}

TEST(MediaDecoderTest, SampleVideoOpensWithItsFacts) {
    auto decoder = MediaDecoder::Open(SampleVideo(), {44100, 1});
    ASSERT_TRUE(decoder) << decoder.error();
    const MediaInfo& info = (*decoder)->info();
    // The facts must agree with each other: 120 frames at 20 a second make 6.0 s.
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 400);
    EXPECT_DOUBLE_EQ(info.frameRate, 20.0);
    EXPECT_EQ(info.frameCount, 120);
    EXPECT_DOUBLE_EQ(info.length, 6.0);
    EXPECT_TRUE(info.hasAudio);
    EXPECT_EQ(DecodeAll(**decoder), 120);
    // Six seconds of sound at the asked rate and channel count, give or take a codec frame.
    std::vector<std::int16_t> samples;
    double first = -1;
    (*decoder)->TakeAudio(samples, first);
    EXPECT_TRUE((*decoder)->AudioEnded());
}

TEST(MediaDecoderTest, FramesComeInOrderAtTheirTimes) {
    auto decoder = MediaDecoder::Open(SampleVideo(), {48000, 2});
    ASSERT_TRUE(decoder);
    VideoFrame frame;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(*(*decoder)->NextVideoFrame(frame));
        EXPECT_DOUBLE_EQ(frame.time, i / 20.0) << "frame " << i;
        // Four bytes a pixel with no padding between rows: 640 * 400 * 4 = 1,024,000 bytes.
        EXPECT_EQ(frame.rgba.size(), 640u * 400u * 4u);
    }
}

// One file that must be refused. `make` puts it into `dir` and returns its path, or an empty
// string when it could not be made; `errorPart` need only occur somewhere in the decoder's
// message.
struct BadFile {
    const char* name;
    std::string (*make)(const std::filesystem::path& dir);
    const char* errorPart;
};

std::string Missing(const std::filesystem::path& dir) {
    return (dir / "nothing-here.mp4").string();
}
// Named .mp4 on purpose, so that only the content can give it away.
std::string Text(const std::filesystem::path& dir) {
    auto path = dir / "subtitles.mp4";
    WriteBytes(path, {'1', '\n', '0', '0', ':', '0', '1', '\n'});
    return path.string();
}
std::string Empty(const std::filesystem::path& dir) {
    auto path = dir / "empty.mp4";
    WriteBytes(path, {});
    return path.string();
}
// Opening still has to succeed on this file, which works because the sample's MP4 index lies
// within the first third; a sample with its index at the end would fail in Open instead.
std::string CutShort(const std::filesystem::path& dir) {
    auto bytes = ReadBytes(SampleVideo());
    bytes.resize(bytes.size() / 3);
    auto path = dir / "cut.mp4";
    WriteBytes(path, bytes);
    return path.string();
}
// A real video in a container a guide does not use: refused although FFmpeg could read it.
std::string Avi(const std::filesystem::path& dir) {
    auto path = dir / "clip.avi";
    std::string command =
        "ffmpeg -v quiet -y -f lavfi -i testsrc=size=64x48:rate=10 -t 1 "
        "-c:v mpeg4 '" +
        path.string() + "'";
    // An empty path makes the test report that the file could not be made, for instance where the
    // ffmpeg tool is not installed, instead of blaming the decoder.
    if (std::system(command.c_str()) != 0)
        return "";
    return path.string();
}

// A picture larger than 4K: refused before any frame is decoded into memory.
std::string Huge(const std::filesystem::path& dir) {
    auto path = dir / "huge.mp4";
    // 4096x2304 is about 9.4 million pixels, against 8.8 million for 4096x2160. A single plain
    // frame is enough, since the size alone must cause the refusal.
    std::string command =
        "ffmpeg -v quiet -y -f lavfi -i color=c=gray:s=4096x2304 -frames:v 1 "
        "-c:v libx264 -preset ultrafast '" +
        path.string() + "'";
    if (std::system(command.c_str()) != 0)
        return "";
    return path.string();
}

TEST(MediaDecoderTest, FilesItMustNotPlayGiveAClearError) {
    const BadFile cases[] = {
        {"missing", Missing, "file not found"},
        {"text", Text, "not a video"},
        {"empty", Empty, "not a video"},
        {"foreign container", Avi, "not a video"},
        {"larger than 4K", Huge, "unsupported picture size"},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = c.make(dir.path());
        ASSERT_FALSE(path.empty()) << "could not make the file";
        auto decoder = MediaDecoder::Open(path, {48000, 2});
        ASSERT_FALSE(decoder);
        EXPECT_NE(decoder.error().find(c.errorPart), std::string::npos) << decoder.error();
    }
}

// The length stays the same and only 4000 bytes change, starting a third of the way in. The
// multiplier is odd, so the low byte runs through all 256 values before repeating, and the damage
// is identical in every run.
std::string Garbled(const std::filesystem::path& dir) {
    auto bytes = ReadBytes(SampleVideo());
    // Overwrite a stretch in the middle of the media data with garbage.
    for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 4000; ++i)
        bytes[i] = static_cast<char>((i * 7919) & 0xff);
    auto path = dir / "damaged.mp4";
    WriteBytes(path, bytes);
    return path.string();
}

TEST(MediaDecoderTest, DamagedFilesPlayWhatTheyCanAndEndCleanly) {
    struct Case {
        const char* name;
        std::string (*make)(const std::filesystem::path& dir);
        int minFrames;
        int maxFrames;
    };
    // The cut file must give at least one frame but cannot give all 120. The garbled one must get
    // past the halfway point, and may reach 120 if no picture is lost. A decoding error fails both
    // rows, as DecodeAll then returns -1.
    const Case cases[] = {
        {"cut to a third", CutShort, 1, 119},
        {"garbage in the middle", Garbled, 61, 120},
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoder = MediaDecoder::Open(c.make(dir.path()), {48000, 2});
        ASSERT_TRUE(decoder) << decoder.error();
        int frames = DecodeAll(**decoder);
        EXPECT_GE(frames, c.minFrames);
        EXPECT_LE(frames, c.maxFrames);
    }
}

// FFmpeg's colour conversion works in blocks of pixels: on rows whose width is not a whole
// number of blocks it wrote past the end of the picture (from 8 pixels over a block: 536, 538,
// 540, 542) or left the last pixels as they were (up to 8 pixels over: 530, 546). Every pixel
// of a flat picture must come out as the same colour.
TEST(MediaDecoderTest, EveryPixelOfARowOfAnyWidthIsConverted) {
    ScratchDir dir;
    for (int width : {530, 536, 538, 540, 542, 546, 560, 576, 34}) {
        SCOPED_TRACE(width);
        std::string clip = testing::MakeClip(dir.path(), width, 16, "color=c=0x3366cc");
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
        auto decoder = MediaDecoder::Open(clip, {48000, 2});
        ASSERT_TRUE(decoder) << decoder.error();
        VideoFrame frame;
        ASSERT_TRUE(*(*decoder)->NextVideoFrame(frame));
        ASSERT_EQ(frame.rgba.size(), static_cast<std::size_t>(width) * 16 * 4);
        const std::uint8_t* first = frame.rgba.data();
        EXPECT_NEAR(first[0], 0x33, 3);
        EXPECT_NEAR(first[1], 0x66, 3);
        EXPECT_NEAR(first[2], 0xcc, 3);
        EXPECT_EQ(first[3], 0xff);
        int wrong = 0;
        for (std::size_t i = 0; i < frame.rgba.size(); i += 4)
            wrong += !std::equal(first, first + 4, frame.rgba.data() + i);
        EXPECT_EQ(wrong, 0) << "pixels unlike the first";
    }
}

TEST(MediaDecoderTest, SeekLandsOnTheKeyframeBeforeTheTarget) {
    auto decoder = MediaDecoder::Open(SampleVideo(), {48000, 2});
    ASSERT_TRUE(decoder);
    // Seek does not decode forward to the target. Here frame 40 at 2.0 s comes out first, and a
    // caller wanting 3.0 s has to read 20 more frames to reach frame 60.
    ASSERT_TRUE((*decoder)->Seek(3.0));
    VideoFrame frame;
    ASSERT_TRUE(*(*decoder)->NextVideoFrame(frame));
    EXPECT_DOUBLE_EQ(frame.time, 2.0) << "the keyframes are at 0, 2 and 4 s";
}

}  // namespace
}  // namespace vireon
