// Reads the serial off one photo of a type plate, as the scan screen reads one frame, for the
// command line (`vireon-guide scan IMAGE`): the photo is decoded at most 1920x1080 (as the scan
// screen keeps a photo), read completely, and its best strong candidate is the answer, since
// there is neither a vote over frames nor a guide server to confirm a printed serial.
#pragma once

#include <optional>
#include <string>

#include "platform/runtime/result.h"
#include "scan/serial_candidates.h"

namespace vireon {

// An error when the file cannot be decoded as a picture; nothing when no serial is read.
Result<std::optional<SerialCandidate>> ReadPlatePicture(const std::string& path, int threads = 2);

// The command line's answer: {"serial": "H8A1001", "source": "qr"} or {"serial": null}.
std::string PlateAnswerJson(const std::optional<SerialCandidate>& read);

}  // namespace vireon
