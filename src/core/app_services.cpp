/*
 * Holds the checked access to the preferences store and the clean-up of the data directory path.
 */
#include "core/app_services.h"

#include <cassert>

namespace vireon {

Preferences& AppServices::Prefs() {
    assert(prefs_ && "the preferences store is set up by main() before any screen loads");
    return *prefs_;
}

void AppServices::SetPrefs(Preferences* prefs) {
    prefs_ = prefs;
}

void AppServices::SetDataDirectory(std::string dir) {
    // "/data//" becomes "/data", but a lone "/" stays.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    dataDirectory_ = std::move(dir);
}

}  // namespace vireon
