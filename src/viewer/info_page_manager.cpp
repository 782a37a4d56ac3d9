/*
 * Fills the info screen's text elements for the language current when the screen starts. Awake
 * copies the info, contact and rights texts of all three languages into the members, and Start
 * picks one language from them, so Awake has to run first. Start reads the language once, so a
 * later change of language does not reach the texts by itself.
 */
#include "viewer/info_page_manager.h"

#include "core/back_actions.h"
#include "core/localized.h"
#include "core/static_variables.h"
#include "platform/ui/graphics.h"
#include "viewer/eula_manager.h"
#include "viewer/legal_texts.h"

namespace vireon {

void InfoPageManager::Awake() {
    fiText = LegalTexts::For("fi").info;
    svText = LegalTexts::For("sv").info;
    enText = LegalTexts::For("en").info;
    fiContactText = LegalTexts::For("fi").contact;
    svContactText = LegalTexts::For("sv").contact;
    enContactText = LegalTexts::For("en").contact;
    fiRightsText = LegalTexts::For("fi").rights;
    svRightsText = LegalTexts::For("sv").rights;
    enRightsText = LegalTexts::For("en").rights;
}

void InfoPageManager::Start() {
    const std::string lang = StaticVariables::currentLanguage.value_or("");
    if (headerText) {
        headerText->text =
            ByLanguage(lang, "TIETOA SOVELLUKSESTA", "INFORMATION OM APPEN", "ABOUT THE APP");
    }
    // One element holds all three parts, with a blank line between them.
    if (infoText) {
        infoText->text =
            std::string(ByLanguage(lang, fiText.c_str(), svText.c_str(), enText.c_str())) + "\n\n" +
            ByLanguage(lang, fiContactText.c_str(), svContactText.c_str(), enContactText.c_str()) +
            "\n\n" +
            ByLanguage(lang, fiRightsText.c_str(), svRightsText.c_str(), enRightsText.c_str());
    }
    FillTermsSlots(lang, mainTitle, titles, texts);
}

void InfoPageManager::PreviousPageClicked() {
    // Without a fader the press does nothing.
    if (fader)
        RunBackAction(BackScreen::InfoPage, *fader);
}

}  // namespace vireon
