/*
 * Setup raises `stopped` on the script and on the shared answer; a button handler records the
 * choice, and Close replaces the whole answer in one assignment, which ends the asker's wait.
 * Setup must run before the asker's first test, because a fresh answer already has `stopped` false
 * and would read as closed with nothing chosen.
 */
#include "core/popup_setup_script.h"

#include "core/static_variables.h"
#include "platform/runtime/log.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon {

void PopupSetupScript::Setup(const std::string& question) {
    stopped = true;
    answer->stopped = true;
    if (popupText)
        popupText->text = question;
}

void PopupSetupScript::OnClick_YES() {
    yes = true;
    no = false;
    Close();
}

void PopupSetupScript::OnClick_No() {
    yes = false;
    no = true;
    Close();
}

void PopupSetupScript::Close() {
    stopped = false;
    *answer = {yes, no, false, false, ""};
    element().Destroy();
}

void SerialDialogSetupScript::Setup(const std::string& oldSerial) {
    stopped = true;
    answer->stopped = true;
    if (placeholder)
        placeholder->text = oldSerial;
}

void SerialDialogSetupScript::OnClick_CONTINUE() {
    newSerial = inputField ? inputField->text() : "";
    // An empty serial returns before Close, so `stopped` stays true and the dialog remains open
    // for another try.
    if (newSerial.empty()) {
        StaticVariables::ShowAndroidToastMessage("Machine number can't be empty");
        Log::Info("Machine number can't be empty");
        return;
    }
    yes = true;
    cancel = false;
    Close();
}

void SerialDialogSetupScript::OnClick_CANCEL() {
    yes = false;
    cancel = true;
    Close();
}

void SerialDialogSetupScript::Close() {
    stopped = false;
    *answer = {yes, false, cancel, false, newSerial};
    Invoke("Destroy", kCloseDelay, [this] { element().Destroy(); });
}

}  // namespace vireon
