// The cabin content store: what the cabin flow has synced for a machine. Asset files live under
// the cabin root (StaticVariables::targetPath); the facts about layouts, buttons and media items
// live in the preferences store under key families built here, so every writer and reader
// spells a key the same way.
//
// Value forms:
//   - id list: "_" + id per member, in the order of adding ("_4_17_23"). Membership is by
//     whole ids: "_12" does not contain 1.
//   - position: x + "_" + y; floats are always written with a decimal point and read with a
//     point or a comma, so a store written on one device reads on another.
//
// Plain functions over text; the preferences store is passed in. UI thread only (the store is).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vireon {

class Preferences;

// The asset kinds of a download.
enum class DownloadableType : std::uint8_t {
    Image = 0,
    Video = 1,
    Subtitle = 2,
    Layout = 3,
    Cabin = 4,
    Media = 5,
};

namespace id_list {
// True when `id` is a whole member of the list.
bool Contains(std::string_view list, std::string_view id);
// The list with "_" + id appended unless id is already a member.
std::string Add(std::string_view list, std::string_view id);
// The members in order (the empty text before the leading "_" skipped; empty members dropped).
std::vector<std::string> Members(std::string_view list);
}  // namespace id_list

namespace cabin_values {
// A float as text with a decimal point, in its shortest exact form ("-30", "12.5").
std::string FormatFloat(float value);
// A float written with a point or a comma; nothing when the text holds no number.
std::optional<float> ParseFloat(std::string_view text);
std::string FormatPosition(float x, float y);
// (x, y) of a position; nothing when it is not two numbers joined by "_".
std::optional<std::pair<float, float>> ParsePosition(std::string_view text);
// The text with every blank (" ") removed, as layout backgrounds and targets are stored.
std::string RemoveBlanks(std::string_view text);
// True when a name or id from the server can be used inside the cabin root: not empty, and
// free of "/", "\", "..", NUL and control characters.
bool IsSafeName(std::string_view text);
// "null" and "" both mean "no such asset".
inline bool IsAsset(std::string_view name) {
    return !name.empty() && name != "null";
}
}  // namespace cabin_values

// The key families. lang is a language code, id a record's unique_id, serial a machine serial.
// The serial synced last is the guide flow's "lastSerial" (core/preference_keys.h), and the info
// strings are keyed as language_keys::InfoString there.
namespace cabin_keys {
std::string ButtonImage(std::string_view id);                                  // path
std::string ButtonVideo(std::string_view id);                                  // path
std::string ButtonSubtitle(std::string_view lang, std::string_view id);        // path
std::string ButtonName(std::string_view lang, std::string_view id);            // text
std::string ButtonDescription(std::string_view lang, std::string_view id);     // text
std::string ButtonShown(std::string_view lang, std::string_view id);           // "true"/...
std::string ButtonPosition(std::string_view id);                               // position
std::string ButtonImageWidth(std::string_view id);                             // float
std::string ButtonImageHeight(std::string_view id);                            // float
std::string ButtonLayoutButton(std::string_view id);                           // "true"/"false"
std::string ButtonTargetLayout(std::string_view id);                           // layout id
std::string SerialLayouts(std::string_view serial);                            // id list
std::string SerialCabinBackground(std::string_view serial);                    // path
std::string SerialCabinButtons(std::string_view serial);                       // id list
std::string SerialLayoutMedias(std::string_view serial, std::string_view id);  // id list
// The id of the serial's layout named "Cabin" (its cabin picture), so that the layout's records
// in every language are treated alike, whatever their names.
std::string SerialCabinLayout(std::string_view serial);
std::string LayoutName(std::string_view lang, std::string_view id);
std::string LayoutShown(std::string_view id);
std::string LayoutBackground(std::string_view id);      // path
std::string LayoutButtons(std::string_view id);         // id list
std::string LayoutMedias(std::string_view id);          // id list
std::string LayoutSublayouts(std::string_view parent);  // id list
std::string LayoutArTag(std::string_view id);
std::string Media(std::string_view id);                                 // path
std::string MediaSubtitle(std::string_view lang, std::string_view id);  // path
std::string MediaType(std::string_view id);
std::string MediaName(std::string_view lang, std::string_view id);
std::string MediaDescription(std::string_view lang, std::string_view id);
std::string MediaShown(std::string_view lang, std::string_view id);
inline constexpr const char* kLastUpdateDate = "lastUpdateDate";
inline constexpr const char* kNotFirstTimeSetup = "notFirstTimeSetup";
// The languages of the last sync ("en:fi"): a language added since then is fetched in full.
inline constexpr const char* kLastUpdateLanguages = "lastUpdateLanguages";
// What the last sync did, as the main menu says it ("Added: 2 buttons.").
inline constexpr const char* kLastSyncSummary = "lastSyncSummary";
}  // namespace cabin_keys

// Where a downloaded asset is stored, relative to the cabin root, and which key records it.
struct AssetPlacement {
    // Directories to create first, relative to the cabin root, outermost first.
    std::vector<std::string> directories;
    std::string relativePath;
    std::string key;
    // Text kinds are written as UTF-8 text (a byte-order mark from the server is dropped).
    bool text = false;
    // An existing file is kept unless the download is forced.
    bool keepExisting = false;
};

// The placement of an asset; nothing for the kind Cabin, which stores nothing.
std::optional<AssetPlacement> PlaceAsset(DownloadableType type, std::string_view item,
                                         std::string_view id, std::string_view lang,
                                         std::string_view extension);

}  // namespace vireon
