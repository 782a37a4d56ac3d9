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
// The second line of the update note: "Only the changed part is downloaded: 0.27 Mb of 1.4 Mb."
std::string ChangedPart(const std::string& lang, const std::string& changed,
                        const std::string& total);
// The guide has no pages in the active language: it has them in `names`.
std::string GuideLanguages(const std::string& lang, const std::string& names);
// Texts of the download and installation.
std::string UnpackingFailed(const std::string& lang);
std::string InstructionsNotFound(const std::string& lang);
// A download or an installation failed because the device is full.
std::string NotEnoughSpace(const std::string& lang);
// The server's answer is no usable guide (not a package, damaged, another layout).
std::string PackageUnusable(const std::string& lang);
// The connection broke off during a download, which continues when it returns.
std::string DownloadInterrupted(const std::string& lang);

// The labelled button that stops a running download.
std::string CancelDownload(const std::string& lang);

}  // namespace vireon::login_texts
