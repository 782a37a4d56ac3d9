/*
 * Turns a page record of a guide package into a scaled picture with hotspots on it. Awake fills
 * visNav and starts a task that brings the picture later; Start turns the record's buttons into
 * spots_, from which the hotspot elements are made in slices. Update keeps fitting the picture,
 * and the places are worked out again when its proportions change. spots_, hotspots_, places_ and
 * labelWidths_ share one index, so their order must stay the same. spots_ also points into visNav,
 * which must not be replaced once the hotspots are read.
 */
#include "viewer/visnav_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/back_actions.h"
#include "core/fader_manager.h"
#include "core/localized.h"
#include "core/static_variables.h"
#include "platform/runtime/log.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/geometry.h"
#include "platform/ui/graphics.h"
#include "platform/ui/text_engine.h"
#include "viewer/hotspot_layout.h"
#include "viewer/package_paths.h"
#include "viewer/package_pictures.h"
#include "viewer/visnav_button_setup.h"

namespace vireon {

// When both marks occur, the later one is the decimal mark: "1.234,5" and "1,234.5" both give
// 1234.5. A mark that occurs alone is decimal only if it occurs once, so "1,234" reads as 1.234,
// while "1,234,567" loses its commas and gives 1234567.
std::optional<float> VisNavManager::ReadPosition(std::string_view text) {
    auto lastPoint = text.rfind('.');
    auto lastComma = text.rfind(',');
    char decimal = 0;
    if (lastPoint != std::string_view::npos && lastComma != std::string_view::npos) {
        decimal = lastPoint > lastComma ? '.' : ',';
    } else if (lastPoint != std::string_view::npos) {
        decimal = std::count(text.begin(), text.end(), '.') == 1 ? '.' : 0;
    } else if (lastComma != std::string_view::npos) {
        decimal = std::count(text.begin(), text.end(), ',') == 1 ? ',' : 0;
    }
    std::string plain;
    for (char c : text) {
        if (c == decimal) {
            plain += '.';
        } else if (c == '.' || c == ',') {
            continue;  // a thousands separator
        } else {
            plain += c;
        }
    }
    // Digits, a sign, the point and an exponent only: no blanks, no "inf", no hexadecimal.
    if (plain.empty() || plain.find_first_not_of("0123456789+-.eE") != std::string::npos)
        return std::nullopt;
    char* end = nullptr;
    // The app never changes the C locale, so strtof reads "." as the decimal point.
    float value = std::strtof(plain.c_str(), &end);
    // strtof stops at the first character it cannot use, so "1-2" and "5e" end early and are
    // refused here. An overflow gives infinity, which the second test catches.
    if (end != plain.c_str() + plain.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Each refusal returns before visNav is filled and before the picture load starts; ReadHotspots
// then finds no record and adds nothing.
void VisNavManager::Awake() {
    using SV = StaticVariables;
    coordinateFactor = kCoordinateFactor;
    if (auto* loop = FrameLoop::Current())
        SV::notificationBox = loop->Find("NotificationBox");
    const std::string target = SV::targetVisNavPage.value_or("");
    Log::Info("Target visnav: " + target);
    const std::string language = SV::currentLanguage.value_or("");
    ShowNotice("");
    const std::string cannot =
        ByLanguage(language, "Kuvasivua ei voi näyttää.", "Bildsidan kan inte visas.",
                   "This picture page cannot be shown.");
    auto file = package_paths::VisNavFile(SV::currentPath.value_or(""), language, target);
    if (!file) {
        Log::Error("Visual navigation page refused: \"" + target + "\" is not a plain name");
        ShowNotice(cannot);
        return;
    }
    // Checked before LoadText, so a file over the limit is not loaded as text.
    if (auto size = PackageRecords::TooLarge(*file)) {
        Log::Error("Visual navigation page refused: " + *file + " is " + std::to_string(*size) +
                   " bytes, at most " + std::to_string(PackageLimits::kFileBytes));
        ShowNotice(ByLanguage(language, "Kuvasivu on liian suuri näytettäväksi.",
                              "Bildsidan är för stor för att visas.",
                              "This picture page is too large to show."));
        return;
    }
    auto text = PackageRecords::LoadText(*file);
    if (!text) {
        Log::Error("Visual navigation page unreadable: " + text.error());
        ShowNotice(cannot);
        return;
    }
    auto record = PackageRecords::ReadVisNav(*text);
    if (!record) {
        Log::Error("Visual navigation page unreadable: " + *file + ": " + record.error());
        ShowNotice(cannot);
        return;
    }
    visNav = std::move(*record);
    // Too many hotspots is no failure: the page goes on with those kept, and the notice gives both
    // counts.
    if (const RecordCuts& cuts = visNav->cuts; cuts.ItemsLeftOut() > 0) {
        const std::string kept = std::to_string(cuts.itemsKept);
        const std::string all = std::to_string(cuts.itemsInFile);
        Log::Warn("Visual navigation page cut to the limits: " + *file + ": " + kept + " of " +
                  all + " hotspots");
        if (language == "fi")
            ShowNotice("Kuvassa on enemmän kohteita kuin sovellus näyttää: näytetään " + kept +
                       " kohdetta " + all + ":sta.");
        else if (language == "sv")
            ShowNotice("Bilden har fler punkter än appen visar: " + kept + " av " + all +
                       " visas.");
        else
            ShowNotice("This picture has more hotspots than the app shows: " + kept + " of its " +
                       all + " are shown.");
    }
    StartTask(SetBackground());
}

// An empty text hides the whole band, or the label itself when it has no parent.
void VisNavManager::ShowNotice(const std::string& text) {
    if (!visNavNotice)
        return;
    visNavNotice->text = text;
    // The notice's band is the label's parent.
    Element* band = visNavNotice->element().parent();
    (band ? *band : visNavNotice->element()).SetActive(!text.empty());
}

Task<> VisNavManager::SetBackground() {
    const std::string root = StaticVariables::currentPath.value_or("");
    std::string url = package_paths::PictureUrl(root, visNav->background);
    Pending<Result<PicturePtr>> load = LoadPackagePicture(url, ScreenBox());
    Result<PicturePtr> loaded = co_await load;
    // A failed load leaves the hotspots in place, arranged for the proportions Aspect falls back
    // on.
    if (!loaded) {
        Log::Error("Error: " + loaded.error());
        co_return;
    }
    if (background) {
        background->sprite = *loaded;
        background->SetTone(palette::kPicture);
        FitPicture();
    }
}

// ReadHotspots comes first because PlaceHotspots works from spots_. FitPicture comes last, so the
// first slice is already arranged when Start ends.
void VisNavManager::Start() {
    ReadHotspots();
    PlaceHotspots(kHotspotsPerFrame);
    FitPicture();
}

void VisNavManager::ReadHotspots() {
    if (!visNav || !background || !buttonTemplate)
        return;
    for (const VisNavButton& button : visNav->buttons) {
        // With the factor 3.33333, a position of "-30", "60" becomes about {-100, -200}: left of
        // and above the picture's centre, to which PlaceHotspots anchors.
        auto x = ReadPosition(button.posx);
        auto y = ReadPosition(button.posy);
        if (!x || !y) {
            Log::Warn("Hotspot \"" + button.name + "\" skipped: its position (" + button.posx +
                      ", " + button.posy + ") is not a number");
            continue;
        }
        // The package's y grows upwards, the layout's downwards.
        spots_.push_back({&button, {*x * coordinateFactor, -*y * coordinateFactor}});
    }
}

// The number of hotspots placed is also the index of the next spot, so each call resumes where the
// last one stopped. With 60 spots, Start places 25 and the next two updates 25 and 10.
void VisNavManager::PlaceHotspots(std::size_t count) {
    for (std::size_t placed = 0; placed < count && hotspots_.size() < spots_.size(); ++placed) {
        const Spot& spot = spots_[hotspots_.size()];
        Element& hotspot = Instantiate(buttonTemplate, background->element());
        auto& rt = hotspot.rect();
        rt.anchorMin = rt.anchorMax = {0.5f, 0.5f};
        rt.position = spot.position;
        rt.scale = {1, 1};
        auto* setup = hotspot.Get<VisNavButtonSetup>();
        if (!setup) {
            Log::Error("The hotspot template has no VisNavButtonSetup");
            // With no spots left, Update stops asking for more; otherwise it would make another
            // unusable element every frame.
            spots_.clear();
            return;
        }
        // The screen's fader, given once: a lookup per hotspot walks a tree that grows with
        // every hotspot.
        setup->fader = fader;
        setup->Setup(*spot.button, videoManager, videoPlayer);
        hotspots_.push_back(setup);
        // A hotspot of a later slice takes the place already worked out for it. Before the first
        // arrangement this does nothing, and the hotspot stays at the package's position.
        ApplyPlace(hotspots_.size() - 1);
    }
}

void VisNavManager::ArrangeHotspots() {
    const float aspect = Aspect();
    // arrangedAspect_ starts at -1, which no picture has, so the first call with a hotspot
    // arranges. Returning while there are none leaves the aspect unrecorded, so that call still
    // does its work.
    if (aspect == arrangedAspect_ || hotspots_.empty())
        return;
    arrangedAspect_ = aspect;
    const Vec2 size{kPictureWidth, kPictureWidth * aspect};
    // Every hotspot's marker and label as the template makes them: the first one's.
    const VisNavButtonSetup& first = *hotspots_.front();
    const Vec2 markerSize = first.element().rect().sizeDelta;
    const float marker = std::max(markerSize.x, markerSize.y);
    const float labelHeight = first.labelPill ? first.labelPill->rect().sizeDelta.y : 0;
    const TextStyle style = first.text ? first.text->Style() : TextStyle{};
    std::vector<HotspotSpot> spots;
    spots.reserve(spots_.size());
    // Goes through all spots, not just the hotspots placed so far: labels still to come have their
    // room kept, and those already shown do not move when the next slice arrives.
    for (const Spot& spot : spots_) {
        // As wide as its text with the pill's padding, and never wider than the picture (the
        // text then shrinks to fit).
        float textWidth = TextEngine::Current().Measure(spot.button->name, style, 0).x;
        spots.push_back(
            {spot.position, {std::min(textWidth + first.labelPadding, size.x), labelHeight}});
    }
    places_ = LayOutHotspots(size, marker, first.labelGap, spots);
    labelWidths_.clear();
    for (const HotspotSpot& spot : spots)
        labelWidths_.push_back(spot.labelSize.x);
    for (std::size_t i = 0; i < hotspots_.size(); ++i)
        ApplyPlace(i);
}

void VisNavManager::ApplyPlace(std::size_t i) {
    if (i >= places_.size())
        return;
    VisNavButtonSetup& setup = *hotspots_[i];
    setup.element().rect().position = places_[i].center;
    if (Element* pill = setup.labelPill) {
        auto& rt = pill->rect();
        rt.anchorMin = rt.anchorMax = rt.pivot = {0.5f, 0.5f};
        // The pill's position counts from the marker, so the marker's centre is taken off: a
        // centre of {100, 50} and a label at {100, 90} give {0, 40}.
        rt.position = places_[i].label - places_[i].center;
        rt.sizeDelta.x = labelWidths_[i];
    }
}

float VisNavManager::Aspect() const {
    // Until the picture is there: the proportions of the sample pictures.
    if (!background || !background->sprite || background->sprite->width <= 0)
        return 0.625f;
    // A picture of 1600 by 1200 gives 0.75, which makes the element 750 units high.
    return static_cast<float>(background->sprite->height) /
           static_cast<float>(background->sprite->width);
}

// The picture element is kPictureWidth units wide in its own coordinates and scaled as a whole
// to the largest size that fits the picture area, so the hotspots scale with it.
void VisNavManager::FitPicture() {
    if (!background)
        return;
    Element& picture = background->element();
    const float aspect = Aspect();
    ArrangeHotspots();
    picture.rect().anchorMin = picture.rect().anchorMax = {0.5f, 0.5f};
    picture.rect().pivot = {0.5f, 0.5f};
    picture.rect().sizeDelta = {kPictureWidth, kPictureWidth * aspect};
    if (!pictureArea)
        return;
    Vec2 area = pictureArea->Size();
    // An area without a size would shrink the picture to nothing, so the former scale stays.
    if (area.x <= 0 || area.y <= 0)
        return;
    // The tighter side decides: an area of 800 by 400 with an aspect of 0.625 gives min(0.8, 0.64)
    // = 0.64, so the picture shows at 640 by 400.
    float scale = std::min(area.x / kPictureWidth, area.y / (kPictureWidth * aspect));
    picture.rect().scale = {scale, scale};
}

void VisNavManager::Update() {
    auto* loop = FrameLoop::Current();
    if (loop && loop->input().BackPressed())
        PreviousVisNavPage();
    // A crowded picture gets its hotspots a slice a frame (each new label is drawn for the
    // first time in its frame).
    if (hotspots_.size() < spots_.size())
        PlaceHotspots(kHotspotsPerFrame);
    // Repeated every frame, so the picture follows a change in the area's size without being told
    // of it.
    FitPicture();
}

void VisNavManager::PreviousVisNavPage() {
    if (fader)
        RunBackAction(BackScreen::VisNavPage, *fader);
}

// Leaves the chain at once, however deep it is, where PreviousVisNavPage goes through the back
// action.
void VisNavManager::QuitVisNav() {
    if (fader)
        fader->LoadScene("PageTemplate");
}

void VisNavManager::CloseVideoPlayer() {
    if (videoPlayer)
        videoPlayer->SetActive(false);
}

}  // namespace vireon
