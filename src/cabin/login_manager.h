// The controller of the cabin login screen ("CabinLogin"), the entry of the cabin flow. When the
// screen loads it fetches the server's languages and info strings; the user types a machine
// serial (the last one is filled in) and presses the login button; the layout sync then asks
// the guide server for every layout of that serial changed since the last sync, stores the
// layout, button and media records in the cabin content store, downloads their assets one at a
// time and changes to "MainMenu". Without a connection, or when the server fails, it goes on to
// "MainMenu" with the data stored earlier.
//
// The controller's element is named "LoginManager"; its screen hands it the language settings
// panel beside it (a CabinLanguagePanel) and the panel this controller. The storing of the
// sync's answer is its LayoutSync's. UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "cabin/cabin_language_panel.h"
#include "cabin/layout_sync.h"
#include "platform/runtime/task.h"
#include "platform/ui/component.h"
#include "platform/ui/element.h"
#include "platform/ui/template.h"

namespace vireon {

class Button;
class FaderManager;
class InputField;
class Slider;
class Text;

class LoginManager : public Component {
public:
    static constexpr const char* kElementName = "LoginManager";

    // Set up with the screen.
    InputField* serialInput = nullptr;
    Slider* loadingBar = nullptr;
    Element* languageSelection = nullptr;
    Element* infoSection = nullptr;
    Text* languageButton = nullptr;
    CabinLanguagePanel* lss = nullptr;
    Button* loginButton = nullptr;
    Text* loginButtonText = nullptr;
    Element* loginIcon = nullptr;
    Element* loadingIcon = nullptr;
    Template popupTemplate;
    bool debugStart = false;
    // The line under the bar: how far the whole sync is ("Downloading 12 of 57"), and the
    // button that stops the sync, shown while it runs.
    Text* syncProgressText = nullptr;
    Element* cancelSyncButton = nullptr;
    // The longest a sync may run, in seconds of the frame clock; then it stops as a cancel
    // does, keeping what is complete.
    float syncTimeLimit = 600;

    std::string targetPath;
    std::string serial;
    FaderManager* fader = nullptr;
    bool firstTimeSetup = false;
    std::string lastSerial;
    Element* canvas = nullptr;
    const std::string newSerialDialog =
        "Your data for this machine might be outdated. Would you like to download updates?";

    void Awake() override;
    void Update() override;

    void LoginButtonClicked();
    // Stops the sync under way: the download running ends, what is complete stays, and the
    // flow goes on to "MainMenu" saying so.
    void CancelSyncClicked();
    void LanguageButtonOnClick();
    void OpenInfo();
    void CloseInfo();
    // Reads the serial off the machine's type plate with the camera; the serial the user
    // confirms there comes back into the serial field.
    void ScanSerialButtonClicked();

    std::string GetLastUpdateDate() const;
    std::string GetLanguages() const;
    static std::string ToUrlForm(const std::string& text);
    void UpdateLanguageButton();

    Task<> AskForLanguages();
    Task<> GetStringInfo();
    Task<> AskForUpdates();
    Task<> OpenNewSerialDialog();

    // The storing of the sync's answer, with its count of assets.
    const LayoutSync& layoutSync() const { return sync_; }

private:
    enum class SyncStop : std::uint8_t { None = 0, Cancelled = 1, TimeLimit = 2 };

    void ToMainMenu();
    void StopSync(SyncStop reason);
    // The end of a sync that was stopped, or ran through: the message and what the main menu
    // shows of it.
    Task<> EndStoppedSync();
    void EndSync();

    LayoutSync sync_{*this};
    bool syncing_ = false;
    double syncStartedAt_ = 0;
    SyncStop stop_ = SyncStop::None;
};

}  // namespace vireon
