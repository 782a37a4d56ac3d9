/*
 * Passes picture loads to the platform's loader and works out, in pixels, the box a picture is
 * decoded for. The sizes come from the current frame loop; without one they fall back to 0.
 */
#include "viewer/package_pictures.h"

#include "platform/media/picture_loader.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/layout.h"

namespace vireon {

Pending<Result<PicturePtr>> LoadPackagePicture(const std::string& url, PictureSize shownAt) {
    if (url.empty()) {
        Pending<Result<PicturePtr>> failed;
        // The failure is an already completed Pending, so callers await it just like a real load.
        failed.Complete(Result<PicturePtr>::Error("not a picture of the package"));
        return failed;
    }
    return PictureLoader::Load(url, shownAt);
}

PictureSize ShownBox(const Element* picture) {
    auto* loop = FrameLoop::Current();
    // A width below one pixel would be cut to 0 by the cast below, which means a free side.
    if (!picture || !loop || picture->WorldRect().w < 1)
        return ScreenWidthBox();
    // Whole pixels, as the renderer places the picture: drawn at exactly its own size, it is
    // copied, not scaled again.
    PictureSize box{static_cast<int>(picture->WorldRect().w), 0};
    // The cap is in layout units: 300 at a unit scale of 2 gives 600 pixels. Without a cap the
    // height stays 0, so free.
    if (const auto* le = picture->Get<LayoutElement>(); le && le->maxHeight > 0)
        box.height = static_cast<int>(le->maxHeight * loop->UnitScale());
    return box;
}

PictureSize ScreenWidthBox() {
    auto* loop = FrameLoop::Current();
    return {loop ? static_cast<int>(loop->ScreenSize().x) : 0, 0};
}

PictureSize ScreenBox() {
    auto* loop = FrameLoop::Current();
    if (!loop)
        return {};
    return {static_cast<int>(loop->ScreenSize().x), static_cast<int>(loop->ScreenSize().y)};
}

}  // namespace vireon
