/*
 * Stores one reading position per guide as three preference values: page, title and offset.
 * ReadingGuideKey makes the name that load, save and forget share, so a caller has to build it the
 * same way each time. Without a preferences store, loading gives nothing and the other two do
 * nothing.
 */
#include "viewer/reading_position.h"

#include <filesystem>

#include "core/app_services.h"
#include "core/preference_keys.h"
#include "platform/storage/preferences.h"

namespace vireon {

std::string ReadingGuideKey(const std::string& storageRoot, const std::string& guideDirectory) {
    namespace fs = std::filesystem;
    // Works on the text of the paths alone, without touching the disk. "/data/offline/H8A1001/"
    // under "/data" gives "offline/H8A1001/", and the loop below drops the slash, so both
    // spellings of the directory share a key.
    std::string relative = fs::path(guideDirectory)
                               .lexically_normal()
                               .lexically_relative(fs::path(storageRoot).lexically_normal())
                               .string();
    while (!relative.empty() && relative.back() == '/') {
        relative.pop_back();
    }
    // A directory outside the root would start with "..", and one with no relative path comes out
    // empty; both are named by the directory as given.
    return relative.empty() || relative.rfind("..", 0) == 0 ? guideDirectory : relative;
}

std::optional<ReadingPosition> LoadReadingPosition(const std::string& guideKey) {
    if (!AppServices::HasPrefs()) {
        return std::nullopt;
    }
    Preferences& prefs = AppServices::Prefs();
    ReadingPosition position;
    position.page = prefs.GetString(reading_keys::Page(guideKey), "");
    // The page decides whether a position exists; a title or offset without it is ignored.
    if (position.page.empty()) {
        return std::nullopt;
    }
    position.title = prefs.GetString(reading_keys::Title(guideKey), "");
    // A stored negative offset is read as 0, the top of the page.
    position.offset = std::max(0.0f, prefs.GetFloat(reading_keys::Offset(guideKey), 0));
    return position;
}

void SaveReadingPosition(const std::string& guideKey, const ReadingPosition& position) {
    if (!AppServices::HasPrefs()) {
        return;
    }
    Preferences& prefs = AppServices::Prefs();
    prefs.SetString(reading_keys::Page(guideKey), position.page);
    prefs.SetString(reading_keys::Title(guideKey), position.title);
    prefs.SetFloat(reading_keys::Offset(guideKey), position.offset);
}

void ForgetReadingPosition(const std::string& guideKey) {
    if (!AppServices::HasPrefs()) {
        return;
    }
    Preferences& prefs = AppServices::Prefs();
    prefs.DeleteKey(reading_keys::Page(guideKey));
    prefs.DeleteKey(reading_keys::Title(guideKey));
    prefs.DeleteKey(reading_keys::Offset(guideKey));
}

}  // namespace vireon
