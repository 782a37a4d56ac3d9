#include "platform/ui/video_player.h"

#include "platform/runtime/log.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

namespace {
// Without a frame loop there is no clock to follow in real time either.
bool DeterministicClock() {
    FrameLoop* loop = FrameLoop::Current();
    return !loop || loop->clock().deterministic();
}
}  // namespace

AudioOutput& AudioSource::output() {
    if (!output_) {
        // A device plays in real time and its played samples would be the player's clock: on
        // a deterministic clock the silent output drains the sound by the frames instead.
        if (!DeterministicClock()) {
            auto device = OpenSdlAudioOutput();
            if (device) {
                output_ = std::move(*device);
            } else {
                Log::Warn("Video sound off: " + device.error());
            }
        }
        if (!output_)
            output_ = std::make_unique<SilentAudioOutput>();
    }
    return *output_;
}

void AudioSource::UseOutput(std::unique_ptr<AudioOutput> output) {
    if (output_)
        output_->Attach(nullptr);
    output_ = std::move(output);
}

void AudioSource::OnDestroy() {
    // A player on another element may still point here; it stops before its element goes,
    // and an element's components go together, but a player elsewhere must not keep playing
    // into a closed device.
    if (output_)
        output_->Attach(nullptr);
}

void VideoPlayer::EnableAudioTrack(int track, bool enabled) {
    if (track == 0)
        trackEnabled_ = enabled;
}

void VideoPlayer::SetTargetAudioSource(int track, AudioSource* source) {
    if (track == 0)
        target_ = source;
}

void VideoPlayer::PrepareWithAudio() {
    bool routed = audioOutputMode == AudioOutputMode::AudioSource && trackEnabled_ && target_;
    SetAudioOutput(routed ? &target_->output() : nullptr);
    Prepare();
}

void VideoPlayer::Awake() {
    SetDeterministic(DeterministicClock());
}

void VideoPlayer::Update() {
    FrameLoop* loop = FrameLoop::Current();
    Tick(loop ? loop->clock().DeltaTime() : 0.0);
}

void VideoPlayer::OnDestroy() {
    Close();
    SetAudioOutput(nullptr);
}

}  // namespace vireon
