#include "screens/dialogs.h"

#include "login/popup_setup_script.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"

namespace vireon {

namespace {

// A dimmed full-screen layer with a centred card; returns the card.
Element& DialogCard(Element& root) {
    ui::Stretch(root);
    root.Add<Image>(palette::kScrim);  // blocks touches to the screen below
    Element& card = ui::Panel(root, "DialogCard", palette::kSurface, 36);
    ui::Place(card, {0.5f, 0.5f}, {0, 0}, {920, 0});
    auto& column = card.Add<VerticalLayoutGroup>();
    column.padding = {60, 60, 60, 60};
    column.spacing = 40;
    column.fitContent = true;
    return card;
}

Element& ButtonRow(Element& card) {
    Element& row = card.AddChild("DialogButtons");
    row.Add<LayoutElement>(-1, 150);
    auto& group = row.Add<HorizontalLayoutGroup>();
    group.spacing = 30;
    group.expandMain = true;
    return row;
}

void SetLabel(Button& button, const std::string& name, const char* text) {
    button.element().Find(name + "Text")->Get<Text>()->text = text;
}

}  // namespace

std::unique_ptr<Element> MakePopupDialog() {
    auto root = std::make_unique<Element>("Popup");
    Element& card = DialogCard(*root);
    auto& script = root->Add<PopupSetupScript>();
    script.popupText = &ui::Paragraph(card, "popupText", 42);
    Element& row = ButtonRow(card);
    Button& no = ui::SecondaryButton(row, "OnClick_No", "");
    SetLabel(no, "OnClick_No", "NO");
    no.AddListener([&script] { script.OnClick_No(); });
    Button& yes = ui::PrimaryButton(row, "OnClick_YES", "");
    SetLabel(yes, "OnClick_YES", "YES");
    yes.AddListener([&script] { script.OnClick_YES(); });
    return root;
}

std::unique_ptr<Element> MakeSerialDialog() {
    auto root = std::make_unique<Element>("SerialDialog");
    Element& card = DialogCard(*root);
    auto& script = root->Add<SerialDialogSetupScript>();
    ui::Paragraph(card, "SerialDialogTitle", 42, true).text = "Machine number";
    InputField& field = ui::TextInput(card, "inputField", "");
    script.inputField = &field;
    script.placeholder = field.element().Find("Placeholder")->Get<Text>();
    Element& row = ButtonRow(card);
    Button& cancel = ui::SecondaryButton(row, "OnClick_CANCEL", "");
    SetLabel(cancel, "OnClick_CANCEL", "CANCEL");
    cancel.AddListener([&script] { script.OnClick_CANCEL(); });
    Button& go = ui::PrimaryButton(row, "OnClick_CONTINUE", "");
    SetLabel(go, "OnClick_CONTINUE", "CONTINUE");
    go.AddListener([&script] { script.OnClick_CONTINUE(); });
    return root;
}

}  // namespace vireon
