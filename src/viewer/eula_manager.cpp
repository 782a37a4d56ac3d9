/*
 * Runs two consent steps: the terms of use, then a safety question. Start fills the terms page in
 * the current language, the toggle flips eulaAccepted, and EulaAccepted opens the safety question
 * only when that flag is set. StaticVariables::showEula is cleared only when the safety question
 * is accepted too; declining either step loads "LoginPage" and leaves it as it was.
 */
#include "viewer/eula_manager.h"

#include "core/localized.h"
#include "core/static_variables.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"
#include "viewer/legal_texts.h"

namespace vireon {

namespace {
// An unset language becomes an empty string, which the lookups then receive as it is.
std::string Language() {
    return StaticVariables::currentLanguage.value_or("");
}
}  // namespace

// Null slots are skipped, so a page may leave out some of its texts.
void FillTermsSlots(const std::string& language, Text* mainTitle,
                    const std::array<Text*, 6>& titles, const std::array<Text*, 7>& texts) {
    TermsHeadings headings = TermsHeadings::For(language);
    const LegalTexts& legal = LegalTexts::For(language);
    if (mainTitle)
        mainTitle->text = headings.mainTitle;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (titles[i])
            titles[i]->text = headings.titles[i];
    }
    if (texts[0])
        texts[0]->text = legal.intro;
    // Slot 0 holds the intro, so section 0 goes to texts[1] and section 5 to texts[6]. There must
    // be no more than six sections.
    for (std::size_t i = 0; i < legal.sections.size(); ++i) {
        if (texts[i + 1])
            texts[i + 1]->text = legal.sections[i];
    }
}

void EULAManager::Start() {
    auto* loop = FrameLoop::Current();
    // This pointer is static and outlives the page, so each start looks the box up again; without
    // a frame loop it becomes null.
    StaticVariables::notificationBox = loop ? loop->Find("NotificationBox") : nullptr;
    // Reset before ShowTick, which draws the picture from this flag. The terms have to be ticked
    // again each time the page starts.
    eulaAccepted = false;
    ShowTick();
    const std::string lang = Language();
    FillTermsSlots(lang, mainTitle, titles, texts);
    // Swedish headings are long: only they may shrink to fit.
    if (mainTitle)
        mainTitle->bestFit = lang == "sv";
    if (eulaToggleText) {
        eulaToggleText->text = ByLanguage(lang, "Hyväksy käyttöehdot",
                                          "Godkänna användningsvillkor", "Accept the Terms of Use");
    }
    if (backText)
        backText->text = ByLanguage(lang, "TAKAISIN", "TILLBAKA", "BACK");
    if (nextText)
        nextText->text = ByLanguage(lang, "SEURAAVA", "NÄSTA", "NEXT");
}

void EULAManager::EulaTogglePressed() {
    eulaAccepted = !eulaAccepted;
    ShowTick();
}

// The picture is derived from eulaAccepted, so this must be called after every change of the flag.
void EULAManager::ShowTick() {
    if (!eulaToggleButton)
        return;
    if (auto* image = eulaToggleButton->element().Get<Image>()) {
        image->sprite = eulaAccepted ? toggleOnPic : toggleOffPic;
    }
}

// With the box ticked, the safety question is shown and this page is hidden. Without it the page
// stays open and a toast asks for the tick.
void EULAManager::EulaAccepted() {
    if (eulaAccepted) {
        if (SafetyQuestion)
            SafetyQuestion->SetActive(true);
        element().SetActive(false);
        return;
    }
    StaticVariables::ShowToastMessage(ByLanguage(Language(), "Hyväksy käyttöehdot.",
                                                 "Godkänna användningsvillkor.",
                                                 "Accept the Terms of Use."));
}

void EULAManager::EulaDeclined() {
    if (auto* loop = FrameLoop::Current())
        loop->LoadScreen("LoginPage");
}

// Loads the safety text in all three languages once. OnEnable reads these strings, so they must be
// filled before it runs.
void SafetyQuestionManager::Awake() {
    fiSafety = LegalTexts::For("fi").safety;
    svSafety = LegalTexts::For("sv").safety;
    enSafety = LegalTexts::For("en").safety;
}

// The language is read each time the question is shown, so a change made since the last time takes
// effect.
void SafetyQuestionManager::OnEnable() {
    const std::string lang = Language();
    if (safetyText)
        safetyText->text = ByLanguage(lang, fiSafety.c_str(), svSafety.c_str(), enSafety.c_str());
    if (declineButtonText)
        declineButtonText->text = ByLanguage(lang, "HYLKÄÄ", "UNDERKÄNN", "DECLINE");
    if (acceptButtonText)
        acceptButtonText->text = ByLanguage(lang, "HYVÄKSY", "GODKÄNN", "ACCEPT");
}

void SafetyQuestionManager::SafetyQuestionDeclined() {
    if (auto* loop = FrameLoop::Current())
        loop->LoadScreen("LoginPage");
}

// Records that both steps are done. Closing the question in another way leaves showEula unchanged.
void SafetyQuestionManager::SafetyQuestionAccepted() {
    element().SetActive(false);
    StaticVariables::showEula = false;
}

}  // namespace vireon
