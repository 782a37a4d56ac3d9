/*
 * Builds the element trees of the two modal dialogs and ties them to their scripts. A builder lays
 * the dimmed card over the root, adds the script to that root, hands it pointers to the widgets it
 * works with, and ends with a row of two buttons that call the script. The back action runs the
 * same handler as the left-hand button, so both ways of leaving a dialog take one path.
 */
#include "screens/dialogs.h"

#include "core/popup_setup_script.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"

namespace vireon {

namespace {

// A dimmed full-screen layer with a centred card that keeps within the screen; returns the
// card's column.
Element& DialogCard(Element& root) {
    ui::Stretch(root);
    root.Add<Image>(palette::kScrim);  // blocks touches to the screen below
    return ui::DialogCard(root, "DialogCard", 920, 60, 40).content;
}

Element& ButtonRow(Element& card) {
    Element& row = card.AddChild("DialogButtons");
    row.Add<LayoutElement>(-1, 150);
    auto& group = row.Add<HorizontalLayoutGroup>();
    group.spacing = 30;
    group.expandMain = true;
    return row;
}

void BuildPopup(Element& root) {
    Element& card = DialogCard(root);
    auto& script = root.Add<PopupSetupScript>();
    root.Add<ClosesOnBack>().onBack = Callback(script, &PopupSetupScript::OnClick_No);
    // The script holds a plain pointer into the tree. Script and paragraph both hang under this
    // root, so neither should be moved out of it alone.
    script.popupText = &ui::Paragraph(card, "popupText", 42);
    Element& row = ButtonRow(card);
    auto no = ui::SecondaryButton(row, "OnClick_No", "");
    no.label.text = "NO";
    no.button.AddListener(Callback(script, &PopupSetupScript::OnClick_No));
    auto yes = ui::PrimaryButton(row, "OnClick_YES", "");
    yes.label.text = "YES";
    yes.button.AddListener(Callback(script, &PopupSetupScript::OnClick_YES));
}

void BuildSerialDialog(Element& root) {
    Element& card = DialogCard(root);
    auto& script = root.Add<SerialDialogSetupScript>();
    root.Add<ClosesOnBack>().onBack = Callback(script, &SerialDialogSetupScript::OnClick_CANCEL);
    ui::Paragraph(card, "SerialDialogTitle", 42, true).text = "Machine number";
    auto input = ui::TextInput(card, "inputField", "", "placeholder");
    script.inputField = &input.field;
    script.placeholder = &input.placeholder;
    Element& row = ButtonRow(card);
    auto cancel = ui::SecondaryButton(row, "OnClick_CANCEL", "");
    cancel.label.text = "CANCEL";
    cancel.button.AddListener(Callback(script, &SerialDialogSetupScript::OnClick_CANCEL));
    auto go = ui::PrimaryButton(row, "OnClick_CONTINUE", "");
    go.label.text = "CONTINUE";
    go.button.AddListener(Callback(script, &SerialDialogSetupScript::OnClick_CONTINUE));
}

}  // namespace

// The template is made on the first call and shared by later ones, so the returned reference stays
// valid until the program ends.
const Template& PopupDialog() {
    static const Template t("Popup", BuildPopup);
    return t;
}

const Template& SerialDialog() {
    static const Template t("SerialDialog", BuildSerialDialog);
    return t;
}

}  // namespace vireon
