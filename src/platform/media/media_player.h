// A video player over MediaDecoder: the file is opened and its first frame decoded on the
// player's own decode thread; decoded frames wait in a small bounded queue (kQueuedFrames) and
// the UI thread shows the frame whose time has come. Sound goes to an AudioOutput.
//
// Clock. With a real sound device the samples it has played are the master clock and the
// picture follows them, as lips follow speech; otherwise (no device, no sound track, headless)
// the position advances with the frame clock and the silent output drains the sound by it.
//
// Deterministic mode (on a deterministic clock, such as the virtual one): the UI thread waits for
// the decoder where it would otherwise show an older frame, so after n frames of the virtual clock
// the position and the shown frame are always the same, whatever the machine's speed. In a window
// it never waits: a late frame is skipped (counted in droppedFrames) rather than stalling the
// frame.
//
// Speed. The clock runs `speed` seconds of video per second of frame time (or of played sound),
// and the sound is made at that speed at its own pitch on the decode thread (TempoFilter). A
// change of speed is a seek to where the video is: the sound ready ahead was made at the old
// speed.
//
// Positions are clamped: before 0 goes to 0, past the end to the end. Seeking goes to the
// keyframe before the target and decodes forward, so the frame shown is the one asked for.
//
// Every public method is for the UI thread. The decode thread (decode_thread.h) touches only
// the state it shares with the player.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/media/audio_output.h"
#include "platform/media/decode_thread.h"
#include "platform/media/media_decoder.h"
#include "platform/media/picture.h"

namespace vireon {

class MediaPlayer {
public:
    static constexpr std::size_t kQueuedFrames = 2;

    MediaPlayer();
    virtual ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // Set before Prepare().
    std::string url;
    bool isLooping = false;
    // Starts playing as soon as preparation ends.
    bool playOnAwake = false;
    void SetDeterministic(bool deterministic) { deterministic_ = deterministic; }
    // Borrowed; must outlive the player or be replaced first. Null: no sound, timed by the
    // frame clock.
    void SetAudioOutput(AudioOutput* output);

    // Opens `url` anew on the decode thread (also after an earlier video or error).
    void Prepare();
    // Stops decoding and forgets the video (the texture keeps its last frame).
    void Close();
    bool isPreparing() const { return preparing_; }
    bool isPrepared() const { return prepared_; }
    // The last failure (open, decode), empty while there is none.
    const std::string& error() const { return error_; }

    // Play() before preparation ends plays as soon as it does.
    void Play();
    void Pause();
    bool isPlaying() const { return playing_; }

    // 0.5 to 4 (outside, the nearest); kept across videos.
    void SetSpeed(double speed);
    double speed() const { return speed_; }

    double time() const { return position_; }
    void SetTime(double seconds);
    // The number of the frame shown, and a seek to a frame.
    std::int64_t frame() const;
    void SetFrame(std::int64_t frame);
    std::uint64_t frameCount() const;
    float frameRate() const;
    double length() const { return info_.length; }
    const MediaInfo& info() const { return info_; }

    // The current frame as RGBA pixels; the same picture for the player's whole life, whose
    // pixels and `generation` change as frames are shown. Null until the first frame.
    PicturePtr texture() const { return texture_; }

    // The player's per-frame step: advances the clock by `dt` seconds of frame time and shows
    // the frame that is due. UI thread.
    void Tick(double dt);

    std::function<void()> prepareCompleted;
    std::function<void(const std::string&)> errorReceived;
    std::function<void()> loopPointReached;

    // Frames shown, and frames decoded but skipped because a later one was already due.
    std::int64_t shownFrames() const { return shownFrames_; }
    std::int64_t droppedFrames() const { return droppedFrames_; }
    // How often the decode thread has woken to see whether there was work, since Prepare().
    std::int64_t decoderWakeups() const;

private:
    void ApplyPrepared();
    void RequestSeek(double target);
    void AdvanceClock(double dt);
    void Present();
    void Show(VideoFrame& frame);
    void Fail(const std::string& message);
    void StopWorker();

    AudioOutput* output_ = nullptr;
    bool deterministic_ = false;
    std::shared_ptr<DecodeState> shared_;
    std::thread worker_;
    std::shared_ptr<AudioStream> audio_;
    std::shared_ptr<Picture> texture_;
    MediaInfo info_;
    std::string error_;
    bool preparing_ = false;
    bool prepared_ = false;
    bool playing_ = false;
    bool needFrame_ = false;
    double position_ = 0;
    double speed_ = 1.0;
    double clockBase_ = 0;      // position at the last seek or loop
    std::int64_t drained_ = 0;  // frames of sound (as heard) drained by the clock since then
    double drainCarry_ = 0;
    double shownTime_ = -1;
    std::uint64_t generation_ = 0;
    std::int64_t shownFrames_ = 0;
    std::int64_t droppedFrames_ = 0;
};

}  // namespace vireon
