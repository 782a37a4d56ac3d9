// Sample videos of the bundled content and small damaged or foreign files made from them.
#pragma once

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
