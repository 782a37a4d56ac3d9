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
// The guide viewer, the guide server's tools and their tests all read packages through these
// functions. Plain data; safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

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
};

class PackageRecords {
public:
    static Result<StartPageInfo> ReadStartPageInfo(std::string_view text);
    static Result<DynamicPage> ReadDynamicPage(std::string_view text);
    static Result<VisNav> ReadVisNav(std::string_view text);

    // The whole content of a description file, with a leading byte-order mark removed.
    static Result<std::string> LoadText(const std::filesystem::path& file);

    // text without a leading UTF-8 byte-order mark.
    static std::string_view StripBom(std::string_view text);
};

}  // namespace vireon
