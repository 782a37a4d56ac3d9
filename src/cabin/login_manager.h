// The controller of the cabin login screen ("CabinLogin"), the entry of the cabin flow. When the
// screen loads it fetches the server's languages and info strings; the user types a machine
// serial (the last one is filled in) and presses the login button; the layout sync then asks
// the guide server for every layout of that serial changed since the last sync, stores the
// layout, button and media records in the cabin content store, downloads their assets one at a
// time and changes to "MainMenu". Without a connection, or when the server fails, it goes on to
// "MainMenu" with the data stored earlier.
//
// The controller's element is named "LoginManager": the language settings panel finds it by
// that name. This file holds the screen's steps and controls; the sync (AskForUpdates and the
// storing of the records) lives in layout_sync.cpp. UI thread only.
#pragma once

#include <string>

#include "platform/runtime/task.h"
#include "platform/ui/component.h"
#include "platform/ui/element.h"
#include "platform/ui/template.h"

namespace vireon {

class Button;
class FaderManager;
class InputField;
class LanguageSettingsScript;
class Slider;
class Text;
struct DataJson;
struct LayoutData;

class LoginManager : public Component {
public:
    static constexpr const char* kElementName = "LoginManager";

    // Set up with the screen.
    InputField* serialInput = nullptr;
    Slider* loadingBar = nullptr;
    Element* languageSelection = nullptr;
    Element* infoSection = nullptr;
    Text* languageButton = nullptr;
    LanguageSettingsScript* lss = nullptr;
    Button* loginButton = nullptr;
    Text* loginButtonText = nullptr;
    Element* loginIcon = nullptr;
    Element* loadingIcon = nullptr;
    Template popupTemplate;
    bool debugStart = false;
    // The line under the bar: how far the whole sync is ("Downloading 12 of 57").
    Text* syncProgressText = nullptr;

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

    Task AskForLanguages();
    Task GetStringInfo();
    Task AskForUpdates();
    Task OpenNewSerialDialog();

    // The sync's count of assets: how many the answer names, and how many are done.
    int assetsTotal() const { return assetsTotal_; }
    int assetsDone() const { return assetsDone_; }

private:
    // Stores one layout record and downloads its assets (layout_sync.cpp).
    Task StoreLayout(const LayoutData& layout, std::string& topLevelLayouts);
    // Starts the downloads of the layout's button assets at once, in turn (one at a time).
    static void DownloadButtonsAhead(const LayoutData& layout);
    // One download by the downloading contract: set the flag, start, wait until it is clear.
    Task Download(std::string item, int type, std::string id, std::string lang,
                  std::string extension);
    void CountAssets(const DataJson& data);
    void ShowSyncProgress();
    void ToMainMenu();

    int assetsTotal_ = 0;
    int assetsDone_ = 0;
};

}  // namespace vireon
