/*
 * Every reader looks its member up through Find, which turns a missing or null member into a null
 * pointer, so the caller's field stays untouched. A fault goes through Fail into one error string,
 * shared by pointer with the child readers that Object and Objects create. After the last read,
 * Finish returns either the record or that string.
 */
#include "core/model/json_object_reader.h"

#include <charconv>

namespace vireon {

using nlohmann::json;

void JsonObjectReader::Text(const char* member, std::string& field) {
    const json* value = Find(member);
    if (value == nullptr)
        return;
    if (value->is_string()) {
        field = value->get<std::string>();
    } else if (value->is_number() || value->is_boolean()) {
        field = value->dump();
    } else {
        Fail(member, "expected text");
    }
}

void JsonObjectReader::Float(const char* member, float& field) {
    const json* value = Find(member);
    if (value == nullptr)
        return;
    if (value->is_number()) {
        field = value->get<float>();
        return;
    }
    if (value->is_string()) {
        const std::string& text = value->get_ref<const std::string&>();
        const char* end = text.data() + text.size();
        // from_chars stops at the first character it cannot use, so the end check is what rejects
        // "12px"; the field already holds 12 by then, but the fault is still recorded.
        auto [ptr, ec] = std::from_chars(text.data(), end, field);
        if (ec == std::errc() && ptr == end)
            return;
    }
    Fail(member, "expected a number");
}

std::string_view JsonObjectReader::StripBom(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom)
        text.remove_prefix(kBom.size());
    return text;
}

Result<json> JsonObjectReader::ParseObject(std::string_view text) {
    text = StripBom(text);
    json document;
    try {
        document = json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        return Result<json>::Error(std::string("not valid JSON: ") + e.what());
    }
    if (!document.is_object())
        return Result<json>::Error("expected a JSON object at the top");
    return document;
}

const json* JsonObjectReader::Find(const char* member) const {
    auto it = object_.find(member);
    if (it == object_.end() || it->is_null())
        return nullptr;
    // Points into object_, so it is valid only while that JSON value lives unchanged.
    return &*it;
}

std::string JsonObjectReader::MemberPath(const char* member) const {
    return path_.empty() ? std::string(member) : path_ + "." + member;
}

void JsonObjectReader::Fail(const char* member, const char* why) {
    // Later faults are dropped, which keeps the message on the first one.
    if (error_->empty())
        *error_ = MemberPath(member) + ": " + why;
}

}  // namespace vireon
