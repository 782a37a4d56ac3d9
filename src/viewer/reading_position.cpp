/*
 * Stores, restores and erases a reading position as three separate preference entries that share
 * one guide key. ReadingGuideKey makes that key from the paths alone, without touching the disk,
 * and the other functions must be given the same key to reach the same entries. Without a
 * preferences store, loading finds nothing, and saving and forgetting do nothing.
 */
#include "viewer/reading_position.h"

#include <filesystem>

#include "core/app_services.h"
#include "platform/storage/preferences.h"

namespace vireon {

namespace {
constexpr const char* kPage = "lastReadPage_";
constexpr const char* kTitle = "lastReadTitle_";
constexpr const char* kOffset = "lastReadOffset_";
}  // namespace

std::string ReadingGuideKey(const std::string& storageRoot, const std::string& guideDirectory) {
    namespace fs = std::filesystem;
    std::string relative = fs::path(guideDirectory)
                               .lexically_normal()
                               .lexically_relative(fs::path(storageRoot).lexically_normal())
                               .string();
    // "/data/offline/H8A1001/" under "/data/" gives "offline/H8A1001/"; dropping the slash makes
    // it the same key as for a directory written without one.
    while (!relative.empty() && relative.back() == '/') {
        relative.pop_back();
    }
    // A directory outside the root keeps its full path as the key.
    return relative.empty() || relative.rfind("..", 0) == 0 ? guideDirectory : relative;
}

std::optional<ReadingPosition> LoadReadingPosition(const std::string& guideKey) {
    if (!AppServices::HasPrefs()) {
        return std::nullopt;
    }
    Preferences& prefs = AppServices::Prefs();
    ReadingPosition position;
    position.page = prefs.GetString(kPage + guideKey, "");
    // The page decides: without one there is no position, whatever the other two keys hold.
    if (position.page.empty()) {
        return std::nullopt;
    }
    position.title = prefs.GetString(kTitle + guideKey, "");
    // A stored negative offset, such as -5, loads as 0.
    position.offset = std::max(0.0f, prefs.GetFloat(kOffset + guideKey, 0));
    return position;
}

void SaveReadingPosition(const std::string& guideKey, const ReadingPosition& position) {
    if (!AppServices::HasPrefs()) {
        return;
    }
    Preferences& prefs = AppServices::Prefs();
    prefs.SetString(kPage + guideKey, position.page);
    prefs.SetString(kTitle + guideKey, position.title);
    prefs.SetFloat(kOffset + guideKey, position.offset);
}

void ForgetReadingPosition(const std::string& guideKey) {
    if (!AppServices::HasPrefs()) {
        return;
    }
    Preferences& prefs = AppServices::Prefs();
    prefs.DeleteKey(kPage + guideKey);
    prefs.DeleteKey(kTitle + guideKey);
    prefs.DeleteKey(kOffset + guideKey);
}

}  // namespace vireon
