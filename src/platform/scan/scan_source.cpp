/*
 * Supplies frames from a photo or, failing that, the camera. ShowPicture() decodes on the
 * background worker, which touches none of the shared photo state; the result is posted to the
 * main thread queue, and the state changes there, so it needs no lock.
 */
#include "platform/scan/scan_source.h"

#include "platform/media/picture_decoder.h"
#include "platform/runtime/background.h"
#include "platform/runtime/log.h"

namespace vireon {

// The photo side, shared with the background decode that may finish after the source is gone.
struct ScanSource::Photos {
    std::shared_ptr<const CameraFrame> frame;
    std::string error;
    // A count, not a flag, since several photos can be decoding at once.
    int loading = 0;
    int failures = 0;
    std::uint64_t numbers = 0;
    bool gone = false;
};

ScanSource::ScanSource(std::unique_ptr<Camera> camera)
    : camera_(std::move(camera)), photos_(std::make_shared<Photos>()) {}

ScanSource::~ScanSource() {
    photos_->gone = true;
    if (camera_)
        camera_->Stop();
    // Cleared only if it is this source, so that destroying an old one does not unset its
    // replacement.
    if (current_ == this)
        current_ = nullptr;
}

void ScanSource::StartCamera() {
    if (camera_)
        camera_->Start();
}

void ScanSource::StopCamera() {
    if (camera_)
        camera_->Stop();
}

void ScanSource::ShowPicture(const std::string& path) {
    std::shared_ptr<Photos> photos = photos_;
    ++photos->loading;
    // Announced before the work is posted and matched by one PostExpectedResult() whether the
    // decoding succeeds or fails.
    MainThreadQueue::Instance().ExpectResult();
    // Captures the shared state and not `this`, since the source may be destroyed before the
    // decode ends.
    BackgroundWorker::Instance().Post([photos, path] {
        auto decoded = DecodePictureFile(path, {kPhotoWidth, kPhotoHeight});
        std::shared_ptr<CameraFrame> frame;
        std::string error;
        if (decoded) {
            frame = std::make_shared<CameraFrame>();
            frame->picture = *decoded;
            frame->luma = std::make_shared<LumaImage>(LumaFromPicture(**decoded));
        } else {
            error = decoded.error();
        }
        MainThreadQueue::Instance().PostExpectedResult([photos, frame, error, path] {
            // Lowered before the early returns, so a failed decode does not leave the source
            // loading forever.
            --photos->loading;
            if (photos->gone)
                return;
            if (!frame) {
                Log::Warn("The photo to scan cannot be shown: " + error);
                photos->error = error;
                ++photos->failures;
                return;
            }
            Log::Info("Scanning the photo " + path);
            // Numbered on arrival, not on request: a photo that fails uses up no number, and a
            // later one always has a higher number.
            frame->number = ++photos->numbers;
            photos->frame = frame;
            photos->error.clear();
        });
    });
}

bool ScanSource::hasPicture() const {
    return photos_->frame != nullptr;
}

bool ScanSource::loadingPicture() const {
    return photos_->loading > 0;
}

const std::string& ScanSource::pictureError() const {
    return photos_->error;
}

int ScanSource::pictureFailures() const {
    return photos_->failures;
}

std::shared_ptr<const CameraFrame> ScanSource::Latest() const {
    if (photos_->frame)
        return photos_->frame;
    return camera_ ? camera_->Latest() : nullptr;
}

}  // namespace vireon
