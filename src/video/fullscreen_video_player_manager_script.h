// The controller of the fullscreen video overlay that guide pages, visual-navigation pages, the
// cabin view and inline players open for a video stored on the device. The overlay belongs to
// its screen and is shown and hidden, never rebuilt, so one controller serves every video
// opened from that screen.
//
// A caller shows `videoRoot`, sets `videoToPlayUrl` and `subtitleForVidFile` and calls Init().
// The video is prepared and waits, paused, with its play sign shown, until the user taps.
// `subtitleForVidFile` is read only when preparation ends, so a caller may set it right after
// Init().
//
// Beyond the plain model:
//   - the audio output and the tap relay are made once per overlay, so one tap toggles once
//     however many videos were opened;
//   - a video whose file is missing gives the notification and an empty overlay, never the
//     previous video;
//   - a subtitle file that cannot be read plays the video without subtitles;
//   - videos of an hour or more show "h:mm:ss" and the seek bar covers their whole length;
//   - hiding the overlay (CloseVideo or any hide of its root) pauses the video and its sound.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/static_variables.h"
#include "platform/ui/component.h"
#include "video/model/srt_parser.h"

namespace vireon {

class AudioSource;
class Element;
class PointerRelay;
class RawImage;
class Slider;
class Text;
class VideoPlayer;
class VideoPlayerManagerScript;

class FullscreenVideoPlayerManagerScript : public Component {
public:
    RawImage* image = nullptr;
    NullableString videoToPlayUrl;
    NullableString subtitleForVidFile;
    std::int64_t frame = 0;
    VideoPlayerManagerScript* videoManager = nullptr;
    Element* subtitles = nullptr;
    Element* playButton = nullptr;
    VideoPlayer* videoPlayer = nullptr;
    PointerRelay* eventTrigger = nullptr;
    AudioSource* audioSource = nullptr;
    SRTParser subtitleParser;
    const SubtitleBlock* currentSubs = nullptr;
    bool videoPlaying = false;
    Slider* slider = nullptr;
    bool sliderIsDragged = false;
    Element* videoRoot = nullptr;
    Text* timeText = nullptr;
    std::string maxTime;
    double earlierTime = 0;

    void Init();
    void ToggleVideo();
    void Forward10();
    void Back10();
    void SliderDragged() { sliderIsDragged = true; }
    void SliderNotDragged() { sliderIsDragged = false; }
    void CloseVideo();

    // The length as whole seconds (the slider's maximum) and as "mm:ss" ("h:mm:ss" from an
    // hour on); 0 and "00:00" while it cannot be computed.
    int GetVideoSeconds() const;
    std::string GetVideoLengthString() const;
    // A position as the label shows it: "mm:ss", or "h:mm:ss" for a video of an hour or more.
    std::string PositionText(double seconds) const;

    void Update() override;
    void OnGui() override;
    void OnDisable() override;

private:
    Task<> InitVideo(std::uint64_t generation);
    // The length rounded to whole milliseconds, or nothing before preparation.
    std::optional<std::int64_t> LengthMilliseconds() const;
    void SetSubtitleText(const std::string& text);
    std::uint64_t initGeneration_ = 0;
};

}  // namespace vireon
