#include "video/video_player_manager_script.h"

#include <cmath>
#include <string>

#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/video_player.h"
#include "platform/ui/widgets.h"
#include "video/fullscreen_video_player_manager_script.h"
#include "video/video_settings.h"

namespace vireon {

void VideoPlayerManagerScript::Init() {
    StartTask(playVideo());
}

Task<> VideoPlayerManagerScript::playVideo() {
    AttachParts();
    ApplySpeed();
    // The player starts by the ToggleVideo below, once prepared; play-on-load would start it
    // first and that call would pause it again.
    std::uint64_t preparation = PrepareVideo(videoToPlayUrl.value_or(""), false);

    while (!videoPlayer->isPrepared()) {
        co_await NextFrame();
        if (Replaced(preparation))
            co_return;
    }

    ShowPrepared(image, true);
    currentSubs = nullptr;
    // The video still plays without subtitles when the file cannot be read.
    subtitleParser = SRTParser::FromFileOrNone(subtitleForVidFile);
    videoPlaying = true;
    ToggleVideo();
}

void VideoPlayerManagerScript::ToggleVideo() {
    if (videoPlayer)
        PlayOrPause(playButton);
}

void VideoPlayerManagerScript::Update() {
    // However the overlay was closed, the video comes back to this element.
    if (handedOver_ && fullscreenVideo && !fullscreenVideo->activeSelf())
        CloseFullscreen();
    ApplySpeed();
    if (!videoPlaying)
        return;
    // Turned on while paused, the line shows the cue of where the video is; turned off, it is
    // blank.
    const bool shown = VideoSettings::SubtitlesOn();
    if (videoPlayer->isPlaying() || (shown && !subtitlesShown_))
        currentSubs = subtitleParser.GetForTime(static_cast<float>(videoPlayer->time()));
    subtitlesShown_ = shown;
    std::string line = shown && currentSubs ? currentSubs->Text : "";
    if (subtitles && subtitles->text != line)
        subtitles->text = line;
    if (JumpPressed())
        ToggleVideo();
}

void VideoPlayerManagerScript::PlayFullScreen() {
    if (!videoPlayer || !fullscreenManager || !fullscreenVideo)
        return;
    // The overlay gets its inputs before Init is called on it, and it is active before Update can
    // next see handedOver_; an inactive overlay with that flag set would be taken back at once.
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

// The flag is cleared first, so that Update does not take the video back a second time. Only the
// position is restored: the video stays paused until the next toggle.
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
    // Succeeds once. A clip of 92.7 seconds gives a maximum of 92, and later calls return here.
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
    // Tried each frame, because at Start the player may not have opened the clip yet.
    SetMaximum();
    // Only one side writes per frame. If both did, the playing position would pull the slider away
    // from the user's finger.
    if (sliderIsDragged)
        videoPlayer->SetTime(slider->value());
    else
        slider->SetValue(static_cast<float>(videoPlayer->time()));
}

// The slider follows at the next Update. While it is held, its own value overwrites the skip
// instead.
void VideoControllerScript::Forward10() {
    if (videoPlayer)
        videoPlayer->SetTime(videoPlayer->time() + 10.0);
}

void VideoControllerScript::Back10() {
    if (videoPlayer)
        videoPlayer->SetTime(videoPlayer->time() - 10.0);
}

}  // namespace vireon
