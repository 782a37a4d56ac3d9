// The controller of the login page ("LoginPage"): the user types a machine's serial number and
// asks for its guide, chooses the interface language, opens the picture that shows where the
// serial number is found, or leaves for the side guides. This file holds the screen's load
// steps and its simple controls; the guide check and the download are separate concerns of the
// same controller.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/zipit.h"
#include "platform/runtime/result.h"
#include "platform/runtime/task.h"
#include "platform/ui/component.h"

namespace vireon {

class Element;
class FaderManager;
class InputField;
class Text;
class Toggle;
class Slider;
class HttpClient;
struct HttpResponse;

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
    // The download's progress under the busy indicator: a bar and "12.3 / 48.0 Mb".
    // Runs while a press of the guide button is being checked (connection, scope, sizes).
    Element* checkingIcon = nullptr;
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

    // The guide check: connectivity, serial scope and sizes decide between opening the stored
    // copy and offering the choice of the selection box.
    void GetGuideButtonClicked();
    void OpenGuideClicked();
    Task CheckInternetConnection(std::function<void(bool)> action);
    Task _CompareSerialScope(std::string serial, std::string other,
                             std::function<void(bool)> action);
    Task _GetGuideSize(std::string serial, std::string mode,
                       std::function<void(const std::string&)> action);
    Task ShowGuideDownload(std::string serial);
    Result<double> CheckLocalSize(const std::string& serial, const std::string& mode) const;
    bool CheckIfVersionDownloaded(const std::string& serial, const std::string& otherSerial,
                                  const std::string& mode) const;
    std::string GetCurrentSerial(const std::string& mode) const;

    // Download, installation and opening of a guide.
    Task StartGuideLoad(bool online, std::string serial);
    void OpenLocalGuide(const std::string& serial, const std::string& mode);
    void DeleteDownloads(const std::string& root);

    // Refreshes of the static UI strings and of the About package from the guide server. No
    // control starts them; they are ready for a deployment that wants them.
    Task GetStaticLanguages();
    Task GetAboutPage();
    static Status DeleteSubDirectories(const std::string& directory);

    // A typed serial that is not a single safe path segment is never looked up.
    static bool IsUsableSerial(const std::string& serial);

    // The directories the login page keeps under the storage root.
    static constexpr const char* kDirectories[] = {"offline", "online", "Downloads", "Statics",
                                                   "General", "Port",   "About"};

private:
    void SeedStaticStrings();
    void FinishInterruptedInstallations();
    Task GuideButtonFlow(std::string serial);
    Task OpenButtonFlow(std::string serial);
    Task OnlineSizeCheck(std::string serial, double localSize);
    std::string Language() const;

    // The steps of StartGuideLoad: the download with its progress on screen; what a failed
    // download leads to (true when the user was told exactly why); the checks and the
    // installation of the answer; the opening of the guide or the closing message.
    Task FetchGuidePackage(HttpClient& http, std::string serial, HttpResponse& response);
    bool HandleFailedDownload(const std::string& serial, const HttpResponse& response,
                              std::string& mode);
    Status CheckGuideAnswer(const HttpResponse& response, const std::string& message) const;
    Task InstallGuidePackage(std::string serial, std::string mode, const HttpResponse& response,
                             bool& told);
    void EndGuideLoad(const std::string& serial, const std::string& mode, bool told);
    // Stops the running guide download (the user chose the stored copy meanwhile); false when
    // there is none to stop (the package is already being installed).
    bool StopGuideDownload();
    // Shows the close sign, or while a download runs the cancel button in its place.
    void ShowDownloadControls();

    // The sizes of the selection box's last answers, in megabytes (negative: none yet): the
    // download's progress shows the chosen one as its total until the server sends its own.
    double offlineSizeMb_ = -1;
    double onlineSizeMb_ = -1;
    double expectedDownloadMb_ = -1;
    zipit ownZipper_;
    // Presses of the guide button whose check is still running; the checking icon shows while
    // there is one.
    int guideChecks_ = 0;
    // A guide download is running; a second press of the open button waits for it to end.
    bool downloading_ = false;
    // The running guide download, for stopping it when the user opens the stored copy instead
    // (0 when none), and that it was stopped so.
    std::uint64_t activeDownload_ = 0;
    bool downloadStopped_ = false;
};

}  // namespace vireon
