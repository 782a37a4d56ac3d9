// The controller detail panel of the cabin view: for one controller button, a column with its
// name, its picture (or a gap), its description and an inline video with subtitles (or a gap)
// that can go fullscreen. The video is the button's own, with the subtitles of the language the
// texts are shown in; where the store has none in that language, the English ones play and a
// line under the video says so (or that there are none at all). Everything comes from one
// ARButtonInfo and local files; the panel never asks the guide server. UI thread only.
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
    // The language the texts were asked in, and the one of the subtitles in pathToSubs ("" for
    // none).
    std::string language;
    std::string subtitleLanguage;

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
    // A text label under the video for the subtitles' language when it is not the texts'.
    Template subtitleNoteTemplate;
    Element* fullScreenVideo = nullptr;
    FullscreenVideoPlayerManagerScript* fullScreenManager = nullptr;

    ARButtonInfo button;
    Image* img = nullptr;

    void Setup(const ARButtonInfo& info);
    void RemoveShopButtons();
    void AddShopButtons();
    Task<> FetchAssets(DownloadableType type);

    // The line under the video, or "" when the subtitles are in the texts' language:
    // "Subtitles in English (none in Deutsch)", "No subtitles in Deutsch".
    static std::string SubtitleNote(const ARButtonInfo& info);
};

}  // namespace vireon
