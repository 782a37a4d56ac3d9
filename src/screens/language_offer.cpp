/*
 * Builds a hidden layer with a card that holds an empty text line and an empty button column, and
 * gives the start page's manager pointers to them. The manager also gets the template for one
 * language button, as the languages are not known while the page is built. The pointers do not own
 * the elements, which belong to the page's tree.
 */
#include "screens/language_offer.h"

#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/template.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"
#include "viewer/start_page_manager.h"

namespace vireon {

namespace {

// One language: a primary button with the language's own name.
void BuildLanguageButton(Element& root) {
    root.rect().sizeDelta = {760, 150};
    root.Add<LayoutElement>(-1, 150);
    root.Add<Image>(palette::kPrimary).cornerRadius = 28;
    Text& label = ui::Label(root, "languageName", "", 46, palette::kOnPrimary);
    label.alignment = Alignment::Center;
    label.bold = true;
    label.bestFit = true;
    label.minFontSize = 26;
    ui::Stretch(label.element(), 24, 8, 24, 8);
    root.Add<Button>();
}

// The static is built on the first call and then kept, so the address handed to the manager stays
// valid from page to page.
const Template& LanguageButtonTemplate() {
    static const Template t("LanguageOption", BuildLanguageButton);
    return t;
}

}  // namespace

void BuildLanguageOffer(Element& root, StartPageManager& manager, float headerHeight) {
    // Over the empty page, below the header, whose back button stays in reach.
    Element& scrim = ui::Panel(root, "languageOffer", palette::kBackground);
    ui::Stretch(scrim, 0, headerHeight, 0, 0);
    ui::DialogParts card = ui::DialogCard(scrim, "LanguageOfferCard", 900, 50, 28);
    Text& line = ui::Label(card, "languageOfferText", "", 40, palette::kText);
    line.element().Add<LayoutElement>().preferredWidth = 800;
    Element& buttons = card.content.AddChild("languageOfferButtons");
    auto& column = buttons.Add<VerticalLayoutGroup>();
    column.spacing = 24;
    // The column takes its height from the buttons put into it, so it needs no size for a given
    // number of languages.
    column.fitContent = true;
    scrim.SetActive(false);
    manager.languageOffer = &scrim;
    manager.languageOfferText = &line;
    manager.languageOfferButtons = &buttons;
    manager.languageButtonTemplate = &LanguageButtonTemplate();
}

}  // namespace vireon
