// Sample videos of the bundled content and small damaged or foreign files made from them.
#pragma once

#include <cstdio>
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
