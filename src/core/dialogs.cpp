#include "core/dialogs.h"

#include "core/popup_setup_script.h"
#include "platform/runtime/log.h"
#include "platform/ui/element.h"

namespace vireon {

void Dialogs::Fill(Template yesNo) {
    yesNo_ = std::move(yesNo);
}

std::shared_ptr<DialogAnswer> Dialogs::AskYesNo(Element& parent, const std::string& question) {
    if (!yesNo_) {
        Log::Error("No dialog to ask: " + question);
        return nullptr;
    }
    auto& popup = Instantiate<PopupSetupScript>(yesNo_, parent);
    popup.Setup(question);
    return popup.answer;
}

bool Dialogs::YesNoOpen(Element& parent) {
    // The first instance under a parent is "<name>#0" (template.h); a closed dialog is marked
    // for destruction at once and no longer found.
    return yesNo_ && parent.Find(yesNo_.name() + "#0") != nullptr;
}

}  // namespace vireon
