// The inline video player: plays a video inside a page element (the cabin's controller detail
// panel makes one per button video from the inline video template). It makes its own video
// player, starts as soon as the video is prepared, loops, shows the subtitle line of the current
// time, toggles play and pause on a tap or the "Jump" button, and hands the video to the
// screen's fullscreen overlay and takes it back at the same frame.
//
// The creator sets `videoToPlayUrl`, `subtitleForVidFile`, `fullscreenVideo` and
// `fullscreenManager`, then calls Init(). Beyond the plain model: a paused video stays paused
// when handed to the overlay; a subtitle file that cannot be read plays the video without
// subtitles; the player, sound output and tap relay are made once per element (VideoPlayback);
// and the video is taken back however the overlay is closed (its own close button or any
// hide). Subtitles on or off and the speed are the overlay's choices too (VideoPlayback).
// UI thread.
#pragma once

#include <cstdint>

#include "core/static_variables.h"
#include "platform/ui/component.h"
#include "video/model/srt_parser.h"
#include "video/video_playback.h"

namespace vireon {

class Element;
class FullscreenVideoPlayerManagerScript;
class RawImage;
class Text;
class VideoPlayer;

// `videoPlayer`, `eventTrigger` and `audioSource` are VideoPlayback's, made by playVideo.
class VideoPlayerManagerScript : public VideoPlayback {
public:
    RawImage* image = nullptr;
    NullableString videoToPlayUrl;
    NullableString subtitleForVidFile;
    Text* subtitles = nullptr;
    Element* playButton = nullptr;
    Element* fullscreenVideo = nullptr;
    FullscreenVideoPlayerManagerScript* fullscreenManager = nullptr;
    SRTParser subtitleParser;
    const SubtitleBlock* currentSubs = nullptr;
    bool videoPlaying = false;
    std::int64_t frame = 0;

    void Init();
    void ToggleVideo() override;
    void PlayFullScreen();
    void CloseFullscreen();

    void Update() override;

private:
    Task<> playVideo();
    bool handedOver_ = false;
    bool subtitlesShown_ = false;
};

// A seek bar for a video player whose clip is given with the screen: the slider follows the
// position and, while held, drives it; ten-second skips. The slider's maximum is the clip's
// length in whole seconds, set when the clip is known (at the screen's start, or once the
// player has opened it).
class Slider;
class VideoControllerScript : public Component {
public:
    Slider* slider = nullptr;
    VideoPlayer* videoPlayer = nullptr;
    bool sliderIsDragged = false;

    void SliderDragged() { sliderIsDragged = true; }
    void SliderNotDragged() { sliderIsDragged = false; }
    void Forward10();
    void Back10();

    void Start() override;
    void Update() override;

private:
    void SetMaximum();
    bool maximumSet_ = false;
};

}  // namespace vireon
