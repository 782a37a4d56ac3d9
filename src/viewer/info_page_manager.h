// The info screen ("InfoPage"): what the app is, the maker's contact details and rights notice,
// and the terms of use for reading. Its back button pops the page history; the device's back
// key is not handled here.
#pragma once

#include <array>
#include <string>

#include "platform/ui/component.h"

namespace vireon {

class FaderManager;
class Text;

class InfoPageManager : public Component {
public:
    FaderManager* fader = nullptr;
    Text* infoText = nullptr;
    Text* headerText = nullptr;
    Text* mainTitle = nullptr;
    std::array<Text*, 6> titles{};
    std::array<Text*, 7> texts{};
    std::string fiText, svText, enText;
    std::string fiContactText, enContactText, svContactText;
    std::string fiRightsText, svRightsText, enRightsText;

    void Awake() override;
    void Start() override;
    void PreviousPageClicked();
};

}  // namespace vireon
