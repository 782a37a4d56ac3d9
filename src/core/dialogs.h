// The app's dialogs as a service of the runtime: a controller asks the user a question without
// knowing how the dialog looks, and the UI definition fills the service with the dialog's
// template when the screens are registered. The dialog itself, its buttons and its answer are
// PopupSetupScript's (popup_setup_script.h).
//
// UI thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/template.h"

namespace vireon {

class Element;
struct DialogAnswer;

class Dialogs {
public:
    // The yes/no question; its root carries a PopupSetupScript.
    static void Fill(Template yesNo);

    // Opens the yes/no question with `question` as the last child of `parent` (the screen's
    // root) and gives back its answer, which stays readable after the dialog has gone: the
    // asker waits until `stopped` is false. Null, logged, before the service has been filled.
    static std::shared_ptr<DialogAnswer> AskYesNo(Element& parent, const std::string& question);
    // Whether a yes/no question opened under `parent` is still on screen.
    static bool YesNoOpen(Element& parent);

private:
    static inline Template yesNo_;
};

}  // namespace vireon
