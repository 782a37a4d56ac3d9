/*
 * Builds two pages: the start page of a guide and the info page. On the start page a manager is
 * created first, the widgets bind their presses to it, and it receives pointers to the parts it
 * fills in later, so most labels start empty. The terms and the safety question lie in a layer of
 * their own with their own managers, hidden at first. Messages and the fader come at the end,
 * because they need the terms' bar and the search panel to exist. The info page reuses the same
 * column of terms, without the controls for accepting them.
 */
#include "screens/guide_start_page.h"

#include "core/fader_manager.h"
#include "core/message_placement.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/drawn_pictures.h"
#include "screens/language_offer.h"
#include "screens/resources.h"
#include "screens/search_panel.h"
#include "screens/settings_page.h"
#include "screens/ui_kit.h"
#include "viewer/eula_manager.h"
#include "viewer/guide_search_panel.h"
#include "viewer/info_page_manager.h"
#include "viewer/model/component_kinds.h"
#include "viewer/start_page_manager.h"

namespace vireon {

namespace {

constexpr float kHeaderHeight = 200;
// The body's margins: the padding of the page plus that of a column, 60 on a phone.
constexpr float kBodyPadding = 48;
// Also taken off the search panel's width and added to its margin further down, so changing it
// moves both the columns and the search band.
constexpr float kColumnPadding = 12;
constexpr float kSpacing = 36;

// One entry of the section table. The handler is a pointer to a member of StartPageManager, which
// lets one loop build tiles that run different methods.
struct SectionButton {
    const char* name;
    const char* label;
    void (StartPageManager::*handler)();
    Tone color;
};

// Returns the label and not the tile, since it is the text that the manager has to fill in; the
// tile itself needs no further handling.
Text& SectionTile(Element& grid, StartPageManager& manager, const SectionButton& spec) {
    Element& tile = grid.AddChild(spec.name);
    auto& image = tile.Add<Image>(spec.color);
    image.cornerRadius = 32;
    Text& label = ui::Label(tile, spec.label, "", 44, palette::kOnSection);
    label.bold = true;
    label.alignment = Alignment::Center;
    // A long section name shrinks, down to 24, to stay within the tile's margins.
    label.bestFit = true;
    label.minFontSize = 24;
    ui::Stretch(label.element(), 28, 20, 28, 20);
    auto handler = spec.handler;
    tile.Add<Button>().AddListener(Callback(manager, handler));
    return label;
}

// A row of the bookmarks or the recently read pages: the page's title and its section.
void MarkedPageRow(Element& root) {
    // Serves as the builder of two templates, so the texts are empty and the button has no
    // listener. Whoever instantiates a row has to supply both, and can find the texts by their
    // names.
    auto& image = root.Add<Image>(palette::kSurface);
    image.cornerRadius = 24;
    root.Add<LayoutElement>(-1, 132);
    root.Add<Button>();
    Text& title = ui::Label(root, "pageTitle", "", 38, palette::kText);
    title.bold = true;
    title.alignment = Alignment::Left;
    title.wrap = false;
    title.bestFit = true;
    title.minFontSize = 26;
    // Title and section share the row's height of 132: the title runs from 14 to 70 and the
    // section from 74 to 118. A change to the height or to one pair of margins calls for a change
    // to the others.
    ui::Stretch(title.element(), 36, 14, 36, 62);
    Text& section = ui::Label(root, "pageSection", "", 30, palette::kMuted);
    section.alignment = Alignment::Left;
    section.wrap = false;
    ui::Stretch(section.element(), 36, 74, 36, 14);
}

// One of the two lists: its heading and its rows, hidden while it has none.
void PageList(Element& body, const std::string& name, const std::string& titleName,
              const std::string& rowsName, Element*& holder, Text*& title, Element*& rows) {
    // Sets the last three parameters, which are references to the caller's pointers. The heading
    // is placed inside the holder with the rows, so switching off that one element hides both.
    Element& list = body.AddChild(name);
    auto& column = list.Add<VerticalLayoutGroup>();
    column.spacing = 18;
    column.fitContent = true;
    title = &ui::Paragraph(list, titleName, 40, true, palette::kPrimaryDark);
    title->wrap = false;
    // The rows have a container of their own, so they can be cleared or refilled without touching
    // the heading, and they keep a tighter spacing than the one below the heading.
    Element& rowsElement = list.AddChild(rowsName);
    auto& rowColumn = rowsElement.Add<VerticalLayoutGroup>();
    rowColumn.spacing = 14;
    rowColumn.fitContent = true;
    holder = &list;
    rows = &rowsElement;
    // The pointers are valid although the list is inactive: its elements exist from now on and
    // just need to be shown.
    list.SetActive(false);
}

// The terms slots of a scrolling column: main title, introduction, then six headed sections.
void TermsColumn(Element& column, Text*& mainTitle, std::array<Text*, 6>& titles,
                 std::array<Text*, 7>& texts) {
    // Fills slots of either manager that shows the terms. The texts are one more than the titles
    // because the introduction has no heading.
    mainTitle = &ui::Paragraph(column, "mainTitle", 54, true, palette::kPrimaryDark);
    // The title stays on one line and may shrink to 30 to fit the fixed height of 80.
    mainTitle->wrap = false;
    mainTitle->minFontSize = 30;
    mainTitle->element().Add<LayoutElement>(-1, 80);
    texts[0] = &ui::Paragraph(column, "text1", 36);
    for (int i = 0; i < 6; ++i) {
        // Title i heads text i + 1, while the element names count from 1: i = 0 makes "title1" and
        // "text2", and i = 5 makes "title6" and "text7", which fills both arrays to the end.
        titles[i] = &ui::Paragraph(column, "title" + std::to_string(i + 1), 42, true);
        texts[i + 1] = &ui::Paragraph(column, "text" + std::to_string(i + 2), 36);
    }
}

// Returns the bar of the panel's controls, which messages keep clear of.
Element& BuildTermsPanel(Element& eula, StartPageManager&) {
    // Adds two panels to the same parent: the scrolling terms with their bar of controls, and the
    // safety question stretched over the same area. They have separate managers, and the first one
    // holds the second panel so that it can bring it up.
    Element& panel = ui::Panel(eula, "EulaPanel", palette::kSurface);
    ui::Stretch(panel);
    auto& manager = panel.Add<EULAManager>();
    // Both states of the tick box are drawn once here, so toggling is a matter of swapping
    // pictures.
    manager.toggleOnPic = TickBoxPicture(true);
    manager.toggleOffPic = TickBoxPicture(false);

    // Used twice, as the space left free under the scrolling text and as the height of the bar, so
    // that the last lines of the terms can be scrolled clear of the controls.
    constexpr float kBarHeight = 460;
    Element& content = ui::ScrollColumn(panel, "EulaScroll", 0, kBarHeight);
    TermsColumn(content, manager.mainTitle, manager.titles, manager.texts);

    Element& bar = ui::Panel(panel, "EulaBar", palette::kBackground);
    auto& rt = bar.rect();
    // Anchored along the whole bottom edge with the pivot on that edge. A width of 0 in sizeDelta
    // therefore means as wide as the panel, and the height grows upwards.
    rt.anchorMin = {0, 1};
    rt.anchorMax = {1, 1};
    rt.pivot = {0.5f, 1};
    rt.sizeDelta = {0, kBarHeight};
    auto& column = bar.Add<VerticalLayoutGroup>();
    column.padding = {80, 80, 40, 60};
    column.spacing = 30;
    // The 160 is the bar's left and right padding of 80 together.
    column.maxInnerWidth = ui::kColumnWidth - 160;

    Element& tick = bar.AddChild("EulaTogglePressed");
    tick.Add<LayoutElement>(-1, ui::kTouchHeight);
    // Nothing to look at: the image gives the row a surface that receives touches between and
    // around the box and its label.
    tick.Add<Image>(palette::kClear);
    Element& box = tick.AddChild("eulaToggleButton");
    ui::Place(box, {0, 0.5f}, {0, 0}, {96, 96}, {0, 0.5f});
    // The box shows the tick; the row round it, box and label together, takes the touches and
    // is the one stop of the keyboard focus.
    box.Add<Image>().raycastTarget = false;
    manager.eulaToggleButton = &box.Add<Button>();
    // The same handler is on the box's button and on the row's. A touch runs it once, because the
    // box's image lets touches through to the row; making that image a target would put a second
    // button in the way.
    manager.eulaToggleButton->AddListener(Callback(manager, &EULAManager::EulaTogglePressed));
    Text& tickText = ui::Label(tick, "eulaToggleText", "", 40, palette::kText);
    tickText.alignment = Alignment::Left;
    tickText.bold = true;
    // The label starts at 130, which leaves a gap of 34 after the box of 96.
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
    // The question has its own manager on its own panel, and the two answers go there, not to the
    // manager of the terms.
    auto& safetyManager = safety.Add<SafetyQuestionManager>();
    Element& card = ui::DialogCard(safety, "SafetyCard", 960, 60, 40);
    Element& icon = card.AddChild("SafetyIcon");
    icon.Add<LayoutElement>(-1, 150);
    auto& iconImage = icon.Add<Image>();
    iconImage.sprite = LoadBuiltInPicture("images/icon_warning.png");
    iconImage.preserveAspect = true;
    // The icon is decoration and must not catch touches.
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
    // Hidden now and handed to the terms' manager, which is the one link between the two steps.
    manager.SafetyQuestion = &safety;
    return bar;
}

}  // namespace

std::unique_ptr<Element> BuildGuideStartPage() {
    auto root = ui::ScreenRoot();
    Element& holder = root->AddChild("StartPageManager");
    auto& manager = holder.Add<StartPageManager>();
    // Pairs a loaded picture with its machine's key, copied into strings the manager owns. The
    // pictures are loaded while the page is built, before it is known which one is needed.
    for (const PictureKey& machine : kMachineKeys) {
        manager.machineIcons.push_back(
            {LoadBuiltInPicture(std::string(machine.resource)), std::string(machine.key)});
    }

    auto header = ui::Header(*root, "machineName", kHeaderHeight);
    manager.machineName = &header.title;
    header.back.AddListener(Callback(manager, &StartPageManager::PreviousPageClicked));

    // The machine's picture (with "continue where you left off" under it) and the four sections
    // with the info button: one after the other on a phone, side by side on a screen wider than
    // tall, where the picture grows to the sections' height and everything is seen at once.
    // Scrolls when the window is shorter still.
    Element& body = ui::ScrollColumn(*root, "StartBody", kHeaderHeight + ui::kSearchBandHeight, 0,
                                     kBodyPadding, kSpacing);
    // Replaces the column's usual width limit with the wide one, since two columns have to fit
    // side by side here.
    body.Get<VerticalLayoutGroup>()->maxInnerWidth = ui::kWideColumnWidth;
    Element& columns = ui::SideBySide(body, "StartColumns", kSpacing);
    Element& pictureColumn =
        ui::ColumnIn(columns, "PictureColumn", kSpacing, kColumnPadding, ui::kWideColumnWidth);
    Element& sectionColumn =
        ui::ColumnIn(columns, "SectionColumn", kSpacing, kColumnPadding, ui::kWideColumnWidth);
    // The four sections' names at one size.
    sectionColumn.Add<SameFontSize>();

    Element& picture = ui::Panel(pictureColumn, "MachinePicture", palette::kSurface, 36);
    // 480 is the height asked for; the flexible share lets the picture take up height left over in
    // its column.
    picture.Add<LayoutElement>(-1, 480).flexibleHeight = 1;
    Element& image = picture.AddChild("machineImage");
    ui::Stretch(image, 30, 30, 30, 30);
    auto& machineImage = image.Add<Image>();
    machineImage.preserveAspect = true;
    machineImage.raycastTarget = false;
    // The app's logo stands here from the start. The manager gets the image and can put the
    // machine's picture in its place.
    machineImage.sprite = LoadBuiltInPicture("images/app_logo.png");
    manager.machineImage = &machineImage;

    // The order of this table is the order on the screen, left to right and then down, and it also
    // decides which label becomes button1 to button4 below.
    const SectionButton sections[] = {
        {"FastGuideButtonOnClick", "button1", &StartPageManager::FastGuideButtonOnClick,
         Tone{ColorRole::SectionFastGuide}},
        {"SafetyButtonOnClick", "button2", &StartPageManager::SafetyButtonOnClick,
         Tone{ColorRole::SectionSafety}},
        {"UserManualButtonOnClick", "button3", &StartPageManager::UserManualButtonOnClick,
         Tone{ColorRole::SectionManual}},
        {"MaintenanceButtonOnClick", "button4", &StartPageManager::MaintenanceButtonOnClick,
         Tone{ColorRole::SectionMaintenance}},
    };
    // Shown when the user has read in this guide before.
    auto resume =
        ui::PrimaryButton(pictureColumn, "ContinueReading", "", "continueReadingText", false);
    resume.button.element().Add<LayoutElement>(-1, 130);
    resume.label.bestFit = true;
    resume.label.minFontSize = 24;
    // The button and its label are handed over separately, as the manager needs the element to
    // show or hide it and the text to word it.
    resume.button.AddListener(Callback(manager, &StartPageManager::ContinueReading));
    manager.continueReading = &resume.button.element();
    manager.continueReadingText = &resume.label;

    // Collects the labels by index, because the manager has four separate members where the loop
    // needs an array.
    Text* labels[4];
    for (int rowIndex = 0; rowIndex < 2; ++rowIndex) {
        Element& row = sectionColumn.AddChild("SectionRow#" + std::to_string(rowIndex));
        row.Add<LayoutElement>(-1, 260);
        auto& group = row.Add<HorizontalLayoutGroup>();
        group.spacing = kSpacing;
        group.expandMain = true;
        for (int i = 0; i < 2; ++i) {
            // Row 1, place 0 gives index 2, the user manual. Two rows of two use up the table's
            // four entries exactly, so another section needs new loop bounds and a larger labels
            // array.
            int index = rowIndex * 2 + i;
            labels[index] = &SectionTile(row, manager, sections[index]);
        }
    }
    manager.button1 = labels[0];
    manager.button2 = labels[1];
    manager.button3 = labels[2];
    manager.button4 = labels[3];

    Button& info = ui::SecondaryButton(sectionColumn, "InfoButtonOnClick", "about_app");
    info.AddListener(Callback(manager, &StartPageManager::InfoButtonOnClick));

    // How the app looks and speaks, under the picture and the sections.
    SettingsEntryRow(body, palette::kPrimary);
    // The bookmarks and the pages read last, under the sections (hidden while empty).
    PageList(body, "bookmarks", "bookmarksTitle", "bookmarkRows", manager.bookmarks,
             manager.bookmarksTitle, manager.bookmarkRows);
    // The rows are not made here. The manager gets a template to make as many as it has pages to
    // list, and the two lists share one look under different element names.
    manager.bookmarkTemplate = Template("Bookmark", MarkedPageRow);
    PageList(body, "recentPages", "recentPagesTitle", "recentPageRows", manager.recentPages,
             manager.recentPagesTitle, manager.recentPageRows);
    manager.recentPageTemplate = Template("RecentPage", MarkedPageRow);

    // Width and margin are worked out from the columns' paddings so that the search band lines up
    // with the columns: the margin is 48 + 12 = 60, and the width loses 12 on either side.
    ui::SearchPanel(*root, kHeaderHeight, nullptr, nullptr,
                    ui::kWideColumnWidth - 2 * kColumnPadding, kBodyPadding + kColumnPadding);

    Element& eula = root->AddChild("eula");
    ui::Stretch(eula);
    // The bar is kept for the messages further down. It stays valid as part of the tree under
    // eula, which is switched off but not removed.
    Element& termsBar = BuildTermsPanel(eula, manager);
    eula.SetActive(false);
    manager.eula = &eula;

    BuildLanguageOffer(*root, manager, kHeaderHeight);

    // "Accept the Terms of Use." shows above the tick box and the buttons, not over them.
    ui::NotificationBox(*root, kHeaderHeight + ui::kSearchBandHeight + 30)
        .Get<MessagePlacement>()
        ->keepClear.emplace_back(&termsBar);
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    // The search panel shares the page's fader. This has to come after both have been built, since
    // the panel is looked up in the tree and used without a check.
    root->GetInChildren<GuideSearchPanel>()->fader = manager.fader;
    return root;
}

// Puts the logo and the info text above the terms in one scrolling column. The terms go into slots
// of InfoPageManager, so they can be read here without the tick box and the buttons.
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
    // Follows infoText so that the terms come after it in the column.
    TermsColumn(content, manager.mainTitle, manager.titles, manager.texts);
    ui::NotificationBox(*root, kHeaderHeight + 30);
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    return root;
}

}  // namespace vireon
