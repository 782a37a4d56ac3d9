// The controller of the "Tutorials" screen: only its back step, since the clips themselves are
// TutorialDemoScript's. Entered from the login page, which pushes "Login".
#pragma once

#include "platform/ui/component.h"

namespace vireon {

class FaderManager;

class TutorialsManager : public Component {
public:
    FaderManager* fader = nullptr;

    void Update() override;
    void PreviousPageClicked();
};

}  // namespace vireon
