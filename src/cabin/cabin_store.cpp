/*
 * Encodes and decodes the text values of the cabin store, builds its keys and decides the path and
 * key of each asset kind. Lists and positions both use "_" as separator, so an id holding one
 * would be read back as two members. Key builders only join their arguments, so a value is found
 * again only with the same id and language spelling. PlaceAsset touches neither disk nor
 * preferences: its caller creates the directories, writes the file and records the key.
 */
#include "cabin/cabin_store.h"

#include <charconv>
#include <cmath>
#include <string>

namespace vireon {

namespace id_list {

// For "_4_17" the piece before the first "_" is empty and dropped, then "4" and "17" are taken.
std::vector<std::string> Members(std::string_view list) {
    std::vector<std::string> members;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find('_', start);
        // The last member has no separator after it; ending it at size() moves start past the end,
        // which stops the loop.
        if (end == std::string_view::npos)
            end = list.size();
        if (end > start)
            members.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return members;
}

// An empty id is never found, because Members drops empty pieces.
bool Contains(std::string_view list, std::string_view id) {
    for (const std::string& member : Members(list)) {
        if (member == id)
            return true;
    }
    return false;
}

std::string Add(std::string_view list, std::string_view id) {
    std::string out(list);
    if (!Contains(list, id)) {
        // The separator goes in front even in an empty list, so adding 4 to "" gives "_4".
        out += "_";
        out += id;
    }
    return out;
}

}  // namespace id_list

namespace cabin_values {

std::string FormatFloat(float value) {
    // to_chars never looks at the locale and gives the shortest text that reads back exactly.
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // The shortest form of a float fits easily in 32 characters, so this is only a fallback.
    if (ec != std::errc())
        return "0";
    return std::string(buffer, end);
}

// Each comma becomes a point, so "12,5" gives 12.5, while "1,234.5" turns into "1.234.5" and is
// refused for the ".5" left over.
std::optional<float> ParseFloat(std::string_view text) {
    std::string normal(text);
    for (char& c : normal) {
        if (c == ',')
            c = '.';
    }
    std::size_t first = normal.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::nullopt;
    const char* begin = normal.data() + first;
    const char* stop = normal.data() + normal.size();
    // from_chars does not accept a leading plus sign. If nothing follows it, the empty range is
    // reported as an error below.
    if (*begin == '+')
        ++begin;
    float value = 0;
    auto [end, ec] = std::from_chars(begin, stop, value);
    // from_chars also reads "inf" and "nan", which are no use as coordinates or sizes; a number
    // too large for a float comes back as an error.
    if (ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    while (end != stop && *end == ' ')
        ++end;
    // Only blanks may follow the number, so "12px" gives nothing rather than 12.
    if (end != stop)
        return std::nullopt;
    return value;
}

std::string FormatPosition(float x, float y) {
    return FormatFloat(x) + "_" + FormatFloat(y);
}

// The first "_" splits the text: "10,5_-20" gives (10.5, -20). A second one stays in the y part
// and makes it unreadable, and an empty half fails as well.
std::optional<std::pair<float, float>> ParsePosition(std::string_view text) {
    std::size_t split = text.find('_');
    if (split == std::string_view::npos)
        return std::nullopt;
    auto x = ParseFloat(text.substr(0, split));
    auto y = ParseFloat(text.substr(split + 1));
    if (!x || !y)
        return std::nullopt;
    return std::make_pair(*x, *y);
}

std::string RemoveBlanks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c != ' ')
            out += c;
    }
    return out;
}

bool IsSafeName(std::string_view text) {
    // Two dots in a row are refused anywhere, even in "a..b"; single dots pass, so file extensions
    // work.
    if (text.empty() || text.find("..") != std::string_view::npos)
        return false;
    for (char c : text) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would count as
        // control characters without this cast.
        auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

}  // namespace cabin_values

namespace cabin_keys {

namespace {
// The views need to live only for the call, since the result owns its text.
std::string Join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view part : parts)
        out += part;
    return out;
}
}  // namespace

// The id follows the prefix directly: 17 gives "Button17_image". A key without a language part is
// shared by all languages.
std::string ButtonImage(std::string_view id) {
    return Join({"Button", id, "_image"});
}
std::string ButtonVideo(std::string_view id) {
    return Join({"Button", id, "_video"});
}
// The language comes first, so "fi" and 17 give "fi_Button17_subtitle".
std::string ButtonSubtitle(std::string_view lang, std::string_view id) {
    return Join({lang, "_Button", id, "_subtitle"});
}
std::string ButtonName(std::string_view lang, std::string_view id) {
    return Join({lang, "_Button", id, "_name"});
}
std::string ButtonDescription(std::string_view lang, std::string_view id) {
    return Join({lang, "_Button", id, "_description"});
}
std::string ButtonShown(std::string_view lang, std::string_view id) {
    return Join({lang, "_Button", id, "_shown"});
}
std::string ButtonPosition(std::string_view id) {
    return Join({"Button", id, "_position"});
}
std::string ButtonImageWidth(std::string_view id) {
    return Join({"Button", id, "_image_width"});
}
std::string ButtonImageHeight(std::string_view id) {
    return Join({"Button", id, "_image_height"});
}
std::string ButtonLayoutButton(std::string_view id) {
    return Join({"Button", id, "_layoutButton"});
}
std::string ButtonTargetLayout(std::string_view id) {
    return Join({"Button", id, "_targetLayout"});
}
std::string SerialLayouts(std::string_view serial) {
    return Join({serial, "_layouts"});
}
std::string SerialCabinBackground(std::string_view serial) {
    return Join({serial, "_cabinBG"});
}
std::string SerialCabinButtons(std::string_view serial) {
    return Join({serial, "_cabinButtons"});
}
// Serial "A1" and layout 4 give "A1_4_medias", a different entry from the "Layout4_medias" of
// LayoutMedias.
std::string SerialLayoutMedias(std::string_view serial, std::string_view id) {
    return Join({serial, "_", id, "_medias"});
}
std::string SerialCabinLayout(std::string_view serial) {
    return Join({serial, "_cabinLayout"});
}
std::string LayoutName(std::string_view lang, std::string_view id) {
    return Join({lang, "_Layout", id, "_name"});
}
// Unlike the shown flags of buttons and media, this one has no language part.
std::string LayoutShown(std::string_view id) {
    return Join({"Layout", id, "_shown"});
}
std::string LayoutBackground(std::string_view id) {
    return Join({"Layout", id, "_bgImage"});
}
std::string LayoutButtons(std::string_view id) {
    return Join({"Layout", id, "_buttons"});
}
std::string LayoutMedias(std::string_view id) {
    return Join({"Layout", id, "_medias"});
}
std::string LayoutSublayouts(std::string_view parent) {
    return Join({"Layout", parent, "_sublayouts"});
}
std::string LayoutArTag(std::string_view id) {
    return Join({"Layout", id, "_artag"});
}
std::string Media(std::string_view id) {
    return Join({"Media", id});
}
// The ending is "_sub" here but "_subtitle" for buttons.
std::string MediaSubtitle(std::string_view lang, std::string_view id) {
    return Join({lang, "_Media", id, "_sub"});
}
std::string MediaType(std::string_view id) {
    return Join({"Media", id, "_type"});
}
std::string MediaName(std::string_view lang, std::string_view id) {
    return Join({lang, "_Media", id, "_name"});
}
std::string MediaDescription(std::string_view lang, std::string_view id) {
    return Join({lang, "_Media", id, "_description"});
}
std::string MediaShown(std::string_view lang, std::string_view id) {
    return Join({lang, "_Media", id, "_shown"});
}

}  // namespace cabin_keys

// Only Layout uses `item` and only Media uses `extension`; the other paths come from the id, and
// from the language for subtitles.
std::optional<AssetPlacement> PlaceAsset(DownloadableType type, std::string_view item,
                                         std::string_view id, std::string_view lang,
                                         std::string_view extension) {
    std::string sid(id);
    AssetPlacement place;
    switch (type) {
        case DownloadableType::Image:
            place.directories = {"Images"};
            // The name ends in ".png" whatever the item is called, so each button has one picture
            // file.
            place.relativePath = "Images/Button" + sid + "_image.png";
            place.key = cabin_keys::ButtonImage(id);
            place.keepExisting = true;
            return place;
        case DownloadableType::Video:
            place.directories = {"Videos"};
            place.relativePath = "Videos/Button" + sid + "_video.mp4";
            place.key = cabin_keys::ButtonVideo(id);
            place.keepExisting = true;
            return place;
        case DownloadableType::Subtitle: {
            // Only the file name is upper-cased: "de" for button 17 gives
            // "Subtitles/Button17/DE.txt", recorded under "de_Button17_subtitle".
            std::string upper(lang);
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            place.directories = {"Subtitles", "Subtitles/Button" + sid};
            place.relativePath = "Subtitles/Button" + sid + "/" + upper + ".txt";
            place.key = cabin_keys::ButtonSubtitle(lang, id);
            place.text = true;
            return place;
        }
        case DownloadableType::Layout:
            // The file is named after the item, not the id, so layouts with the same item share
            // one file: "Main Deck.png" becomes "LayoutImages/MainDeck.png". keepExisting stays
            // false, so GetDownloadables fetches it even when it is there.
            place.relativePath = "LayoutImages/" + cabin_values::RemoveBlanks(item);
            place.key = cabin_keys::LayoutBackground(id);
            return place;
        case DownloadableType::Cabin:
            // GetDownloadables still requests the item, but ends without writing a file or a key.
            return std::nullopt;
        case DownloadableType::Media:
            // The extension is compared exactly and without a dot; any other value is treated as
            // the media file itself.
            if (extension == "srt") {
                place.directories = {"Medias", "Medias/Substitles",
                                     "Medias/Substitles/Media" + sid};
                // Here the language keeps its case, unlike in the button subtitle path.
                place.relativePath =
                    "Medias/Substitles/Media" + sid + "/" + std::string(lang) + ".srt";
                place.key = cabin_keys::MediaSubtitle(lang, id);
                place.text = true;
                return place;
            }
            place.directories = {"Medias"};
            place.relativePath = "Medias/Media" + sid + "." + std::string(extension);
            place.key = cabin_keys::Media(id);
            place.keepExisting = true;
            return place;
    }
    // Reached only with a value outside the enumerators.
    return std::nullopt;
}

}  // namespace vireon
