/*
 * Decodes a video on a worker thread, keeping a few pictures and a stretch of sound ready for the
 * player. Prepare opens the file, delivers the first frame and its sound, and reports; Decode then
 * loops: it picks a job under the state's lock, does the work without it, moves new sound into the
 * stream and publishes frames under the lock again. A seek brings a new generation, by which
 * Publish recognises frames that are out of date. Sound passes through the tempo filter, if there
 * is one, on its way to the stream.
 */
#include "platform/media/decode_thread.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/log.h"
#include "platform/runtime/main_thread_queue.h"

namespace vireon {

namespace {
// How much sound the thread keeps ready ahead of the device.
constexpr double kAudioAhead = 0.5;
}  // namespace

// The object lives on this thread's stack, so the decoder and the filter are created, used and
// destroyed on the one thread.
void DecodeThread::Run(std::shared_ptr<DecodeState> state, std::string url, AudioFormat format) {
    DecodeThread thread(std::move(state), std::move(url), format);
    if (thread.Prepare())
        thread.Decode();
}

DecodeThread::DecodeThread(std::shared_ptr<DecodeState> state, std::string url, AudioFormat format)
    : state_(std::move(state)),
      audio_(*state_->audio),
      url_(std::move(url)),
      format_(format),
      audioAheadFrames_(static_cast<std::size_t>(kAudioAhead * format.sampleRate)) {
    // The state owns the stream and the stream owns this callback, so a strong pointer here would
    // form a cycle that is never freed. At 48000 Hz the level is 24000 frames.
    audio_.WakeBelow(audioAheadFrames_, [weak = std::weak_ptr<DecodeState>(state_)] {
        if (auto state = weak.lock()) {
            // Taking the lock orders this wake after the thread's last look at the stream:
            // either that look saw the stream drained, or the thread is asleep by now.
            { std::lock_guard lock(state->mutex); }
            state->toWorker.notify_all();
        }
    });
}

bool DecodeThread::Prepare() {
    {
        std::lock_guard lock(state_->mutex);
        speed_ = state_->speed;
    }
    auto opened = MediaDecoder::Open(url_, format_);
    if (!opened) {
        ReportFailure(opened.error());
        return false;
    }
    decoder_ = std::move(*opened);
    VideoFrame first;
    auto got = decoder_->NextVideoFrame(first);
    if (!got || !*got) {
        ReportFailure((got ? std::string("no picture in the video") : got.error()) + ": " + url_);
        return false;
    }
    hasAudio_ = decoder_->info().hasAudio;
    // SetUpTempo needs hasAudio_, and MoveSound needs the filter. Both run before the report, so
    // the first sound is already in the stream when the player hears of it.
    SetUpTempo();
    MoveSound();
    std::unique_lock lock(state_->mutex);
    state_->appliedSpeed = speed_;
    state_->info = decoder_->info();
    state_->first = std::move(first);
    ReportPrepared(lock);
    return true;
}

void DecodeThread::ReportFailure(const std::string& message) {
    std::unique_lock lock(state_->mutex);
    state_->failed = true;
    state_->error = message;
    ReportPrepared(lock);
}

// Takes the lock held and returns with it released. The callback is posted rather than called,
// since onPrepared belongs to the UI thread.
void DecodeThread::ReportPrepared(std::unique_lock<std::mutex>& lock) {
    state_->prepareDone = true;
    lock.unlock();
    state_->toUi.notify_all();
    MainThreadQueue::Instance().Post([weak = std::weak_ptr<DecodeState>(state_)] {
        auto state = weak.lock();
        if (!state || !state->onPrepared)
            return;
        // A copy: the call may make the player let go, which clears the original.
        auto prepared = state->onPrepared;
        prepared();
    });
}

void DecodeThread::Decode() {
    std::vector<VideoFrame> ready;
    for (;;) {
        Job job;
        {
            std::unique_lock lock(state_->mutex);
            job = WaitForJob(lock);
            if (job == Job::Stop)
                return;
            if (job == Job::Seek) {
                StartSeek(lock);
                continue;
            }
            auto& spare = state_->spare;
            // frame_ has no buffer after its picture was handed on, so a used one from the player
            // saves an allocation.
            if (job == Job::Video && !spare.empty() && frame_.rgba.capacity() == 0) {
                frame_.rgba = std::move(spare.back());
                spare.pop_back();
            }
        }
        ready.clear();
        bool ended = false;
        if (job == Job::Video)
            ended = DecodeFrame(ready);
        else
            ReadAheadForSound();
        MoveSound();
        // Comes after MoveSound so that the last samples go through the filter before it is
        // finished.
        if (ended)
            EndSound();
        Publish(ready, ended);
    }
}

// Stop goes before a seek, and a seek before decoding. With a limit of 2, one queued frame gives
// Video; two queued frames and 20000 of 24000 sound frames give Audio.
DecodeThread::Job DecodeThread::WaitForJob(std::unique_lock<std::mutex>& lock) {
    DecodeState& state = *state_;
    while (!state.stop && !state.seekRequested && !VideoRoom() && !WantsAudio()) {
        state.toWorker.wait(lock);
        ++state.wakeups;
    }
    if (state.stop)
        return Job::Stop;
    if (state.seekRequested)
        return Job::Seek;
    return VideoRoom() ? Job::Video : Job::Audio;
}

bool DecodeThread::VideoRoom() const {
    return !state_->videoEnded && state_->frames.size() < state_->queueLimit;
}

// A muted stream is never filled, and a blocked read-ahead brings nothing, so without these two
// checks the thread would spin instead of sleeping.
bool DecodeThread::WantsAudio() const {
    return hasAudio_ && !muted_ && !readAheadBlocked_ && !decoder_->AudioEnded() &&
           audio_.BufferedFrames() < audioAheadFrames_;
}

void DecodeThread::StartSeek(std::unique_lock<std::mutex>& lock) {
    state_->seekRequested = false;
    seekTarget_ = state_->seekTarget;
    generation_ = state_->generation;
    state_->videoEnded = false;
    speed_ = state_->speed;
    state_->appliedSpeed = speed_;
    // Must be released before Clear, which may run the wake on this thread, and the wake locks the
    // same mutex.
    lock.unlock();
    audio_.Clear();
    SetUpTempo();
    Status sought = decoder_->Seek(seekTarget_);
    if (!sought)
        Log::Warn("Video seek failed: " + sought.error());
    discardBefore_ = seekTarget_;
    seeking_ = true;
    held_.reset();
    readAheadBlocked_ = false;
}

bool DecodeThread::DecodeFrame(std::vector<VideoFrame>& ready) {
    bool ended = false;
    auto next = decoder_->NextVideoFrame(frame_, seeking_ ? seekTarget_ : -1.0);
    if (!next) {
        Log::Warn("Video decoding stopped: " + next.error() + ": " + url_);
        ended = true;
    } else if (!*next) {
        // For a target of 10.00 and frames at 9.96, 10.00 and 10.04, the first is held, the second
        // replaces it, and the third sends out 10.00 and then itself. The small margin absorbs
        // rounding in the times.
        ended = true;
    } else if (seeking_ && frame_.time <= seekTarget_ + 1e-6) {
        // Frames that end before the target come without pixels; the last one at or before it
        // is kept to be shown.
        if (!frame_.rgba.empty()) {
            if (held_)
                std::swap(*held_, frame_);
            else
                held_ = std::move(frame_);
            frame_ = VideoFrame{};
        }
    } else {
        if (held_)
            ready.push_back(std::move(*held_));
        held_.reset();
        seeking_ = false;
        ready.push_back(std::move(frame_));
        frame_ = VideoFrame{};
    }
    // A target at or past the last frame has no later frame to release the held one, so the end
    // does it.
    if (ended && held_) {
        ready.push_back(std::move(*held_));
        held_.reset();
    }
    // Decoding a picture may let reading go on, so read-ahead gets another try.
    readAheadBlocked_ = false;
    return ended;
}

void DecodeThread::ReadAheadForSound() {
    auto read = decoder_->ReadAhead();
    // An error and a plain false both block read-ahead until the next decoded frame or seek.
    if (!read || !*read)
        readAheadBlocked_ = true;
}

void DecodeThread::MoveSound() {
    double samplesTime = 0;
    decoder_->TakeAudio(samples_, samplesTime);
    std::size_t channels = static_cast<std::size_t>(format_.channels);
    std::size_t skip = 0;
    // Sound starting at 9.9 s for a target of 10.0 s loses 4800 frames at 48000 Hz, which is 9600
    // samples in stereo, or the whole batch if it is shorter.
    if (samplesTime < discardBefore_) {
        auto frames = static_cast<std::size_t>(
            std::llround((discardBefore_ - samplesTime) * format_.sampleRate));
        skip = std::min(samples_.size(), frames * channels);
    }
    if (samples_.size() > skip) {
        if (tempo_) {
            tempoOut_.clear();
            Status filtered =
                tempo_->Process(samples_.data() + skip, samples_.size() - skip, tempoOut_);
            if (!filtered) {
                // Sound at the wrong speed would run away from the picture: the rest of this
                // stretch plays silent, and the clock runs on the silence.
                Log::Warn("Video sound: " + filtered.error() + ": " + url_);
                tempo_.reset();
                muted_ = true;
            }
            if (!tempoOut_.empty())
                audio_.Push(tempoOut_.data(), tempoOut_.size());
        } else if (!muted_) {
            audio_.Push(samples_.data() + skip, samples_.size() - skip);
        }
    }
    // A stream marked as ended counts silence as played, which keeps the clock running for a video
    // without sound or a muted stretch.
    if (decoder_->AudioEnded() || !hasAudio_ || muted_)
        EndSound();
}

// Runs at preparation and at each seek. A fresh filter holds no sound from the old position, and
// clearing muted_ gives the sound another chance after a failure.
void DecodeThread::SetUpTempo() {
    tempo_.reset();
    muted_ = false;
    if (!hasAudio_ || speed_ == 1.0)
        return;
    auto filter = TempoFilter::Create(format_, speed_);
    if (!filter) {
        Log::Warn("Video sound: " + filter.error() + ": " + url_);
        muted_ = true;
        return;
    }
    tempo_ = std::move(*filter);
}

// May be called repeatedly: once the filter is gone, only the flag is set again. The filter's tail
// is pushed before the flag, so the end is not marked while samples are still to come.
void DecodeThread::EndSound() {
    if (tempo_) {
        tempoOut_.clear();
        Status finished = tempo_->Finish(tempoOut_);
        if (!finished)
            Log::Warn("Video sound: " + finished.error() + ": " + url_);
        if (!tempoOut_.empty())
            audio_.Push(tempoOut_.data(), tempoOut_.size());
        tempo_.reset();
    }
    audio_.SetEnded();
}

void DecodeThread::Publish(std::vector<VideoFrame>& ready, bool ended) {
    {
        std::lock_guard lock(state_->mutex);
        // A seek may arrive while a frame is being decoded. The old frames are then dropped, and
        // so is their end mark, which would otherwise stop decoding at the new position.
        if (state_->generation == generation_ && !state_->seekRequested) {
            for (auto& frame : ready)
                state_->frames.push_back({generation_, std::move(frame)});
            if (ended)
                state_->videoEnded = true;
        }
    }
    state_->toUi.notify_all();
}

}  // namespace vireon
