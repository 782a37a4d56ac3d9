/*
 * Builds the page where the user picks a machine type and a model and then downloads the matching
 * instructions. The page manager is created first, because the listeners made later are bound to
 * it, and the builder fills its pointers as the widgets appear. One table of machines drives both
 * drop-down lists and the manager's record of which model rows belong to which machine. Widgets
 * join the scrolling column from top to bottom, so the order of the calls is the order on the
 * screen.
 */
#include "screens/general_instructions_page.h"

#include <functional>
#include <vector>

#include "core/fader_manager.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/spinner.h"
#include "screens/ui_kit.h"
#include "sideguides/general_instructions_page_manager.h"

namespace vireon {

namespace {

constexpr float kHeaderHeight = 200;

// The machine types of the list, by the static string that names them, and the models each
// offers. The model texts name the packages, so they are never translated.
struct MachineChoice {
    const char* id;
    std::vector<const char*> models;
};
const MachineChoice kMachines[] = {
    {"harvester", {"H8"}},
    {"forwarder", {"F6 Compact"}},
};

// Falls back to an empty string both when no string table is loaded and when the lookup has no
// result, so building the page does not depend on the table being there.
std::string StaticText(const std::string& id) {
    return LookUpStaticString(StaticVariables::staticStrings.value_or(""), id).value_or("");
}

// The header of a drop-down list: the choice so far (or "Choose…") and an arrow.
Text& ListHeader(Element& column, const std::string& name, const std::string& textName,
                 std::function<void()> onPress) {
    // Builds a panel that acts as one large button and returns the text showing the choice, so
    // that the caller can give it to the manager. The arrow has a Text of its own, which stays as
    // it is when the choice changes.
    Element& header = ui::Panel(column, name, palette::kSurface, 24);
    header.Add<LayoutElement>(-1, ui::kTouchHeight);
    Element& outline = header.AddChild(name + "Border");
    ui::Stretch(outline);
    auto& line = outline.Add<Image>(palette::kOutline);
    line.cornerRadius = 24;
    line.borderWidth = 3;
    // The outline is a child stretched over the whole header, so it must leave the touches to the
    // button beneath it.
    line.raycastTarget = false;
    Text& text = ui::Label(header, textName, StaticText("choose"), 42, palette::kText);
    text.alignment = Alignment::Left;
    text.bestFit = true;
    text.minFontSize = 24;
    // The right margin of 120 keeps a long choice clear of the arrow, which is 80 wide and set 30
    // in from the right edge, so it takes up the last 110.
    ui::Stretch(text.element(), 40, 0, 120, 0);
    Text& arrow = ui::Label(header, name + "Arrow", "▾", 48, palette::kPrimary);
    arrow.alignment = Alignment::Center;
    ui::Place(arrow.element(), {1, 0.5f}, {-30, 0}, {80, 100}, {1, 0.5f});
    header.Add<Button>().AddListener(std::move(onPress));
    return text;
}

// An option list under its header: a column of option rows, hidden until opened.
Element& OptionList(Element& column, const std::string& name) {
    Element& list = ui::Panel(column, name, palette::kSurface, 24);
    auto& group = list.Add<VerticalLayoutGroup>();
    group.padding = {20, 20, 16, 16};
    group.spacing = 8;
    // Being inactive hides the rows together with the list, whatever state the rows themselves are
    // in.
    list.SetActive(false);
    return list;
}

// One option row; pressing it passes its label's text.
Element& OptionRow(Element& list, const std::string& name, const std::string& text,
                   const std::string& staticId, std::function<void(const std::string&)> onChoose) {
    // The row's name serves as the base for its label's name. The listener is bound to the label
    // and reads it when the row is pressed, so onChoose receives the text shown at that moment and
    // not the text passed in here. Code that handles the choice therefore has to compare with the
    // labels as displayed, not with the ids.
    Element& row = list.AddChild(name);
    row.Add<LayoutElement>(-1, ui::kTouchHeight);
    auto& hit = row.Add<Image>(palette::kBackground);
    hit.cornerRadius = 18;
    Text& label = ui::Label(row, name + "Text", text, 40, palette::kText, staticId);
    label.alignment = Alignment::Left;
    ui::Stretch(label.element(), 36, 0, 20, 0);
    row.Add<Button>().AddListener(
        Callback(label, [onChoose](Text& shown) { onChoose(shown.text); }));
    return row;
}

}  // namespace

std::unique_ptr<Element> BuildGeneralInstructionsPage() {
    auto root = ui::ScreenRoot();
    Element& holder = root->AddChild("GeneralInstructionsPageManager");
    // The manager sits on an element of its own beside the visible widgets, so hiding a part of
    // the page does not switch it off.
    auto& manager = holder.Add<GeneralInstructionsPageManager>();

    ui::HeaderParts header = ui::Header(*root, "headerText", kHeaderHeight);
    header.title.element().Add<StaticStringSetterScript>("general_instructions");
    // The back button is named after the handler it runs here.
    header.back.element().SetName("PreviousPage");
    header.back.AddListener(Callback(manager, &GeneralInstructionsPageManager::PreviousPage));

    Element& column = ui::ScrollColumn(*root, "GeneralScroll", kHeaderHeight, 0, 70, 24);

    column.rect().sizeDelta = {0, 0};  // as wide as the screen, no wider
    Text& intro = ui::Paragraph(column, "generalIntro", 36, false, palette::kMuted);
    intro.element().Add<StaticStringSetterScript>("general_intro");

    ui::Label(column, "MachineTypeLabel", "", 38, palette::kMuted, "machine_type").bold = true;
    // The header's text is kept by address. It belongs to the tree under root, and so does the
    // manager.
    manager.machineText =
        &ListHeader(column, "ToggleMachineOptions", "machineText",
                    Callback(manager, &GeneralInstructionsPageManager::ToggleMachineOptions));
    Element& machineList = OptionList(column, "machineOptions");
    // The manager needs the list itself to open and close it; the header passes on the press and
    // changes nothing on its own.
    manager.machineOptions = &machineList;

    ui::Label(column, "ModelLabel", "", 38, palette::kMuted, "model").bold = true;
    manager.modelText =
        &ListHeader(column, "ToggleModelOptions", "modelText",
                    Callback(manager, &GeneralInstructionsPageManager::ToggleModelOptions));
    Element& modelList = OptionList(column, "modelOptions");
    manager.modelOptions = &modelList;

    // Both callbacks are made once and copied into the rows, which differ just in the label they
    // pass on.
    auto chooseMachine = Callback(manager, &GeneralInstructionsPageManager::MachineOptionChosen);
    auto chooseModel = Callback(manager, &GeneralInstructionsPageManager::ModelOptionChosen);
    for (const MachineChoice& machine : kMachines) {
        Element& option = OptionRow(machineList, std::string("MachineOptionChosen_") + machine.id,
                                    StaticText(machine.id), machine.id, chooseMachine);
        // Ties a machine's label to its model rows. The models of the different machines share one
        // list, so this entry is what tells them apart: here the harvester gets the H8 row and the
        // forwarder the F6 Compact row.
        GeneralMachineOption entry;
        entry.label = option.GetInChildren<Text>();
        for (const char* model : machine.models) {
            Element& modelRow = OptionRow(modelList, std::string("ModelOptionChosen_") + model,
                                          model, "", chooseModel);
            // Model rows start hidden one by one, in addition to the list being closed; otherwise
            // opening the list before a machine is chosen would show the models of both.
            modelRow.SetActive(false);
            entry.models.push_back(&modelRow);
        }
        // The entry is copied in, so this has to follow the inner loop; done earlier, it would
        // store an empty list of models.
        manager.machines.push_back(entry);
    }

    Button& get = ui::PrimaryButton(column, "GetGeneralInstructions", "get_instructions").button;
    get.AddListener(Callback(manager, &GeneralInstructionsPageManager::GetGeneralInstructions));
    // Starts hidden, and the manager receives the element and not the button, as showing and
    // hiding work on elements.
    get.element().SetActive(false);
    manager.getInstructionsButton = &get.element();
    manager.loadingIcon = &SpinnerRow(column, "loadingIcon");
    manager.downloadProgress = DownloadProgressRow(column, "downloadProgress");
    // Under the progress while the download streams, as on the login page.
    Element& cancelRow = column.AddChild("downloadCancel");
    cancelRow.Add<VerticalLayoutGroup>();
    auto cancel = ui::SecondaryButton(cancelRow, "CancelGeneralDownload", "", "cancelDownloadText");
    cancel.button.AddListener(
        Callback(manager, [](GeneralInstructionsPageManager& m) { m.CancelGeneralDownload(); }));
    cancelRow.SetActive(false);
    manager.downloadCancel = &cancelRow;
    manager.cancelDownloadText = &cancel.label;

    ui::NotificationBox(*root, kHeaderHeight + 30);
    // The fader comes from the box-like element made here, so the manager can use it once the page
    // has been built.
    manager.fader = ui::Fader(*root).Get<FaderManager>();
    return root;
}

}  // namespace vireon
