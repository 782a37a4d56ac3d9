// Sample videos of the bundled content and small damaged or foreign files made from them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/media/media_decoder.h"

namespace vireon::testing {

// 640x400, 20 frames a second, 120 frames, 6 s, with AAC sound.
inline std::string SampleVideo() {
    return std::string(VIREON_SAMPLE_DIR) + "/guides/harvester-h8/tree/videos/chain_change.mp4";
}

inline std::vector<char> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The pixels of frame `n`, decoded from the start without seeking.
inline std::vector<std::uint8_t> ReferenceFrame(const std::string& path, int n) {
    auto decoder = MediaDecoder::Open(path, {48000, 2});
    if (!decoder)
        return {};
    VideoFrame frame;
    for (int i = 0; i <= n; ++i) {
        auto got = (*decoder)->NextVideoFrame(frame);
        if (!got || !*got)
            return {};
    }
    return frame.rgba;
}

// A one-second silent H.264 clip (4:2:0, 30 frames a second) of `width` x `height` pixels from
// one of FFmpeg's test sources ("color=c=0x3366cc", "testsrc"), made in `dir`. Empty path when
// ffmpeg fails.
inline std::string MakeClip(const std::filesystem::path& dir, int width, int height,
                            const std::string& source) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    auto path = dir / (size + ".mp4");
    char joint = source.find('=') == std::string::npos ? '=' : ':';
    std::string command = "ffmpeg -v quiet -y -f lavfi -i " + source + joint + "s=" + size +
                          ":r=30 -t 1 -c:v libx264 -preset ultrafast -pix_fmt yuv420p '" +
                          path.string() + "'";
    if (std::system(command.c_str()) != 0)
        return "";
    return path.string();
}

// A 64x48 clip of 3 s at 20 frames a second whose AAC sound (48 kHz stereo) is a 440 Hz tone
// in the first half of every second and silence in the second half, made in `dir`. Empty path
// when ffmpeg fails.
inline std::string MakeToneClip(const std::filesystem::path& dir) {
    auto path = dir / "tone.mp4";
    std::string command =
        "ffmpeg -v quiet -y -f lavfi -i testsrc=s=64x48:r=20:d=3 -f lavfi -i "
        "\"aevalsrc='if(lt(mod(t,1),0.5),0.5*sin(2*PI*440*t),0)|if(lt(mod(t,1),0.5),"
        "0.5*sin(2*PI*440*t),0)':s=48000:d=3\" -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
        "-c:a aac -b:a 128k -shortest '" +
        path.string() + "'";
    if (std::system(command.c_str()) != 0)
        return "";
    return path.string();
}

// The tone's measures over interleaved stereo samples at 48 kHz: where the first stretch of
// silence (20 ms or more) begins, in frames, and the pitch of the sound before it, in Hz, from
// its upward zero crossings.
struct ToneMeasure {
    std::size_t firstSilence = 0;
    double pitch = 0;
};
inline ToneMeasure MeasureTone(const std::vector<std::int16_t>& stereo) {
    constexpr std::size_t kQuiet = 960;
    ToneMeasure m;
    std::size_t frames = stereo.size() / 2;
    std::size_t quietRun = 0;
    m.firstSilence = frames;
    for (std::size_t i = 0; i < frames; ++i) {
        quietRun = std::abs(stereo[2 * i]) < 300 ? quietRun + 1 : 0;
        if (quietRun == kQuiet) {
            m.firstSilence = i + 1 - kQuiet;
            break;
        }
    }
    std::size_t first = 0, last = 0, crossings = 0;
    for (std::size_t i = 1; i < m.firstSilence; ++i) {
        if (stereo[2 * (i - 1)] < 0 && stereo[2 * i] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings > 1)
        m.pitch = 48000.0 * static_cast<double>(crossings - 1) / static_cast<double>(last - first);
    return m;
}

// A scratch directory removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("vireon-media-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
};

}  // namespace vireon::testing
