// Two small modal dialogs made from templates: a yes/no question and a question for a machine
// serial. Neither blocks: the asking code creates the dialog, fills it with Setup, then waits in
// a task, testing once per frame, until `stopped` is false, and reads the answer. The dialog's
// element is destroyed when it closes; the asker keeps the script object (shared) alive until
// it has read the answer.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/component.h"

namespace vireon {

class Element;
class InputField;
class Text;

// The answer of a closed dialog, which outlives the dialog's element.
struct DialogAnswer {
    bool yes = false;
    bool no = false;
    bool cancel = false;
    bool stopped = false;
    std::string newSerial;
};

class PopupSetupScript : public Component {
public:
    bool yes = false;
    bool no = false;
    bool stopped = false;
    Text* popupText = nullptr;
    // Shared with the asker, so the answer stays readable after the element is gone.
    std::shared_ptr<DialogAnswer> answer = std::make_shared<DialogAnswer>();

    void Setup(const std::string& question);
    void OnClick_YES();
    void OnClick_No();

private:
    void Close();
};

class SerialDialogSetupScript : public Component {
public:
    static constexpr double kCloseDelay = 0.1;
    bool yes = false;
    bool cancel = false;
    bool stopped = false;
    std::string newSerial;
    Text* placeholder = nullptr;
    InputField* inputField = nullptr;
    std::shared_ptr<DialogAnswer> answer = std::make_shared<DialogAnswer>();

    void Setup(const std::string& oldSerial);
    void OnClick_CONTINUE();
    void OnClick_CANCEL();

private:
    void Close();
};

}  // namespace vireon
