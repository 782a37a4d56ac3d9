// The cabin login screen ("CabinLogin"): the banner with the language button, the serial, the
// login button with its loading ring, the sync's progress, the info section and the language
// settings panel.
#include "cabin/login_manager.h"
#include "core/fader_manager.h"
#include "core/info_string_setup.h"
#include "languages/language_settings_script.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/cabin_screens.h"
#include "screens/dialogs.h"
#include "screens/scan_serial.h"
#include "screens/ui_kit.h"

namespace vireon {

namespace {

// The content column and the language panel start this far down, so changing it moves them along
// with the banner.
constexpr float kBannerHeight = 220;

// The manager gets a pointer to the label in the button, whose text is empty here. The button is
// 250 wide and ends 40 units from the right edge, so it takes up 290; the banner's title stops 300
// short of that edge, which leaves 10 units between them.
void BuildBanner(Element& root, LoginManager& manager) {
    Element& header = cabin_ui::Banner(root, "Cabin controls", kBannerHeight);
    Element& language = header.AddChild("LanguageButtonOnClick");
    ui::Place(language, {1, 0.5f}, {-40, 0}, {250, 110}, {1, 0.5f});
    language.Add<Image>(palette::kPrimaryDark).cornerRadius = 55;
    Text& label = ui::Label(language, "languageButton", "", 36, palette::kOnPrimary);
    label.alignment = Alignment::Center;
    label.bold = true;
    label.bestFit = true;
    label.minFontSize = 20;
    ui::Stretch(label.element(), 16, 0, 16, 0);
    manager.languageButton = &label;
    language.Add<Button>().AddListener(Callback(manager, &LoginManager::LanguageButtonOnClick));
}

// Arrow and loading ring are both children of the button. The arrow starts visible and the ring
// hidden, and the manager holds a pointer to each so that it can switch them.
void BuildLoginButton(Element& column, LoginManager& manager) {
    auto login = ui::PrimaryButton(column, "LoginButtonClicked", "", "loginButtonText");
    Element& e = login.button.element();
    manager.loginButton = &login.button;
    manager.loginButtonText = &login.label;
    manager.loginButtonText->text = "Sync and open";
    Text& arrow = ui::Label(e, "loginIcon", "→", 60, palette::kOnPrimary);
    arrow.alignment = Alignment::Center;
    ui::Place(arrow.element(), {1, 0.5f}, {-40, 0}, {90, 90}, {1, 0.5f});
    manager.loginIcon = &arrow.element();
    Element& ring = cabin_ui::LoadingRing(e, "loadingIcon", 84);
    ring.rect().anchorMin = ring.rect().anchorMax = {1, 0.5f};
    ring.rect().position = {-82, 0};
    // LoadingRing paints the dots in kPrimary and fades them from alpha 1.0 down to 0.3. The new
    // tone must carry over each dot's own alpha, or the ring would lose its fading tail. The loop
    // relies on the ring having no child without an Image.
    for (const auto& dot : ring.children())
        dot->Get<Image>()->SetTone(palette::kOnPrimary.WithAlpha(dot->Get<Image>()->color.a));
    manager.loadingIcon = &ring;
    login.button.AddListener(Callback(manager, &LoginManager::LoginButtonClicked));
}

void BuildProgress(Element& column, LoginManager& manager) {
    Element& bar = ui::Panel(column, "loadingBar", palette::kBorder, 12);
    bar.Add<LayoutElement>(-1, 24);
    Element& fill = ui::Panel(bar, "Fill", palette::kPrimary, 12);
    auto& slider = bar.Add<Slider>();
    slider.interactable = false;
    slider.fill = &fill;
    manager.loadingBar = &slider;
    bar.SetActive(false);  // shown when the sync has its answer
    Text& line = ui::Label(column, "syncProgressText", "", 34, palette::kMuted);
    line.alignment = Alignment::Center;
    manager.syncProgressText = &line;
    // Stops the sync, keeping what is complete; shown while the sync runs.
    auto cancel = ui::SecondaryButton(column, "CancelSyncClicked", "");
    cancel.label.text = "Cancel";
    cancel.button.AddListener(Callback(manager, &LoginManager::CancelSyncClicked));
    cancel.button.element().SetActive(false);
    manager.cancelSyncButton = &cancel.button.element();
}

// The card is a child of the scrim, so hiding or showing the scrim does the same for both. The
// card's height of 0 is a start value, as fitContent takes the height from the title, text and
// button in it.
void BuildInfoSection(Element& root, LoginManager& manager) {
    Element& scrim = ui::Panel(root, "infoSection", palette::kScrim);
    ui::Stretch(scrim);
    Element& card = ui::Panel(scrim, "InfoCard", palette::kSurface, 36);
    ui::Place(card, {0.5f, 0.5f}, {0, 0}, {940, 0});
    auto& column = card.Add<VerticalLayoutGroup>();
    column.padding = {60, 60, 60, 60};
    column.spacing = 36;
    column.fitContent = true;
    ui::Paragraph(card, "InfoTitle", 48, true).text = "Welcome";
    Text& text = ui::Paragraph(card, "InfoText", 38);
    text.element().Add<InfoStringSetup>("sync_help");
    auto close = ui::PrimaryButton(card, "CloseInfo", "");
    close.label.text = "OK";
    close.button.AddListener(Callback(manager, &LoginManager::CloseInfo));
    scrim.SetActive(false);
    manager.infoSection = &scrim;
}

}  // namespace

// The manager is created first because the builders below store pointers to their elements in it
// and bind their buttons to it. Manager and elements belong to the same returned tree. Later
// children of the root draw over earlier ones, which puts the language panel over the content and
// the info section over both.
std::unique_ptr<Element> BuildCabinLogin() {
    auto root = ui::ScreenRoot();
    Element& holder = root->AddChild(LoginManager::kElementName);
    auto& manager = holder.Add<LoginManager>();
    manager.popupTemplate = PopupDialog();

    Element& column = root->AddChild("Content");
    ui::Stretch(column, 0, kBannerHeight, 0, 0);
    auto& group = column.Add<VerticalLayoutGroup>();
    group.padding = {100, 100, 90, 40};
    group.spacing = 30;
    // The 200 is the left and right padding of 100 each, so padding and inner width together come
    // to kColumnWidth; change them together.
    group.maxInnerWidth = ui::kColumnWidth - 200;
    Text& label = ui::Label(column, "SerialLabel", "Machine serial number", 40, palette::kMuted);
    label.bold = true;
    // The serial field and, beside it, the scan button that reads the serial off the plate.
    Element& serialRow = column.AddChild("SerialRow");
    serialRow.Add<LayoutElement>(-1, 150);
    serialRow.Add<HorizontalLayoutGroup>().spacing = 20;
    auto serial = ui::TextInput(serialRow, "serialInput", "");
    manager.serialInput = &serial.field;
    manager.serialInput->characterLimit = 40;
    // The field takes the row's width that the button leaves.
    serial.field.element().Get<LayoutElement>()->preferredWidth = 0;
    serial.field.element().Get<LayoutElement>()->flexibleWidth = 1;
    ScanSerialButton(serialRow, 150).AddListener([&manager] { manager.ScanSerialButtonClicked(); });
    serial.placeholder.text = "e.g. H8A1001";
    BuildLoginButton(column, manager);
    BuildProgress(column, manager);

    Element& help = column.AddChild("OpenInfo");
    help.Add<LayoutElement>(-1, ui::kTouchHeight);
    // The clear image draws nothing but gives the whole row a surface to press, not just the
    // letters.
    help.Add<Image>(palette::kClear);
    Text& helpText =
        ui::Label(help, "OpenInfoText", "ⓘ  Where do I find the serial?", 38, palette::kPrimary);
    helpText.alignment = Alignment::Left;
    ui::Stretch(helpText.element());
    help.Add<Button>().AddListener(Callback(manager, &LoginManager::OpenInfo));

    BuildBanner(*root, manager);
    // The panel starts below the banner, so the language button stays in reach while the panel is
    // open. Script and manager then get pointers to one another, and languageSelection is the
    // panel's own element.
    LanguageSettingsScript& languages = cabin_ui::LanguagePanel(*root, kBannerHeight);
    languages.loginManager = &manager;
    manager.lss = &languages;
    manager.languageSelection = languages.languageSettings;
    BuildInfoSection(*root, manager);
    ui::Fader(*root);
    return root;
}

}  // namespace vireon
