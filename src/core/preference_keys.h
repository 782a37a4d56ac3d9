// The key families of the preferences store that the guide flow, the languages and the reading
// positions use, each spelt here once, by one function or constant, so that every writer and
// reader of a fact names the same key. The cabin content store's families (layouts, buttons,
// media, the sync's own dates) are beside their value forms in cabin/cabin_store.h.
//
// Every value is a string unless its comment says otherwise. Plain functions over text; any
// thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vireon {

namespace guide_keys {
// The serial of the guide opened last. The login page reads it with the default "null"; the
// cabin flow reads and writes the same key for the machine it syncs.
inline constexpr const char* kLastSerial = "lastSerial";
// "lastDate_" + name: the UTC time ("yyyy-MM-dd HH:mm:ss") of the last installation of a guide
// (name: its serial, one key for both areas) or of a general-instructions package (its name),
// and of the last refresh of the static-language package ("statics") and the About package
// ("about").
std::string LastDate(std::string_view name);
inline constexpr const char* kStaticsPackage = "statics";
inline constexpr const char* kAboutPackage = "about";
}  // namespace guide_keys

namespace language_keys {
// The code of the interface language ("fi", "en", a code of the server's list).
inline constexpr const char* kActiveLanguage = "activeLanguage";
// Its display name, as the server's list writes it ("English").
inline constexpr const char* kActiveLanguageLong = "activeLanguageLong";
// The codes of the languages whose cabin content is on the device, joined with ":".
inline constexpr const char* kDownloadedLanguagesShort = "downloadedLanguages_short";
// The server's language codes and display names, each joined with ":", as last received.
inline constexpr const char* kAllLanguagesShort = "allLanguages_short";
inline constexpr const char* kAllLanguagesLong = "allLanguages_long";
// One of the server's info strings in one language: lang + "_" + id.
std::string InfoString(std::string_view lang, std::string_view id);
// The parts of a value joined with ":" (as the lists above are kept); an empty value is one
// empty part.
std::vector<std::string> SplitList(const std::string& value);
}  // namespace language_keys

namespace reading_keys {
// Where the user last read in a guide, by the guide's name (its directory relative to the
// storage root): the page id, the page's title and the scroll offset (a float).
std::string Page(std::string_view guide);
std::string Title(std::string_view guide);
std::string Offset(std::string_view guide);
// The guide's bookmarks and its recently read pages, each a JSON array of
// {"page": id, "title": title, "section": 1..4 or 0}, newest first.
std::string Bookmarks(std::string_view guide);
std::string RecentPages(std::string_view guide);
}  // namespace reading_keys

namespace video_keys {
// Whether the video players show subtitles: the int 1 (the default) or 0. One setting for the
// fullscreen overlay and the inline players.
inline constexpr const char* kSubtitles = "videoSubtitles";
}  // namespace video_keys

namespace display_keys {
// The theme the user chose: "light" (the default), "dark" or "auto" (dark in the evening window
// of the settings file).
inline constexpr const char* kTheme = "displayTheme";
// The text size in percent, an int: 100 (the default), 125, 150 or 200.
inline constexpr const char* kTextSize = "displayTextSize";
}  // namespace display_keys

}  // namespace vireon
