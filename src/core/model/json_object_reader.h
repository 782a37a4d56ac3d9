// Reading JSON objects into plain records by member name, shared by every record of the app
// (package files, server answers). A member the record does not know is ignored; a field the
// object does not give keeps its default; null counts as not given. A JSON number or boolean
// where text is expected reads as its JSON spelling ("250.5", "true"). A member of the wrong
// kind is a fault, and the first fault is kept with its path, such as
// "rows[2].components[0].settings.width: expected text". Reading goes on after a fault, so a
// record's reader stays a flat list of calls.
//
// Plain data; safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/runtime/result.h"

namespace vireon {

class JsonObjectReader {
public:
    JsonObjectReader(const nlohmann::json& object, std::string path, std::string* error)
        : object_(object), path_(std::move(path)), error_(error) {}

    void Text(const char* member, std::string& field);
    // A JSON number, or text that holds one.
    void Float(const char* member, float& field);

    // Calls read(reader) for the member's object; a missing member calls nothing.
    template <typename Read>
    void Object(const char* member, Read read) {
        const nlohmann::json* value = Find(member);
        if (value == nullptr)
            return;
        if (!value->is_object()) {
            Fail(member, "expected an object");
            return;
        }
        JsonObjectReader child(*value, MemberPath(member), error_);
        read(child);
    }

    // Calls read(reader) for each object of a list member; missing or null is an empty list.
    template <typename Read>
    void Objects(const char* member, Read read) {
        const nlohmann::json* list = Find(member);
        if (list == nullptr)
            return;
        if (!list->is_array()) {
            Fail(member, "expected a list");
            return;
        }
        for (std::size_t i = 0; i < list->size(); ++i) {
            std::string elementPath = MemberPath(member) + "[" + std::to_string(i) + "]";
            if (!(*list)[i].is_object()) {
                if (error_->empty())
                    *error_ = elementPath + ": expected an object";
                continue;
            }
            JsonObjectReader element((*list)[i], elementPath, error_);
            read(element);
        }
    }

    // Parses text as one JSON object (a UTF-8 byte-order mark before it is allowed); the
    // message says where the JSON went wrong.
    static Result<nlohmann::json> ParseObject(std::string_view text);
    static std::string_view StripBom(std::string_view text);

    // The record, or the first fault met while reading it.
    template <typename T>
    static Result<T> Finish(T record, const std::string& error) {
        if (!error.empty())
            return Result<T>::Error(error);
        return record;
    }

private:
    const nlohmann::json* Find(const char* member) const;
    std::string MemberPath(const char* member) const;
    void Fail(const char* member, const char* why);

    const nlohmann::json& object_;
    std::string path_;
    std::string* error_;
};

}  // namespace vireon
