// What the three video controllers share: the fullscreen overlay
// (FullscreenVideoPlayerManagerScript), the inline player (VideoPlayerManagerScript) and the
// tutorial clips (TutorialDemoScript) each play one video at a time on their own element,
// through a video player, the sound output that the player's audio track 0 is routed to, and a
// tap relay whose pointer-down calls the controller's ToggleVideo.
//
// The set-up of a video is the same for all three: the parts are made once per element
// however many videos it opens (a second relay would toggle twice per tap, a second player
// would play behind the first); the player is paused, given its source with play-on-load as
// the controller wants it, its sound routed, and prepared; once prepared, it loops or not and
// its picture goes onto the controller's surface. Each controller keeps what is its own: how
// often it looks whether the video is prepared, what it does then, and what a tap may do.
//
// The overlay and the inline player offer the same choices, subtitles on or off and the
// playback speed, kept in VideoSettings so that a choice made in one holds in the other: the
// handlers are here, each of the two applies them (ApplySpeed, before preparing and in its
// step) and shows or blanks its subtitle line. The tutorial clips offer no choice and play at
// their own pace.
//
// A later preparation on the same element replaces an earlier one still under way; the
// controller's waiting task asks Replaced() and ends. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/component.h"

namespace vireon {

class AudioSource;
class Element;
class PointerRelay;
class RawImage;
class VideoPlayer;

class VideoPlayback : public Component {
public:
    VideoPlayer* videoPlayer = nullptr;
    PointerRelay* eventTrigger = nullptr;
    AudioSource* audioSource = nullptr;

    // Plays or pauses; every pointer-down on the element reaches it through `eventTrigger`.
    virtual void ToggleVideo() = 0;

    // Subtitles on or off, for every player and across restarts.
    void ToggleSubtitles();
    // The playback speed, for every player of the session.
    void ChangeSpeed_75() { ChangeSpeed(75); }
    void ChangeSpeed_100() { ChangeSpeed(100); }
    void ChangeSpeed_125() { ChangeSpeed(125); }
    void ChangeSpeed_150() { ChangeSpeed(150); }
    void ChangeSpeed_200() { ChangeSpeed(200); }
    void ChangeSpeed(int percent);

protected:
    // Adds to the element the parts it lacks; a player set up with the screen is kept.
    void AttachParts();
    // Pauses the player and starts preparing `url` with its sound routed to `audioSource`,
    // playing as soon as it is prepared when `playOnLoad` is set. An empty `url` closes the
    // player instead: nothing is shown and nothing is prepared. Returns the preparation's
    // number for Replaced(). Needs AttachParts() first.
    std::uint64_t PrepareVideo(const std::string& url, bool playOnLoad);
    // True once a later PrepareVideo() has taken the element over.
    bool Replaced(std::uint64_t preparation) const { return preparation != preparations_; }
    // After preparation: the video and its sound loop or not, and `image` shows its picture.
    void ShowPrepared(RawImage* image, bool loop);
    // Pauses a playing video and shows `playButton`, or plays a paused one and hides it.
    void PlayOrPause(Element* playButton);
    // Gives the player the speed chosen, when it has another.
    void ApplySpeed();
    // Whether the "Jump" button went down in this frame.
    static bool JumpPressed();

private:
    std::uint64_t preparations_ = 0;
};

}  // namespace vireon
