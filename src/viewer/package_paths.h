// The paths the guide viewer reads inside an opened package (the app state's currentPath), in
// one place: page and visual-navigation files, pictures, videos and subtitles.
//
// Names come from the package (page names, picture, video and subtitle names) and never leave
// it: a name that is not one plain file name (empty, ".", "..", or holding "/", "\" or a control
// character) gives no path, so a package cannot make the app read other files. Page names are
// used as file-name patterns ("*" and "?" act as wildcards), as the package format says.
//
// Plain functions; the file lookups touch only the file system. Safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vireon::package_paths {

// A name that may stand for one file inside a package directory.
bool IsPlainName(std::string_view name);

// The video's file name cut before its first ".": "pump_change.mp4" -> "pump_change".
std::string SubtitleStem(std::string_view video);

// The first file of root + "pages/" + language + "/" matching page + ".text", or nothing (no
// match, an unreadable directory, an unsafe page name or language).
std::optional<std::string> FindPageFile(const std::string& root, const std::string& language,
                                        const std::string& page);

// The languages a package has a start page in (root + "pages/" + code + "/info.text"), by
// code, sorted.
std::vector<std::string> StartPageLanguages(const std::string& root);
// The same from the paths of a package's files below its root ("pages/fi/info.text", ...), as
// a manifest lists them before the package is on the device.
std::vector<std::string> StartPageLanguages(const std::vector<std::string>& paths);

// root + "visnavs/" + language + "/" + name + ".text", or nothing for an unsafe name.
std::optional<std::string> VisNavFile(const std::string& root, const std::string& language,
                                      const std::string& name);

// "file://" + root + "images/" + name, or "" for an unsafe or empty name.
std::string PictureUrl(const std::string& root, const std::string& name);

// root + "videos/" + name, or "" for an unsafe name.
std::string VideoPath(const std::string& root, const std::string& name);

// root + "subtitles/" + stem + "_" + language + ".srt", or "" for an unsafe stem or language.
std::string SubtitlePath(const std::string& root, const std::string& stem,
                         const std::string& language);

}  // namespace vireon::package_paths
