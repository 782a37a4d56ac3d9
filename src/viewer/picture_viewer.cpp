/*
 * Shows one picture over the screen and turns touches and wheel turns into zoom and movement. Open
 * shows the preview at once and starts LoadPicture, which swaps in the screen-sized picture when
 * it arrives. Update feeds each frame's input to zoom_, which holds the geometry in screen pixels,
 * and PlacePicture then copies the result to the image element. generation_ ties a running load to
 * the opening that started it, so a late result cannot replace a newer picture or fill a closed
 * viewer.
 */
#include "viewer/picture_viewer.h"

#include <cmath>

#include "platform/media/picture_loader.h"
#include "platform/runtime/log.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/input.h"

namespace vireon {

namespace {

float Distance(Vec2 a, Vec2 b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

// A finished touch can still be in the frame's list, but it no longer counts as a finger on the
// screen.
bool Down(const Touch& t) {
    return t.phase != TouchPhase::Ended && t.phase != TouchPhase::Canceled;
}

}  // namespace

void PictureViewer::Awake() {
    element().SetActive(false);
}

bool PictureViewer::IsOpen() const {
    return element().activeSelf();
}

void PictureViewer::Open(const std::string& pathOrUrl, PicturePtr preview) {
    auto* loop = FrameLoop::Current();
    path_ = pathOrUrl;
    ++generation_;
    press_ = {};
    lastTapTime_ = -1;
    // Set before Show and LoadPicture, which take it as the size to fit the picture to and to
    // decode it for.
    view_ = loop ? loop->ScreenSize() : Vec2{};
    element().SetActive(true);
    Show(preview);
    StartTask(LoadPicture(pathOrUrl, generation_));
}

void PictureViewer::CloseViewerClicked() {
    ++generation_;  // a load still under way is dropped when it arrives
    if (viewerPicture)
        viewerPicture->sprite = nullptr;  // its texture goes at the renderer's next sweep
    element().SetActive(false);
}

void PictureViewer::Show(PicturePtr picture) {
    if (!viewerPicture)
        return;
    viewerPicture->sprite = picture;
    // Without a picture the size is 0 by 0, for which the zoom gives an empty rectangle until the
    // load brings one.
    Vec2 size = picture
                    ? Vec2{static_cast<float>(picture->width), static_cast<float>(picture->height)}
                    : Vec2{};
    zoom_.Reset(view_, size);
    PlacePicture();
}

// The path is taken by value because the coroutine goes on after Open has returned, when a
// reference could dangle.
Task<> PictureViewer::LoadPicture(std::string pathOrUrl, std::uint64_t generation) {
    PictureSize screen{static_cast<int>(view_.x), static_cast<int>(view_.y)};
    Pending<Result<PicturePtr>> load = PictureLoader::Load(pathOrUrl, screen);
    Result<PicturePtr> loaded = co_await load;
    // If A is opened as generation 1 and B as 2 before A has loaded, A arrives with 1 against 2
    // and is dropped, its error included.
    if (generation != generation_)
        co_return;
    if (!loaded.ok()) {
        Log::Error(loaded.error());
        co_return;
    }
    if (!viewerPicture)
        co_return;
    // zoom_ keeps the preview's size, which works because the fitted size depends on the
    // proportions alone: 400 by 300 and 1600 by 1200 both fill a 1200 by 900 view.
    if (viewerPicture->sprite) {
        // Same picture, sharper: the zoom and place stay as the user left them.
        viewerPicture->sprite = *loaded;
    } else {
        Show(*loaded);
    }
}

void PictureViewer::Update() {
    auto* loop = FrameLoop::Current();
    if (!loop)
        return;
    const Input& input = loop->input();
    Vec2 screen = loop->ScreenSize();
    if (!(screen == view_)) {
        view_ = screen;
        zoom_.Resize(view_);
    }
    // The power makes turns cancel out: two notches in give 1.5625, one back out multiplies by 0.8
    // and returns to 1.25.
    for (const Input::WheelTurn& turn : input.wheelTurns())
        zoom_.ZoomAt(std::pow(kWheelZoom, turn.notches), turn.position);
    FollowTouches(input.touches(), loop->clock().Now(), loop->UnitScale());
    PlacePicture();
}

void PictureViewer::FollowTouches(const std::vector<Touch>& touches, double now, float unit) {
    std::vector<const Touch*> down;
    for (const Touch& t : touches) {
        if (Down(t))
            down.push_back(&t);
    }
    if (down.size() >= 2) {
        // Two fingers: the picture follows their midpoint and scales with their spread.
        const Touch& a = *down[0];
        const Touch& b = *down[1];
        // Position less delta is where each finger was before this movement.
        Vec2 beforeA = a.position - a.delta, beforeB = b.position - b.delta;
        float before = Distance(beforeA, beforeB);
        float after = Distance(a.position, b.position);
        Vec2 middleBefore = (beforeA + beforeB) * 0.5f;
        Vec2 middle = (a.position + b.position) * 0.5f;
        // Panning first brings the picture point between the fingers to the new midpoint, and the
        // zoom then holds it there. A spread going from 200 to 300 zooms by 1.5.
        zoom_.PanBy(middle - middleBefore);
        if (before > 0 && after > 0)
            zoom_.ZoomAt(after / before, middle);
    } else if (down.size() == 1 && down[0]->phase == TouchPhase::Moved) {
        zoom_.PanBy(down[0]->delta);
    }

    // Taps: a press of one finger alone that ends where it began. Presses that began before
    // the viewer opened (the tap that opened it) are not followed.
    for (const Touch& t : touches) {
        if (t.phase == TouchPhase::Began) {
            if (press_.id < 0 && down.size() == 1)
                press_ = {t.id, t.position, false, true};
            else
                press_.single = false;
        }
        // Only the finger that began the press can end it as a tap; other fingers merely clear
        // `single`.
        if (t.id != press_.id)
            continue;
        // Once set, this stays set for the whole press, so a finger that wanders off and comes
        // back is not a tap. The slop is in layout units and the touch in pixels: at a scale of 2
        // the limit is 80 pixels.
        if (Distance(t.position, press_.start) > kTapSlop * unit)
            press_.moved = true;
        if (t.phase == TouchPhase::Ended && !press_.moved && press_.single)
            Tapped(t.position, now, unit);
        if (!Down(t))
            press_ = {};
    }
}

void PictureViewer::Tapped(Vec2 point, double now, float unit) {
    // A negative time means there is no first tap to pair with. The tiny addition lets taps
    // exactly kDoubleTapSeconds apart count despite rounding.
    bool second = lastTapTime_ >= 0 && now - lastTapTime_ <= kDoubleTapSeconds + 1e-9 &&
                  Distance(point, lastTap_) <= kTapSlop * unit;
    if (second) {
        zoom_.ToggleAt(point);
        // Cleared so that a third quick tap starts a new pair and does not toggle again.
        lastTapTime_ = -1;
        return;
    }
    lastTapTime_ = now;
    lastTap_ = point;
}

void PictureViewer::PlacePicture() {
    if (!viewerPicture)
        return;
    auto* loop = FrameLoop::Current();
    float unit = loop ? loop->UnitScale() : 1.f;
    Rect r = zoom_.PictureRect();
    auto& rt = viewerPicture->element().rect();
    // With anchors and pivot at zero, the position is that of the rectangle's own corner, as
    // PictureRect gives it. Pixels are divided by the unit scale to get layout units: 1200 pixels
    // at scale 2 are 600 units.
    rt.anchorMin = rt.anchorMax = {0, 0};
    rt.pivot = {0, 0};
    rt.position = {r.x / unit, r.y / unit};
    rt.sizeDelta = {r.w / unit, r.h / unit};
}

}  // namespace vireon
