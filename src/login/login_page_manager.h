// The controller of the login page ("LoginPage"): the user types a machine's serial number and
// asks for its guide, chooses the interface language, opens the picture that shows where the
// serial number is found, or leaves for the side guides. It holds the elements the screen binds,
// the screen's load steps and the handlers of its controls; the work they start is done by the
// plain classes it owns: the guide check (GuideCheck), the download and installation of a
// package (GuideLoad) and the two refreshes from the server (PackageRefresh).
//
// UI thread only.
#pragma once

#include <string>

#include "core/zipit.h"
#include "login/guide_check.h"
#include "login/guide_load.h"
#include "login/package_refresh.h"
#include "platform/ui/component.h"

namespace vireon {

class Element;
class FaderManager;
class InputField;
class Text;
class Toggle;
class Slider;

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
    // Shown in the selection box when the guide has no pages in the active language.
    Text* guideLanguagesText = nullptr;
    std::string lastSerial;
    std::string storagePath;
    std::string currentPath;
    Element* languageManager = nullptr;
    // Runs while a press of the guide button is being checked (connection, scope, sizes).
    Element* checkingIcon = nullptr;
    // The download's progress under the busy indicator: a bar and "12.3 / 48.0 Mb".
    Element* downloadProgress = nullptr;
    Slider* downloadProgressBar = nullptr;
    Text* downloadProgressText = nullptr;
    // The selection box's close sign, and the labelled cancel button that takes its place
    // while a download runs.
    Element* selectionCloseSign = nullptr;
    Element* downloadCancel = nullptr;
    Text* cancelDownloadText = nullptr;

    // The load steps (before any start step) and the steps after all elements have loaded.
    void Awake() override;
    void Start() override;
    void Update() override;
    // A guide download still running ends with the page, like the task it belongs to.
    void OnDestroy() override;

    void LanguageButtonClicked();
    // The serial field's text, trimmed and upper-cased by the app's one case mapping (the
    // restored serial is shown through the same mapping).
    std::string TypedSerial() const;
    void WhereToFindSerialToggleClicked();
    // Closes the selection box; a download that runs stops with it (see CancelGuideDownload).
    void CloseonlineOfflineSelection();
    // Stops the running guide download: the part received stays in "Downloads/" for a later
    // resume, nothing is installed and nothing opens; the selection box closes. False when
    // there is none to stop (none runs, or the package is already being installed).
    bool CancelGuideDownload();
    void OnlineToggleChange();
    void OfflineToggleChange();
    void CurrentToggleChange();
    // The side guides, which need no serial: harbour instructions by machine type and general
    // instructions by machine model.
    void HarbourButtonClicked();
    void GeneralInstructionsClicked();
    // The demonstration clips of the app in use.
    void TutorialsButtonClicked();
    // Reads the serial off the machine's type plate with the camera; the serial the user
    // confirms there comes back into the serial field.
    void ScanSerialButtonClicked();

    // The guide button starts the guide check of the typed serial; the open button the
    // download of the copy chosen in the selection box, or the opening of the stored one.
    void GetGuideButtonClicked();
    void OpenGuideClicked();
    // Opens the guide of `serial` stored in `mode` ("online" or "offline") on its start page.
    void OpenLocalGuide(const std::string& serial, const std::string& mode);

    // A typed serial that is not a single safe path segment is never looked up.
    static bool IsUsableSerial(const std::string& serial);
    // The active interface language's code ("" while none is set).
    std::string Language() const;
    // Shows the close sign, or while a download runs the cancel button in its place.
    void ShowDownloadControls();

    GuideCheck& guideCheck() { return guideCheck_; }
    GuideLoad& guideLoad() { return guideLoad_; }
    PackageRefresh& packageRefresh() { return packageRefresh_; }

    // The directories the login page keeps under the storage root.
    static constexpr const char* kDirectories[] = {"offline", "online", "Downloads", "Statics",
                                                   "General", "Port",   "About"};

private:
    void SeedStaticStrings();
    void FinishInterruptedInstallations();

    // The zip reader used when the screen gives none.
    zipit ownZipper_;
    GuideCheck guideCheck_{*this};
    GuideLoad guideLoad_{*this};
    PackageRefresh packageRefresh_{*this};
};

}  // namespace vireon
