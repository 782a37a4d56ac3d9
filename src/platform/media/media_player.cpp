#include "platform/media/media_player.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "platform/media/tempo_filter.h"
#include "platform/runtime/log.h"

namespace vireon {

namespace {
// How long the UI thread waits for the decoder in deterministic mode before it gives up on a
// frame (a stuck decoder must not hang the app).
constexpr auto kDeterministicWait = std::chrono::seconds(10);
// Pixel buffers go round between the decode thread and the texture and are never freed while
// the video plays: freeing and allocating frame-sized blocks on two threads leaves the heap
// fragmented and the process larger than the frames it holds.
constexpr std::size_t kSpareFrames = MediaPlayer::kQueuedFrames + 2;
}  // namespace

MediaPlayer::MediaPlayer() : texture_(std::make_shared<Picture>()) {}

MediaPlayer::~MediaPlayer() {
    // The output may belong to a component destroyed before this one; the stream it may still
    // hold is shared and outlives the worker.
    output_ = nullptr;
    StopWorker();
}

void MediaPlayer::SetAudioOutput(AudioOutput* output) {
    // The output being replaced is silenced and loses its stream before the pointer goes; setting
    // the same output again changes nothing.
    if (output_ && output_ != output) {
        output_->SetPaused(true);
        output_->Attach(nullptr);
    }
    output_ = output;
}

void MediaPlayer::StopWorker() {
    if (shared_) {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stop = true;
        }
        shared_->onPrepared = nullptr;
        shared_->toWorker.notify_all();
    }
    if (worker_.joinable())
        worker_.join();
    shared_.reset();
    if (output_) {
        output_->SetPaused(true);
        output_->Attach(nullptr);
    }
    audio_.reset();
}

// Leaves error_ and the texture alone, so the last picture stays in place.
void MediaPlayer::Close() {
    StopWorker();
    preparing_ = prepared_ = playing_ = false;
    info_ = {};
    position_ = 0;
}

void MediaPlayer::Prepare() {
    bool wasPlaying = playing_;
    Close();
    playing_ = wasPlaying;
    error_.clear();
    preparing_ = true;
    shownTime_ = -1;
    clockBase_ = 0;
    drained_ = 0;
    drainCarry_ = 0;
    generation_ = 0;
    AudioFormat format = output_ ? output_->format() : AudioFormat{};
    audio_ = std::make_shared<AudioStream>(format);
    shared_ = std::make_shared<DecodeState>();
    shared_->queueLimit = kQueuedFrames;
    shared_->speed = speed_;
    shared_->onPrepared = [this] { ApplyPrepared(); };
    shared_->audio = audio_;
    worker_ = std::thread(&DecodeThread::Run, shared_, url, format);
}

std::int64_t MediaPlayer::decoderWakeups() const {
    if (!shared_)
        return 0;
    std::lock_guard lock(shared_->mutex);
    return shared_->wakeups;
}

void MediaPlayer::ApplyPrepared() {
    if (!preparing_ || !shared_)
        return;
    std::unique_lock lock(shared_->mutex);
    if (!shared_->prepareDone)
        return;
    preparing_ = false;
    if (shared_->failed) {
        std::string message = shared_->error;
        lock.unlock();
        Fail(message);
        return;
    }
    info_ = shared_->info;
    VideoFrame first = std::move(shared_->first);
    // The speed changed while the file was being opened: its sound starts again at the new one.
    bool speedChanged = shared_->appliedSpeed != speed_;
    lock.unlock();
    prepared_ = true;
    position_ = 0;
    Show(first);
    if (speedChanged)
        RequestSeek(0);
    if (output_)
        output_->Attach(audio_);
    if (playOnAwake)
        playing_ = true;
    if (output_)
        output_->SetPaused(!playing_);
    if (prepareCompleted)
        prepareCompleted();
}

void MediaPlayer::Fail(const std::string& message) {
    error_ = message;
    Log::Warn("Video: " + message);
    StopWorker();
    prepared_ = playing_ = preparing_ = false;
    if (errorReceived)
        errorReceived(message);
}

void MediaPlayer::Play() {
    // Nothing to play before Prepare(), or after a file failed.
    if (playing_ || (!preparing_ && !prepared_))
        return;
    // During preparation only the flag is set; ApplyPrepared starts the output later.
    playing_ = true;
    // Playing again from the end starts over. With an unknown length this test does not apply.
    if (prepared_ && position_ >= info_.length && info_.length > 0)
        RequestSeek(0);
    if (prepared_ && output_)
        output_->SetPaused(false);
}

void MediaPlayer::Pause() {
    playing_ = false;
    if (output_)
        output_->SetPaused(true);
}

void MediaPlayer::SetSpeed(double speed) {
    if (!std::isfinite(speed))
        speed = 1.0;
    speed = std::clamp(speed, TempoFilter::kMinSpeed, TempoFilter::kMaxSpeed);
    if (speed == speed_)
        return;
    speed_ = speed;
    if (prepared_) {
        RequestSeek(position_);
    } else if (shared_) {
        std::lock_guard lock(shared_->mutex);
        shared_->speed = speed_;
    }
}

void MediaPlayer::SetTime(double seconds) {
    if (!prepared_)
        return;
    if (!std::isfinite(seconds))
        seconds = 0;
    seconds = std::max(0.0, seconds);
    // For a 10 s video, 12 becomes 10 and -3 becomes 0; with an unknown length only the lower
    // bound holds.
    if (info_.length > 0)
        seconds = std::min(seconds, info_.length);
    RequestSeek(seconds);
}

std::int64_t MediaPlayer::frame() const {
    // Goes by the picture on the texture rather than the clock: a frame at 1.96 s with 25 frames
    // per second is number 49. The clock is used only before anything has been shown.
    double at = shownTime_ >= 0 ? shownTime_ : position_;
    auto n = static_cast<std::int64_t>(std::llround(at * info_.frameRate));
    return std::max<std::int64_t>(0, n);
}

void MediaPlayer::SetFrame(std::int64_t frame) {
    if (info_.frameRate > 0)
        SetTime(static_cast<double>(frame) / info_.frameRate);
}

std::uint64_t MediaPlayer::frameCount() const {
    return info_.frameCount > 0 ? static_cast<std::uint64_t>(info_.frameCount) : 0;
}

float MediaPlayer::frameRate() const {
    return static_cast<float>(info_.frameRate);
}

void MediaPlayer::RequestSeek(double target) {
    position_ = target;
    clockBase_ = target;
    drained_ = 0;
    drainCarry_ = 0;
    needFrame_ = true;
    audio_->Clear();
    {
        std::lock_guard lock(shared_->mutex);
        shared_->speed = speed_;
        ++shared_->generation;
        generation_ = shared_->generation;
        shared_->seekRequested = true;
        shared_->seekTarget = target;
        shared_->videoEnded = false;
        for (auto& q : shared_->frames) {
            if (shared_->spare.size() < kSpareFrames)
                shared_->spare.push_back(std::move(q.frame.rgba));
        }
        shared_->frames.clear();
    }
    shared_->toWorker.notify_all();
}

void MediaPlayer::Tick(double dt) {
    if (preparing_) {
        if (deterministic_ && shared_) {
            std::unique_lock lock(shared_->mutex);
            if (!shared_->toUi.wait_for(lock, kDeterministicWait,
                                        [&] { return shared_->prepareDone; })) {
                lock.unlock();
                Fail("the video did not open in time: " + url);
                return;
            }
        }
        // The dt of a tick spent preparing is not added to the clock.
        ApplyPrepared();
        return;
    }
    if (!prepared_)
        return;
    if (playing_)
        AdvanceClock(dt);
    Present();
}

void MediaPlayer::AdvanceClock(double dt) {
    double rate = audio_->format().sampleRate;
    if (output_ && output_->realtime() && info_.hasAudio) {
        // The device's played samples are the clock; between its callbacks the time since the
        // last one is added, at most one device buffer. Each second heard is `speed_` seconds
        // of the video.
        double played = static_cast<double>(audio_->Played()) / rate;
        double since =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - audio_->lastPull())
                .count();
        double heard = clockBase_ + speed_ * (played - output_->latency() +
                                              std::clamp(since, 0.0, output_->latency()));
        position_ = std::max(position_, heard);
    } else {
        // The frame clock, counted in whole sound frames so that n steps of 1/60 s make
        // exactly n/60 seconds (n/60 x speed of video); the silent output drains the sound at
        // the same pace.
        double exact = dt * rate + drainCarry_;
        auto frames = static_cast<std::int64_t>(std::llround(exact));
        drainCarry_ = exact - static_cast<double>(frames);
        if (frames > 0) {
            drained_ += frames;
            audio_->Discard(static_cast<std::size_t>(frames));
        }
        position_ = clockBase_ + speed_ * static_cast<double>(drained_) / rate;
    }
    bool atEnd = false;
    if (info_.length > 0) {
        atEnd = position_ >= info_.length;
    } else {
        std::lock_guard lock(shared_->mutex);
        atEnd = shared_->videoEnded && shared_->frames.empty() &&
                position_ >= shownTime_ + 1.0 / info_.frameRate;
    }
    if (!atEnd)
        return;
    if (isLooping) {
        RequestSeek(0);
        if (loopPointReached)
            loopPointReached();
        return;
    }
    if (info_.length > 0)
        position_ = info_.length;
    playing_ = false;
    if (output_)
        output_->SetPaused(true);
    if (loopPointReached)
        loopPointReached();
}

// Shows frames up to the current position and, in deterministic mode, waits for the decoder so
// that the result does not depend on its speed.
void MediaPlayer::Present() {
    std::unique_lock lock(shared_->mutex);
    auto recycle = [&](std::vector<std::uint8_t>& pixels) {
        if (pixels.capacity() > 0 && shared_->spare.size() < kSpareFrames)
            shared_->spare.push_back(std::move(pixels));
    };
    auto deadline = std::chrono::steady_clock::now() + kDeterministicWait;
    bool showed = false;
    for (;;) {
        auto& frames = shared_->frames;
        // Each due frame goes onto the texture at once, under the lock, so that no frame is
        // held on the side while the decoder fills the queue again: the frames in memory stay
        // the queue, the texture and the one being decoded.
        while (!frames.empty() && frames.front().generation == generation_ &&
               (needFrame_ || frames.front().frame.time <= position_ + 1e-6)) {
            // With the clock at 0.10 s and frames at 0.04, 0.08 and 0.12 queued, the first two go
            // up in turn: one counts as dropped, one as shown, and 0.12 stays.
            if (showed) {
                // The frame put up before this one is never drawn.
                ++droppedFrames_;
                --shownFrames_;
            }
            VideoFrame& due = frames.front().frame;
            Show(due);
            // After Show, due holds the pixels the texture had before, and these go back to the
            // worker.
            recycle(due.rgba);
            frames.pop_front();
            showed = true;
            needFrame_ = false;
        }
        while (!frames.empty() && frames.front().generation != generation_) {
            recycle(frames.front().frame.rgba);
            frames.pop_front();
        }
        // A frame still in the queue is one not yet due, which proves that the due ones have been
        // shown. If a seek still needs a frame but the video has ended, none will come, so waiting
        // stops too.
        bool settled = !frames.empty() || shared_->videoEnded || shared_->stop;
        if (!deterministic_ || (settled && !needFrame_) || (needFrame_ && shared_->videoEnded))
            break;
        lock.unlock();
        shared_->toWorker.notify_all();
        lock.lock();
        // The deadline is fixed before the loop, so repeated waits share one limit of ten seconds.
        if (!shared_->toUi.wait_until(
                lock, deadline, [&] { return !shared_->frames.empty() || shared_->videoEnded; })) {
            Log::Warn("Video decoder late: " + url);
            break;
        }
    }
    lock.unlock();
    // The decoder has room again only when a frame left the queue.
    if (showed)
        shared_->toWorker.notify_all();
}

void MediaPlayer::Show(VideoFrame& frame) {
    texture_->width = frame.width;
    texture_->height = frame.height;
    // Swapped rather than copied, so frame leaves with the texture's previous pixels for the
    // caller to recycle or drop.
    texture_->rgba.swap(frame.rgba);
    texture_->source = url;
    // Counts pictures put on the texture and is unrelated to the seek generation.
    ++texture_->generation;
    shownTime_ = frame.time;
    ++shownFrames_;
}

}  // namespace vireon
