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
// Every marker and label stays inside the picture, and labels keep clear of each other
// (hotspot_layout.h); they are arranged again when the picture's proportions are known. A
// position that is no finite number leaves its hotspot out. A page file that is too large or
// damaged, or holds more hotspots than PackageLimits::kHotspots, says so in `visNavNotice`.
//
// Order: Awake (the screen's load step) reads the page and starts the picture load; Start
// places the hotspots, which do not wait for the picture: the first kHotspotsPerFrame at once,
// the rest as many a frame. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/component.h"
#include "platform/ui/geometry.h"
#include "platform/ui/template.h"
#include "viewer/hotspot_layout.h"
#include "viewer/model/package_records.h"

namespace vireon {

class Element;
class FaderManager;
class FullscreenVideoPlayerManagerScript;
class Image;
class Text;
class VisNavButtonSetup;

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
    // Says why the page shows less than its file holds, or nothing; hidden when it says nothing.
    Text* visNavNotice = nullptr;

    static constexpr float kCoordinateFactor = 3.33333f;
    // The width of the picture in its own coordinates, in which hotspots are placed.
    static constexpr float kPictureWidth = 1000;
    // Hotspots added to the picture in one frame: more than any real picture has.
    static constexpr std::size_t kHotspotsPerFrame = 25;

    void Awake() override;
    void Start() override;
    void Update() override;

    void PreviousVisNavPage();
    void QuitVisNav();
    void CloseVideoPlayer();

    // A hotspot position as written in a package: a decimal point or a decimal comma, with
    // thousands separators of the other kind, an optional sign and exponent; the same on every
    // device. Nothing when the text is not a number, or not a finite one ("1e999").
    static std::optional<float> ReadPosition(std::string_view text);

private:
    Task<> SetBackground();
    // The picture's proportions (height over width), from the picture once it is there.
    float Aspect() const;
    void FitPicture();
    // The hotspots whose positions read, in the package's order.
    void ReadHotspots();
    // Adds up to `count` more of them to the picture.
    void PlaceHotspots(std::size_t count);
    // Works out where every marker and label stands (inside the picture, labels clear of each
    // other) for the picture's proportions, and moves the hotspots placed so far there.
    void ArrangeHotspots();
    void ApplyPlace(std::size_t hotspot);
    void ShowNotice(const std::string& text);

    struct Spot {
        const VisNavButton* button = nullptr;
        Vec2 position;  // as the package puts it, in the picture's coordinates
    };
    std::vector<Spot> spots_;
    std::vector<VisNavButtonSetup*> hotspots_;  // placed so far, the first ones of spots_
    std::vector<HotspotPlace> places_;
    std::vector<float> labelWidths_;
    float arrangedAspect_ = -1;
};

}  // namespace vireon
