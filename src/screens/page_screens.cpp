#include "screens/page_screens.h"

#include "core/fader_manager.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/widgets.h"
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

// The header of the reading screens: the back arrow, the machine's name as a small line above
// the title, and the title.
ui::HeaderParts ReadingHeader(Element& root, const std::string& titleName, Text*& machineText,
                              const std::string& backName) {
    auto header = ui::Header(root, titleName, kHeaderHeight, backName);
    ui::Stretch(header.title.element(), 190, 78, 40, 24);
    Text& machine =
        ui::Label(header.header, "machineText", "", 32, palette::kOnPrimary.WithAlpha(0.8f));
    machine.wrap = false;
    machine.bestFit = true;
    machine.minFontSize = 22;
    ui::Stretch(machine.element(), 192, 30, 40, 120);
    machineText = &machine;
    return header;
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
    manager.icons = BuiltInIcons();

    Element& content = ui::ScrollColumn(*root, "PageScroll", kHeaderHeight + ui::kSearchBandHeight,
                                        0, kPagePadding, 36);
    content.rect().sizeDelta = {0, 0};
    content.SetName("contentParent");
    content.Get<VerticalLayoutGroup>()->maxInnerWidth = kPageColumnWidth;
    manager.contentParent = &content;
    manager.scrollContent = &content;
    manager.scrollView = content.parent()->Get<ScrollView>();

    auto header = ReadingHeader(*root, "headerTitle", manager.machineText, "PreviousPageClicked");
    manager.headerTitle = &header.title;
    header.back.AddListener(Callback(manager, &PageManager::PreviousPageClicked));
    GuideSearchPanel& search =
        ui::SearchPanel(*root, kHeaderHeight, nullptr, &manager, kPageColumnWidth, kPagePadding);
    manager.pictureViewer = &ui::PictureViewerOverlay(*root);

    FullscreenVideoPlayerManagerScript& videoManager = AddVideoOverlay(*root);
    manager.videoManager = &videoManager;
    manager.videoPlayer = videoManager.videoRoot;
    ui::NotificationBox(*root, kHeaderHeight + ui::kSearchBandHeight + 30);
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
        auto& ring = root.Add<Image>(palette::kOnPrimary.WithAlpha(0.95f));
        ring.cornerRadius = 54;
        Element& visuals = ui::Panel(root, "visuals", palette::kAccent, 41);
        ui::Place(visuals, {0.5f, 0.5f}, {0, 0}, {82, 82});
        visuals.Get<Image>()->raycastTarget = false;
        Element& dot = ui::Panel(visuals, "Dot", palette::kPrimaryDark, 15);
        ui::Place(dot, {0.5f, 0.5f}, {0, 0}, {30, 30});
        dot.Get<Image>()->raycastTarget = false;
        setup.visuals = &visuals;

        Element& pill = ui::Panel(root, "LabelPill", Color::Rgb(0x0d1410, 0.82f), 30);
        // As wide as its label, centred under the marker.
        ui::Place(pill, {0.5f, 1}, {0, 10}, {100, 64}, {0.5f, 0});
        auto& fit = pill.Add<HorizontalLayoutGroup>();
        fit.padding = {28, 28, 10, 10};
        fit.fitContent = true;
        Text& label = ui::Label(pill, "text", "", 32, palette::kOnPrimary);
        label.bold = true;
        label.alignment = Alignment::Center;
        label.wrap = false;
        setup.text = &label;
        root.Add<Button>().AddListener(Callback(setup, &VisNavButtonSetup::ButtonOnClick));
    });
    return t;
}

std::unique_ptr<Element> BuildVisNavPage() {
    auto root = ui::ScreenRoot();
    root->Get<Image>()->color = Color::Rgb(0x1b1f23);
    Element& holder = root->AddChild("VisNavManager");
    auto& manager = holder.Add<VisNavManager>();
    manager.buttonTemplate = HotspotTemplate();

    Element& area = root->AddChild("pictureArea");
    ui::Stretch(area, 24, kHeaderHeight + 24, 24, 24);
    manager.pictureArea = &area;
    Element& picture = area.AddChild("background");
    auto& background = picture.Add<Image>(Color::Rgb(0x2a3036));
    background.preserveAspect = true;
    background.cornerRadius = 12;
    background.raycastTarget = false;
    manager.background = &background;

    auto header = ui::Header(*root, "VisNavTitle", kHeaderHeight, "PreviousVisNavPage");
    header.back.AddListener(Callback(manager, &VisNavManager::PreviousVisNavPage));
    Element& close = header.header.AddChild("QuitVisNav");
    ui::Place(close, {1, 0.5f}, {-24, 0}, {150, 150}, {1, 0.5f});
    close.Add<Image>(Color{1, 1, 1, 0});
    Text& x = ui::Label(close, "CloseMark", "✕", 64, palette::kOnPrimary);
    x.alignment = Alignment::Center;
    ui::Stretch(x.element());
    close.Add<Button>().AddListener(Callback(manager, &VisNavManager::QuitVisNav));
    ui::Stretch(header.title.element(), 190, 0, 190, 0);
    // The screen is built when it loads, after the page that opened it set the app state.
    header.title.text = ToUpperText(StaticVariables::currentMachineName.value_or(""));

    FullscreenVideoPlayerManagerScript& videoManager = AddVideoOverlay(*root);
    manager.videoManager = &videoManager;
    manager.videoPlayer = videoManager.videoRoot;
    ui::NotificationBox(*root, kHeaderHeight + 30);
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    return root;
}

}  // namespace vireon
