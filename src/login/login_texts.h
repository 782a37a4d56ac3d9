// The login page's messages in the three built-in languages: "fi" picks Finnish, "sv" Swedish
// and every other code English.
#pragma once

#include <string>

namespace vireon::login_texts {

// Texts of the guide check and the selection box.
std::string OpenButton(const std::string& lang);
std::string OfflineUnavailable(const std::string& lang);
std::string Opening(const std::string& lang);
std::string UpdateNote(const std::string& lang);
std::string CurrentToggle(const std::string& lang, const std::string& size);
std::string NoConnection(const std::string& lang);
std::string SerialNotFound(const std::string& lang);
std::string DownloadToggle(const std::string& lang, const std::string& size);
std::string OnlineToggle(const std::string& lang, const std::string& size);
// The open button pressed with no toggle on: the online guide is taken, and the user is told.
std::string NothingChosenOpensOnline(const std::string& lang);
// Texts of the download and installation.
std::string UnpackingFailed(const std::string& lang);
std::string InstructionsNotFound(const std::string& lang);
// A download or an installation failed because the device is full.
std::string NotEnoughSpace(const std::string& lang);

// A size for a label: rounded to two decimals (halves to even), in its shortest form with a
// decimal point: 12.5, 3, 0.27.
std::string SizeLabel(double megabytes);
// The labelled button that stops a running download.
std::string CancelDownload(const std::string& lang);

}  // namespace vireon::login_texts
