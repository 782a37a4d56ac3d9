// The device's cameras through FFmpeg's libavdevice: Video4Linux2 on Linux. ListCameras() asks
// libavdevice for the capture devices; a DeviceCamera opens one of them at 1280x720 where the
// device offers it (else at its own size), decodes its frames (raw or MJPEG) and converts each
// to RGBA for the screen and to brightness for the reader, on its own thread.
//
// Only a device that the listing names is opened: the setting `camera` chooses among them by
// device path or by name, it never opens a file of its own.
//
// The same capture runs on any libavdevice/libavformat input for the tests (an lavfi test
// pattern), paced to the input's frame times as a camera would deliver them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/scan/camera.h"

namespace vireon {

struct CameraInfo {
    // The input format ("video4linux2"), the device ("/dev/video0") and the device's own name.
    std::string format;
    std::string device;
    std::string description;
};

// The capture devices of the machine; empty without any (or without libavdevice's V4L2).
std::vector<CameraInfo> ListCameras();

// The camera the setting names (its device path or its name), the first camera for an empty
// setting, or nothing (with the reason) when the setting names none of them.
struct CameraChoice {
    std::unique_ptr<CameraInfo> camera;
    std::string message;
};
CameraChoice ChooseCamera(const std::vector<CameraInfo>& cameras, const std::string& setting);

class DeviceCamera final : public Camera {
public:
    explicit DeviceCamera(CameraInfo info, int width = 1280, int height = 720);
    ~DeviceCamera() override;

    void Start() override;
    void Stop() override;
    bool running() const override;
    std::shared_ptr<const CameraFrame> Latest() const override;
    std::string error() const override;
    std::string name() const override;

    struct State;

private:
    CameraInfo info_;
    int width_;
    int height_;
    std::shared_ptr<State> state_;
};

}  // namespace vireon
