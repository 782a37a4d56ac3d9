/*
 * Builds the element tree of the stored-guides screen and hands its controller, MyGuidesManager,
 * pointers to the parts it works with. BuildMyGuidesPage makes the controller first, so that the
 * header's back button can bind to it, then adds the header, the scrolling column, the footer, the
 * notification box and the fader. It makes no rows itself: the controller gets a template whose
 * build function fills a StoredGuideRow with pointers to one row's labels and buttons. These
 * pointers are raw and stay valid while the returned root owns the elements.
 */
#include "screens/my_guides_page.h"

#include "core/fader_manager.h"
#include "core/localized.h"
#include "core/static_variables.h"
#include "login/my_guides_manager.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/template.h"
#include "platform/ui/widgets.h"
#include "screens/spinner.h"
#include "screens/ui_kit.h"

namespace vireon {

namespace {

constexpr float kHeaderHeight = 200;
constexpr float kFooterHeight = 120;

std::string Language() {
    return StaticVariables::currentLanguage.value_or("");
}

// One stored guide: its name, a line of serial, area and size, its download date, what the
// server has, whether it is kept on the device, and its three buttons.
void BuildStoredGuideRow(Element& root) {
    auto& row = root.Add<StoredGuideRow>();
    root.Add<Image>(palette::kSurface).cornerRadius = 28;
    auto& column = root.Add<VerticalLayoutGroup>();
    column.padding = {40, 40, 34, 34};
    column.spacing = 10;
    column.fitContent = true;
    Element& border = root.AddChild("StoredGuideBorder");
    // Keeps the outline out of the column's stacking, so that Stretch can lay it over the whole
    // card instead of it taking a place above the texts.
    border.Add<LayoutElement>().ignoreLayout = true;
    ui::Stretch(border);
    auto& line = border.Add<Image>(palette::kBorder);
    line.cornerRadius = 28;
    line.borderWidth = 3;
    line.raycastTarget = false;

    row.machineName = &ui::Paragraph(root, "machineName", 44, true);
    row.guideDetails = &ui::Paragraph(root, "guideDetails", 34, false, palette::kMuted);
    row.downloadDate = &ui::Paragraph(root, "downloadDate", 34, false, palette::kMuted);
    row.serverState = &ui::Paragraph(root, "serverState", 34, true, palette::kPrimaryDark);
    // The label above starts in kPrimaryDark; these three tones are handed to the row here but not
    // yet applied.
    row.upToDateColor = palette::kPrimary;
    row.newerColor = palette::kAttention;
    row.uncheckedColor = palette::kMuted;
    row.serverChecking = &ui::Paragraph(root, "serverChecking", 34, false, palette::kMuted);
    row.keepToggle = &ui::ToggleRow(root, "KeepStoredGuide", "keepToggleText");
    // The name must match the one passed to ToggleRow just above, because the result of the lookup
    // is used without a null check.
    row.keepToggleText = row.keepToggle->element().Find("keepToggleText")->Get<Text>();

    Element& buttons = root.AddChild("StoredGuideButtons");
    buttons.Add<LayoutElement>(-1, ui::kTouchHeight);
    auto& band = buttons.Add<HorizontalLayoutGroup>();
    band.spacing = 20;
    band.expandMain = true;
    // Read while the row is built, so the button texts keep the language that was current then.
    // The texts below go in the order Finnish, Swedish, English.
    const std::string lang = Language();
    auto open = ui::PrimaryButton(buttons, "OpenStoredGuide", "");
    open.label.text = ByLanguage(lang, "AVAA", "ÖPPNA", "OPEN");
    auto update = ui::SecondaryButton(buttons, "UpdateStoredGuide", "");
    update.label.text = ByLanguage(lang, "Päivitä", "Uppdatera", "Update");
    auto remove = ui::SecondaryButton(buttons, "DeleteStoredGuide", "");
    remove.label.text = ByLanguage(lang, "Poista", "Ta bort", "Delete");
    // Sets the same height as the band that holds the buttons, replacing what the button helpers
    // gave them.
    for (Element* b : {&open.button.element(), &update.button.element(), &remove.button.element()})
        b->Get<LayoutElement>()->preferredHeight = ui::kTouchHeight;
    row.openButton = &open.button;
    row.updateButton = &update.button;
    row.deleteButton = &remove.button;
}

const Template& StoredGuideTemplate() {
    // Made on the first call and kept until the program ends, which lets the manager hold its
    // address.
    static const Template t("StoredGuide", BuildStoredGuideRow);
    return t;
}

}  // namespace

std::unique_ptr<Element> BuildMyGuidesPage() {
    auto root = ui::ScreenRoot();
    Element& holder = root->AddChild("MyGuidesManager");
    auto& manager = holder.Add<MyGuidesManager>();
    manager.rowTemplate = &StoredGuideTemplate();
    // Stays correct after the return: moving the unique_ptr to the caller does not move the
    // element.
    manager.screenRoot = root.get();

    ui::HeaderParts header = ui::Header(*root, "headerTitle", kHeaderHeight);
    header.back.AddListener(Callback(manager, &MyGuidesManager::PreviousPageClicked));
    manager.headerTitle = &header.title;

    Element& column = ui::ScrollColumn(*root, "StoredGuides", kHeaderHeight, kFooterHeight, 50, 30);
    manager.storedGuides = &column;
    manager.loadingIcon = &SpinnerRow(column, "loadingIcon");
    manager.noGuidesText = &ui::Paragraph(column, "noGuidesText", 38, false, palette::kMuted);
    manager.noGuidesText->element().SetActive(false);
    // Above the rows, while guides are kept: how much of the device they take.
    manager.keptSizeText = &ui::Paragraph(column, "keptSizeText", 38, true);
    manager.keptSizeText->element().SetActive(false);

    Element& footer = ui::Panel(*root, "FreeSpace", palette::kSurface);
    // With y counted downwards, anchors and pivot at y 1 rest the panel on the bottom edge. A
    // sizeDelta of 0 across keeps the full width, and the height is 120, the same amount the
    // scrolling column leaves free below.
    footer.rect().anchorMin = {0, 1};
    footer.rect().anchorMax = {1, 1};
    footer.rect().pivot = {0.5f, 1};
    footer.rect().sizeDelta = {0, kFooterHeight};
    footer.rect().position = {0, 0};
    Text& free = ui::Label(footer, "freeSpaceText", "", 36, palette::kMuted);
    free.alignment = Alignment::Center;
    ui::Stretch(free.element(), 40, 0, 40, 0);
    manager.freeSpaceText = &free;

    ui::NotificationBox(*root, kHeaderHeight + 30);
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    return root;
}

}  // namespace vireon
