// Reads a generated plate as the scan screen does: camera frames of it one after another, 0.2 s
// apart (the same plate, each frame with its own grain), each read completely and handed to a
// SerialScan, whose questions are answered by `server`, until a serial is read or the frames
// run out.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "plate_set.h"
#include "platform/scan/frame_reader.h"
#include "scan/serial_scan.h"

namespace vireon::testing {

struct PlateOutcome {
    // The serial shown as read, or "" when none.
    std::string shown;
    std::string source;
    // What the same frames show on a device without a connection that holds the guide of
    // every serial: a code, or a strong printed serial.
    std::string shownOffline;
    // What was still being read when the frames ran out.
    std::string candidate;
    int frames = 0;
    double secondsPerFrame = 0;
};

using ServerAnswer = std::function<ServerVerdict(const std::string&)>;

PlateOutcome ReadPlate(FrameReader& reader, const PlateCase& plate, int maxFrames,
                       const ServerAnswer& server,
                       const std::function<bool(const std::string&)>& storedOnDevice = {},
                       std::ostream* trace = nullptr);

}  // namespace vireon::testing
