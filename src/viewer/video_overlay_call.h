// How the page and visual-navigation screens hand an offline video to the screen's fullscreen
// video overlay: show the overlay's root, give it the video's path and the subtitle path (""
// for none), and prepare it. One place, so both screens start a video the same way.
#pragma once

#include <string>

namespace vireon {

class Element;
class FullscreenVideoPlayerManagerScript;

void OpenVideoOverlay(Element* videoPlayer, FullscreenVideoPlayerManagerScript* videoManager,
                      const std::string& videoPath, const std::string& subtitlePath);

}  // namespace vireon
