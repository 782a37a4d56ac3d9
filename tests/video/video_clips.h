// Videos made for a test by Debian's ffmpeg: tiny pictures, any length, so that long videos
// cost little. Empty path when ffmpeg fails.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vireon::testing {

inline std::string SampleDir() {
    return VIREON_SAMPLE_DIR;
}
inline std::string SampleVideo(const std::string& name = "chain_change") {
    return SampleDir() + "/guides/harvester-h8/tree/videos/" + name + ".mp4";
}
inline std::string SampleSubtitles(const std::string& stem, const std::string& language) {
    return SampleDir() + "/guides/harvester-h8/tree/subtitles/" + stem + "_" + language + ".srt";
}

// A silent H.264 clip of `seconds` at `fps` frames a second, 32 x 18 pixels.
inline std::string MakeClip(const std::filesystem::path& dir, double seconds, int fps) {
    auto path = dir / ("clip-" + std::to_string(static_cast<int>(seconds * 10)) + ".mp4");
    std::string command =
        "ffmpeg -v quiet -y -f lavfi -i color=c=gray:s=32x18:r=" + std::to_string(fps) + " -t " +
        std::to_string(seconds) + " -c:v libx264 -preset ultrafast -g 600 '" + path.string() + "'";
    if (std::system(command.c_str()) != 0)
        return "";
    return path.string();
}

class TempDir {
public:
    TempDir() {
        static int n = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vireon-video-" + std::to_string(::getpid()) + "-" + std::to_string(n++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vireon::testing
