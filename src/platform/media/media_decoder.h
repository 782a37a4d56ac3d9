// Reads a video file with FFmpeg: demuxes it, decodes its first video stream into RGBA frames
// and its first audio stream into interleaved 16-bit samples in a format the caller chooses.
// One thread at a time; the player runs it on its decode thread, the fuzzing script and the
// tests call it directly.
//
// The file comes from a downloaded package, so it is treated as hostile: only the containers a
// guide uses (MP4/MOV, Matroska/WebM) and the codecs it needs (H.264, H.265, VP8, VP9, AV1,
// AAC, Opus, MP3) are allowed, only the local file is opened (no references to other files or
// addresses), pictures larger than 4K and absurd channel counts are refused, and a damaged
// packet is skipped rather than trusted. Every failure comes back as an error message.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

// The audio format the decoder converts to: interleaved signed 16-bit samples.
struct AudioFormat {
    int sampleRate = 48000;
    int channels = 2;
};

struct MediaInfo {
    double length = 0;     // seconds; from the container, or the video stream
    double frameRate = 0;  // frames per second of the video stream
    std::int64_t frameCount = 0;
    int width = 0;
    int height = 0;
    bool hasAudio = false;
    std::string videoCodec;
    std::string audioCodec;
};

struct VideoFrame {
    double time = 0;  // seconds from the start of the video
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

class MediaDecoder {
public:
    // The largest picture accepted, in pixels (a 4K frame).
    static constexpr std::int64_t kMaxPixels = 3840LL * 2160LL;
    // How much compressed video may be read ahead of the decoder to reach audio further on.
    static constexpr std::size_t kMaxQueuedVideoBytes = 16u << 20;

    // Opens the file and its decoders. Fails on a missing file, a file that is not one of the
    // allowed formats, or one without a decodable video stream.
    static Result<std::unique_ptr<MediaDecoder>> Open(const std::string& path, AudioFormat audio);
    ~MediaDecoder();
    MediaDecoder(const MediaDecoder&) = delete;
    MediaDecoder& operator=(const MediaDecoder&) = delete;

    const MediaInfo& info() const { return info_; }
    const AudioFormat& audioFormat() const { return audioFormat_; }

    // Decodes the next video frame into `out` (reusing its buffer). Audio met on the way is
    // decoded into the audio buffer (TakeAudio). False at the end of the video stream.
    // A frame that ends before `convertFrom` seconds (one decoded on the way to a seek target)
    // comes back with its time but without pixels: converting it would be wasted.
    Result<bool> NextVideoFrame(VideoFrame& out, double convertFrom = -1);
    // Reads one more packet ahead without decoding video (to reach audio that lies behind
    // video in the file). False when nothing more can be read now.
    Result<bool> ReadAhead();
    // Decoded audio since the last call, and the time of its first sample.
    void TakeAudio(std::vector<std::int16_t>& samples, double& firstSampleTime);
    std::size_t BufferedAudioSamples() const { return audio_.size(); }
    // True when the whole file has been read and the audio decoder drained.
    bool AudioEnded() const { return demuxEnded_; }

    // Goes to the keyframe at or before `seconds` and drops everything buffered. The caller
    // decodes forward to its target.
    Status Seek(double seconds);

private:
    struct Impl;
    explicit MediaDecoder(std::unique_ptr<Impl> impl);
    Result<bool> ReadPacket();
    Status DecodeAudio(bool flush);
    Status ConvertVideo(VideoFrame& out, double convertFrom);

    std::unique_ptr<Impl> impl_;
    MediaInfo info_;
    AudioFormat audioFormat_;
    std::vector<std::int16_t> audio_;
    double audioTime_ = 0;
    double nextAudioTime_ = -1;
    bool demuxEnded_ = false;
    bool videoFlushed_ = false;
    int badPackets_ = 0;
};

}  // namespace vireon
