// The scan screen's texts in the three built-in languages: "fi" picks Finnish, "sv" Swedish and
// every other code English.
#pragma once

#include <string>

#include "scan/serial_candidates.h"

namespace vireon::scan_texts {

std::string Title(const std::string& lang);
std::string Guidance(const std::string& lang);
std::string StartingCamera(const std::string& lang);
// A serial being read, not yet read.
std::string Reading(const std::string& lang, const std::string& serial);
std::string Checking(const std::string& lang, const std::string& serial);
std::string CannotCheck(const std::string& lang, const std::string& serial);
std::string NotKnown(const std::string& lang, const std::string& serial);
std::string SerialRead(const std::string& lang);
std::string ReadFrom(const std::string& lang, SerialSource source);
std::string UseSerial(const std::string& lang);
std::string ScanAgain(const std::string& lang);
std::string NoCamera(const std::string& lang);
std::string CameraFailed(const std::string& lang);
std::string PictureUnreadable(const std::string& lang);
std::string Back(const std::string& lang);

}  // namespace vireon::scan_texts
