// The cabin view ("CabinView"): the cabin picture that swipes between its parts with the
// controller buttons on it, the controller panel with its markers, the banner, the info card,
// the controller detail panel with its inline video, and the fullscreen video overlay.
#include "cabin/cab_manager.h"
#include "cabin/extra_info_panel_setup.h"
#include "core/info_string_setup.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/template.h"
#include "platform/ui/widgets.h"
#include "screens/cabin_screens.h"
#include "screens/inline_video.h"
#include "screens/ui_kit.h"
#include "screens/video_overlay.h"
#include "video/fullscreen_video_player_manager_script.h"

namespace vireon {

namespace {

// What hangs below the banner is placed from this: the detail panel, the info card and the
// notification box.
constexpr float kBannerHeight = 180;
constexpr float kMarkerSize = 120;

// A round marker: a white ring around a coloured disc with a sign in it. The whole disc takes
// the press, so a gloved finger finds it at any zoom.
void RoundMarker(Element& root, Tone fill, Tone onFill, const char* sign, float size) {
    // Children draw in the order they are added, so the layers go from the halo at the back to the
    // sign in front. At size 120 the halo is 139.2 wide, the ring 120, and the disc, inset by 12
    // on both sides, 96; the radii of 69.6, 60 and 48 are half of those widths, which makes them
    // circles.
    root.rect().sizeDelta = {size, size};
    Element& halo =
        ui::Panel(root, "MarkerHalo", palette::kStageBacking.WithAlpha(0.28f), size * 0.58f);
    ui::Place(halo, {0.5f, 0.5f}, {0, 4}, {size * 1.16f, size * 1.16f});
    halo.Get<Image>()->raycastTarget = false;
    Element& ring = ui::Panel(root, "MarkerRing", palette::kOnStage, size / 2);
    ui::Stretch(ring);
    Element& disc = ui::Panel(root, "MarkerDisc", fill, size * 0.4f);
    ui::Stretch(disc, size * 0.1f, size * 0.1f, size * 0.1f, size * 0.1f);
    // Of the three panels just the ring is left to take touches: it reaches to the marker's edge,
    // while the halo sticks out beyond it and must not widen the press area.
    disc.Get<Image>()->raycastTarget = false;
    Text& glyph = ui::Sign(root, "MarkerSign", sign, size * 0.5f, onFill);
    glyph.alignment = Alignment::Center;
    glyph.bold = true;
    ui::Stretch(glyph.element(), 0, -size * 0.06f, 0, 0);
    // No listener is bound here, so a press does nothing until whoever creates the instance adds
    // one.
    root.Add<Button>();
}

const Template& ArButtonTemplate() {
    static const Template t("arButton", [](Element& root) {
        RoundMarker(root, palette::kAccent, palette::kOnAccent, "i", kMarkerSize);
    });
    return t;
}

const Template& LayoutButtonTemplate() {
    static const Template t("layoutButton", [](Element& root) {
        RoundMarker(root, palette::kPrimary, palette::kOnPrimary, "›", kMarkerSize);
    });
    return t;
}

// A button on the cabin picture: a marker with the controller's name on a pill under it.
const Template& ControllerButtonTemplate() {
    static const Template t("controllerButton", [](Element& root) {
        // The name first: it is the text the button shows.
        Element& pill = ui::Panel(root, "NamePill", palette::kStageSurface.WithAlpha(0.82f), 34);
        // Hangs from the marker's bottom edge with a gap of 20. The 150 marker's halo is 174 wide
        // and set 4 lower, so it reaches 12 + 4 = 16 below that edge and the pill clears it by 4.
        ui::Place(pill, {0.5f, 1}, {0, 20}, {360, 68}, {0.5f, 0});
        pill.Get<Image>()->raycastTarget = false;
        Text& name = ui::Label(pill, "controllerName", "", 34, palette::kOnStage);
        name.alignment = Alignment::Center;
        name.bold = true;
        name.bestFit = true;
        name.minFontSize = 20;
        ui::Stretch(name.element(), 16, 0, 16, 0);
        RoundMarker(root, palette::kPrimary, palette::kOnPrimary, "+", 150);
    });
    return t;
}

const Template& DebugImageTemplate() {
    static const Template t("panelPicture", [](Element& root) {
        root.SetTag("Image");
        auto& image = root.Add<Image>();
        image.raycastTarget = false;
    });
    return t;
}

void BuildBanner(Element& root, CABManager& manager) {
    Element& header = ui::Panel(root, "Header", palette::kBar);
    ui::TopBand(header, 0, kBannerHeight);
    Element& back = header.AddChild("OnClick_BannerButton");
    ui::Place(back, {0, 0.5f}, {30, 0}, {220, 104}, {0, 0.5f});
    back.Add<Image>(palette::kPrimaryDark).cornerRadius = 52;
    Text& label = ui::Label(back, "bannerButton", "Menu", 38, palette::kOnPrimary);
    label.alignment = Alignment::Center;
    label.bold = true;
    ui::Stretch(label.element());
    back.Add<Button>().AddListener(Callback(manager, &CABManager::OnClick_BannerButton));
    manager.bannerButton = &label;

    Text& title = ui::Label(header, "bannerTitle", "", 46, palette::kOnBar);
    title.alignment = Alignment::Center;
    title.bold = true;
    title.bestFit = true;
    title.minFontSize = 26;
    title.wrap = false;
    // The back button takes 30 + 220 = 250 units on the left and the info button 30 + 104 = 134 on
    // the right. The title is inset by 270 on both sides, the larger need plus 20, so that it
    // stays centred on the screen.
    ui::Stretch(title.element(), 270, 0, 270, 0);
    manager.bannerTitle = &title;

    Element& toggle = header.AddChild("OnClick_InfoToggle");
    ui::Place(toggle, {1, 0.5f}, {-30, 0}, {104, 104}, {1, 0.5f});
    toggle.Add<Image>(palette::kPrimaryDark).cornerRadius = 52;
    Text& sign = ui::Sign(toggle, "InfoSign", "ⓘ", 56, palette::kOnPrimary);
    sign.alignment = Alignment::Center;
    ui::Stretch(sign.element());
    toggle.Add<Button>().AddListener(Callback(manager, &CABManager::OnClick_InfoToggle));
}

// The element bg and the picture in it are centred with zero size here, and the manager gets
// pointers to both. The highlights stretch over the picture and so take whatever size it is given.
// The swipe hint and the centre button hang from root instead, so they stay put when bg is moved
// or scaled.
void BuildCabin(Element& root, CABManager& manager) {
    Element& bg = root.AddChild("bg");
    ui::Place(bg, {0.5f, 0.5f}, {0, 0}, {0, 0});
    manager.bg = &bg;
    Element& picture = bg.AddChild("cabinImage");
    ui::Place(picture, {0.5f, 0.5f}, {0, 0}, {0, 0});
    manager.cabinImage = &picture.Add<Image>();
    manager.cabinImage->SetTone(palette::kPicture);
    manager.cabinImage->raycastTarget = false;
    // A name other than leftHighlight lands in rightHighlight, so a third name in this list would
    // overwrite that pointer.
    for (const char* name : {"leftHighlight", "rightHighlight"}) {
        Element& side = picture.AddChild(name);
        ui::Stretch(side);
        (std::string(name) == "leftHighlight" ? manager.leftHighlight : manager.rightHighlight) =
            &side;
    }
    for (const char* name : {"setPosLeft", "setPosCenter", "setPosRight"}) {
        Element& mark = root.AddChild(name);
        ui::Place(mark, {0.5f, 0.5f}, {0, 0}, {0, 0});
    }
    manager.setPosLeft = root.Find("setPosLeft");
    manager.setPosCenter = root.Find("setPosCenter");
    manager.setPosRight = root.Find("setPosRight");

    Element& hint = ui::Panel(root, "swipeImage", palette::kStageSurface.WithAlpha(0.78f), 44);
    ui::Place(hint, {0.5f, 1}, {0, -150}, {640, 88}, {0.5f, 1});
    hint.Get<Image>()->raycastTarget = false;
    Text& text =
        ui::Label(hint, "SwipeHint", "‹   Swipe to look around   ›", 36, palette::kOnStage);
    text.alignment = Alignment::Center;
    ui::Stretch(text.element());
    manager.swipeImage = &hint;

    Element& center = root.AddChild("CenterView");
    // Level with the swipe hint: this button's centre is 140 + 55 = 195 above the bottom, the
    // hint's 150 + 44 = 194. They stay apart sideways while the root is wider than 940, as the
    // hint needs 320 from the middle and the button 150 from the edge.
    ui::Place(center, {1, 1}, {-40, -140}, {110, 110}, {1, 1});
    center.Add<Image>(palette::kStageSurface.WithAlpha(0.78f)).cornerRadius = 55;
    Text& sign = ui::Label(center, "CenterSign", "◎", 56, palette::kOnStage);
    sign.alignment = Alignment::Center;
    ui::Stretch(sign.element());
    center.Add<Button>().AddListener(Callback(manager, &CABManager::CenterView));
}

void BuildPanel(Element& root, CABManager& manager) {
    Element& content = root.AddChild("content");
    ui::Place(content, {0.5f, 0.5f}, {0, 0}, {0, 0});
    // A backdrop under the panel's picture hides the cabin and takes the touches.
    Element& backdrop = ui::Panel(content, "panelBackdrop", palette::kStageSurface);
    // The content element has zero size, so a backdrop stretched to it would cover nothing; a
    // fixed 8000 by 8000 around the centre does not depend on that size.
    ui::Place(backdrop, {0.5f, 0.5f}, {0, 0}, {8000, 8000});
    manager.content = &content;
}

// Needs the overlay to exist already, since it hands the setup the overlay and its root for
// fullscreen video. The column starts empty: the setup receives the templates for its entries and
// the column to put them in.
void BuildDetailPanel(Element& root, CABManager& manager,
                      FullscreenVideoPlayerManagerScript& overlay) {
    Element& panel = ui::Panel(root, "extraInfoPanel", palette::kBackground);
    ui::Stretch(panel, 0, kBannerHeight, 0, 0);
    Element& column = ui::ScrollColumn(panel, "extraInfoScroll", 0, 0, 60, 36);
    // The column is exactly as wide as the panel (the kit leaves it 100 units wider).
    column.rect().sizeDelta.x = 0;
    auto& setup = panel.Add<ExtraInfoPanelSetup>();
    setup.content = &column;
    setup.buttonNameTemplate = Template("buttonName", [](Element& e) {
        auto& text = e.Add<Text>("", 60, palette::kText);
        text.bold = true;
        text.lineSpacing = 1.08f;
    });
    setup.buttonImgTemplate = Template("buttonImage", [](Element& e) {
        e.Add<LayoutElement>(-1, 300);
        auto& image = e.Add<Image>();
        image.preserveAspect = true;
        image.raycastTarget = false;
    });
    setup.buttonDescriptionTemplate = Template("buttonDescription", [](Element& e) {
        auto& text = e.Add<Text>("", 40, palette::kText);
        text.lineSpacing = 1.15f;
    });
    setup.buttonVidTemplate = InlineVideoTemplate();
    setup.emptySpaceTemplate =
        Template("emptySpace", [](Element& e) { e.Add<LayoutElement>(-1, 40); });
    setup.subtitleNoteTemplate = Template("subtitleNote", [](Element& e) {
        auto& text = e.Add<Text>("", 34, palette::kMuted);
        text.alignment = Alignment::Center;
    });
    setup.fullScreenVideo = overlay.videoRoot;
    setup.fullScreenManager = &overlay;
    panel.SetActive(false);
    manager.extraInfoPanel = &panel;
    manager.extraInfo = &setup;
}

void BuildInfo(Element& root, CABManager& manager) {
    Element& card = ui::Panel(root, "info", palette::kSurface, 30);
    // Starts 24 below the banner and hangs from its own top edge, so it grows downwards as
    // fitContent sets the height from the text.
    ui::Place(card, {0.5f, 0}, {0, kBannerHeight + 24}, {960, 0}, {0.5f, 0});
    auto& column = card.Add<VerticalLayoutGroup>();
    column.padding = {50, 50, 40, 40};
    column.fitContent = true;
    Text& text = ui::Paragraph(card, "InfoText", 38);
    text.element().Add<InfoStringSetup>("cabin_help");
    card.SetActive(false);
    manager.info = &card;
}

}  // namespace

// Later children of root draw over earlier ones, so the order of these calls is the order of the
// layers. The panel's large backdrop covers the cabin with its hint and centre button, but not the
// banner, which is added after it. The overlay is made before the detail panel, because the panel
// needs a reference to it, and is then moved to the end.
std::unique_ptr<Element> BuildCabinView() {
    auto root = ui::ScreenRoot();
    root->Get<Image>()->SetTone(palette::kStageSurface);
    Element& holder = root->AddChild("CABManager");
    auto& manager = holder.Add<CABManager>();
    manager.debugImageTemplate = DebugImageTemplate();
    manager.arButtonTemplate = ArButtonTemplate();
    manager.layoutButtonTemplate = LayoutButtonTemplate();
    manager.controllerButtonTemplate = ControllerButtonTemplate();

    BuildCabin(*root, manager);
    BuildPanel(*root, manager);
    BuildBanner(*root, manager);
    BuildInfo(*root, manager);
    FullscreenVideoPlayerManagerScript& overlay = AddVideoOverlay(*root);
    BuildDetailPanel(*root, manager, overlay);
    // The overlay draws above the detail panel it is opened from.
    overlay.videoRoot->SetSiblingIndex(root->ChildCount() - 1);
    manager.fullScreenVideo = overlay.videoRoot;
    // Added after the overlay has been moved, so the ring lies above it as well; creating it
    // before that move would put it underneath.
    manager.loadingIcon = &cabin_ui::LoadingRing(*root, "loadingIcon", 140);
    ui::NotificationBox(*root, kBannerHeight + 30);
    ui::Fader(*root);
    return root;
}

}  // namespace vireon
