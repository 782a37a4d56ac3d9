#include "viewer/package_pictures.h"

#include "platform/backends/common/picture_loader.h"

namespace vireon {

Pending<Result<PicturePtr>> LoadPackagePicture(const std::string& url) {
    if (url.empty()) {
        Pending<Result<PicturePtr>> failed;
        failed.Complete(Result<PicturePtr>::Error("not a picture of the package"));
        return failed;
    }
    return PictureLoader::Load(url);
}

}  // namespace vireon
