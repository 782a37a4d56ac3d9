#include "video/fullscreen_video_player_manager_script.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "core/localized.h"
#include "platform/runtime/log.h"
#include "platform/ui/element.h"
#include "platform/ui/event_system.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/video_player.h"
#include "platform/ui/widgets.h"
#include "video/video_settings.h"

namespace vireon {

namespace {

constexpr std::int64_t kHourMs = 3600 * 1000;

// Rounds to the nearest millisecond, so 12.3456 s becomes 12346 and not 12345.
std::int64_t RoundToMilliseconds(double seconds) {
    return std::llround(seconds * 1000.0);
}

std::string TwoDigits(std::int64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(n));
    return text;
}

// "mm:ss" from the minutes and seconds parts of a span; with hours, "h:mm:ss".
std::string SpanText(std::int64_t ms, bool withHours) {
    // Whole seconds are cut off, not rounded: 3,725,900 ms is 3725 s, shown as "1:02:05". Without
    // hours the same span would read "02:05", so callers must ask for hours once a video lasts an
    // hour.
    std::int64_t totalSeconds = ms / 1000;
    std::int64_t seconds = totalSeconds % 60;
    std::int64_t minutes = (totalSeconds / 60) % 60;
    if (!withHours)
        return TwoDigits(minutes) + ":" + TwoDigits(seconds);
    return std::to_string(totalSeconds / 3600) + ":" + TwoDigits(minutes) + ":" +
           TwoDigits(seconds);
}

bool FileExists(const NullableString& path) {
    // The error_code form makes a failed file query count as "no file" instead of throwing.
    std::error_code ec;
    return path && !path->empty() && std::filesystem::is_regular_file(*path, ec);
}

}  // namespace

void FullscreenVideoPlayerManagerScript::Init() {
    if (FrameLoop* loop = FrameLoop::Current()) {
        StaticVariables::notificationBox = loop->Find("NotificationBox");
        // The keyboard focus of the screen below (the row that opened the video, say) stays
        // there: Space is the video's while it shows.
        Element* focus = loop->events().keyboardFocus();
        while (focus && focus != videoRoot)
            focus = focus->parent();
        if (!focus)
            loop->events().SetKeyboardFocus(nullptr);
    }
    StartTask(InitVideo());
}

Task<> FullscreenVideoPlayerManagerScript::InitVideo() {
    std::uint64_t preparation = 0;
    if (!videoPlayer) {
        Log::Error("Video init error");
    } else {
        AttachParts();
        Log::Info("Video source: " + videoToPlayUrl.value_or(""));
        // Until the new video's first frame, the overlay shows no picture: never the last one.
        if (image)
            image->SetTexture(nullptr);
        bool found = FileExists(videoToPlayUrl);
        if (!found) {
            StaticVariables::ShowToastMessage(ByLanguage(
                StaticVariables::currentLanguage.value_or(""), "Videota ei löydy laitteesta.",
                "Videonen hittades inte på enheten", "Video not found on device."));
            currentSubs = nullptr;
            SetSubtitleText("");
        }
        // At the speed chosen from the start: a change later is a seek.
        ApplySpeed();
        // A missing file leaves the overlay empty rather than preparing the earlier video again.
        preparation = PrepareVideo(found ? *videoToPlayUrl : "", false);
    }

    while (!videoPlayer || !videoPlayer->isPrepared()) {
        co_await NextFrame();
        co_await Seconds(1.0);
        // A later Init took over this overlay.
        if (Replaced(preparation))
            co_return;
    }

    ShowPrepared(image, false);
    currentSubs = nullptr;
    subtitleTime_ = videoPlayer->time();
    holdSlider_ = false;
    // The video still plays without subtitles when the file cannot be read.
    subtitleParser = SRTParser::FromFileOrNone(subtitleForVidFile);
    SetSubtitleText("");
    videoPlaying = false;
    if (playButton)
        playButton->SetActive(true);
}

void FullscreenVideoPlayerManagerScript::ToggleVideo() {
    if (!videoPlayer || videoPlayer->url.empty()) {
        Log::Info("No video");
        return;
    }
    // A video still being prepared plays as soon as it is, and cannot be paused before.
    if (videoPlayer->isPlaying() && !videoPlayer->isPrepared())
        return;
    PlayOrPause(playButton);
}

void FullscreenVideoPlayerManagerScript::Forward10() {
    if (videoPlayer)
        videoPlayer->SetTime(videoPlayer->time() + 10.0);
}

void FullscreenVideoPlayerManagerScript::Back10() {
    if (videoPlayer)
        videoPlayer->SetTime(videoPlayer->time() - 10.0);
}

void FullscreenVideoPlayerManagerScript::CloseVideo() {
    if (videoRoot)
        videoRoot->SetActive(false);
    // A hidden overlay must not go on playing sound (OnDisable pauses too, when this
    // controller sits under the root).
    if (videoPlayer)
        videoPlayer->Pause();
}

void FullscreenVideoPlayerManagerScript::OnDisable() {
    if (videoPlayer)
        videoPlayer->Pause();
}

void FullscreenVideoPlayerManagerScript::SetSubtitleText(const std::string& text) {
    if (!subtitles)
        return;
    if (Text* label = subtitles->GetInChildren<Text>(); label && label->text != text)
        label->text = text;
}

void FullscreenVideoPlayerManagerScript::Update() {
    if (!videoPlayer)
        return;
    ApplySpeed();
    // Space plays and pauses while the overlay shows. (Space on a focused control of the
    // overlay presses that control instead, and the key is taken before this step.)
    if (JumpPressed())
        ToggleVideo();
    if (slider) {
        if (sliderIsDragged) {
            videoPlayer->SetTime(slider->value());
            earlierTime = videoPlayer->time();
            holdSlider_ = true;
        } else if (videoPlayer->time() != earlierTime) {
            // Released where the drag left it, the bar holds until the video moves away from
            // there; otherwise it follows the position, wherever that goes (also to the very
            // start, which the drag's initial value would otherwise hide).
            holdSlider_ = false;
        }
        if (!sliderIsDragged && !holdSlider_ &&
            slider->value() != static_cast<float>(videoPlayer->time()))
            slider->SetValue(static_cast<float>(videoPlayer->time()));
    }
    videoPlaying = videoPlayer->isPlaying();
    // An overlay left empty by a missing file shows no play sign: there is nothing to play.
    bool showPlay = !videoPlaying && !videoPlayer->url.empty();
    if (playButton && playButton->activeSelf() != showPlay)
        playButton->SetActive(showPlay);
    // The line follows the position while the video plays, after a seek while it is paused,
    // and when subtitles are turned on; paused and left alone, it keeps its text. Turned off,
    // it is blank whatever the cue.
    const double position = videoPlayer->time();
    const bool moved = position != subtitleTime_;
    const bool shown = VideoSettings::SubtitlesOn();
    const bool turnedOn = shown && !subtitlesShown_;
    subtitlesShown_ = shown;
    if ((videoPlaying && videoPlayer->isPlaying()) ||
        ((moved || turnedOn) && videoPlayer->isPrepared())) {
        currentSubs = subtitleParser.GetForTime(static_cast<float>(position));
        subtitleTime_ = position;
    }
    SetSubtitleText(shown && currentSubs ? currentSubs->Text : "");
}

std::optional<std::int64_t> FullscreenVideoPlayerManagerScript::LengthMilliseconds() const {
    if (!videoPlayer)
        return std::nullopt;
    // Single precision, as the length is frame count over frame rate in floats.
    float length = static_cast<float>(videoPlayer->frameCount()) / videoPlayer->frameRate();
    // A frame rate of 0 makes the division infinite, or NaN when the frame count is 0 too; both
    // count as an unknown length. A usable case is 4500 frames at 25 per second, which is 180 s or
    // 180000 ms.
    if (!std::isfinite(length) || length < 0)
        return std::nullopt;
    return RoundToMilliseconds(length);
}

int FullscreenVideoPlayerManagerScript::GetVideoSeconds() const {
    auto ms = LengthMilliseconds();
    // The division drops the rest, so 59,900 ms gives 59.
    return ms ? static_cast<int>(*ms / 1000) : 0;
}

std::string FullscreenVideoPlayerManagerScript::GetVideoLengthString() const {
    auto ms = LengthMilliseconds();
    if (!ms)
        return "00:00";
    return SpanText(*ms, *ms >= kHourMs);
}

std::string FullscreenVideoPlayerManagerScript::PositionText(double seconds) const {
    auto length = LengthMilliseconds();
    // The video's length, not the position, picks the format, so both halves of the label match:
    // 65 s into a two-hour video reads "0:01:05", but "01:05" in a short one.
    return SpanText(RoundToMilliseconds(seconds), length && *length >= kHourMs);
}

void FullscreenVideoPlayerManagerScript::OnGui() {
    if (!videoPlayer)
        return;
    if (timeText)
        timeText->text = PositionText(videoPlayer->time()) + " / " + maxTime;
    // Set again on each call, because the length is 0 until the player can report it and changes
    // with the next video.
    if (slider)
        slider->maxValue = static_cast<float>(GetVideoSeconds());
    maxTime = GetVideoLengthString();
}

void OpenVideoOverlay(Element* videoPlayer, FullscreenVideoPlayerManagerScript* videoManager,
                      const std::string& videoPath, const std::string& subtitlePath) {
    Log::Info("Video to play: " + videoPath +
              (subtitlePath.empty() ? ", no subtitles" : ", subtitles: " + subtitlePath));
    if (!videoPlayer || !videoManager) {
        Log::Error("No video player on this screen");
        return;
    }
    videoPlayer->SetActive(true);
    videoManager->videoToPlayUrl = videoPath;
    videoManager->subtitleForVidFile = subtitlePath;
    videoManager->Init();
}

}  // namespace vireon
