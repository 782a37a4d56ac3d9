/*
 * Copies the stored info text for `id` into the Text on its own element; with no Text or no stored
 * language it changes nothing.
 */
#include "core/info_string_setup.h"

#include "core/app_services.h"
#include "core/preference_keys.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"

namespace vireon {

void InfoStringSetup::Refresh() {
    text = element().Get<Text>();
    if (!text)
        return;
    auto& prefs = AppServices::Prefs();
    std::string language = prefs.GetString(language_keys::kActiveLanguage, "");
    if (language.empty())
        return;
    // An info text that was never stored empties the Text.
    text->text = prefs.GetString(language_keys::InfoString(language, id), "");
}

}  // namespace vireon
