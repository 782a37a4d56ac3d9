#include "cabin/model/layout_records.h"

#include <charconv>

#include <nlohmann/json.hpp>

namespace vireon {

namespace {

using nlohmann::json;

// Reads members of one JSON object into fields and keeps the first fault it meets, so that
// each record reads as a flat list of calls.
class ObjectReader {
public:
    ObjectReader(const json& object, std::string path, std::string* error)
        : object_(object), path_(std::move(path)), error_(error) {}

    void Text(const char* member, std::string& field) {
        const json* value = Find(member);
        if (value == nullptr) {
            return;
        }
        if (value->is_string()) {
            field = value->get<std::string>();
        } else if (value->is_number() || value->is_boolean()) {
            field = value->dump();
        } else {
            Fail(member, "expected text");
        }
    }

    void Float(const char* member, float& field) {
        const json* value = Find(member);
        if (value == nullptr) {
            return;
        }
        if (value->is_number()) {
            field = value->get<float>();
            return;
        }
        if (value->is_string()) {
            const std::string& text = value->get_ref<const std::string&>();
            const char* end = text.data() + text.size();
            auto [ptr, ec] = std::from_chars(text.data(), end, field);
            if (ec == std::errc() && ptr == end) {
                return;
            }
        }
        Fail(member, "expected a number");
    }

    // Calls read(element, path) for each object of a list member; missing or null is no list.
    template <typename Read>
    void Objects(const char* member, Read read) {
        const json* list = Find(member);
        if (list == nullptr) {
            return;
        }
        if (!list->is_array()) {
            Fail(member, "expected a list");
            return;
        }
        for (std::size_t i = 0; i < list->size(); ++i) {
            std::string elementPath = MemberPath(member) + "[" + std::to_string(i) + "]";
            if (!(*list)[i].is_object()) {
                if (error_->empty()) {
                    *error_ = elementPath + ": expected an object";
                }
                continue;
            }
            ObjectReader element((*list)[i], elementPath, error_);
            read(element);
        }
    }

private:
    const json* Find(const char* member) const {
        auto it = object_.find(member);
        if (it == object_.end() || it->is_null()) {
            return nullptr;
        }
        return &*it;
    }

    std::string MemberPath(const char* member) const {
        return path_.empty() ? std::string(member) : path_ + "." + member;
    }

    void Fail(const char* member, const char* why) {
        if (error_->empty()) {
            *error_ = MemberPath(member) + ": " + why;
        }
    }

    const json& object_;
    std::string path_;
    std::string* error_;
};

Result<json> ParseObject(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom) {
        text.remove_prefix(kBom.size());
    }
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

template <typename T>
Result<T> Finish(T record, const std::string& error) {
    if (!error.empty()) {
        return Result<T>::Error(error);
    }
    return record;
}

}  // namespace

std::string LayoutRecords::ReplaceShort(std::string_view body) {
    constexpr std::string_view kFrom = "short";
    std::string out;
    out.reserve(body.size() + 16);
    std::size_t start = 0;
    while (true) {
        std::size_t found = body.find(kFrom, start);
        if (found == std::string_view::npos) {
            out.append(body.substr(start));
            return out;
        }
        out.append(body.substr(start, found - start));
        out.append("shortt");
        start = found + kFrom.size();
    }
}

Result<LanguagesJson> LayoutRecords::ReadLanguagesJson(std::string_view body) {
    Result<json> document = ParseObject(ReplaceShort(body));
    if (!document) {
        return document.status();
    }
    std::string error;
    LanguagesJson languages;
    ObjectReader reader(*document, "", &error);
    reader.Objects("langs", [&](ObjectReader& entry) {
        LanguageData language;
        entry.Text("lang", language.lang);
        entry.Text("shortt", language.shortt);
        languages.langs.push_back(std::move(language));
    });
    return Finish(std::move(languages), error);
}

Result<InfoData> LayoutRecords::ReadInfoData(std::string_view body) {
    Result<json> document = ParseObject(body);
    if (!document) {
        return document.status();
    }
    std::string error;
    InfoData data;
    ObjectReader reader(*document, "", &error);
    reader.Objects("infos", [&](ObjectReader& entry) {
        Info info;
        entry.Text("lang", info.lang);
        entry.Text("info", info.info);
        entry.Text("id", info.id);
        data.infos.push_back(std::move(info));
    });
    return Finish(std::move(data), error);
}

Result<DataJson> LayoutRecords::ReadDataJson(std::string_view body) {
    Result<json> document = ParseObject(body);
    if (!document) {
        return document.status();
    }
    std::string error;
    DataJson data;
    ObjectReader reader(*document, "", &error);
    reader.Objects("layouts", [&](ObjectReader& entry) {
        LayoutData layout;
        entry.Text("unique_id", layout.unique_id);
        entry.Text("lang", layout.lang);
        entry.Text("name", layout.name);
        entry.Text("shown", layout.shown);
        entry.Text("background", layout.background);
        entry.Objects("buttons", [&](ObjectReader& buttonEntry) {
            ButtonData button;
            buttonEntry.Text("unique_id", button.unique_id);
            buttonEntry.Text("name", button.name);
            buttonEntry.Text("description", button.description);
            buttonEntry.Text("shown", button.shown);
            buttonEntry.Text("lang", button.lang);
            buttonEntry.Text("image", button.image);
            buttonEntry.Text("video", button.video);
            buttonEntry.Text("subtitles", button.subtitles);
            buttonEntry.Float("width", button.width);
            buttonEntry.Float("heigth", button.heigth);
            buttonEntry.Float("x", button.x);
            buttonEntry.Float("y", button.y);
            buttonEntry.Text("layoutButton", button.layoutButton);
            buttonEntry.Text("targetLayout", button.targetLayout);
            layout.buttons.push_back(std::move(button));
        });
        entry.Objects("medias", [&](ObjectReader& mediaEntry) {
            MediaData media;
            mediaEntry.Text("unique_id", media.unique_id);
            mediaEntry.Text("mediaName", media.mediaName);
            mediaEntry.Text("fileName", media.fileName);
            mediaEntry.Text("description", media.description);
            mediaEntry.Text("type", media.type);
            mediaEntry.Text("shown", media.shown);
            layout.medias.push_back(std::move(media));
        });
        entry.Text("parent_controller", layout.parent_controller);
        entry.Text("ar", layout.ar);
        entry.Text("ar_picture", layout.ar_picture);
        data.layouts.push_back(std::move(layout));
    });
    return Finish(std::move(data), error);
}

}  // namespace vireon
