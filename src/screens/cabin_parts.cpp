// Parts that the cabin flow's screens share: the language settings panel with its download
// question, the spinning loading ring and the banner.
#include "cabin/rotate_script.h"
#include "core/info_string_setup.h"
#include "languages/language_settings_script.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/template.h"
#include "platform/ui/widgets.h"
#include "screens/cabin_screens.h"
#include "screens/ui_kit.h"

namespace vireon::cabin_ui {

namespace {

// One language button; instances are "ButtonOnClick#i".
void BuildLanguageButton(Element& rootElement) {
    Element* root = &rootElement;
    root->rect().sizeDelta = {880, ui::kTouchHeight};
    root->Add<LayoutElement>(-1, ui::kTouchHeight);
    auto& background = root->Add<Image>(palette::kSurface);
    background.cornerRadius = 24;
    Element& outline = root->AddChild("ButtonOnClickBorder");
    ui::Stretch(outline);
    auto& line = outline.Add<Image>(palette::kOutline);
    line.cornerRadius = 24;
    line.borderWidth = 3;
    line.raycastTarget = false;
    Text& label = ui::Label(*root, "buttonText", "", 44, palette::kText);
    label.alignment = Alignment::Center;
    label.bold = true;
    ui::Stretch(label.element(), 24, 0, 24, 0);
    // Both pairs of colours are handed over so that the setup can switch the button between
    // selected and not selected. The values drawn above are the not-selected pair, so a fresh
    // button already looks right before the setup has changed it.
    auto& setup = root->Add<LanguageButtonSetup>();
    setup.buttonText = &label;
    setup.background = &background;
    setup.selectedColor = palette::kPrimaryDark;
    setup.notSelectedColor = palette::kText;
    setup.selectedBackground = palette::kSelectedSurface;
    setup.notSelectedBackground = palette::kSurface;
    root->Add<Button>().AddListener(Callback(setup, &LanguageButtonSetup::ButtonOnClick));
}

const Template& LanguageButtonTemplate() {
    static const Template t("ButtonOnClick", BuildLanguageButton);
    return t;
}

// The question is a child of root, not of the language panel, so it can cover the banner as well,
// and hiding the panel does not hide it: downloadPopup has to be switched on its own. Both texts
// stay empty here and are reached through the script's pointers.
void BuildDownloadPopup(Element& root, LanguageSettingsScript& script) {
    Element& scrim = ui::Panel(root, "downloadPopup", palette::kScrim);
    ui::Stretch(scrim);
    Element& card = ui::Panel(scrim, "DownloadCard", palette::kSurface, 36);
    ui::Place(card, {0.5f, 0.5f}, {0, 0}, {920, 0});
    auto& column = card.Add<VerticalLayoutGroup>();
    column.padding = {60, 60, 60, 60};
    column.spacing = 40;
    column.fitContent = true;
    script.popupText = &ui::Paragraph(card, "popupText", 44);
    script.popupText->alignment = Alignment::Center;
    script.popupSizeText = &ui::Paragraph(card, "popupSizeText", 36, false, palette::kMuted);
    script.popupSizeText->alignment = Alignment::Center;
    Element& row = card.AddChild("DownloadButtons");
    row.Add<LayoutElement>(-1, 150);
    auto& group = row.Add<HorizontalLayoutGroup>();
    group.spacing = 30;
    group.expandMain = true;
    auto no = ui::SecondaryButton(row, "UserSelect_No", "");
    no.label.text = "NO";
    no.button.AddListener(Callback(script, &LanguageSettingsScript::UserSelect_No));
    auto yes = ui::PrimaryButton(row, "UserSelect_Yes", "");
    yes.label.text = "YES";
    yes.button.AddListener(Callback(script, &LanguageSettingsScript::UserSelect_Yes));
    scrim.SetActive(false);
    script.downloadPopup = &scrim;
}

}  // namespace

// The height left free for the caller's banner is top. The script sits on the panel itself and
// gets pointers to its parts, so the caller can reach them through the returned reference. The
// download question is added to root after the panel and so draws over it.
LanguageSettingsScript& LanguagePanel(Element& root, float top) {
    Element& panel = ui::Panel(root, "languageSelection", palette::kBackground);
    ui::Stretch(panel, 0, top, 0, 0);
    panel.Add<CanvasGroup>();
    auto& script = panel.Add<LanguageSettingsScript>();
    script.languageSettings = &panel;
    script.languageButtonTemplate = LanguageButtonTemplate();

    auto& column = panel.Add<VerticalLayoutGroup>();
    column.padding = {100, 100, 70, 40};
    column.spacing = 26;
    Text& title = ui::Paragraph(panel, "LanguageTitle", 48, true);
    title.text = "Language";
    Text& help = ui::Paragraph(panel, "LanguageHelp", 36, false, palette::kMuted);
    help.element().Add<InfoStringSetup>("language_help");

    Element& buttons = panel.AddChild("contentPanel");
    // Starts empty: the language buttons are not made here, and the script has both this container
    // and the template for them. fitContent lets the list grow with what is put in.
    auto& list = buttons.Add<VerticalLayoutGroup>();
    list.spacing = 22;
    list.fitContent = true;
    script.contentPanel = &buttons;

    Element& bar = ui::Panel(panel, "languageLoadingBar", palette::kBorder, 12);
    bar.Add<LayoutElement>(-1, 24);
    Element& fill = ui::Panel(bar, "Fill", palette::kPrimary, 12);
    auto& slider = bar.Add<Slider>();
    slider.interactable = false;
    slider.fill = &fill;
    script.loadingBar = &slider;
    panel.SetActive(false);
    BuildDownloadPopup(root, script);
    return script;
}

// The dots get a size and a tone but no position here; the radius goes to the RotateScript on the
// ring. The ring is returned hidden, and the caller may still move or recolour it.
Element& LoadingRing(Element& parent, const std::string& name, float size) {
    Element& ring = parent.AddChild(name);
    ring.rect().sizeDelta = {size, size};
    auto& rotate = ring.Add<RotateScript>();
    rotate.radius = size * 0.38f;
    constexpr int kDots = 8;
    for (int i = 0; i < kDots; ++i) {
        // Dots shrink along with their alpha. For size 100, dot 0 is 100 * (0.09 + 0.096) = 18.6
        // wide at alpha 1.0, and dot 7 is 10.2 wide at alpha 0.3. With kDots at 12 the last alpha
        // would fall below zero.
        float dot = size * (0.09f + 0.012f * static_cast<float>(kDots - i));
        Element& e =
            ui::Panel(ring, "RingDot#" + std::to_string(i),
                      palette::kPrimary.WithAlpha(1.0f - 0.1f * static_cast<float>(i)), dot / 2);
        e.rect().sizeDelta = {dot, dot};
        e.Get<Image>()->raycastTarget = false;
    }
    ring.SetActive(false);
    return ring;
}

Element& Banner(Element& root, const std::string& title, float height) {
    Element& header = ui::Panel(root, "Header", palette::kBar);
    ui::TopBand(header, 0, height);
    Text& label = ui::Label(header, "HeaderTitle", title, 52, palette::kOnBar);
    label.bold = true;
    label.alignment = Alignment::Left;
    // With wrapping off, a long title stays on one line and shrinks from 52 to no less than 28.
    label.bestFit = true;
    label.minFontSize = 28;
    label.wrap = false;
    // The 300 units on the right are kept free for a button that the caller may add to the
    // returned header.
    ui::Stretch(label.element(), 60, 0, 300, 0);
    return header;
}

}  // namespace vireon::cabin_ui
