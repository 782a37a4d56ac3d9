#include "viewer/package_pictures.h"

#include "platform/media/picture_loader.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

Pending<Result<PicturePtr>> LoadPackagePicture(const std::string& url, PictureSize shownAt) {
    if (url.empty()) {
        Pending<Result<PicturePtr>> failed;
        failed.Complete(Result<PicturePtr>::Error("not a picture of the package"));
        return failed;
    }
    return PictureLoader::Load(url, shownAt);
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
