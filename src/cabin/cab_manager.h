// The controller of the cabin view ("CabinView"). It shows the machine's cabin picture with its
// controller buttons; a swipe brings the left or right part of the cabin into view, and the
// wheel or two fingers zoom it (zoomed in, one finger moves it). A tap on a
// controller opens its panel: the layout's picture, scaled to the screen, with a marker for each
// shown button, panned with one finger and zoomed with two (or the mouse wheel). A layout
// button's marker opens that layout (a sub-layout); any other marker opens the detail panel of
// its button. The banner button and the back key step back: out of the detail panel, out of a
// sub-layout, out of the panel, and finally to "MainMenu". Everything comes from the cabin
// content store for the serial in "lastSerial".
//
// Positions of stored buttons are in pixels of their picture from its centre, x to the right and
// y upwards, as the content is authored; they are scaled with the picture as it is shown.
//
// The controller holds the elements its screen binds, the panels' state and the handlers; what
// the store holds for the serial is read by its layout model (CabinLayoutModel), and the
// swipes, pans and zooms are followed by its gesture state (CabGestures). UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "cabin/cab_gestures.h"
#include "cabin/cabin_layout_model.h"
#include "platform/media/picture.h"
#include "platform/runtime/task.h"
#include "platform/ui/component.h"
#include "platform/ui/geometry.h"
#include "platform/ui/template.h"

namespace vireon {

class ExtraInfoPanelSetup;
class Image;
class Text;

enum class TargetController : std::uint8_t {
    None = 0,
    Panel1 = 1,
    Panel2 = 2,
    Right_controller = 3,
    Left_controller = 4,
};

// Marks an element as one of the machine's controllers.
class ControllerScript : public Component {
public:
    TargetController controller = TargetController::None;
};

class CABManager : public Component {
public:
    // Set up with the screen.
    Image* cabinImage = nullptr;
    Element* bg = nullptr;
    Element* setPosLeft = nullptr;
    Element* setPosCenter = nullptr;
    Element* setPosRight = nullptr;
    Element* leftHighlight = nullptr;
    Element* rightHighlight = nullptr;
    Element* swipeImage = nullptr;
    Element* content = nullptr;
    Template debugImageTemplate;
    Template arButtonTemplate;
    Template layoutButtonTemplate;
    Template controllerButtonTemplate;
    Text* bannerButton = nullptr;
    Element* info = nullptr;
    Element* extraInfoPanel = nullptr;
    ExtraInfoPanelSetup* extraInfo = nullptr;
    float minScale = 1;
    float maxScale = 3;
    float zoomSpeed = 0.2f;
    float moveSpeed = 60;
    // The banner's title (the cabin's or the open layout's name), the spinning icon while
    // pictures load, the fullscreen video overlay (closed first by the back key) and the zoom
    // of one notch of the mouse wheel.
    Text* bannerTitle = nullptr;
    Element* loadingIcon = nullptr;
    Element* fullScreenVideo = nullptr;
    float wheelZoomStep = 0.25f;

    // The panels' state: a layout's panel is open (opened from the cabin: parentLayout), a
    // sub-layout opened from its layout button is shown, the detail panel of a button is shown.
    bool panelOpen = false;
    bool detailedInfoOpen = false;
    bool extraInfoOpen = false;
    std::string parentLayout;

    void Awake() override;
    void Update() override;

    void OnClick_ControllerButton(const std::string& controllerName);
    void OnClick_LayoutButton(const std::string& targetLayout);
    void OnClick_BannerButton();
    void OnClick_InfoToggle();
    void CenterView();
    // Opens the detail panel of a button that is not a layout button.
    void OpenButtonInfo(const std::string& buttonId);

    Task<> Setup();
    Task<> OpenControllerPanel(std::string controller);
    void ClearContent();
    void BackToMenu();
    // The size a layout picture is shown at: below the screen height it grows by 2.048, at most
    // to the screen height, keeping its proportions.
    std::pair<float, float> ResizeRectTransform(Element* element, const ARControllerInfo& record);

    // True once Setup has read the store and loaded the pictures.
    bool ready() const { return ready_; }
    // The gesture state (which part of the cabin is in view) and the layouts read from the
    // store.
    const CabGestures& gestures() const { return gestures_; }
    const CabinLayoutModel& layouts() const { return model_; }

private:
    // Shows the cabin picture, filling the screen's height, with the three side positions and
    // the cabin's buttons on it.
    void ShowCabin(const PicturePtr& picture);
    void AddCabinButtons();
    void MoveTo(CurrentPosition position);
    // The point of the cabin picture at the screen's centre when a part is in view, and the
    // cabin shown at the gestures' zoom and centre.
    Vec2 SideCentre(CurrentPosition position) const;
    void ShowCabinView();
    // Places a marker (or a cabin button) on its picture and binds its press.
    void PlaceMarker(Element& marker, const std::string& id, float scaleX, float scaleY);
    void BindMarker(Element& marker, const std::string& id, bool onCabin);
    void ShowLoading(bool on);
    std::string ActiveLanguage() const;
    void SetBanner(const std::string& button, const std::string& title);

    CabGestures gestures_;
    CabinLayoutModel model_;
    float cabinScale_ = 1;
    Vec2 cabinSize_;
    int loads_ = 0;
    bool ready_ = false;
};

}  // namespace vireon
