// The terms-of-use panel of the start screen and, inside it, the safety-question panel. Both
// show while the app state's showEula is set; accepting both clears it, declining either goes
// straight back to the login page.
#pragma once

#include <array>
#include <string>

#include "platform/media/picture.h"
#include "platform/ui/component.h"

namespace vireon {

class Button;
class Element;
class Text;

class EULAManager : public Component {
public:
    bool eulaAccepted = false;
    PicturePtr toggleOnPic;
    PicturePtr toggleOffPic;
    Button* eulaToggleButton = nullptr;
    Element* SafetyQuestion = nullptr;
    Text* mainTitle = nullptr;
    std::array<Text*, 6> titles{};  // title1 .. title6
    std::array<Text*, 7> texts{};   // text1 .. text7
    Text* eulaToggleText = nullptr;
    Text* backText = nullptr;
    Text* nextText = nullptr;

    void Start() override;
    void EulaTogglePressed();
    void EulaDeclined();
    void EulaAccepted();

private:
    void ShowTick();
};

class SafetyQuestionManager : public Component {
public:
    Text* safetyText = nullptr;
    Text* declineButtonText = nullptr;
    Text* acceptButtonText = nullptr;
    std::string fiSafety;
    std::string enSafety;
    std::string svSafety;

    void Awake() override;
    void OnEnable() override;
    void SafetyQuestionDeclined();
    void SafetyQuestionAccepted();
};

// Fills the terms' heading and body slots for a language (shared by the panel and the info
// screen).
void FillTermsSlots(const std::string& language, Text* mainTitle,
                    const std::array<Text*, 6>& titles, const std::array<Text*, 7>& texts);

}  // namespace vireon
