// The records of a guide package's description files (the ".text" files under "pages/" and
// "visnavs/"), and their reading from JSON.
//
// Every field is text, also those that hold numbers; the Parts that use a field convert it.
// Reading maps object members to fields by exact name: a member the record does not know is
// ignored and a field the file does not give stays empty, and empty means "none". A UTF-8
// byte-order mark before the object is allowed. A JSON number, true or false where text is
// expected reads as its JSON spelling ("250.5", "true"); null reads as empty. Anything else of
// the wrong kind (an object where text is expected, text where a list is expected) fails the
// read, and the message names the member by its path, such as
// "rows[2].components[0].settings.width: expected text".
//
// Limits. A description file, a page or a picture page beyond what any real guide holds (see
// PackageLimits) is damaged or hostile: a file larger than kFileBytes is not read at all, and
// reading keeps the first kRows rows of a page, the first kComponents of a row and the first
// kHotspots of a picture, and shortens longer texts at a character boundary with "…". The
// record says what was left out (RecordCuts), so that the screen can say so.
//
// The guide viewer, the guide server's tools and their tests all read packages through these
// functions. Plain data; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

struct PackageLimits {
    // A description file: a real page is a few kilobytes.
    static constexpr std::uintmax_t kFileBytes = 256u << 10;
    static constexpr std::size_t kRows = 1000;
    // The screen shows two; the checker warns about more.
    static constexpr std::size_t kComponents = 8;
    static constexpr std::size_t kHotspots = 40;
    // A component's text, in bytes.
    static constexpr std::size_t kTextBytes = 10000;
    // A title or a hotspot's name, in bytes: one line.
    static constexpr std::size_t kTitleBytes = 200;
};

// What reading left out of a record for the limits.
struct RecordCuts {
    // The rows of a page (hotspots of a picture) in the file, and how many of them were kept.
    std::size_t itemsInFile = 0;
    std::size_t itemsKept = 0;
    std::size_t componentsLeftOut = 0;
    // Texts shortened.
    std::size_t textsCut = 0;

    std::size_t ItemsLeftOut() const { return itemsInFile - itemsKept; }
    bool Any() const { return ItemsLeftOut() > 0 || componentsLeftOut > 0 || textsCut > 0; }
};

// "pages/" + L + "/info.text": the start page of one language.
struct StartPageInfo {
    std::string name;
    std::string icon;
    std::string button1_name;
    std::string button1_link;
    std::string button2_name;
    std::string button2_link;
    std::string button3_name;
    std::string button3_link;
    std::string button4_name;
    std::string button4_link;
};

struct ComponentSettings {
    std::string imagename;
    std::string iconname;
    std::string color;
    std::string link;
    std::string video;
    std::string width;
    std::string height;
};

struct RowComponent {
    std::string component_type;
    std::string content;
    ComponentSettings settings;
};

struct PageRow {
    std::string margin;
    std::vector<RowComponent> components;
};

// "pages/" + L + "/" + page name + ".text": one guide page.
struct DynamicPage {
    std::string title;
    std::vector<PageRow> rows;
    RecordCuts cuts;
};

struct VisNavButton {
    std::string name;
    std::string posx;
    std::string posy;
    std::string video;
    std::string nextPic;
};

// "visnavs/" + L + "/" + name + ".text": one visual-navigation picture page.
struct VisNav {
    std::string background;
    std::vector<VisNavButton> buttons;
    RecordCuts cuts;
};

class PackageRecords {
public:
    static Result<StartPageInfo> ReadStartPageInfo(std::string_view text);
    static Result<DynamicPage> ReadDynamicPage(std::string_view text);
    static Result<VisNav> ReadVisNav(std::string_view text);

    // The whole content of a description file, with a leading byte-order mark removed; a file
    // larger than PackageLimits::kFileBytes is not read.
    static Result<std::string> LoadText(const std::filesystem::path& file);
    // The size of a file too large to read as a description file, or nothing (also when it
    // cannot be measured: reading it then tells why).
    static std::optional<std::uintmax_t> TooLarge(const std::filesystem::path& file);
    // text cut to at most `bytes` bytes at a character boundary, "…" in place of the rest.
    static std::string Shortened(std::string text, std::size_t bytes);

    // text without a leading UTF-8 byte-order mark.
    static std::string_view StripBom(std::string_view text);
};

}  // namespace vireon
