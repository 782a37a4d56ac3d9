/*
 * Copies a stored info text into the Text component beside it, which is looked up anew on every
 * refresh.
 */
#include "core/info_string_setup.h"

#include "core/app_services.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"

namespace vireon {

void InfoStringSetup::Refresh() {
    text = element().Get<Text>();
    if (!text)
        return;
    auto& prefs = AppServices::Prefs();
    std::string language = prefs.GetString("activeLanguage", "");
    // Without a stored language the Text keeps what it showed.
    if (language.empty())
        return;
    text->text = prefs.GetString(language + "_" + id, "");
}

}  // namespace vireon
