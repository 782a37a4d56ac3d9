// The controller of one hotspot of the visual-navigation screen: shows its label and, when
// pressed, plays its video (offline in the overlay, online outside the app) or opens the next
// picture of the chain. A hotspot with a video never opens a next picture. UI thread only.
#pragma once

#include <string>

#include "platform/runtime/task.h"
#include "platform/ui/component.h"
#include "viewer/model/package_records.h"

namespace vireon {

class Element;
class FaderManager;
class FullscreenVideoPlayerManagerScript;
class Text;

class VisNavButtonSetup : public Component {
public:
    Text* text = nullptr;
    Element* visuals = nullptr;
    VisNavButton _navButton;
    std::string videoLink;
    std::string nextVisNav;
    FaderManager* fader = nullptr;
    std::string _sub;
    FullscreenVideoPlayerManagerScript* _videoManager = nullptr;
    Element* _videoPlayer = nullptr;
    // The label's backing (template): the visual-navigation screen places it round the marker.
    Element* labelPill = nullptr;
    // Layout units the pill adds to its text's width, and between it and the marker (template).
    float labelPadding = 0;
    float labelGap = 0;

    // Looks up the screen's fader unless one was given before.
    void Setup(const VisNavButton& navButton, FullscreenVideoPlayerManagerScript* videoManager,
               Element* videoPlayer);
    void ButtonOnClick();

private:
    Task<> SyncVisuals();
};

}  // namespace vireon
