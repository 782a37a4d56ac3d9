// The visual-navigation screen ("VisNavPage"): a picture of the machine with labelled hotspots.
// A hotspot plays a video about its spot or opens a closer picture, which is this same screen
// rebuilt for the next page; back walks the chain of pictures in reverse (the app state's
// visnavHistory) and finally returns to the guide page that opened the chain.
//
// The hotspots are children of the picture element and stand at their positions in the
// picture's own coordinates: the picture element is kPictureWidth units wide (and as tall as
// the picture's proportions make it), and is scaled as a whole to fit the screen, so the
// hotspots stay on their spots at every screen size.
//
// Order: Awake (the screen's load step) reads the page and starts the picture load; Start
// places the hotspots, which do not wait for the picture. UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/component.h"
#include "platform/ui/template.h"
#include "viewer/model/package_records.h"

namespace vireon {

class Element;
class FaderManager;
class FullscreenVideoPlayerManagerScript;
class Image;

class VisNavManager : public Component {
public:
    Element* videoPlayer = nullptr;
    FullscreenVideoPlayerManagerScript* videoManager = nullptr;
    FaderManager* fader = nullptr;
    Template buttonTemplate;  // its root carries a VisNavButtonSetup
    Image* background = nullptr;
    std::optional<VisNav> visNav;
    float coordinateFactor = 0;

    // The element that shows the whole picture area; background is scaled to fit in it.
    Element* pictureArea = nullptr;

    static constexpr float kCoordinateFactor = 3.33333f;
    // The width of the picture in its own coordinates, in which hotspots are placed.
    static constexpr float kPictureWidth = 1000;

    void Awake() override;
    void Start() override;
    void Update() override;

    void PreviousVisNavPage();
    void QuitVisNav();
    void CloseVideoPlayer();

    // A hotspot position as written in a package: a decimal point or a decimal comma, with
    // thousands separators of the other kind, an optional sign and exponent; the same on every
    // device. Nothing when the text is not a number.
    static std::optional<float> ReadPosition(std::string_view text);

private:
    Task<> SetBackground();
    void FitPicture();
    void PlaceHotspots();
};

}  // namespace vireon
