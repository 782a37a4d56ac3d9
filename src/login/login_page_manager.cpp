#include "login/login_page_manager.h"

#include "acquisition/guide_installer.h"
#include "acquisition/harbour_content.h"
#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/preference_keys.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "languages/language_manager.h"
#include "login/login_texts.h"
#include "platform/net/guide_server_url.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/text/text_helpers.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"
#include "scan/scan_hand_over.h"

namespace vireon {

namespace texts = login_texts;

namespace {

Text* SecondChildLabel(Toggle* toggle) {
    if (!toggle)
        return nullptr;
    Element* second = toggle->element().Child(1);
    return second ? second->Get<Text>() : nullptr;
}

}  // namespace

void LoginPageManager::Awake() {
    auto& prefs = AppServices::Prefs();
    lastSerial = prefs.GetString(guide_keys::kLastSerial, "null");
    if (!StaticVariables::currentLanguage)
        StaticVariables::currentLanguage = "fi";

    storagePath = AppServices::DataDirectory() + "/";
    StaticVariables::storagePath = storagePath;

    onlineToggleText = SecondChildLabel(onlineToggle);
    offlineToggleText = SecondChildLabel(offlineToggle);
    currentToggleText = SecondChildLabel(currentToggle);

    for (const char* dir : kDirectories) {
        if (auto status = FileSystem::CreateDirectories(storagePath + dir); !status) {
            Log::Error("Cannot create " + storagePath + dir + ": " + status.error());
        }
    }
    FinishInterruptedInstallations();
    SeedStaticStrings();
    if (!zipper)
        zipper = &ownZipper_;
    // The built-in harbour instructions, when the device lacks them or holds an older copy.
    StartTask(InstallBuiltInHarbour(*zipper, AppServices::ResourceDirectory(), storagePath));
    currentPath.clear();

    if (!FileSystem::IsSafePathSegment(*StaticVariables::currentLanguage)) {
        Log::Error("Not a language code: \"" + *StaticVariables::currentLanguage + "\"");
    } else if (auto text = ReadStaticStrings(storagePath, *StaticVariables::currentLanguage)) {
        StaticVariables::staticStrings = *text;
    } else {
        // A language without a strings file on this device (one chosen in the cabin flow):
        // the labels keep the texts they have.
        Log::Error(text.error());
    }

    auto* loop = FrameLoop::Current();
    StaticVariables::notificationBox = loop ? loop->Find("NotificationBox") : nullptr;
}

void LoginPageManager::FinishInterruptedInstallations() {
    // An installation that was cut short (the app killed while unpacking or swapping) is
    // undone when its package was not yet complete and finished when it was.
    for (const char* mode : {"online", "offline"}) {
        std::string finished = GuideInstaller::FinishInterrupted(storagePath + mode + "/");
        if (!finished.empty())
            AppServices::Prefs().SetString(guide_keys::LastDate(finished), UtcDateTextNow());
    }
}

void LoginPageManager::SeedStaticStrings() {
    // The built-in tables are written again unless "Statics" holds a subdirectory: the test
    // counts directories, so a flat "Statics" gets fresh built-in texts on every load.
    auto subdirectories = FileSystem::ListDirectories(storagePath + "Statics");
    if (subdirectories && !subdirectories->empty())
        return;
    std::string builtIn = AppServices::ResourceDirectory() + "/statics";
    auto tables = FileSystem::ListFiles(builtIn, "*.txt");
    if (!tables) {
        Log::Error("No built-in static strings in " + builtIn + ": " + tables.error());
        return;
    }
    for (const auto& table : *tables) {
        auto text = FileSystem::ReadText(table);
        if (!text) {
            Log::Error("Cannot read " + table.string() + ": " + text.error());
            continue;
        }
        std::string target = storagePath + "Statics/" + table.filename().string();
        if (auto status = FileSystem::WriteText(target, *text); !status) {
            Log::Error("Cannot write " + target + ": " + status.error());
        }
    }
}

void LoginPageManager::Start() {
    if (lastSerial != "null" && serialInput)
        serialInput->SetText(ToUpperText(lastSerial));
    // Back from the scan: the serial read there is in the field as though typed (or the field
    // has its text back).
    if (auto scanned = TakeScannedSerial("LoginPage"); scanned && serialInput)
        serialInput->SetText(*scanned);
    std::string lang = AppServices::Prefs().GetString(language_keys::kActiveLanguage, "fi");
    if (auto* chooser = languageManager ? languageManager->Get<LanguageManager>() : nullptr) {
        if (auto status = chooser->UpdateLanguage(lang); !status)
            Log::Error(status.error());
    }
    // The guide list asked for a guide again: the same check as a press of the guide button.
    if (StaticVariables::guideToCheck) {
        std::string serial = *StaticVariables::guideToCheck;
        StaticVariables::guideToCheck.reset();
        if (serialInput)
            serialInput->SetText(serial);
        GetGuideButtonClicked();
    }
}

void LoginPageManager::Update() {
    if (checkingIcon)
        checkingIcon->SetActive(guideCheck_.Running());
    ShowDownloadControls();
    // The chooser and the selection box take the back key first (they close on it); it
    // reaches the page only when neither is open, and then quits.
    auto* loop = FrameLoop::Current();
    if (loop && loop->input().BackPressed())
        loop->Quit();
}

void LoginPageManager::ShowDownloadControls() {
    // While a download runs the close sign is a labelled cancel button; while the package is
    // being installed there is nothing to cancel.
    bool cancellable = guideLoad_.Cancellable();
    if (downloadCancel)
        downloadCancel->SetActive(cancellable);
    if (cancellable && cancelDownloadText) {
        std::string label = login_texts::CancelDownload(Language());
        if (cancelDownloadText->text != label)
            cancelDownloadText->text = label;
    }
    if (selectionCloseSign)
        selectionCloseSign->SetActive(!guideLoad_.Downloading());
}

std::string LoginPageManager::Language() const {
    return StaticVariables::currentLanguage.value_or("");
}

std::string LoginPageManager::TypedSerial() const {
    std::string text = serialInput ? serialInput->text() : "";
    return ToUpperText(TrimSpace(text));
}

bool LoginPageManager::IsUsableSerial(const std::string& serial) {
    // One plain name that is no working directory of an area, and that reaches the server as
    // typed: the guide installed is then the one whose directory is opened.
    return FileSystem::IsSafePathSegment(serial) && serial.front() != '.' &&
           ArrivesUnchanged(serial);
}

void LoginPageManager::GetGuideButtonClicked() {
    if (openButtonText)
        openButtonText->text = texts::OpenButton(Language());
    std::string serial = TypedSerial();
    // The serial becomes part of file paths and server paths: one plain name or nothing.
    if (!IsUsableSerial(serial)) {
        Log::Warn("Serial refused: not a plain name");
        StaticVariables::ShowToastMessage(texts::SerialNotFound(Language()));
        return;
    }
    StartTask(guideCheck_.GuideButtonFlow(serial));
}

void LoginPageManager::OpenGuideClicked() {
    if (guideLoad_.Downloading()) {
        // The stored copy can be opened while a download runs, which then stops; any other
        // choice, and any choice once the package is being installed, waits for the end.
        if (!currentToggle || !currentToggle->isOn() || !guideLoad_.StopGuideDownload()) {
            Log::Info("A guide download is already running");
            return;
        }
    }
    if (loadingIcon)
        loadingIcon->SetActive(true);
    std::string serial = TypedSerial();
    if (!IsUsableSerial(serial)) {
        StaticVariables::ShowToastMessage(texts::SerialNotFound(Language()));
        if (loadingIcon)
            loadingIcon->SetActive(false);
        return;
    }
    // The three toggles are one group: the online copy is the default when none is chosen.
    // The user sees it taken: its toggle ticks, and a toast says so, which stays over the
    // guide's screen when the guide opens at once.
    bool anyOn = (onlineToggle && onlineToggle->isOn()) ||
                 (offlineToggle && offlineToggle->isOn()) ||
                 (currentToggle && currentToggle->isOn());
    if (!anyOn && onlineToggle) {
        onlineToggle->SetIsOn(true);
        StaticVariables::ShowAndroidToastMessage(texts::NothingChosenOpensOnline(Language()));
    }

    if (onlineToggle && onlineToggle->isOn()) {
        auto localSize = guideCheck_.CheckLocalSize(serial, "online");
        if (localSize) {
            StartTask(guideCheck_.OnlineSizeCheck(serial, *localSize));
        } else {
            Log::Error("Error when calculating local online size " + localSize.error());
            Log::Info("Local Online guide not found");
            StaticVariables::showEula = true;
        }
        StartTask(guideLoad_.StartGuideLoad(true, serial));
    } else if (currentToggle && currentToggle->isOn()) {
        // The current copy is the stored offline guide, which may belong to another serial of
        // the typed serial's scope: that is the directory to open, not one named after the
        // typed serial.
        std::string stored = guideCheck_.GetCurrentSerial("offline");
        currentPath = GuideDirectory(storagePath, "offline", stored.empty() ? serial : stored);
        StaticVariables::currentPath = currentPath;
        StaticVariables::currentMode = "offline";
        StaticVariables::pageHistory.push("Login");
        if (fader)
            fader->LoadScene("GuideStartPage");
        StaticVariables::ShowToastMessage(texts::Opening(Language()));
    } else {
        StartTask(guideLoad_.StartGuideLoad(false, serial));
        StaticVariables::showEula = true;
    }
}

void LoginPageManager::LanguageButtonClicked() {
    if (languageSelectionBox)
        languageSelectionBox->SetActive(!languageSelectionBox->activeSelf());
}

void LoginPageManager::WhereToFindSerialToggleClicked() {
    if (findingSerialGuide)
        findingSerialGuide->SetActive(!findingSerialGuide->activeSelf());
}

void LoginPageManager::HarbourButtonClicked() {
    StaticVariables::pageHistory.push("Login");
    if (fader)
        fader->LoadScene("HarbourStartPage");
}

void LoginPageManager::GeneralInstructionsClicked() {
    StaticVariables::pageHistory.push("Login");
    StaticVariables::showEula = true;
    if (fader)
        fader->LoadScene("GeneralInstructionsPage");
}

void LoginPageManager::TutorialsButtonClicked() {
    StaticVariables::pageHistory.push("Login");
    if (fader)
        fader->LoadScene("Tutorials");
}

void LoginPageManager::ScanSerialButtonClicked() {
    OpenSerialScan("LoginPage", serialInput ? serialInput->text() : "", fader);
}

void LoginPageManager::CloseonlineOfflineSelection() {
    if (guideLoad_.Downloading()) {
        // The download stops with the box; a package being installed is not broken off, and
        // the box stays until it opens.
        if (!CancelGuideDownload())
            Log::Info("The guide is being installed; the selection box stays");
        return;
    }
    if (loadingIcon)
        loadingIcon->SetActive(false);
    if (onlineOfflineSelectionBox)
        onlineOfflineSelectionBox->SetActive(false);
}

void LoginPageManager::OnlineToggleChange() {
    if (onlineToggle && !onlineToggle->isOn()) {
        if (offlineToggle)
            offlineToggle->SetIsOn(false);
        if (currentToggle)
            currentToggle->SetIsOn(false);
    }
}

void LoginPageManager::OfflineToggleChange() {
    if (offlineToggle && !offlineToggle->isOn()) {
        if (onlineToggle)
            onlineToggle->SetIsOn(false);
        if (currentToggle)
            currentToggle->SetIsOn(false);
    }
}

void LoginPageManager::CurrentToggleChange() {
    if (currentToggle && !currentToggle->isOn()) {
        if (onlineToggle)
            onlineToggle->SetIsOn(false);
        if (offlineToggle)
            offlineToggle->SetIsOn(false);
    }
}

void LoginPageManager::OnDestroy() {
    guideLoad_.Abandon();
}

bool LoginPageManager::CancelGuideDownload() {
    if (!guideLoad_.CancelGuideDownload())
        return false;
    if (loadingIcon)
        loadingIcon->SetActive(false);
    if (onlineOfflineSelectionBox)
        onlineOfflineSelectionBox->SetActive(false);
    return true;
}

void LoginPageManager::OpenLocalGuide(const std::string& serial, const std::string& mode) {
    currentPath = GuideDirectory(storagePath, mode, serial);
    StaticVariables::currentPath = currentPath;
    StaticVariables::currentMode = mode;
    StaticVariables::pageHistory.push("Login");
    AppServices::Prefs().SetString(guide_keys::kLastSerial, serial);
    if (fader)
        fader->LoadScene("GuideStartPage");
}

}  // namespace vireon
