#include "login/login_page_manager.h"

#include "core/app_services.h"
#include "core/fader_manager.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "languages/language_manager.h"
#include "login/guide_installer.h"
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
#include "sideguides/harbour_content.h"

namespace vireon {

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
    lastSerial = prefs.GetString("lastSerial", "null");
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
            AppServices::Prefs().SetString("lastDate_" + finished, UtcDateTextNow());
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
    std::string lang = AppServices::Prefs().GetString("activeLanguage", "fi");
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
        checkingIcon->SetActive(guideChecks_ > 0);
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
    bool cancellable = downloading_ && activeDownload_ != 0;
    if (downloadCancel)
        downloadCancel->SetActive(cancellable);
    if (cancellable && cancelDownloadText) {
        std::string label = login_texts::CancelDownload(Language());
        if (cancelDownloadText->text != label)
            cancelDownloadText->text = label;
    }
    if (selectionCloseSign)
        selectionCloseSign->SetActive(!downloading_);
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
    if (downloading_) {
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

}  // namespace vireon
