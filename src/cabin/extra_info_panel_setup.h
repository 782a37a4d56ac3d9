// The controller detail panel of the cabin view: for one controller button, a column with its
// name, its picture (or a gap), its description and an inline video with subtitles (or a gap)
// that can go fullscreen. Everything comes from one ARButtonInfo and local files; the panel
// never asks the guide server. UI thread only.
#pragma once

#include <string>

#include "cabin/cabin_store.h"
#include "platform/media/picture.h"
#include "platform/runtime/task.h"
#include "platform/ui/component.h"
#include "platform/ui/template.h"

namespace vireon {

class Element;
class FullscreenVideoPlayerManagerScript;
class Image;
class Preferences;

// One controller button as the panel shows it.
struct ARButtonInfo {
    std::string buttonName;
    std::string buttonDescription;
    std::string pathToImg;
    std::string pathToVid;
    std::string pathToSubs;
    float imgHeight = 0;
    float imgWidth = 0;
    std::string shown;

    // The button's facts from the cabin content store in language `lang`; a text the store
    // lacks in that language is taken from "en".
    static ARButtonInfo FromStore(const Preferences& prefs, const std::string& id,
                                  const std::string& lang);
};

class ExtraInfoPanelSetup : public Component {
public:
    // Set up with the screen.
    Element* content = nullptr;
    Template buttonNameTemplate;
    Template buttonImgTemplate;
    Template buttonDescriptionTemplate;
    Template buttonVidTemplate;
    Template emptySpaceTemplate;
    Element* fullScreenVideo = nullptr;
    FullscreenVideoPlayerManagerScript* fullScreenManager = nullptr;

    ARButtonInfo button;
    Image* img = nullptr;

    void Setup(const ARButtonInfo& info);
    void RemoveShopButtons();
    void AddShopButtons();
    Task<> FetchAssets(DownloadableType type);
};

}  // namespace vireon
