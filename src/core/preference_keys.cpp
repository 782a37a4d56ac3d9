/*
 * Builds the variable preference keys by putting a fixed prefix or a language code before a name,
 * and splits colon-joined lists into their parts. Stored values are found only under the exact
 * same text, so a changed prefix leaves earlier values unread.
 */
#include "core/preference_keys.h"

namespace vireon {

namespace {

std::string Joined(std::string_view first, std::string_view second) {
    std::string key;
    key.reserve(first.size() + second.size());
    key.append(first).append(second);
    return key;
}

}  // namespace

namespace guide_keys {
std::string LastDate(std::string_view name) {
    return Joined("lastDate_", name);
}
}  // namespace guide_keys

namespace language_keys {
std::string InfoString(std::string_view lang, std::string_view id) {
    return Joined(lang, Joined("_", id));
}

std::vector<std::string> SplitList(const std::string& value) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t end = value.find(':', start);
        // For "fi:en" this takes two characters from 0, then everything from 3, as substr reads
        // npos as "to the end". A trailing colon adds an empty last part.
        parts.push_back(value.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}
}  // namespace language_keys

namespace reading_keys {
std::string Page(std::string_view guide) {
    return Joined("lastReadPage_", guide);
}
std::string Title(std::string_view guide) {
    return Joined("lastReadTitle_", guide);
}
std::string Offset(std::string_view guide) {
    return Joined("lastReadOffset_", guide);
}
std::string Bookmarks(std::string_view guide) {
    return Joined("bookmarks_", guide);
}
std::string RecentPages(std::string_view guide) {
    return Joined("recentPages_", guide);
}
}  // namespace reading_keys

}  // namespace vireon
