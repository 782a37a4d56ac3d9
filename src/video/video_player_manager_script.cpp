#include "video/video_player_manager_script.h"

#include <cmath>

#include "platform/runtime/log.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/video_player.h"
#include "platform/ui/widgets.h"
#include "video/fullscreen_video_player_manager_script.h"

namespace vireon {

void VideoPlayerManagerScript::Init() {
    StartTask(playVideo());
}

Task<> VideoPlayerManagerScript::playVideo() {
    // Once per element: a second relay would toggle twice per tap.
    if (!videoPlayer)
        videoPlayer = &element().Add<VideoPlayer>();
    if (!audioSource)
        audioSource = &element().Add<AudioSource>();
    if (!eventTrigger) {
        eventTrigger = &element().Add<PointerRelay>();
        eventTrigger->onDown = [this](const PointerEvent&) { ToggleVideo(); };
    }
    // The player starts by the ToggleVideo below, once prepared; play-on-load would start it
    // first and that call would pause it again.
    videoPlayer->playOnAwake = false;
    audioSource->playOnAwake = true;
    videoPlayer->Pause();
    videoPlayer->url = videoToPlayUrl.value_or("");
    videoPlayer->audioOutputMode = VideoPlayer::AudioOutputMode::AudioSource;
    videoPlayer->EnableAudioTrack(0, true);
    videoPlayer->SetTargetAudioSource(0, audioSource);
    videoPlayer->PrepareWithAudio();

    while (!videoPlayer->isPrepared())
        co_await NextFrame();

    videoPlayer->isLooping = true;
    audioSource->loop = true;
    if (image)
        image->SetTexture(videoPlayer->texture());
    currentSubs = nullptr;
    // The video still plays without subtitles when the file cannot be read.
    subtitleParser = SRTParser::FromFileOrNone(subtitleForVidFile);
    videoPlaying = true;
    ToggleVideo();
}

void VideoPlayerManagerScript::ToggleVideo() {
    if (!videoPlayer)
        return;
    if (videoPlayer->isPlaying()) {
        videoPlayer->Pause();
        if (playButton)
            playButton->SetActive(true);
    } else {
        videoPlayer->Play();
        if (playButton)
            playButton->SetActive(false);
    }
}

void VideoPlayerManagerScript::Update() {
    // However the overlay was closed, the video comes back to this element.
    if (handedOver_ && fullscreenVideo && !fullscreenVideo->activeSelf())
        CloseFullscreen();
    if (!videoPlaying)
        return;
    if (videoPlayer->isPlaying()) {
        currentSubs = subtitleParser.GetForTime(static_cast<float>(videoPlayer->time()));
        if (subtitles)
            subtitles->text = currentSubs ? currentSubs->Text : "";
    }
    FrameLoop* loop = FrameLoop::Current();
    if (loop && loop->input().GetButtonDown("Jump"))
        ToggleVideo();
}

void VideoPlayerManagerScript::PlayFullScreen() {
    if (!videoPlayer || !fullscreenManager || !fullscreenVideo)
        return;
    frame = videoPlayer->frame();
    // Only a playing video is paused: a paused one stays paused (toggling would start it
    // behind the overlay).
    if (videoPlayer->isPlaying())
        ToggleVideo();
    fullscreenManager->videoToPlayUrl = videoToPlayUrl;
    fullscreenManager->subtitleForVidFile = subtitleForVidFile;
    fullscreenManager->frame = frame;
    fullscreenManager->videoManager = this;
    fullscreenVideo->SetActive(true);
    handedOver_ = true;
    fullscreenManager->Init();
}

void VideoPlayerManagerScript::CloseFullscreen() {
    handedOver_ = false;
    if (fullscreenVideo)
        fullscreenVideo->SetActive(false);
    if (fullscreenManager)
        frame = fullscreenManager->frame;
    if (videoPlayer)
        videoPlayer->SetFrame(frame);
}

void VideoControllerScript::SetMaximum() {
    if (maximumSet_ || !slider || !videoPlayer || !videoPlayer->isPrepared())
        return;
    slider->maxValue = std::trunc(static_cast<float>(videoPlayer->length()));
    maximumSet_ = true;
}

void VideoControllerScript::Start() {
    SetMaximum();
}

void VideoControllerScript::Update() {
    if (!slider || !videoPlayer)
        return;
    SetMaximum();
    if (sliderIsDragged)
        videoPlayer->SetTime(slider->value());
    else
        slider->SetValue(static_cast<float>(videoPlayer->time()));
}

void VideoControllerScript::Forward10() {
    if (videoPlayer)
        videoPlayer->SetTime(videoPlayer->time() + 10.0);
}

void VideoControllerScript::Back10() {
    if (videoPlayer)
        videoPlayer->SetTime(videoPlayer->time() - 10.0);
}

}  // namespace vireon
