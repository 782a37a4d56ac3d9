// Screen changes with a fade. LoadScene shows the full-screen overlay, raises its "FadeOut"
// trigger and requests the new screen at once; the change does not wait for the animation
// (screens load at the end of the frame). The overlay's animation calls OnFadeOutComplete when
// it ends, which requests the same screen again; by then the old screen and this fader are
// usually gone, so that call is rarely seen. A change to a screen that does not exist is logged
// as an error and changes nothing: no overlay, no fade, the current screen stays usable.
#pragma once

#include <string>

#include "platform/ui/component.h"

namespace vireon {

class Animator;
class Element;

class FaderManager : public Component {
public:
    static constexpr int kFrameRate = 60;

    Element* fader = nullptr;
    std::string sceneToLoad;
    Animator* anim = nullptr;

    void Awake() override;
    void LoadScene(const std::string& name);
    void OnFadeOutComplete();

    // The fader of the current screen: the element named "Fader".
    static FaderManager* Find();
};

// Changes screen by name at once, with no fade and no history.
class GoToScene : public Component {
public:
    std::string target;
    void OnClick(const std::string& name);
};

}  // namespace vireon
