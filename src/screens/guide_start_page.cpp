#include "screens/guide_start_page.h"

#include "core/fader_manager.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/drawn_pictures.h"
#include "screens/language_offer.h"
#include "screens/resources.h"
#include "screens/search_panel.h"
#include "screens/ui_kit.h"
#include "viewer/eula_manager.h"
#include "viewer/guide_search_panel.h"
#include "viewer/info_page_manager.h"
#include "viewer/model/component_kinds.h"
#include "viewer/start_page_manager.h"

namespace vireon {

namespace {

constexpr float kHeaderHeight = 200;

struct SectionButton {
    const char* name;
    const char* label;
    void (StartPageManager::*handler)();
    Color color;
};

Text& SectionTile(Element& grid, StartPageManager& manager, const SectionButton& spec) {
    Element& tile = grid.AddChild(spec.name);
    auto& image = tile.Add<Image>(spec.color);
    image.cornerRadius = 32;
    Text& label = ui::Label(tile, spec.label, "", 44, palette::kOnPrimary);
    label.bold = true;
    label.alignment = Alignment::Center;
    label.bestFit = true;
    label.minFontSize = 24;
    ui::Stretch(label.element(), 28, 20, 28, 20);
    auto handler = spec.handler;
    tile.Add<Button>().AddListener(Callback(manager, handler));
    return label;
}

// The terms slots of a scrolling column: main title, introduction, then six headed sections.
void TermsColumn(Element& column, Text*& mainTitle, std::array<Text*, 6>& titles,
                 std::array<Text*, 7>& texts) {
    mainTitle = &ui::Paragraph(column, "mainTitle", 54, true, palette::kPrimaryDark);
    mainTitle->wrap = false;
    mainTitle->minFontSize = 30;
    mainTitle->element().Add<LayoutElement>(-1, 80);
    texts[0] = &ui::Paragraph(column, "text1", 36);
    for (int i = 0; i < 6; ++i) {
        titles[i] = &ui::Paragraph(column, "title" + std::to_string(i + 1), 42, true);
        texts[i + 1] = &ui::Paragraph(column, "text" + std::to_string(i + 2), 36);
    }
}

void BuildTermsPanel(Element& eula, StartPageManager&) {
    Element& panel = ui::Panel(eula, "EulaPanel", palette::kSurface);
    ui::Stretch(panel);
    auto& manager = panel.Add<EULAManager>();
    manager.toggleOnPic = TickBoxPicture(true);
    manager.toggleOffPic = TickBoxPicture(false);

    constexpr float kBarHeight = 460;
    Element& content = ui::ScrollColumn(panel, "EulaScroll", 0, kBarHeight);
    TermsColumn(content, manager.mainTitle, manager.titles, manager.texts);

    Element& bar = ui::Panel(panel, "EulaBar", palette::kBackground);
    auto& rt = bar.rect();
    rt.anchorMin = {0, 1};
    rt.anchorMax = {1, 1};
    rt.pivot = {0.5f, 1};
    rt.sizeDelta = {0, kBarHeight};
    auto& column = bar.Add<VerticalLayoutGroup>();
    column.padding = {80, 80, 40, 60};
    column.spacing = 30;
    column.maxInnerWidth = ui::kColumnWidth - 160;

    Element& tick = bar.AddChild("EulaTogglePressed");
    tick.Add<LayoutElement>(-1, ui::kTouchHeight);
    tick.Add<Image>(Color{1, 1, 1, 0});
    Element& box = tick.AddChild("eulaToggleButton");
    ui::Place(box, {0, 0.5f}, {0, 0}, {96, 96}, {0, 0.5f});
    box.Add<Image>();
    manager.eulaToggleButton = &box.Add<Button>();
    manager.eulaToggleButton->AddListener(Callback(manager, &EULAManager::EulaTogglePressed));
    Text& tickText = ui::Label(tick, "eulaToggleText", "", 40, palette::kText);
    tickText.alignment = Alignment::Left;
    tickText.bold = true;
    ui::Stretch(tickText.element(), 130, 0, 0, 0);
    manager.eulaToggleText = &tickText;
    tick.Add<Button>().AddListener(Callback(manager, &EULAManager::EulaTogglePressed));

    Element& buttons = bar.AddChild("EulaButtons");
    buttons.Add<LayoutElement>(-1, 150);
    auto& row = buttons.Add<HorizontalLayoutGroup>();
    row.spacing = 30;
    row.expandMain = true;
    auto back = ui::SecondaryButton(buttons, "EulaDeclined", "", "backText");
    back.button.AddListener(Callback(manager, &EULAManager::EulaDeclined));
    manager.backText = &back.label;
    auto next = ui::PrimaryButton(buttons, "EulaAccepted", "", "nextText");
    next.button.AddListener(Callback(manager, &EULAManager::EulaAccepted));
    manager.nextText = &next.label;

    // The safety question follows the terms, in the same place.
    Element& safety = ui::Panel(eula, "SafetyQuestion", palette::kScrim);
    ui::Stretch(safety);
    auto& safetyManager = safety.Add<SafetyQuestionManager>();
    Element& card = ui::DialogCard(safety, "SafetyCard", 960, 60, 40);
    Element& icon = card.AddChild("SafetyIcon");
    icon.Add<LayoutElement>(-1, 150);
    auto& iconImage = icon.Add<Image>();
    iconImage.sprite = LoadBuiltInPicture("images/icon_warning.png");
    iconImage.preserveAspect = true;
    iconImage.raycastTarget = false;
    safetyManager.safetyText = &ui::Paragraph(card, "safetyText", 40);
    Element& safetyButtons = card.AddChild("SafetyButtons");
    safetyButtons.Add<LayoutElement>(-1, 150);
    auto& safetyRow = safetyButtons.Add<HorizontalLayoutGroup>();
    safetyRow.spacing = 30;
    safetyRow.expandMain = true;
    auto decline =
        ui::SecondaryButton(safetyButtons, "SafetyQuestionDeclined", "", "declineButtonText");
    decline.button.AddListener(
        Callback(safetyManager, &SafetyQuestionManager::SafetyQuestionDeclined));
    safetyManager.declineButtonText = &decline.label;
    auto accept =
        ui::PrimaryButton(safetyButtons, "SafetyQuestionAccepted", "", "acceptButtonText");
    accept.button.AddListener(
        Callback(safetyManager, &SafetyQuestionManager::SafetyQuestionAccepted));
    safetyManager.acceptButtonText = &accept.label;
    safety.SetActive(false);
    manager.SafetyQuestion = &safety;
}

}  // namespace

std::unique_ptr<Element> BuildGuideStartPage() {
    auto root = ui::ScreenRoot();
    Element& holder = root->AddChild("StartPageManager");
    auto& manager = holder.Add<StartPageManager>();
    for (const PictureKey& machine : kMachineKeys) {
        manager.machineIcons.push_back(
            {LoadBuiltInPicture(std::string(machine.resource)), std::string(machine.key)});
    }

    auto header = ui::Header(*root, "machineName", kHeaderHeight);
    manager.machineName = &header.title;
    header.back.AddListener(Callback(manager, &StartPageManager::PreviousPageClicked));

    // Scrolls when the window is shorter than the picture and the four sections.
    Element& body =
        ui::ScrollColumn(*root, "StartBody", kHeaderHeight + ui::kSearchBandHeight, 0, 60, 36);

    Element& picture = ui::Panel(body, "MachinePicture", palette::kSurface, 36);
    // On a screen with less height (a desktop window) the picture gives up height first, so the
    // section buttons stay on the screen.
    picture.Add<LayoutElement>(-1, 480).minHeight = 200;
    Element& image = picture.AddChild("machineImage");
    ui::Stretch(image, 30, 30, 30, 30);
    auto& machineImage = image.Add<Image>();
    machineImage.preserveAspect = true;
    machineImage.raycastTarget = false;
    machineImage.sprite = LoadBuiltInPicture("images/app_logo.png");
    manager.machineImage = &machineImage;

    const SectionButton sections[] = {
        {"FastGuideButtonOnClick", "button1", &StartPageManager::FastGuideButtonOnClick,
         palette::kPrimary},
        {"SafetyButtonOnClick", "button2", &StartPageManager::SafetyButtonOnClick,
         Color::Rgb(0xb3261e)},
        {"UserManualButtonOnClick", "button3", &StartPageManager::UserManualButtonOnClick,
         Color::Rgb(0x2d5a7b)},
        {"MaintenanceButtonOnClick", "button4", &StartPageManager::MaintenanceButtonOnClick,
         Color::Rgb(0x8a5a14)},
    };
    // Shown when the user has read in this guide before.
    auto resume = ui::PrimaryButton(body, "ContinueReading", "", "continueReadingText", false);
    resume.button.element().Add<LayoutElement>(-1, 130);
    resume.label.bestFit = true;
    resume.label.minFontSize = 24;
    resume.button.AddListener(Callback(manager, &StartPageManager::ContinueReading));
    manager.continueReading = &resume.button.element();
    manager.continueReadingText = &resume.label;

    Text* labels[4];
    for (int rowIndex = 0; rowIndex < 2; ++rowIndex) {
        Element& row = body.AddChild("SectionRow#" + std::to_string(rowIndex));
        row.Add<LayoutElement>(-1, 260);
        auto& group = row.Add<HorizontalLayoutGroup>();
        group.spacing = 36;
        group.expandMain = true;
        for (int i = 0; i < 2; ++i) {
            int index = rowIndex * 2 + i;
            labels[index] = &SectionTile(row, manager, sections[index]);
        }
    }
    manager.button1 = labels[0];
    manager.button2 = labels[1];
    manager.button3 = labels[2];
    manager.button4 = labels[3];

    Button& info = ui::SecondaryButton(body, "InfoButtonOnClick", "about_app");
    info.AddListener(Callback(manager, &StartPageManager::InfoButtonOnClick));

    ui::SearchPanel(*root, kHeaderHeight, nullptr);

    Element& eula = root->AddChild("eula");
    ui::Stretch(eula);
    BuildTermsPanel(eula, manager);
    eula.SetActive(false);
    manager.eula = &eula;

    BuildLanguageOffer(*root, manager, kHeaderHeight);

    ui::NotificationBox(*root, kHeaderHeight + 30);
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    root->GetInChildren<GuideSearchPanel>()->fader = manager.fader;
    return root;
}

std::unique_ptr<Element> BuildInfoPage() {
    auto root = ui::ScreenRoot();
    Element& holder = root->AddChild("InfoPageManager");
    auto& manager = holder.Add<InfoPageManager>();
    auto header = ui::Header(*root, "headerText", kHeaderHeight);
    manager.headerText = &header.title;
    header.back.AddListener(Callback(manager, &InfoPageManager::PreviousPageClicked));
    Element& content = ui::ScrollColumn(*root, "InfoScroll", kHeaderHeight, 0);
    Element& logo = content.AddChild("InfoLogo");
    logo.Add<LayoutElement>(-1, 220);
    auto& logoImage = logo.Add<Image>();
    logoImage.sprite = LoadBuiltInPicture("images/app_logo.png");
    logoImage.preserveAspect = true;
    logoImage.raycastTarget = false;
    manager.infoText = &ui::Paragraph(content, "infoText", 36);
    TermsColumn(content, manager.mainTitle, manager.titles, manager.texts);
    ui::NotificationBox(*root, kHeaderHeight + 30);
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    return root;
}

}  // namespace vireon
