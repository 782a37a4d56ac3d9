// The video player and audio output as components of an element, the way screens and
// controllers use them: a VideoPlayer is a MediaPlayer whose per-frame step runs with the
// element's other components and that stops with its element; an AudioSource owns the sound
// output that a VideoPlayer's audio track is routed to.
//
// On a real clock an AudioSource opens the sound device on first use and falls back to the
// silent output when there is none; on a deterministic clock (the virtual clock of headless
// runs) it is always the silent output, and the VideoPlayer runs deterministically with it.
// UI thread only.
#pragma once

#include <memory>

#include "platform/media/audio_output.h"
#include "platform/media/media_player.h"
#include "platform/ui/component.h"

namespace vireon {

class AudioSource : public Component {
public:
    bool loop = false;
    bool playOnAwake = false;
    // The output, opened on first use.
    AudioOutput& output();
    // Plays through `output` instead (an output opened elsewhere, or a test's stand-in). Only
    // before a player has been prepared with this source: a player holds on to the output it
    // was prepared with.
    void UseOutput(std::unique_ptr<AudioOutput> output);
    void OnDestroy() override;

private:
    std::unique_ptr<AudioOutput> output_;
};

class VideoPlayer : public Component, public MediaPlayer {
public:
    enum class AudioOutputMode { None = 0, AudioSource = 1 };
    AudioOutputMode audioOutputMode = AudioOutputMode::None;

    // Routes track 0 (the only one played) to `source`; takes effect at the next Prepare().
    void EnableAudioTrack(int track, bool enabled);
    void SetTargetAudioSource(int track, AudioSource* source);
    AudioSource* targetAudioSource() const { return target_; }

    // Prepares `url` with the sound routed as set.
    void PrepareWithAudio();

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

private:
    AudioSource* target_ = nullptr;
    bool trackEnabled_ = false;
};

}  // namespace vireon
