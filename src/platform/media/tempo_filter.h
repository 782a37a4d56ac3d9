// Plays sound faster or slower at its own pitch: FFmpeg's "atempo" filter (libavfilter) over
// interleaved 16-bit samples of one AudioFormat. A video played at 1.5x pushes 1.5 s of decoded
// sound through it and gets about 1 s of sound back, with voices still at their pitch (plain
// resampling would raise them by a fifth).
//
// The filter holds some sound back while it works out its overlap, so what comes out trails what
// went in; Finish() lets the rest out at the end of a stream. A seek starts a new filter: what
// it held belongs to the old position. One thread at a time (the player's decode thread).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/media_decoder.h"
#include "platform/runtime/result.h"

namespace vireon {

class TempoFilter {
public:
    // The speeds a video offers; the filter itself takes 0.5 to 100.
    static constexpr double kMinSpeed = 0.5;
    static constexpr double kMaxSpeed = 4.0;

    // Fails on a speed outside kMinSpeed..kMaxSpeed or a format FFmpeg refuses.
    static Result<std::unique_ptr<TempoFilter>> Create(AudioFormat format, double speed);
    ~TempoFilter();
    TempoFilter(const TempoFilter&) = delete;
    TempoFilter& operator=(const TempoFilter&) = delete;

    double speed() const { return speed_; }

    // Feeds `count` single samples (a whole number of frames) and appends to `out` what the
    // filter has ready.
    Status Process(const std::int16_t* samples, std::size_t count, std::vector<std::int16_t>& out);
    // Ends the stream: appends everything still held. Later calls add nothing.
    Status Finish(std::vector<std::int16_t>& out);

private:
    struct Graph;
    TempoFilter(std::unique_ptr<Graph> graph, AudioFormat format, double speed);
    Status Drain(std::vector<std::int16_t>& out);

    std::unique_ptr<Graph> graph_;
    AudioFormat format_;
    double speed_;
    std::int64_t pts_ = 0;
    bool finished_ = false;
};

}  // namespace vireon
