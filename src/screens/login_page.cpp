#include "screens/login_page.h"

#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/settings_manager.h"
#include "core/static_string_setter_script.h"
#include "languages/language_manager.h"
#include "login/login_page_manager.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/language_options.h"
#include "screens/resources.h"
#include "screens/scan_serial.h"
#include "screens/settings_page.h"
#include "screens/spinner.h"
#include "screens/ui_kit.h"

namespace vireon {

namespace {

// Shared by the header band, the top of the scrolling column and the top of the language chooser's
// layer, so that they meet at one edge. The notification box is given this height plus 30, which
// is 270.
constexpr float kHeaderHeight = 240;

void BuildHeader(Element& root, LoginPageManager& manager) {
    Element& header = ui::Panel(root, "Header", palette::kBar);
    ui::TopBand(header, 0, kHeaderHeight);

    Element& logo = header.AddChild("AppLogo");
    ui::Place(logo, {0, 0.5f}, {56, 0}, {136, 136}, {0, 0.5f});
    auto& logoImage = logo.Add<Image>();
    logoImage.sprite = LoadBuiltInPicture("images/app_logo.png");
    logoImage.preserveAspect = true;
    logoImage.raycastTarget = false;
    if (!logoImage.sprite)
        logoImage.SetTone(palette::kAccent);

    // The name is the logo's word mark.
    Text& name = ui::Sign(header, "AppName", "Vireon", 64, palette::kOnBar);
    name.bold = true;
    ui::Place(name.element(), {0, 0.5f}, {222, -28}, {400, 84}, {0, 0.5f});
    Text& subtitle =
        ui::Label(header, "AppSubtitle", "", 32, palette::kOnBar.WithAlpha(0.85f), "app_subtitle");
    subtitle.bestFit = true;
    subtitle.minFontSize = 22;
    ui::Place(subtitle.element(), {0, 0.5f}, {222, 36}, {400, 48}, {0, 0.5f});

    // How the app looks and speaks: a sign beside the language, so that the page's column keeps
    // its length (messages show under it).
    Element& settings = header.AddChild("GoToScene_Settings");
    ui::Place(settings, {1, 0.5f}, {-290, 0}, {ui::kTouchHeight, ui::kTouchHeight}, {1, 0.5f});
    settings.Add<Image>(palette::kClear);
    Text& sign = ui::Sign(settings, "SettingsIcon", "Aa", 52, palette::kOnBar);
    sign.bold = true;
    sign.alignment = Alignment::Center;
    ui::Stretch(sign.element());
    auto& entry = settings.Add<SettingsEntry>();
    settings.Add<Button>().AddListener(Callback(entry, &SettingsEntry::OnClick));

    // The touch area is taller than the pill it shows.
    Element& language = header.AddChild("LanguageButtonClicked");
    ui::Place(language, {1, 0.5f}, {-30, 0}, {250, ui::kTouchHeight}, {1, 0.5f});
    language.Add<Image>(palette::kClear);
    constexpr float kPillInset = (ui::kTouchHeight - 110) / 2;
    Element& pill = ui::Panel(language, "LanguagePill", palette::kPrimaryDark, 55);
    ui::Stretch(pill, 10, kPillInset, 10, kPillInset);
    pill.Get<Image>()->raycastTarget = false;
    Text& label =
        ui::Label(language, "LanguageButtonText", "", 36, palette::kOnPrimary, "language");
    label.alignment = Alignment::Center;
    label.bold = true;
    label.bestFit = true;
    label.minFontSize = 20;
    ui::Stretch(label.element(), 26, kPillInset, 26, kPillInset);
    language.Add<Button>().AddListener(Callback(manager, &LoginPageManager::LanguageButtonClicked));
}

void BuildLanguageChooser(Element& root, LoginPageManager& manager) {
    Element& holder = root.AddChild("languageManager");
    auto& chooser = holder.Add<LanguageManager>();
    manager.languageManager = &holder;

    // The chooser lies on a clear layer over the page below the header: a tap outside the
    // chooser lands on the layer and closes it, while the language button stays in reach.
    Element& layer = root.AddChild("languageSelectionBox");
    ui::Stretch(layer, 0, kHeaderHeight, 0, 0);
    layer.Add<Image>(palette::kClear);
    layer.Add<Button>().AddListener([&layer] { layer.SetActive(false); });
    layer.Add<ClosesOnBack>();
    Element& box = ui::Panel(layer, "languageSelectionCard", palette::kSurface, 28);
    ui::Place(box, {1, 0}, {-40, -20}, {560, 0}, {1, 0});
    // A tap on the card between its options stays on the card.
    box.Add<PointerRelay>().onClick = [](const PointerEvent&) {};
    auto& column = box.Add<VerticalLayoutGroup>();
    column.padding = {36, 36, 30, 30};
    column.spacing = 12;
    column.fitContent = true;
    Element& border = box.AddChild("languageSelectionBoxBorder");
    border.Add<LayoutElement>().ignoreLayout = true;
    ui::Stretch(border);
    auto& line = border.Add<Image>(palette::kBorder);
    line.cornerRadius = 28;
    line.borderWidth = 3;
    line.raycastTarget = false;

    Text& title = ui::Label(box, "titleText", "", 36, palette::kMuted);
    title.bold = true;
    chooser.titleText = &title;

    AddLanguageOptions(box, chooser);
    layer.SetActive(false);
    manager.languageSelectionBox = &layer;
}

void BuildSerialHelp(Element& column, LoginPageManager& manager) {
    Element& help = column.AddChild("WhereToFindSerialToggleClicked");
    help.Add<LayoutElement>(-1, ui::kTouchHeight);
    help.Add<Image>(palette::kClear);
    Text& icon = ui::Sign(help, "HelpIcon", "ⓘ", 52, palette::kPrimary);
    icon.alignment = Alignment::Center;
    ui::Place(icon.element(), {0, 0.5f}, {0, 0}, {70, 90}, {0, 0.5f});
    Text& label = ui::Label(help, "HelpText", "", 38, palette::kPrimary, "where_serial");
    label.alignment = Alignment::Left;
    label.bestFit = true;
    label.minFontSize = 24;
    ui::Stretch(label.element(), 84, 0, 0, 0);
    auto& toggle = help.Add<Toggle>();
    toggle.onValueChanged.push_back(Callback(
        manager, [](LoginPageManager& target, bool) { target.WhereToFindSerialToggleClicked(); }));

    Element& guide = ui::Panel(column, "findingSerialGuide", palette::kSurface, 24);
    auto& group = guide.Add<VerticalLayoutGroup>();
    group.padding = {28, 28, 28, 28};
    group.spacing = 20;
    Element& picture = guide.AddChild("SerialLocationPicture");
    picture.Add<LayoutElement>(-1, 470);
    auto& image = picture.Add<Image>();
    image.sprite = LoadBuiltInPicture("images/serial_location.png");
    image.preserveAspect = true;
    image.raycastTarget = false;
    Text& text = ui::Label(guide, "SerialHelpText", "", 34, palette::kText, "serial_help");
    text.lineSpacing = 1.1f;
    guide.SetActive(false);
    manager.findingSerialGuide = &guide;
}

// The entries that need no serial: the clips that show the app in use, the guides on the
// device, the harbour and general instructions. Under the serial's help on a phone, beside it
// on a wide screen.
void BuildEntries(Element& column, LoginPageManager& manager) {
    Element& tutorials = column.AddChild("TutorialsButtonClicked");
    tutorials.Add<LayoutElement>(-1, ui::kTouchHeight);
    tutorials.Add<Image>(palette::kClear);
    Text& play = ui::Sign(tutorials, "TutorialsIcon", "▶", 40, palette::kPrimary);
    play.alignment = Alignment::Center;
    ui::Place(play.element(), {0, 0.5f}, {0, 0}, {70, 80}, {0, 0.5f});
    Text& link = ui::Label(tutorials, "TutorialsText", "", 38, palette::kPrimary, "how_to_use");
    link.alignment = Alignment::Left;
    link.bestFit = true;
    link.minFontSize = 24;
    ui::Stretch(link.element(), 84, 0, 0, 0);
    tutorials.Add<Button>().AddListener(
        Callback(manager, &LoginPageManager::TutorialsButtonClicked));

    // The guides already on the device, with their sizes and what the server has.
    Element& stored = column.AddChild("GoToScene_MyGuides");
    stored.Add<LayoutElement>(-1, ui::kTouchHeight);
    stored.Add<Image>(palette::kClear);
    Text& shelf = ui::Sign(stored, "MyGuidesIcon", "☰", 40, palette::kPrimary);
    shelf.alignment = Alignment::Center;
    ui::Place(shelf.element(), {0, 0.5f}, {0, 0}, {70, 80}, {0, 0.5f});
    Text& list = ui::Label(stored, "MyGuidesText", "", 38, palette::kPrimary, "my_guides");
    list.alignment = Alignment::Left;
    list.bestFit = true;
    list.minFontSize = 24;
    ui::Stretch(list.element(), 84, 0, 0, 0);
    auto& goTo = stored.Add<GoToScene>();
    goTo.target = "MyGuides";
    stored.Add<Button>().AddListener(Callback(goTo, [](GoToScene& g) { g.OnClick(g.target); }));
}

// The page's content: the serial, its button and its help in one column, the entries that
// need no serial in another; one after the other on a phone, side by side on a screen wider
// than tall, so that all of them are seen at once. Returns the second column.
Element& BuildContent(Element& root, LoginPageManager& manager) {
    // The page scrolls, so that everything stays reachable on a short screen and with the
    // serial's help open.
    Element& page = ui::ScrollColumn(root, "Content", kHeaderHeight, 0);
    auto& group = *page.Get<VerticalLayoutGroup>();
    group.padding = {40, 40, 90, 40};
    group.maxInnerWidth = ui::kWideColumnWidth;
    constexpr float kSpacing = 28;
    // 40 + 60 on each side of a phone's column: 880 units of controls.
    Element& columns = ui::SideBySide(page, "LoginColumns", kSpacing);
    Element& column = ui::ColumnIn(columns, "SerialColumn", kSpacing, 60, ui::kColumnWidth - 200);
    Element& entries = ui::ColumnIn(columns, "EntriesColumn", kSpacing, 60, ui::kColumnWidth - 200);

    Text& serialLabel = ui::Label(column, "SerialLabel", "", 40, palette::kMuted, "serial_label");
    serialLabel.bold = true;
    // The serial field and, beside it, the scan button that reads the serial off the plate.
    Element& serialRow = column.AddChild("SerialRow");
    serialRow.Add<LayoutElement>(-1, 150);
    serialRow.Add<HorizontalLayoutGroup>().spacing = 20;
    manager.serialInput = &ui::TextInput(serialRow, "serialInput", "serial_placeholder").field;
    manager.serialInput->characterLimit = 40;
    // The field takes the row's width that the button leaves.
    manager.serialInput->element().Get<LayoutElement>()->preferredWidth = 0;
    manager.serialInput->element().Get<LayoutElement>()->flexibleWidth = 1;
    ScanSerialButton(serialRow, 150).AddListener([&manager] { manager.ScanSerialButtonClicked(); });

    Button& getGuide = ui::PrimaryButton(column, "GetGuideButtonClicked", "get_guide");
    getGuide.AddListener(Callback(manager, &LoginPageManager::GetGuideButtonClicked));
    // Enter in the serial field presses the guide button.
    manager.serialInput->onSubmit.push_back(Callback(getGuide, &Button::Click));
    // While the connection, the serial and the sizes are checked, the user sees it is working.
    manager.checkingIcon = &SpinnerRow(column, "checkingIcon");

    BuildSerialHelp(column, manager);
    BuildEntries(entries, manager);
    return entries;
}

void BuildSideGuides(Element& column, LoginPageManager& manager) {
    // The side guides close the entries.
    Element& band = column.AddChild("SideGuides");
    band.Add<LayoutElement>(-1, 190);
    auto& row = band.Add<HorizontalLayoutGroup>();
    row.spacing = 30;
    row.expandMain = true;
    // Both labels at one size, however long the words of the language are.
    band.Add<SameFontSize>();
    Button& harbour = ui::SecondaryButton(band, "HarbourButtonClicked", "harbour_instructions");
    harbour.AddListener(Callback(manager, &LoginPageManager::HarbourButtonClicked));
    Button& general =
        ui::SecondaryButton(band, "GeneralInstructionsClicked", "general_instructions");
    general.AddListener(Callback(manager, &LoginPageManager::GeneralInstructionsClicked));
}

// The busy indicator and, under it, the download's progress.
void BuildBusyIndicator(Element& column, LoginPageManager& manager) {
    // This spinner belongs to the card of the selection box, while checkingIcon belongs to the
    // page itself. The caller runs this between the open button and the cancel row, which puts the
    // progress between those two.
    manager.loadingIcon = &SpinnerRow(column, "loadingIcon");
    DownloadProgressView progress = DownloadProgressRow(column, "downloadProgress");
    manager.downloadProgress = progress.panel;
    manager.downloadProgressBar = progress.bar;
    manager.downloadProgressText = progress.label;
}

void BuildSelectionBox(Element& root, LoginPageManager& manager) {
    Element& scrim = ui::Panel(root, "onlineOfflineSelectionBox", palette::kScrim);
    ui::Stretch(scrim);
    scrim.Add<ClosesOnBack>().onBack =
        Callback(manager, &LoginPageManager::CloseonlineOfflineSelection);
    Element& card = ui::DialogCard(scrim, "SelectionCard", 960, 50, 22);

    Text& title = ui::Label(card, "onlineOfflineTitle", "", 44, palette::kText);
    title.bold = true;
    title.element().Add<LayoutElement>().preferredWidth = 760;
    manager.onlineOfflineTitle = &title;

    // Inside the box, above the choices it is about.
    Element& update = card.AddChild("updateAvailableText");
    update.Add<Text>("", 34, palette::kPrimaryDark).alignment = Alignment::Left;
    update.SetActive(false);
    manager.updateAvailableText = &update;
    // Before a download: the languages of a guide that lacks the active one.
    Text& languages = ui::Label(card, "guideLanguagesText", "", 34, palette::kPrimaryDark);
    languages.alignment = Alignment::Left;
    languages.element().SetActive(false);
    manager.guideLanguagesText = &languages;

    auto& group = card.Add<ToggleGroup>();
    manager.onlineToggle = &ui::ToggleRow(card, "onlineToggle", "onlineToggleText");
    manager.offlineToggle = &ui::ToggleRow(card, "offlineToggle", "offlineToggleText");
    manager.currentToggle = &ui::ToggleRow(card, "currentToggle", "currentToggleText");
    group.Register(*manager.onlineToggle);
    group.Register(*manager.offlineToggle);
    group.Register(*manager.currentToggle);
    manager.onlineToggle->onValueChanged.push_back(
        Callback(manager, [](LoginPageManager& target, bool) { target.OnlineToggleChange(); }));
    manager.offlineToggle->onValueChanged.push_back(
        Callback(manager, [](LoginPageManager& target, bool) { target.OfflineToggleChange(); }));
    manager.currentToggle->onValueChanged.push_back(
        Callback(manager, [](LoginPageManager& target, bool) { target.CurrentToggleChange(); }));

    auto open = ui::PrimaryButton(card, "OpenGuideClicked", "", "openButtonText");
    open.button.AddListener(Callback(manager, &LoginPageManager::OpenGuideClicked));
    manager.openButtonText = &open.label;
    BuildBusyIndicator(card, manager);
    Element& cancelRow = card.AddChild("downloadCancel");
    cancelRow.Add<VerticalLayoutGroup>();
    auto cancel = ui::SecondaryButton(cancelRow, "CancelGuideDownload", "", "cancelDownloadText");
    cancel.button.AddListener(Callback(manager, &LoginPageManager::CancelGuideDownload));
    cancelRow.SetActive(false);
    manager.downloadCancel = &cancelRow;
    manager.cancelDownloadText = &cancel.label;
    // Last, so that it lies above the title it sits beside and takes its taps.
    Element& closeSign = card.AddChild("selectionCloseSign");
    closeSign.Add<LayoutElement>().ignoreLayout = true;
    ui::Place(closeSign, {1, 0}, {-10, 10}, {ui::kTouchHeight, ui::kTouchHeight}, {1, 0});
    manager.selectionCloseSign = &closeSign;
    Element& close = closeSign.AddChild("CloseonlineOfflineSelection");
    ui::Stretch(close);
    close.Add<Image>(palette::kClear);
    Text& x = ui::Sign(close, "CloseText", "✕", 54, palette::kMuted);
    x.alignment = Alignment::Center;
    ui::Stretch(x.element());
    close.Add<Button>().AddListener(
        Callback(manager, &LoginPageManager::CloseonlineOfflineSelection));
    scrim.SetActive(false);
    manager.onlineOfflineSelectionBox = &scrim;
}

}  // namespace

// The returned pointer owns the whole tree. The manager is a component inside it, and the raw
// pointers it was given lead into the same tree, so they stay valid only while the tree lives.
std::unique_ptr<Element> BuildLoginPage() {
    auto root = ui::ScreenRoot();
    // The controller comes first, so its load steps run before those of the other elements.
    Element& holder = root->AddChild("LoginPageManager");
    auto& manager = holder.Add<LoginPageManager>();

    Element& column = BuildContent(*root, manager);
    BuildSideGuides(column, manager);
    BuildHeader(*root, manager);
    BuildSelectionBox(*root, manager);
    ui::NotificationBox(*root, kHeaderHeight + 30);
    // Above the notification box, which would hide its first option.
    BuildLanguageChooser(*root, manager);
    // The fader is added last, which places it above everything else on the page.
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    return root;
}

}  // namespace vireon
