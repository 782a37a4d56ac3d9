// The controller of the fullscreen video overlay that guide pages, visual-navigation pages, the
// cabin view and inline players open for a video stored on the device. The overlay belongs to
// its screen and is shown and hidden, never rebuilt, so one controller serves every video
// opened from that screen.
//
// A caller shows `videoRoot`, sets `videoToPlayUrl` and `subtitleForVidFile` and calls Init()
// (OpenVideoOverlay below does all four, for the page and visual-navigation screens). The
// video is prepared and waits, paused, with its play sign shown, until the user taps.
// `subtitleForVidFile` is read only when preparation ends, so a caller may set it right after
// Init().
//
// Beyond the plain model:
//   - the audio output and the tap relay are made once per overlay (VideoPlayback), so one tap
//     toggles once however many videos were opened;
//   - a video whose file is missing gives the notification and an empty overlay, never the
//     previous video;
//   - a subtitle file that cannot be read plays the video without subtitles;
//   - videos of an hour or more show "h:mm:ss" and the seek bar covers their whole length;
//   - hiding the overlay (CloseVideo or any hide of its root) pauses the video and its sound;
//   - after a seek while paused the subtitle line shows the cue of the new position, and the
//     seek bar follows every position the video goes to (a drag's release point excepted
//     until the video moves on), so the bar and the label always agree;
//   - Space plays and pauses while the overlay shows; the back key closes it;
//   - subtitles on or off and the playback speed, shared with the inline players
//     (VideoPlayback): off, the line stays blank.
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/static_variables.h"
#include "video/model/srt_parser.h"
#include "video/video_playback.h"

namespace vireon {

class Element;
class RawImage;
class Slider;
class Text;
class VideoPlayerManagerScript;

// `videoPlayer` (set up with the screen), `eventTrigger` and `audioSource` are VideoPlayback's.
class FullscreenVideoPlayerManagerScript : public VideoPlayback {
public:
    RawImage* image = nullptr;
    NullableString videoToPlayUrl;
    NullableString subtitleForVidFile;
    std::int64_t frame = 0;
    VideoPlayerManagerScript* videoManager = nullptr;
    Element* subtitles = nullptr;
    Element* playButton = nullptr;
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
    void ToggleVideo() override;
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
    Task<> InitVideo();
    // The length rounded to whole milliseconds, or nothing before preparation.
    std::optional<std::int64_t> LengthMilliseconds() const;
    void SetSubtitleText(const std::string& text);
    // The position the subtitle line was last looked up for.
    double subtitleTime_ = 0;
    // Whether subtitles were on in the last frame.
    bool subtitlesShown_ = false;
    // The seek bar stays where a drag released it until the position moves away from there.
    bool holdSlider_ = false;
};

// How a screen opens a video stored on the device in its overlay: shows the overlay's root,
// gives the controller the video's path and the subtitle path ("" for none) and prepares it.
// Logs what is played; a screen without an overlay logs that and opens nothing.
void OpenVideoOverlay(Element* videoPlayer, FullscreenVideoPlayerManagerScript* videoManager,
                      const std::string& videoPath, const std::string& subtitlePath);

}  // namespace vireon
