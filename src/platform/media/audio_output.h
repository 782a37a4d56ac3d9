// Sound of a playing video. The decode thread pushes converted samples into an AudioStream; an
// AudioOutput plays them:
//   - the SDL output (a window with a sound device) pulls them from its own audio thread, and
//     the number of samples it has played is the clock that the picture follows;
//   - the silent output (headless, or no sound device) plays nothing: the player drains the
//     stream by the frame clock, so timing is the same as with sound.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/media/media_decoder.h"
#include "platform/runtime/result.h"

namespace vireon {

// Samples waiting to be played, shared by the decode thread (Push), the output (Pull) and the
// UI thread (Clear, Discard, the clock). Every method is safe from any thread.
class AudioStream {
public:
    explicit AudioStream(AudioFormat format) : format_(format) {}
    const AudioFormat& format() const { return format_; }

    // Interleaved samples; `count` is in single samples, not frames.
    void Push(const std::int16_t* samples, std::size_t count);
    // Marks that no more samples come (until the next Clear).
    void SetEnded();
    bool ended() const;
    // Frames (one sample per channel) waiting.
    std::size_t BufferedFrames() const;

    // Fills `frames` frames of `out` with what is waiting and silence after it. Played frames
    // count towards Played(); silence counts too once the stream has ended, so the clock goes
    // on to the end of a video whose sound is shorter than its picture.
    void Pull(std::int16_t* out, std::size_t frames);
    // Drops `frames` frames as if they had been played (the silent output).
    void Discard(std::size_t frames);
    // Drops everything and restarts the count (a seek).
    void Clear();

    // Frames played since the last Clear, and when the last Pull happened.
    std::int64_t Played() const;
    std::chrono::steady_clock::time_point lastPull() const;

    // Calls `wake` each time Pull, Discard or Clear takes the frames waiting from `frames` or
    // more to fewer, so that a decoder which keeps the stream filled to that level can sleep
    // until it is drawn on. `wake` runs on the thread that drew, outside the stream's lock.
    void WakeBelow(std::size_t frames, std::function<void()> wake);

private:
    // Under the lock: the wake to call after a removal that began with `before` frames.
    std::shared_ptr<const std::function<void()>> WakeAfter(std::size_t before) const;
    std::size_t Frames() const {
        return samples_.size() / static_cast<std::size_t>(format_.channels);
    }

    AudioFormat format_;
    mutable std::mutex mutex_;
    std::deque<std::int16_t> samples_;
    bool ended_ = false;
    std::int64_t played_ = 0;
    std::chrono::steady_clock::time_point lastPull_{};
    std::size_t wakeBelow_ = 0;
    std::shared_ptr<const std::function<void()>> wake_;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    virtual AudioFormat format() const = 0;
    // True when the output plays by itself and its played samples are the clock (a device).
    virtual bool realtime() const = 0;
    // How far the sound heard lags the samples pulled, in seconds.
    virtual double latency() const = 0;
    // The stream to play from; null stops playing. UI thread.
    virtual void Attach(std::shared_ptr<AudioStream> stream) = 0;
    virtual void SetPaused(bool paused) = 0;
};

// Plays nothing; the player drains the stream by the clock.
class SilentAudioOutput final : public AudioOutput {
public:
    AudioFormat format() const override { return {48000, 2}; }
    bool realtime() const override { return false; }
    double latency() const override { return 0; }
    void Attach(std::shared_ptr<AudioStream>) override {}
    void SetPaused(bool) override {}
};

// Opens the default sound device through SDL2 (16-bit samples, 48 kHz stereo asked for, the
// device's rate and channel count taken). Fails when there is no sound device.
Result<std::unique_ptr<AudioOutput>> OpenSdlAudioOutput();

}  // namespace vireon
