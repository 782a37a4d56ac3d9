/*
 * Runs the cabin view: Awake measures the screen and starts Setup, which reads the store's data
 * into the layout model, shows the cabin picture with its buttons and then loads the layouts.
 * Update runs once per frame and sends input either to the cabin picture or to the open panel,
 * depending on panelOpen, detailedInfoOpen and extraInfoOpen. Presses on markers set these flags
 * and fill content with pictures, and the banner handler undoes them one level per call. The
 * cabin's zoom, centre and side live in gestures_; a change to them reaches the screen through
 * ShowCabinView.
 */
#include "cabin/cab_manager.h"

#include <algorithm>

#include "cabin/extra_info_panel_setup.h"
#include "core/app_services.h"
#include "core/preference_keys.h"
#include "core/static_variables.h"
#include "platform/media/picture_loader.h"
#include "platform/runtime/log.h"
#include "platform/storage/preferences.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon {

namespace {

Preferences& Prefs() {
    return AppServices::Prefs();
}

// A side view moves the cabin picture by this share of its width, never past its edge.
constexpr float kSideShare = 0.28f;

}  // namespace

// An unset language preference reads as an empty string here and falls back to "en", so Setup
// always hands the model a language code.
std::string CABManager::ActiveLanguage() const {
    std::string lang = Prefs().GetString(language_keys::kActiveLanguage);
    return lang.empty() ? "en" : lang;
}

void CABManager::Awake() {
    // Everything Setup reads is set before it starts: its first picture may come at once (one
    // still held from an earlier visit), inside this step.
    gestures_.curPos = CurrentPosition::Center;
    if (rightHighlight)
        rightHighlight->SetActive(false);
    if (leftHighlight)
        leftHighlight->SetActive(false);
    auto* loop = FrameLoop::Current();
    // Without a frame loop a 1080 x 1920 screen is assumed: the halves become 540 and 960, and a
    // swipe needs more than 108 pixels of travel.
    Vec2 canvas = loop ? loop->CanvasSize() : Vec2{1080, 1920};
    int screenWidth = loop ? static_cast<int>(loop->ScreenSize().x) : 1080;
    gestures_.Measure(canvas, screenWidth);
    if (content)
        content->SetActive(false);
    if (loop)
        StaticVariables::notificationBox = loop->Find("NotificationBox");
    StartTask(Setup());
}

void CABManager::Update() {
    auto* loop = FrameLoop::Current();
    if (!loop)
        return;
    // The back key shares the banner button's handler, so both step back through the same levels.
    // It runs before the gestures, which therefore see the flags as the step left them.
    if (loop->input().BackPressed())
        OnClick_BannerButton();
    PanelTuning tuning{minScale, maxScale, zoomSpeed, moveSpeed, wheelZoomStep};
    float frameTime = static_cast<float>(loop->clock().DeltaTime());
    if (!panelOpen) {
        // The detail panel of a cabin button covers the cabin: no swipes behind it.
        if (detailedInfoOpen || extraInfoOpen)
            return;
        // The wheel and two fingers zoom the cabin; zoomed in, a finger pans it instead of
        // swiping.
        if (gestures_.ZoomCabin(loop->input(), loop->UnitScale(), frameTime, tuning, cabinSize_)) {
            // Back at the fitted size the free pan is over, so the centre returns to the place
            // belonging to the current side, from which the next swipe starts.
            if (gestures_.cabinScale <= 1)
                gestures_.cabinCentre = SideCentre(gestures_.curPos);
            ShowCabinView();
            // A gesture that zoomed or panned is no swipe when it ends.
            if (const auto& touches = loop->input().touches(); !touches.empty())
                gestures_.fp = gestures_.lp = touches.front().position;
            return;
        }
        if (auto next = gestures_.FollowSwipe(loop->input().touches())) {
            MoveTo(*next);
            Log::Info(std::string("Current pos: ") + PositionName(*next));
        }
        return;
    }
    // With the detail panel on top, the layout panel beneath it must not pan or zoom.
    if (extraInfoOpen || !content)
        return;
    gestures_.MovePanel(loop->input(), loop->UnitScale(), frameTime, tuning, content->rect());
}

// Counts loads instead of storing a flag, so the icon stays on until the last of several
// overlapping loads has ended. Each call with true needs one with false.
void CABManager::ShowLoading(bool on) {
    loads_ += on ? 1 : -1;
    if (loadingIcon)
        loadingIcon->SetActive(loads_ > 0);
}

void CABManager::SetBanner(const std::string& button, const std::string& title) {
    if (bannerButton)
        bannerButton->text = button;
    if (bannerTitle)
        bannerTitle->text = title;
}

Task<> CABManager::Setup() {
    // Ties the loading count to the coroutine's scope: the destructor lowers it at the early
    // co_return as well as at the normal end.
    struct Loading {
        CABManager& view;
        explicit Loading(CABManager& v) : view(v) { view.ShowLoading(true); }
        ~Loading() { view.ShowLoading(false); }
    } loading(*this);
    model_.Read(Prefs().GetString(guide_keys::kLastSerial), ActiveLanguage());
    SetBanner("Menu", model_.CabinName());

    // A missing or failed picture does not stop the setup; the layouts are still loaded, but the
    // cabin gets no buttons, as ShowCabin is what adds them.
    if (!model_.cabinPicture().empty() && cabinImage) {
        Pending<Result<PicturePtr>> load = PictureLoader::Load(model_.cabinPicture());
        Result<PicturePtr> picture = co_await load;
        if (!picture)
            Log::Warn(picture.error());
        else
            ShowCabin(*picture);
    }

    // Having no layouts also counts as finished, so ready() tells that Setup has ended, not that
    // there is a layout to open.
    if (model_.layoutIds().empty()) {
        StaticVariables::ShowAndroidToastMessage("No controllers were found for serial: " +
                                                 model_.serial());
        ready_ = true;
        co_return;
    }
    Task<> layouts = model_.LoadLayouts();
    co_await layouts;
    ready_ = true;
}

// Setup has checked cabinImage before calling this. The scale, size and side positions must be set
// before SideCentre and AddCabinButtons, which read them.
void CABManager::ShowCabin(const PicturePtr& picture) {
    const Picture& p = *picture;
    cabinImage->sprite = picture;
    // The cabin picture fills the screen's height.
    float height = gestures_.screenHalfHeight * 2;
    // For example, a 2000 x 1000 picture on a canvas 1920 high gets scale 1.92 and is shown 3840 x
    // 1920. A picture of height 0 keeps scale 1, which avoids the division.
    cabinScale_ = p.height > 0 ? height / static_cast<float>(p.height) : 1;
    float width = static_cast<float>(p.width) * cabinScale_;
    cabinImage->element().rect().sizeDelta = {width, height};
    cabinSize_ = {width, height};
    // The second term is how far the picture can move before its edge enters the screen. With
    // width 3840 and half screen 540 that is 1380, so the share of 1075.2 wins; a picture narrower
    // than the screen gives 0 and the sides coincide with the centre.
    float offset =
        std::min(width * kSideShare, std::max(0.f, width / 2 - gestures_.screenHalfWidth));
    if (setPosLeft)
        setPosLeft->rect().position = {-offset, 0};
    if (setPosCenter)
        setPosCenter->rect().position = {0, 0};
    if (setPosRight)
        setPosRight->rect().position = {offset, 0};
    gestures_.cabinCentre = SideCentre(gestures_.curPos);
    ShowCabinView();
    AddCabinButtons();
}

void CABManager::AddCabinButtons() {
    if (!controllerButtonTemplate)
        return;
    for (const std::string& id : model_.cabinButtons()) {
        Element& button = Instantiate(controllerButtonTemplate, cabinImage->element());
        button.SetName("Button" + id);
        button.rect().scale = {1, 1};
        if (Element* e = button.Find("controllerName"); Text* label = e ? e->Get<Text>() : nullptr)
            label->text = model_.ButtonName(id);
        PlaceMarker(button, id, cabinScale_, cabinScale_);
        BindMarker(button, id, true);
        auto position = model_.ButtonPosition(id);
        // Buttons right of the centre go under rightHighlight, the others, including x = 0 and
        // those without a stored position, under leftHighlight. They show and hide with that
        // element as MoveTo switches it; with no highlight bound, the button stays on the cabin
        // picture.
        Element* side = position && position->first > 0 ? rightHighlight : leftHighlight;
        if (side) {
            // The highlights cover the cabin picture exactly, so the button keeps its place on
            // the screen.
            side->AddChild(cabinImage->element().DetachChild(&button));
        }
    }
}

// An id without a stored position lands on the picture's centre.
void CABManager::PlaceMarker(Element& marker, const std::string& id, float scaleX, float scaleY) {
    auto position = model_.ButtonPosition(id);
    float px = position ? position->first : 0;
    float py = position ? position->second : 0;
    auto& rt = marker.rect();
    // Anchors and pivot in the middle make the position an offset from the picture's centre, the
    // origin stored positions use. A button at (100, 50) with both scales 1.92 is placed at (192,
    // -96).
    rt.anchorMin = rt.anchorMax = {0.5f, 0.5f};
    rt.pivot = {0.5f, 0.5f};
    // Stored y grows upwards; the screen's grows downwards.
    rt.position = {px * scaleX, -py * scaleY};
}

void CABManager::BindMarker(Element& marker, const std::string& id, bool onCabin) {
    Button* button = marker.Get<Button>();
    if (!button)
        button = &marker.Add<Button>();
    // The listener runs long after this call, so it keeps its own copy of id. Whether the id is a
    // layout button is asked at the press, not at binding.
    button->AddListener(Callback(*this, [id, onCabin](CABManager& manager) {
        if (manager.model_.IsLayoutButton(id)) {
            std::string target = manager.model_.TargetLayout(id);
            if (onCabin)
                manager.OnClick_ControllerButton(target);
            else
                manager.OnClick_LayoutButton(target);
        } else {
            manager.OpenButtonInfo(id);
        }
    }));
}

void CABManager::OpenButtonInfo(const std::string& buttonId) {
    if (!extraInfo || !extraInfoPanel)
        return;
    extraInfo->Setup(ARButtonInfo::FromStore(Prefs(), buttonId, model_.language()));
    extraInfoPanel->SetActive(true);
    extraInfoOpen = true;
}

// Also used to return from a sub-layout, with parentLayout itself as the argument. The name is
// remembered so that a later step back finds this layout again.
void CABManager::OnClick_ControllerButton(const std::string& controllerName) {
    StartTask(OpenControllerPanel(controllerName));
    parentLayout = controllerName;
    if (bannerButton)
        bannerButton->text = "Back";
    panelOpen = true;
}

// parentLayout is left alone, so stepping back from a sub-layout, however deep, leads to the
// layout opened from the cabin. The old picture is cleared before the new one is requested, or the
// clearing could take the new one too.
void CABManager::OnClick_LayoutButton(const std::string& targetLayout) {
    Log::Info("Open layout: " + targetLayout);
    detailedInfoOpen = true;
    ClearContent();
    StartTask(OpenControllerPanel(targetLayout));
}

// The name is taken by value because a coroutine keeps only a reference to a reference parameter,
// and the caller's string may be gone or changed when the body runs.
Task<> CABManager::OpenControllerPanel(std::string controller) {
    if (!content)
        co_return;
    content->SetActive(true);
    if (bannerTitle)
        bannerTitle->text = model_.LayoutName(controller);
    for (const ARControllerInfo& record : model_.controllersOnLayout) {
        if (record.name != controller || !debugImageTemplate)
            continue;
        Element& picture = Instantiate(debugImageTemplate, *content);
        picture.rect().scale = {1, 1};
        picture.rect().position = {0, 0};
        auto [width, height] = ResizeRectTransform(&picture, record);
        picture.rect().sizeDelta = {width, height};
        if (auto* image = picture.Get<Image>())
            image->sprite = record.bg;
        // Stored positions are in the sprite's own pixels, so markers need the ratio of shown to
        // original size: a sprite 800 wide shown at 1200 gives 1.5, and a button at x = 100 moves
        // to 150. An unknown size counts as 1.
        float sx = record.spriteWidth > 0 ? width / record.spriteWidth : 1;
        float sy = record.spriteHeight > 0 ? height / record.spriteHeight : 1;
        for (const std::string& id : record.buttonIDs) {
            const Template& t = model_.IsLayoutButton(id) ? layoutButtonTemplate : arButtonTemplate;
            if (!t)
                continue;
            Element& marker = Instantiate(t, picture);
            marker.SetName("Button" + id);
            marker.rect().scale = {1, 1};
            PlaceMarker(marker, id, sx, sy);
            BindMarker(marker, id, false);
        }
    }
}

std::pair<float, float> CABManager::ResizeRectTransform(Element*, const ARControllerInfo& record) {
    return StaticVariables::ResizeRectTransform(record.spriteWidth, record.spriteHeight,
                                                gestures_.screenHalfHeight * 2);
}

// The checks run from the innermost level outwards and each returns, so one press closes one
// level. A new overlay or panel needs its check above those of the levels it covers.
void CABManager::OnClick_BannerButton() {
    // A video in the fullscreen overlay is closed first; the inline player takes it back.
    if (fullScreenVideo && fullScreenVideo->activeSelf()) {
        fullScreenVideo->SetActive(false);
        return;
    }
    if (extraInfoOpen) {
        if (extraInfoPanel)
            extraInfoPanel->SetActive(false);
        // The panel's video ends with it, so no sound plays behind the view.
        if (extraInfo)
            extraInfo->RemoveShopButtons();
        extraInfoOpen = false;
        return;
    }
    if (detailedInfoOpen) {
        ClearContent();
        // Reopens the parent layout after the sub-layout's picture is cleared; panelOpen stays
        // true, so the next press closes the panel.
        OnClick_ControllerButton(parentLayout);
        detailedInfoOpen = false;
        return;
    }
    if (panelOpen) {
        if (content)
            content->SetActive(false);
        ClearContent();
        if (swipeImage)
            swipeImage->SetActive(true);
        panelOpen = false;
        SetBanner("Menu", model_.CabinName());
        return;
    }
    BackToMenu();
}

// Removes children tagged "Image" and keeps the rest, so the layout picture's template must carry
// that tag. With fewer than two children nothing is removed: the clearing counts on content having
// a child besides the picture.
void CABManager::ClearContent() {
    if (!content || content->ChildCount() < 2)
        return;
    for (const auto& child : content->children()) {
        if (child->tag() == "Image")
            child->Destroy();
    }
}

void CABManager::BackToMenu() {
    if (auto* loop = FrameLoop::Current())
        loop->LoadScreen("MainMenu");
}

void CABManager::CenterView() {
    // The zoom is reset before MoveTo, which redraws the cabin with whatever scale is set at that
    // moment.
    gestures_.cabinScale = 1;
    MoveTo(CurrentPosition::Center);
}

// The side elements hold where the picture moves to, and the centre is the opposite: a picture
// moved to x = -1075.2 shows its point x = 1075.2 at the screen's centre. An unbound side gives
// the picture's middle.
Vec2 CABManager::SideCentre(CurrentPosition position) const {
    Element* side = position == CurrentPosition::Left    ? setPosLeft
                    : position == CurrentPosition::Right ? setPosRight
                                                         : setPosCenter;
    return side ? Vec2{-side->rect().position.x, -side->rect().position.y} : Vec2{};
}

void CABManager::ShowCabinView() {
    if (!bg)
        return;
    float s = gestures_.cabinScale;
    bg->rect().scale = {s, s};
    // The offset grows with the zoom so that the chosen point stays in the middle: centre x = 100
    // at scale 2 needs a position of -200.
    bg->rect().position = {-gestures_.cabinCentre.x * s, -gestures_.cabinCentre.y * s};
}

void CABManager::OnClick_InfoToggle() {
    if (info)
        info->SetActive(!info->activeSelf());
}

// The highlights are crossed on purpose: with the picture moved left its right part is in view, so
// the right highlight and its buttons come on. In the centre both are off and the swipe image
// shows. The zoom is left as it is.
void CABManager::MoveTo(CurrentPosition position) {
    gestures_.curPos = position;
    if (rightHighlight)
        rightHighlight->SetActive(position == CurrentPosition::Left);
    if (leftHighlight)
        leftHighlight->SetActive(position == CurrentPosition::Right);
    if (swipeImage)
        swipeImage->SetActive(position == CurrentPosition::Center);
    gestures_.cabinCentre = SideCentre(position);
    ShowCabinView();
}

}  // namespace vireon
