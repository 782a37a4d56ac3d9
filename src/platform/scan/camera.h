// A camera as the scan screen uses it: started when the screen opens, stopped when it closes,
// and asked each frame for its newest picture. Frames come in on the camera's own thread; the
// newest one replaces the one before, so a slow reader of frames never makes them pile up.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/media/picture.h"
#include "platform/scan/luma_image.h"

namespace vireon {

struct CameraFrame {
    // What the screen shows (RGBA) and what is read (the same picture's brightness).
    PicturePtr picture;
    std::shared_ptr<const LumaImage> luma;
    // Goes up by one with each new frame of a camera.
    std::uint64_t number = 0;
};

class Camera {
public:
    virtual ~Camera() = default;
    // Starts capturing on the camera's own thread and returns at once; a failure to open the
    // device shows in error() a little later. Starting a started camera does nothing.
    virtual void Start() = 0;
    // Stops capturing and returns at once; the thread ends after the frame it is waiting for.
    virtual void Stop() = 0;
    virtual bool running() const = 0;
    // The newest frame since Start(), or null. Any thread.
    virtual std::shared_ptr<const CameraFrame> Latest() const = 0;
    // Why the camera stopped or could not start ("" while it works). Any thread.
    virtual std::string error() const = 0;
    // The camera's name for the user and the log ("Integrated Camera (/dev/video0)").
    virtual std::string name() const = 0;
};

}  // namespace vireon
