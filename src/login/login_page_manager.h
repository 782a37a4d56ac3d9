// The controller of the login page ("LoginPage"): the user types a machine's serial number and
// asks for its guide, chooses the interface language, opens the picture that shows where the
// serial number is found, or leaves for the side guides. This file holds the screen's load
// steps and its simple controls; the guide check and the download are separate concerns of the
// same controller.
#pragma once

#include <string>

#include "platform/ui/component.h"

namespace vireon {

class Element;
class FaderManager;
class InputField;
class Text;
class Toggle;
class zipit;

class LoginPageManager : public Component {
public:
    Element* onlineOfflineSelectionBox = nullptr;
    Element* languageSelectionBox = nullptr;
    Element* findingSerialGuide = nullptr;
    Text* openButtonText = nullptr;
    InputField* serialInput = nullptr;
    FaderManager* fader = nullptr;
    Toggle* onlineToggle = nullptr;
    Toggle* offlineToggle = nullptr;
    Toggle* currentToggle = nullptr;
    Text* onlineOfflineTitle = nullptr;
    zipit* zipper = nullptr;
    Text* offlineToggleText = nullptr;
    Text* onlineToggleText = nullptr;
    Text* currentToggleText = nullptr;
    Element* loadingIcon = nullptr;
    Element* updateAvailableText = nullptr;
    std::string lastSerial;
    std::string storagePath;
    std::string currentPath;
    Element* languageManager = nullptr;

    // The load steps (before any start step) and the steps after all elements have loaded.
    void Awake() override;
    void Start() override;
    void Update() override;

    void LanguageButtonClicked();
    void WhereToFindSerialToggleClicked();
    void CloseonlineOfflineSelection();
    void OnlineToggleChange();
    void OfflineToggleChange();
    void CurrentToggleChange();

    // The directories the login page keeps under the storage root.
    static constexpr const char* kDirectories[] = {"offline", "online", "Downloads", "Statics",
                                                   "General", "Port",   "About"};

private:
    void SeedStaticStrings();
};

}  // namespace vireon
