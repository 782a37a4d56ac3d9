// The decode thread of a MediaPlayer, and the state it shares with the player's UI thread.
//
// The thread opens the file, decodes the first frame and the sound that comes with it, and
// reports that preparation has ended. From then on it keeps decoded frames ready in a queue of
// `queueLimit` and the sound stream half a second ahead of what has been played, and sleeps on
// `toWorker` whenever neither needs anything. It never wakes only to look: what gives it work
// wakes it (the player taking a frame from the queue, a seek, the stop, and the sound stream
// itself when it is drawn below half a second), so a paused player's thread stays asleep.
//
// Frames are tagged with the seek generation they were decoded for; after a seek the thread
// decodes forward from the keyframe before the target and keeps only the last frame at or
// before it, so the first frame it queues is the one asked for.
//
// At a speed other than 1x the sound goes through a TempoFilter on its way into the stream, so
// that the stream holds it as it is to be heard: 1.5 s of the video's sound in 1 s of samples,
// at its pitch. The player changes the speed by a seek to where it is.
//
// DecodeState's fields are guarded by `mutex`, except `onPrepared` (UI thread only) and
// `audio`, which is set before the thread starts and is safe from any thread itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/audio_output.h"
#include "platform/media/media_decoder.h"
#include "platform/media/tempo_filter.h"

namespace vireon {

struct DecodeState {
    std::mutex mutex;
    std::condition_variable toWorker;  // work for the decode thread
    std::condition_variable toUi;      // preparation ended, or a frame was queued
    bool stop = false;
    std::size_t queueLimit = 2;

    // Preparation's result.
    bool prepareDone = false;
    bool failed = false;
    std::string error;
    MediaInfo info;
    VideoFrame first;
    // Run on the UI thread once preparation has ended; the player clears it when it lets go.
    std::function<void()> onPrepared;

    // Decoded frames, each tagged with the seek generation it belongs to.
    struct Queued {
        std::uint64_t generation;
        VideoFrame frame;
    };
    std::deque<Queued> frames;
    std::vector<std::vector<std::uint8_t>> spare;  // pixel buffers to reuse
    std::uint64_t generation = 0;
    // The speed the sound is to be played at, taken by the thread at its preparation and at
    // each seek; and the speed its sound is being made for.
    double speed = 1.0;
    double appliedSpeed = 1.0;
    bool seekRequested = false;
    double seekTarget = 0;
    bool videoEnded = false;
    // How often the thread has woken from waiting for work.
    std::int64_t wakeups = 0;

    std::shared_ptr<AudioStream> audio;
};

class DecodeThread {
public:
    // The thread's body: prepares `url`, then decodes until `state->stop` is set or, after a
    // failed preparation, returns at once.
    static void Run(std::shared_ptr<DecodeState> state, std::string url, AudioFormat format);

private:
    enum class Job { Stop = 0, Seek = 1, Video = 2, Audio = 3 };

    DecodeThread(std::shared_ptr<DecodeState> state, std::string url, AudioFormat format);
    // Opens the file and decodes its first frame; false when that failed (and was reported).
    bool Prepare();
    // Keeps the queue and the sound filled until the stop.
    void Decode();
    void ReportPrepared(std::unique_lock<std::mutex>& lock);
    void ReportFailure(const std::string& message);

    // Sleeps until there is something to do, and says what. Under the lock.
    Job WaitForJob(std::unique_lock<std::mutex>& lock);
    bool VideoRoom() const;
    bool WantsAudio() const;
    // Goes to the keyframe before the target the player asked for.
    void StartSeek(std::unique_lock<std::mutex>& lock);
    // Decodes the next frame; what is to be shown goes to `ready`. True at the video's end.
    bool DecodeFrame(std::vector<VideoFrame>& ready);
    // Reads ahead without decoding video, to reach the sound that lies behind it in the file.
    void ReadAheadForSound();
    // Moves the sound decoded so far into the stream, less what lies before a seek target.
    void MoveSound();
    // Starts the sound anew at `speed_`: a new tempo filter, or none at 1x.
    void SetUpTempo();
    // Lets out what the tempo filter still holds and marks the end of the sound.
    void EndSound();
    // Queues `ready` for the player, unless a seek came in meanwhile.
    void Publish(std::vector<VideoFrame>& ready, bool ended);

    std::shared_ptr<DecodeState> state_;
    AudioStream& audio_;
    std::string url_;
    AudioFormat format_;
    std::size_t audioAheadFrames_;
    std::unique_ptr<MediaDecoder> decoder_;
    bool hasAudio_ = false;
    std::vector<std::int16_t> samples_;
    double speed_ = 1.0;
    std::unique_ptr<TempoFilter> tempo_;
    std::vector<std::int16_t> tempoOut_;
    // The speed's filter failed: the sound plays silent until the next seek, rather than at
    // the wrong speed.
    bool muted_ = false;
    double discardBefore_ = 0;  // sound before a seek target is not played
    bool readAheadBlocked_ = false;
    std::optional<VideoFrame> held_;  // after a seek: the latest frame not after the target
    bool seeking_ = false;
    double seekTarget_ = 0;
    std::uint64_t generation_ = 0;
    VideoFrame frame_;  // the frame being decoded, with its pixel buffer
};

}  // namespace vireon
