/*
 * Logs the paths, then shows the overlay and passes the video and subtitle to its manager.
 */
#include "viewer/video_overlay_call.h"

#include "platform/runtime/log.h"
#include "platform/ui/element.h"
#include "video/fullscreen_video_player_manager_script.h"

namespace vireon {

void OpenVideoOverlay(Element* videoPlayer, FullscreenVideoPlayerManagerScript* videoManager,
                      const std::string& videoPath, const std::string& subtitlePath) {
    Log::Info("Video to play: " + videoPath +
              (subtitlePath.empty() ? ", no subtitles" : ", subtitles: " + subtitlePath));
    // Checked before anything changes, so a missing manager does not leave an empty overlay
    // showing.
    if (!videoPlayer || !videoManager) {
        Log::Error("No video player on this screen");
        return;
    }
    videoPlayer->SetActive(true);
    videoManager->videoToPlayUrl = videoPath;
    videoManager->subtitleForVidFile = subtitlePath;
    // Init takes no arguments, so both paths must be set first.
    videoManager->Init();
}

}  // namespace vireon
