#include "viewer/video_overlay_call.h"

#include "platform/runtime/log.h"
#include "platform/ui/element.h"

namespace vireon {

void OpenVideoOverlay(Element* videoPlayer, FullscreenVideoPlayerManagerScript* videoManager,
                      const std::string& videoPath, const std::string& subtitlePath) {
    Log::Info("Video to play: " + videoPath +
              (subtitlePath.empty() ? ", no subtitles" : ", subtitles: " + subtitlePath));
    // The fullscreen player is not part of the screens yet; until it is, the press only
    // reports the paths it would play.
    (void)videoManager;
    if (!videoPlayer)
        Log::Warn("No video player on this screen");
}

}  // namespace vireon
