#include "viewer/model/package_records.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace vireon {

namespace {

using nlohmann::json;

// Reads members of one JSON object into fields, remembering the first member of the wrong
// kind. Reading goes on after a fault so that the code stays a flat list of Text() calls; only
// the first fault is reported.
class ObjectReader {
public:
    ObjectReader(const json& object, std::string path, std::string* error)
        : object_(object), path_(std::move(path)), error_(error) {}

    void Text(const char* member, std::string& field) {
        auto it = object_.find(member);
        if (it == object_.end() || it->is_null()) {
            return;
        }
        if (it->is_string()) {
            field = it->get<std::string>();
        } else if (it->is_number() || it->is_boolean()) {
            field = it->dump();
        } else {
            Fail(member, "expected text");
        }
    }

    // The member as a list of objects, or nullptr when it is missing or null.
    const json* List(const char* member) {
        auto it = object_.find(member);
        if (it == object_.end() || it->is_null()) {
            return nullptr;
        }
        if (!it->is_array()) {
            Fail(member, "expected a list");
            return nullptr;
        }
        return &*it;
    }

    // The member as an object, or nullptr when it is missing or null.
    const json* Object(const char* member) {
        auto it = object_.find(member);
        if (it == object_.end() || it->is_null()) {
            return nullptr;
        }
        if (!it->is_object()) {
            Fail(member, "expected an object");
            return nullptr;
        }
        return &*it;
    }

    std::string MemberPath(const char* member) const {
        return path_.empty() ? std::string(member) : path_ + "." + member;
    }

    std::string* error() const { return error_; }

private:
    void Fail(const char* member, const char* why) {
        if (error_->empty()) {
            *error_ = MemberPath(member) + ": " + why;
        }
    }

    const json& object_;
    std::string path_;
    std::string* error_;
};

// Parses text as one JSON object; the message says where the JSON went wrong.
Result<json> ParseObject(std::string_view text) {
    text = PackageRecords::StripBom(text);
    json document;
    try {
        document = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        return Result<json>::Error(std::string("not valid JSON: ") + e.what());
    }
    if (!document.is_object()) {
        return Result<json>::Error("expected a JSON object at the top");
    }
    return document;
}

// Calls read(element, path) for each element of a list, which must be objects.
template <typename Read>
void EachObject(const json* list, const std::string& path, std::string* error, Read read) {
    if (list == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < list->size(); ++i) {
        std::string elementPath = path + "[" + std::to_string(i) + "]";
        const json& element = (*list)[i];
        if (!element.is_object()) {
            if (error->empty()) {
                *error = elementPath + ": expected an object";
            }
            continue;
        }
        read(element, elementPath);
    }
}

template <typename T>
Result<T> Finish(T record, const std::string& error) {
    if (!error.empty()) {
        return Result<T>::Error(error);
    }
    return record;
}

}  // namespace

std::string_view PackageRecords::StripBom(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom) {
        text.remove_prefix(kBom.size());
    }
    return text;
}

Result<std::string> PackageRecords::LoadText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return Result<std::string>::Error("cannot open " + file.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        return Result<std::string>::Error("cannot read " + file.string());
    }
    return std::string(StripBom(content.str()));
}

Result<StartPageInfo> PackageRecords::ReadStartPageInfo(std::string_view text) {
    Result<json> document = ParseObject(text);
    if (!document) {
        return document.status();
    }
    std::string error;
    StartPageInfo info;
    ObjectReader reader(*document, "", &error);
    reader.Text("name", info.name);
    reader.Text("icon", info.icon);
    reader.Text("button1_name", info.button1_name);
    reader.Text("button1_link", info.button1_link);
    reader.Text("button2_name", info.button2_name);
    reader.Text("button2_link", info.button2_link);
    reader.Text("button3_name", info.button3_name);
    reader.Text("button3_link", info.button3_link);
    reader.Text("button4_name", info.button4_name);
    reader.Text("button4_link", info.button4_link);
    return Finish(std::move(info), error);
}

Result<DynamicPage> PackageRecords::ReadDynamicPage(std::string_view text) {
    Result<json> document = ParseObject(text);
    if (!document) {
        return document.status();
    }
    std::string error;
    DynamicPage page;
    ObjectReader reader(*document, "", &error);
    reader.Text("title", page.title);
    EachObject(
        reader.List("rows"), "rows", &error, [&](const json& rowJson, const std::string& rowPath) {
            PageRow row;
            ObjectReader rowReader(rowJson, rowPath, &error);
            rowReader.Text("margin", row.margin);
            EachObject(rowReader.List("components"), rowPath + ".components", &error,
                       [&](const json& componentJson, const std::string& componentPath) {
                           RowComponent component;
                           ObjectReader componentReader(componentJson, componentPath, &error);
                           componentReader.Text("component_type", component.component_type);
                           componentReader.Text("content", component.content);
                           if (const json* settingsJson = componentReader.Object("settings")) {
                               ComponentSettings& settings = component.settings;
                               ObjectReader settingsReader(*settingsJson,
                                                           componentPath + ".settings", &error);
                               settingsReader.Text("imagename", settings.imagename);
                               settingsReader.Text("iconname", settings.iconname);
                               settingsReader.Text("color", settings.color);
                               settingsReader.Text("link", settings.link);
                               settingsReader.Text("video", settings.video);
                               settingsReader.Text("width", settings.width);
                               settingsReader.Text("height", settings.height);
                           }
                           row.components.push_back(std::move(component));
                       });
            page.rows.push_back(std::move(row));
        });
    return Finish(std::move(page), error);
}

Result<VisNav> PackageRecords::ReadVisNav(std::string_view text) {
    Result<json> document = ParseObject(text);
    if (!document) {
        return document.status();
    }
    std::string error;
    VisNav visNav;
    ObjectReader reader(*document, "", &error);
    reader.Text("background", visNav.background);
    EachObject(reader.List("buttons"), "buttons", &error,
               [&](const json& buttonJson, const std::string& buttonPath) {
                   VisNavButton button;
                   ObjectReader buttonReader(buttonJson, buttonPath, &error);
                   buttonReader.Text("name", button.name);
                   buttonReader.Text("posx", button.posx);
                   buttonReader.Text("posy", button.posy);
                   buttonReader.Text("video", button.video);
                   buttonReader.Text("nextPic", button.nextPic);
                   visNav.buttons.push_back(std::move(button));
               });
    return Finish(std::move(visNav), error);
}

}  // namespace vireon
