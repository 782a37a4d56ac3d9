// Where the scan screen's pictures come from: the device's camera, when it has one, or a photo
// the user gives (dropped on the window, `vireon --scan-image FILE`, or a flow's
// `camera-image FILE`). A photo is shown as the camera's next frames and wins over the camera
// until another photo replaces it.
//
// The app reaches the source through ScanSource::Current(), set once by main() (or a test) for
// the run. A photo is decoded on the background worker (at most 1920x1080, as a camera frame);
// a file that cannot be decoded leaves the frames as they were and says why in pictureError().
//
// UI thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/scan/camera.h"

namespace vireon {

class ScanSource {
public:
    // The largest photo kept, as a camera frame would be.
    static constexpr int kPhotoWidth = 1920;
    static constexpr int kPhotoHeight = 1080;

    // `camera` may be null: the device has none.
    explicit ScanSource(std::unique_ptr<Camera> camera);
    ~ScanSource();
    ScanSource(const ScanSource&) = delete;
    ScanSource& operator=(const ScanSource&) = delete;

    static ScanSource* Current() { return current_; }
    static void SetCurrent(ScanSource* source) { current_ = source; }

    bool hasCamera() const { return camera_ != nullptr; }
    Camera* camera() const { return camera_.get(); }
    // The camera runs only while the scan screen is open.
    void StartCamera();
    void StopCamera();

    // Decodes the photo and shows it as the next frames.
    void ShowPicture(const std::string& path);
    bool hasPicture() const;
    bool loadingPicture() const;
    const std::string& pictureError() const;
    // How many photos could not be decoded so far (a screen tells the user of each new one).
    int pictureFailures() const;

    // The photo's frame when there is one, else the camera's newest, else null.
    std::shared_ptr<const CameraFrame> Latest() const;

    struct Photos;

private:
    std::unique_ptr<Camera> camera_;
    std::shared_ptr<Photos> photos_;
    static inline ScanSource* current_ = nullptr;
};

}  // namespace vireon
