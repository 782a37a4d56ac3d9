// The picture viewer: a photo of a guide page shown full screen, so that a user servicing a
// machine can see its detail. It is an overlay that a screen includes (see
// screens/picture_viewer_overlay.h); Open() shows it over the screen, which stays as it was
// underneath, so closing it returns to the same place.
//
// Gestures, read from the frame's touches: two fingers pinch to zoom about their midpoint and
// move the picture with it; one finger pans within the picture's edges; a double tap (two taps
// within kDoubleTapSeconds, near each other) toggles between fitted and 2x about the tap; the
// mouse wheel zooms about the pointer. Zoom runs from fitted to 4x (PictureZoom). The close
// button (`CloseViewerClicked`) closes it, and so does the back key, which the overlay takes
// before the screen's own back step sees it (screens/picture_viewer_overlay.h).
//
// The picture is decoded at the screen's resolution. The picture the page already shows (a
// smaller decode) can be given as a preview: it shows at once and is replaced when the
// screen-sized one arrives, at the same zoom and place. A picture that cannot be decoded leaves
// the preview and logs the loader's error. UI thread only, like every component.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/picture.h"
#include "platform/ui/component.h"
#include "platform/ui/geometry.h"
#include "viewer/picture_zoom.h"

namespace vireon {

class Image;
struct Touch;

class PictureViewer : public Component {
public:
    // The picture (template).
    Image* viewerPicture = nullptr;

    static constexpr double kDoubleTapSeconds = 0.3;
    // How far a finger may move, in layout units, for its press to still be a tap; and how far
    // apart two taps may be to make a double tap.
    static constexpr float kTapSlop = 40;
    // The zoom of one wheel notch.
    static constexpr float kWheelZoom = 1.25f;

    void Awake() override;
    void Update() override;

    void Open(const std::string& pathOrUrl, PicturePtr preview = nullptr);
    void CloseViewerClicked();

    bool IsOpen() const;
    const PictureZoom& zoom() const { return zoom_; }
    const std::string& openedPath() const { return path_; }

private:
    Task<> LoadPicture(std::string pathOrUrl, std::uint64_t generation);
    void Show(PicturePtr picture);
    void FollowTouches(const std::vector<Touch>& touches, double now, float unit);
    void Tapped(Vec2 point, double now, float unit);
    void PlacePicture();

    PictureZoom zoom_;
    Vec2 view_;
    std::string path_;
    std::uint64_t generation_ = 0;
    // The finger of a press that may become a tap.
    struct Press {
        int id = -1;
        Vec2 start;
        bool moved = false;
        bool single = true;  // no second finger came down during it
    } press_;
    double lastTapTime_ = -1;
    Vec2 lastTap_;
};

}  // namespace vireon
