#include "screens/page_screens.h"

#include "core/fader_manager.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/widgets.h"
#include "screens/drawn_pictures.h"
#include "screens/harbour_start_page.h"
#include "screens/page_rows.h"
#include "screens/picture_viewer_overlay.h"
#include "screens/search_panel.h"
#include "screens/ui_kit.h"
#include "screens/video_overlay.h"
#include "video/fullscreen_video_player_manager_script.h"
#include "viewer/guide_search_panel.h"
#include "viewer/page_manager.h"
#include "viewer/visnav_button_setup.h"
#include "viewer/visnav_manager.h"

namespace vireon {

namespace {

constexpr float kHeaderHeight = 200;
// The page's margins, and the widest its column of rows grows on a wide screen.
constexpr float kPagePadding = 48;
constexpr float kPageColumnWidth = 1100;
// The page screen's header also holds the trail, in a line below the title.
constexpr float kTrailHeight = 60;
constexpr float kPageHeaderHeight = kHeaderHeight + kTrailHeight;

// The header of the reading screens: the back arrow, the machine's name as a small line above
// the title, and the title.
ui::HeaderParts ReadingHeader(Element& root, const std::string& titleName, Text*& machineText,
                              const std::string& backName) {
    auto header = ui::Header(root, titleName, kPageHeaderHeight, backName);
    ui::Stretch(header.title.element(), 190, 78, 190, 24 + kTrailHeight);
    Text& machine =
        ui::Label(header.header, "machineText", "", 32, palette::kOnBar.WithAlpha(0.8f));
    machine.wrap = false;
    machine.bestFit = true;
    machine.minFontSize = 22;
    ui::Stretch(machine.element(), 192, 30, 190, 120 + kTrailHeight);
    machineText = &machine;
    return header;
}

// One part of the trail: a button with the title of a page (or the section).
const Template& TrailPartTemplate() {
    static const Template t("TrailPart", [](Element& root) {
        root.Add<Image>(palette::kClear);
        root.Add<Button>();
        // The page screen narrows a part that does not fit; its text then shrinks.
        root.Add<LayoutElement>();
        auto& group = root.Add<HorizontalLayoutGroup>();
        group.padding = {8, 8, 0, 0};
        group.expandMain = true;
        Text& label = ui::Label(root, "trailText", "", 30, palette::kOnBar);
        label.alignment = Alignment::Left;
        label.wrap = false;
        label.bestFit = true;
        label.minFontSize = 20;
    });
    return t;
}

// The text between two parts of the trail, or in place of the parts left out.
const Template& TrailTextTemplate() {
    static const Template t("TrailText", [](Element& root) {
        auto& group = root.Add<HorizontalLayoutGroup>();
        group.padding = {2, 2, 0, 0};
        Text& label = ui::Label(root, "trailText", "", 30, palette::kOnBar.WithAlpha(0.8f));
        label.alignment = Alignment::Left;
        label.wrap = false;
    });
    return t;
}

// The bookmark toggle at the header's right, with its two looks.
void BookmarkToggle(Element& header, PageManager& manager) {
    Element& toggle = header.AddChild("ToggleBookmark");
    ui::Place(toggle, {1, 0.5f}, {-24, -kTrailHeight / 2}, {150, 150}, {1, 0.5f});
    toggle.Add<Image>(palette::kClear);
    for (bool on : {true, false}) {
        Element& look = toggle.AddChild(on ? "bookmarkOn" : "bookmarkOff");
        ui::Place(look, {0.5f, 0.5f}, {0, 0}, {96, 96});
        auto& image = look.Add<Image>();
        image.sprite = BookmarkPicture(on);
        image.raycastTarget = false;
        (on ? manager.bookmarkOn : manager.bookmarkOff) = &look;
    }
    toggle.Add<Button>().AddListener(Callback(manager, &PageManager::ToggleBookmark));
}

}  // namespace

std::unique_ptr<Element> BuildPageTemplate() {
    auto root = ui::ScreenRoot();
    // The page controller sits on "Main Camera", where the rows look for it, and comes first so
    // its load step runs before the others.
    Element& camera = root->AddChild("Main Camera");
    auto& manager = camera.Add<PageManager>();
    manager._components = PageRowTemplates();
    manager.margin = MarginTemplate();
    manager.noticeTemplate = PageNoticeTemplate();
    manager.icons = BuiltInIcons();

    Element& content = ui::ScrollColumn(
        *root, "PageScroll", kPageHeaderHeight + ui::kSearchBandHeight, 0, kPagePadding, 36);
    content.rect().sizeDelta = {0, 0};
    content.SetName("contentParent");
    content.Get<VerticalLayoutGroup>()->maxInnerWidth = kPageColumnWidth;
    manager.contentParent = &content;
    manager.scrollContent = &content;
    manager.scrollView = content.parent()->Get<ScrollView>();

    auto header = ReadingHeader(*root, "headerTitle", manager.machineText, "PreviousPageClicked");
    manager.headerTitle = &header.title;
    header.back.AddListener(Callback(manager, &PageManager::PreviousPageClicked));
    BookmarkToggle(header.header, manager);
    Element& trail = header.header.AddChild("pageTrail");
    ui::Stretch(trail, 184, kHeaderHeight - 24, 40, 12);
    auto& trailRow = trail.Add<HorizontalLayoutGroup>();
    trailRow.spacing = 4;
    trailRow.childAlignment = Alignment::Left;
    manager.pageTrail = &trail;
    manager.trailPartTemplate = TrailPartTemplate();
    manager.trailTextTemplate = TrailTextTemplate();
    GuideSearchPanel& search = ui::SearchPanel(*root, kPageHeaderHeight, nullptr, &manager,
                                               kPageColumnWidth, kPagePadding);
    manager.pictureViewer = &ui::PictureViewerOverlay(*root);

    FullscreenVideoPlayerManagerScript& videoManager = AddVideoOverlay(*root);
    manager.videoManager = &videoManager;
    manager.videoPlayer = videoManager.videoRoot;
    ui::NotificationBox(*root, kPageHeaderHeight + ui::kSearchBandHeight + 30);
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    search.fader = manager.fader;
    // A harbour folder's page "info" leads on to its four topics; their buttons come first.
    if (ShowsHarbourInfoPage())
        HarbourTopicsPanel(content, manager.fader);
    return root;
}

const Template& HotspotTemplate() {
    static const Template t("Hotspot", [](Element& root) {
        auto& setup = root.Add<VisNavButtonSetup>();
        root.rect().sizeDelta = {108, 108};
        // The marker: a white ring around the signal yellow, readable on any picture.
        auto& ring = root.Add<Image>(palette::kOnStage.WithAlpha(0.95f));
        ring.cornerRadius = 54;
        Element& visuals = ui::Panel(root, "visuals", palette::kAccent, 41);
        ui::Place(visuals, {0.5f, 0.5f}, {0, 0}, {82, 82});
        visuals.Get<Image>()->raycastTarget = false;
        Element& dot = ui::Panel(visuals, "Dot", palette::kPrimaryDark, 15);
        ui::Place(dot, {0.5f, 0.5f}, {0, 0}, {30, 30});
        dot.Get<Image>()->raycastTarget = false;
        setup.visuals = &visuals;

        // The label on a dark pill; the screen sizes it to its text and places it round the
        // marker (below it unless that covers something or leaves the picture).
        Element& pill = ui::Panel(root, "labelPill", palette::kStage.WithAlpha(0.82f), 30);
        ui::Place(pill, {0.5f, 1}, {0, 10}, {100, 64}, {0.5f, 0});
        pill.Get<Image>()->raycastTarget = false;
        Text& label = ui::Label(pill, "text", "", 32, palette::kOnStage);
        label.bold = true;
        label.alignment = Alignment::Center;
        label.wrap = false;
        label.bestFit = true;
        label.minFontSize = 18;
        ui::Stretch(label.element(), 28, 10, 28, 10);
        setup.text = &label;
        setup.labelPill = &pill;
        setup.labelPadding = 2 * 28;
        setup.labelGap = 10;
        root.Add<Button>().AddListener(Callback(setup, &VisNavButtonSetup::ButtonOnClick));
    });
    return t;
}

std::unique_ptr<Element> BuildVisNavPage() {
    auto root = ui::ScreenRoot();
    root->Get<Image>()->SetTone(palette::kStage);
    Element& holder = root->AddChild("VisNavManager");
    auto& manager = holder.Add<VisNavManager>();
    manager.buttonTemplate = HotspotTemplate();

    Element& area = root->AddChild("pictureArea");
    ui::Stretch(area, 24, kHeaderHeight + 24, 24, 24);
    manager.pictureArea = &area;
    Element& picture = area.AddChild("background");
    auto& background = picture.Add<Image>(palette::kStageSurface);
    background.preserveAspect = true;
    background.cornerRadius = 12;
    background.raycastTarget = false;
    manager.background = &background;

    auto header = ui::Header(*root, "VisNavTitle", kHeaderHeight, "PreviousVisNavPage");
    header.back.AddListener(Callback(manager, &VisNavManager::PreviousVisNavPage));
    Element& close = header.header.AddChild("QuitVisNav");
    ui::Place(close, {1, 0.5f}, {-24, 0}, {150, 150}, {1, 0.5f});
    close.Add<Image>(palette::kClear);
    Text& x = ui::Sign(close, "CloseMark", "✕", 64, palette::kOnBar);
    x.alignment = Alignment::Center;
    ui::Stretch(x.element());
    close.Add<Button>().AddListener(Callback(manager, &VisNavManager::QuitVisNav));
    ui::Stretch(header.title.element(), 190, 0, 190, 0);
    // The screen is built when it loads, after the page that opened it set the app state.
    header.title.text = ToUpperText(StaticVariables::currentMachineName.value_or(""));

    // Why the picture shows less than its page holds, over the bottom of the picture area.
    Element& band = ui::Panel(*root, "visNavNoticeBand", palette::kDangerSurface, 24);
    band.rect().anchorMin = {0, 1};
    band.rect().anchorMax = {1, 1};
    band.rect().pivot = {0.5f, 1};
    band.rect().sizeDelta = {-96, 150};
    band.rect().position = {0, -48};
    band.Get<Image>()->raycastTarget = false;
    Text& notice = ui::Label(band, "visNavNotice", "", 38, palette::kDanger);
    notice.bold = true;
    ui::Stretch(notice.element(), 36, 20, 36, 20);
    manager.visNavNotice = &notice;
    band.SetActive(false);

    FullscreenVideoPlayerManagerScript& videoManager = AddVideoOverlay(*root);
    manager.videoManager = &videoManager;
    manager.videoPlayer = videoManager.videoRoot;
    ui::NotificationBox(*root, kHeaderHeight + 30);
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    return root;
}

}  // namespace vireon
