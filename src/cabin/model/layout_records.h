// The records of the guide server's cabin answers: the language list ("getLangs//"), the info
// strings ("getIconInfos/") and the layout data ("getLayout/"), and their reading from JSON.
//
// Reading maps object members to fields by exact name: unknown members are ignored, missing
// ones keep their defaults (empty text, 0). Text fields also take a JSON number or true/false
// as its JSON spelling; float fields take a JSON number (or text that holds one, written with a
// decimal point). A member of the wrong kind fails the read with a message that names it by its
// path ("layouts[0].buttons[3].x: expected a number"). A UTF-8 byte-order mark is allowed.
//
// The cabin flow of the app reads the server's answers with these, and the guide server's
// checker reads the content directory's layout files with them. Plain data; safe on any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

// One language of the server's list. The code travels as the member "short" on the wire and
// lands in `shortt` (the app's record name for it).
struct LanguageData {
    std::string lang;
    std::string shortt;
};

struct LanguagesJson {
    std::vector<LanguageData> langs;
};

struct Info {
    std::string lang;
    std::string info;
    std::string id;
};

struct InfoData {
    std::vector<Info> infos;
};

struct ButtonData {
    std::string unique_id;
    std::string name;
    std::string description;
    std::string shown;
    std::string lang;
    std::string image;
    std::string video;
    std::string subtitles;
    float width = 0;
    float heigth = 0;
    float x = 0;
    float y = 0;
    std::string layoutButton;
    std::string targetLayout;
};

struct MediaData {
    std::string unique_id;
    std::string mediaName;
    std::string fileName;
    std::string description;
    std::string type;
    std::string shown;
};

struct LayoutData {
    std::string unique_id;
    std::string lang;
    std::string name;
    std::string shown;
    std::string background;
    std::vector<ButtonData> buttons;
    std::vector<MediaData> medias;
    std::string parent_controller;
    std::string ar;
    std::string ar_picture;
};

struct DataJson {
    std::vector<LayoutData> layouts;
};

class LayoutRecords {
public:
    // Reads a languages answer: the member "short" of each entry goes into `shortt`. Values are
    // read as they are ("shorthand" stays "shorthand").
    static Result<LanguagesJson> ReadLanguagesJson(std::string_view body);
    static Result<InfoData> ReadInfoData(std::string_view body);
    static Result<DataJson> ReadDataJson(std::string_view body);
};

}  // namespace vireon
