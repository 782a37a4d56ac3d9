/*
 * Queues decoded samples under a mutex and plays them through an SDL audio device. Push adds at
 * the back; Pull and Discard take from the front and advance the played count, while Clear empties
 * the queue and zeroes the count. These three removers share one pattern: note the frames waiting,
 * remove under the lock, let WakeAfter choose the wake, and run it once the lock is released. The
 * SDL output must be opened before use, as only then are the device's rate and channels known.
 */
#include "platform/media/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace vireon {

void AudioStream::Push(const std::int16_t* samples, std::size_t count) {
    std::lock_guard lock(mutex_);
    samples_.insert(samples_.end(), samples, samples + count);
}

void AudioStream::SetEnded() {
    std::lock_guard lock(mutex_);
    ended_ = true;
}

bool AudioStream::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

std::size_t AudioStream::BufferedFrames() const {
    std::lock_guard lock(mutex_);
    return Frames();
}

void AudioStream::Pull(std::int16_t* out, std::size_t frames) {
    std::shared_ptr<const std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        std::size_t channels = static_cast<std::size_t>(format_.channels);
        std::size_t before = Frames();
        std::size_t available = std::min(frames, before);
        std::copy_n(samples_.begin(), available * channels, out);
        samples_.erase(samples_.begin(),
                       samples_.begin() + static_cast<long>(available * channels));
        std::fill(out + available * channels, out + frames * channels, std::int16_t{0});
        // With 1024 frames asked for and 300 waiting, the count grows by 300 while more sound may
        // come, so an underrun holds the clock; after the end it grows by 1024.
        played_ += static_cast<std::int64_t>(ended_ ? frames : available);
        lastPull_ = std::chrono::steady_clock::now();
        wake = WakeAfter(before);
    }
    // DecodeThread's wake locks the decode state, and its WantsAudio takes this stream's lock
    // while holding that one, so a wake called under the stream's lock could deadlock.
    if (wake)
        (*wake)();
}

void AudioStream::Discard(std::size_t frames) {
    std::shared_ptr<const std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        std::size_t channels = static_cast<std::size_t>(format_.channels);
        std::size_t before = Frames();
        std::size_t available = std::min(frames, before);
        samples_.erase(samples_.begin(),
                       samples_.begin() + static_cast<long>(available * channels));
        // Counts the full request even if less was waiting: discarding 800 of 500 frames adds 800.
        played_ += static_cast<std::int64_t>(frames);
        wake = WakeAfter(before);
    }
    if (wake)
        (*wake)();
}

void AudioStream::Clear() {
    std::shared_ptr<const std::function<void()>> wake;
    {
        std::lock_guard lock(mutex_);
        std::size_t before = Frames();
        samples_.clear();
        ended_ = false;
        played_ = 0;
        lastPull_ = std::chrono::steady_clock::now();
        wake = WakeAfter(before);
    }
    if (wake)
        (*wake)();
}

void AudioStream::WakeBelow(std::size_t frames, std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wakeBelow_ = frames;
    // Shared, so a caller's copy stays alive if another wake is set while it runs.
    wake_ = std::make_shared<const std::function<void()>>(std::move(wake));
}

// Fires only on crossing the level, with the lock held by the caller. At a level of 24000, a pull
// from 24500 to 23476 wakes, and the next one to 22452 does not.
std::shared_ptr<const std::function<void()>> AudioStream::WakeAfter(std::size_t before) const {
    if (wake_ && before >= wakeBelow_ && Frames() < wakeBelow_)
        return wake_;
    return nullptr;
}

std::int64_t AudioStream::Played() const {
    std::lock_guard lock(mutex_);
    return played_;
}

std::chrono::steady_clock::time_point AudioStream::lastPull() const {
    std::lock_guard lock(mutex_);
    return lastPull_;
}

namespace {

class SdlAudioOutput final : public AudioOutput {
public:
    ~SdlAudioOutput() override {
        // Closing comes first because the callback uses this object until the device is closed.
        if (device_ != 0)
            SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    Status Open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return Status::Error(std::string("no sound: ") + SDL_GetError());
        SDL_AudioSpec want{};
        want.freq = 48000;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &SdlAudioOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // Only rate and channel count may differ from the request. The sample format may not, so
        // the callback can treat its bytes as 16-bit samples. SDL opens the device paused.
        device_ =
            SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device_ == 0)
            return Status::Error(std::string("no sound device: ") + SDL_GetError());
        format_ = {have.freq, have.channels};
        // One device buffer: 1024 frames at 48000 Hz are about 0.021 s.
        latency_ = static_cast<double>(have.samples) / have.freq;
        return Status::Ok();
    }

    AudioFormat format() const override { return format_; }
    bool realtime() const override { return true; }
    double latency() const override { return latency_; }

    void Attach(std::shared_ptr<AudioStream> stream) override {
        // The device lock keeps the callback from running while the pointer it reads is replaced.
        SDL_LockAudioDevice(device_);
        stream_ = std::move(stream);
        SDL_UnlockAudioDevice(device_);
    }
    void SetPaused(bool paused) override { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

private:
    // SDL's audio thread.
    static void Callback(void* self, Uint8* bytes, int length) {
        auto* output = static_cast<SdlAudioOutput*>(self);
        auto* out = reinterpret_cast<std::int16_t*>(bytes);
        std::size_t frames =
            static_cast<std::size_t>(length) / (sizeof(std::int16_t) * output->format_.channels);
        if (output->stream_)
            output->stream_->Pull(out, frames);
        else
            std::memset(bytes, 0, static_cast<std::size_t>(length));
    }

    SDL_AudioDeviceID device_ = 0;
    AudioFormat format_;
    double latency_ = 0;
    std::shared_ptr<AudioStream> stream_;
};

}  // namespace

Result<std::unique_ptr<AudioOutput>> OpenSdlAudioOutput() {
    auto output = std::make_unique<SdlAudioOutput>();
    Status opened = output->Open();
    if (!opened)
        return opened;
    return std::unique_ptr<AudioOutput>(std::move(output));
}

}  // namespace vireon
