#include "screens/picture_viewer_overlay.h"

#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"
#include "viewer/picture_viewer.h"

namespace vireon::ui {

namespace {
constexpr float kCloseSize = 132;
constexpr float kCloseMargin = 36;
}  // namespace

PictureViewer& PictureViewerOverlay(Element& root) {
    Element& overlay = root.AddChild("PictureViewer");
    Stretch(overlay);
    // The backdrop takes every touch, so nothing of the screen below reacts while it shows.
    overlay.Add<Image>(palette::kStage);
    overlay.Add<Mask>();

    Element& picture = overlay.AddChild("viewerPicture");
    auto& image = picture.Add<Image>();
    image.raycastTarget = false;

    Element& close = overlay.AddChild("CloseViewerClicked");
    Place(close, {1, 0}, {-kCloseMargin, kCloseMargin}, {kCloseSize, kCloseSize}, {1, 0});
    close.Add<Image>(palette::kStageSurface.WithAlpha(0.72f)).cornerRadius = kCloseSize / 2;
    Text& cross = Label(close, "CloseViewerClickedText", "\u00d7", 88, palette::kOnStage);
    cross.alignment = Alignment::Center;
    cross.wrap = false;
    Stretch(cross.element(), 0, 0, 0, 8);

    // Added last, so that Awake (which hides the overlay) finds its parts in place.
    auto& viewer = overlay.Add<PictureViewer>();
    viewer.viewerPicture = &image;
    close.Add<Button>().AddListener(Callback(viewer, &PictureViewer::CloseViewerClicked));
    overlay.Add<ClosesOnBack>().onBack = Callback(viewer, &PictureViewer::CloseViewerClicked);
    return viewer;
}

}  // namespace vireon::ui
