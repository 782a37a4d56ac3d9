/*
 * Runs one video at a time on an element for the controllers derived from it. A controller
 * attaches the parts, prepares a source, waits until the player is ready and then shows the
 * picture; taps come back through the relay to its own ToggleVideo. The preparation counter ties a
 * waiting task to the source it asked for.
 */
#include "video/video_playback.h"

#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/video_player.h"
#include "platform/ui/widgets.h"
#include "video/video_settings.h"

namespace vireon {

void VideoPlayback::AttachParts() {
    if (!videoPlayer)
        videoPlayer = &element().Add<VideoPlayer>();
    if (!audioSource)
        audioSource = &element().Add<AudioSource>();
    if (!eventTrigger) {
        eventTrigger = &element().Add<PointerRelay>();
        eventTrigger->onDown = Callback(
            *this, [](VideoPlayback& playback, const PointerEvent&) { playback.ToggleVideo(); });
    }
}

std::uint64_t VideoPlayback::PrepareVideo(const std::string& url, bool playOnLoad) {
    // Both flags are set anew each time, since the parts outlive a video and would keep the
    // previous choice.
    videoPlayer->playOnAwake = playOnLoad;
    audioSource->playOnAwake = playOnLoad;
    videoPlayer->Pause();
    videoPlayer->url = url;
    if (url.empty()) {
        videoPlayer->Close();
        // Closing counts as a preparation too, so a task still waiting for the earlier video finds
        // itself replaced.
        return ++preparations_;
    }
    videoPlayer->audioOutputMode = VideoPlayer::AudioOutputMode::AudioSource;
    videoPlayer->EnableAudioTrack(0, true);
    videoPlayer->SetTargetAudioSource(0, audioSource);
    videoPlayer->PrepareWithAudio();
    return ++preparations_;
}

void VideoPlayback::ShowPrepared(RawImage* image, bool loop) {
    videoPlayer->isLooping = loop;
    audioSource->loop = loop;
    if (image)
        image->SetTexture(videoPlayer->texture());
}

void VideoPlayback::PlayOrPause(Element* playButton) {
    // Read before the change, so the button shows exactly when this call pauses.
    bool pause = videoPlayer->isPlaying();
    if (pause)
        videoPlayer->Pause();
    else
        videoPlayer->Play();
    if (playButton)
        playButton->SetActive(pause);
}

void VideoPlayback::ToggleSubtitles() {
    VideoSettings::SetSubtitlesOn(!VideoSettings::SubtitlesOn());
}

void VideoPlayback::ChangeSpeed(int percent) {
    VideoSettings::SetSpeedPercent(percent);
    ApplySpeed();
}

void VideoPlayback::ApplySpeed() {
    // Before the parts exist nothing happens here; the stored speed is applied by a later call.
    if (videoPlayer && videoPlayer->speed() != VideoSettings::Speed())
        videoPlayer->SetSpeed(VideoSettings::Speed());
}

bool VideoPlayback::JumpPressed() {
    FrameLoop* loop = FrameLoop::Current();
    return loop && loop->input().GetButtonDown("Jump");
}

}  // namespace vireon
