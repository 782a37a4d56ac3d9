// TutorialDemoScript plays the short demonstration clips that come with the app's "Tutorials"
// screen: the screen gives the ordered clips, and each of its rows calls Init with its clip's
// index. It is the inline player reduced to what a demonstration needs: no subtitles, no play
// button, no hand-over to the fullscreen overlay. A prepared clip plays at once and loops; a
// tap on the picture or the "Jump" button pauses it and plays it again.
//
// Before any clip is chosen the surface shows the first clip's first frame, still, rather than
// an empty frame; a tap on it chooses that clip.
//
// The player, its sound output and the tap relay are made once per element (VideoPlayback),
// however many clips are chosen; a clip chosen while another is still being prepared takes its
// place. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/video_playback.h"

namespace vireon {

class RawImage;

// `videoPlayer`, `eventTrigger` and `audioSource` are VideoPlayback's, made by playVideo.
class TutorialDemoScript : public VideoPlayback {
public:
    RawImage* image = nullptr;
    // The clips, as file paths.
    std::vector<std::string> videoToPlay;
    bool videoPlaying = false;
    std::int32_t vidNum = 0;

    void Init(std::int32_t toPlay);
    void ToggleVideo() override;
    void Start() override;
    void Update() override;
    // Whether the surface shows the first clip's still, no clip being chosen yet.
    bool showingPoster() const { return posterShown_; }

private:
    Task<> playVideo();
    Task<> showPoster();
    bool chosen_ = false;
    bool posterShown_ = false;
};

}  // namespace vireon
