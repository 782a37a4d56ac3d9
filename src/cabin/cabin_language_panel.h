// What the cabin login needs of the language settings panel that its screen puts beside it: the
// two flags they share and the panel's Init, which the login calls when the server's language
// list has arrived. The panel (LanguageSettingsScript, in languages/) builds on the cabin
// content store and the layout records, so the cabin login knows it only through this face; the
// cabin login screen hands each of the two to the other.
//
// UI thread only.
#pragma once

namespace vireon {

class CabinLanguagePanel {
public:
    virtual ~CabinLanguagePanel() = default;

    // Builds the panel's buttons from the app state's language list.
    virtual void Init() = 0;

    // Whether the cabin login screen shows the panel (toggled by that screen).
    bool languageSelectionUp = false;
    // Set by the panel when the active language changed, so that the cabin login screen
    // refreshes its language button; cleared by Init and by that screen.
    bool langUpdated = false;
};

}  // namespace vireon
