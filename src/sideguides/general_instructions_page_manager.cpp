/*
 * Turns the picked machine and model into an installed package and opens it. The choice handlers
 * narrow the model list and show the get button; GetGeneralInstructions then starts a coroutine
 * that downloads the archive, checks the answer, unpacks it in the background and ends in
 * OpenPackage, which is also the fallback to a package installed earlier. loading_ covers the
 * coroutine's work up to its end, while activeDownload_ is nonzero only during the transfer, so
 * cancelling works only in that stretch. A cancel does not end the coroutine: it leaves cancelled_
 * for the coroutine to read once the download returns.
 */
#include "sideguides/general_instructions_page_manager.h"

#include <filesystem>

#include "acquisition/guide_installer.h"
#include "core/app_services.h"
#include "core/back_actions.h"
#include "core/fader_manager.h"
#include "core/localized.h"
#include "core/preference_keys.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
#include "platform/runtime/background.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/widgets.h"

namespace vireon {

using SV = StaticVariables;

// Each blank gives its own dash, so "ab 12 c" becomes "VAZIDEDIRI-AB-12-C" and two blanks in a row
// give "--". The result names the server resource, the archive, the installed directory and the
// preference key, so a changed rule would no longer find packages already installed.
std::string GeneralInstructionsPageManager::PackageName(const std::string& model) {
    std::string name = ToUpperText(model);
    for (char& c : name) {
        if (c == ' ')
            c = '-';
    }
    return kPackagePrefix + name;
}

void GeneralInstructionsPageManager::Awake() {
    // An installation cut short (the app killed during the swap) is finished before the stored
    // package is looked for.
    if (SV::storagePath)
        GuideInstaller::FinishInterrupted(*SV::storagePath + "General/");
    auto* loop = FrameLoop::Current();
    SV::notificationBox = loop ? loop->Find("NotificationBox") : nullptr;
}

void GeneralInstructionsPageManager::Update() {
    auto* loop = FrameLoop::Current();
    if (loop && loop->input().BackPressed())
        PreviousPage();
}

void GeneralInstructionsPageManager::ToggleMachineOptions() {
    if (!machineOptions)
        return;
    bool show = !machineOptions->activeSelf();
    machineOptions->SetActive(show);
    if (show && modelOptions)
        modelOptions->SetActive(false);
}

void GeneralInstructionsPageManager::ToggleModelOptions() {
    // Before a machine is chosen the model options have not been narrowed yet, so the list stays
    // shut until MachineOptionChosen has run.
    if (chosenMachine.empty() || !modelOptions)
        return;
    bool show = !modelOptions->activeSelf();
    modelOptions->SetActive(show);
    if (show && machineOptions)
        machineOptions->SetActive(false);
}

void GeneralInstructionsPageManager::MachineOptionChosen(const std::string& option) {
    chosenMachine = option;
    if (machineText)
        machineText->text = option;
    if (machineOptions)
        machineOptions->SetActive(false);
    // The model list offers the models of this machine type only; a model chosen for another
    // type is dropped, so the screen never shows a pair that does not belong together.
    bool chosenModelOffered = false;
    // With machine A offering x and y, and B offering y and z, switching from A to B keeps a
    // chosen y, matched by its text, and drops x. An option element must belong to one machine
    // only, because a later machine in this loop would set its visibility again.
    for (const GeneralMachineOption& machine : machines) {
        bool thisOne = machine.label && machine.label->text == option;
        for (Element* model : machine.models) {
            model->SetActive(thisOne);
            if (thisOne && !chosenModel.empty()) {
                const Text* label = model->GetInChildren<Text>();
                chosenModelOffered |= label && label->text == chosenModel;
            }
        }
    }
    if (!chosenModel.empty() && !chosenModelOffered) {
        chosenModel.clear();
        if (modelText)
            modelText->text.clear();
        if (getInstructionsButton)
            getInstructionsButton->SetActive(false);
    }
}

void GeneralInstructionsPageManager::ModelOptionChosen(const std::string& option) {
    chosenModel = option;
    if (modelText)
        modelText->text = option;
    if (modelOptions)
        modelOptions->SetActive(false);
    if (getInstructionsButton)
        getInstructionsButton->SetActive(true);
}

void GeneralInstructionsPageManager::GetGeneralInstructions() {
    // One load at a time: a second would write the same archive and staging directory.
    if (loading_ || chosenModel.empty())
        return;
    StartTask(LoadGeneralInstructions(chosenModel));
}

// True means only that the package's directory exists; its contents are not examined. The path
// keeps its trailing slash because readers append to it directly, and the shared state is set
// before the scene change so that the next screen starts with it.
bool GeneralInstructionsPageManager::OpenPackage(const std::string& packageName) {
    std::string target = SV::storagePath.value_or("") + "General/" + packageName + "/";
    if (!FileSystem::IsDirectory(target))
        return false;
    SV::currentPath = target;
    SV::currentMode = "offline";
    SV::pageHistory.push("GeneralInstructionsPage");
    if (fader)
        fader->LoadScene("GuideStartPage");
    return true;
}

Task<> GeneralInstructionsPageManager::LoadGeneralInstructions(std::string model) {
    HttpClient* http = AppServices::Http();
    const std::string root = SV::storagePath.value_or("");
    const std::string packageName = PackageName(model);
    if (!http || root.empty())
        co_return;
    // The name becomes part of a URL and of two paths under the storage root, so one that is not a
    // single plain segment must stop here, before anything is written.
    if (!FileSystem::IsSafePathSegment(packageName)) {
        Log::Error("Not a package name: " + packageName);
        SV::ShowToastMessage(kUnzipError);
        co_return;
    }
    // Ties loading_ and the busy row to the coroutine's scope, so every co_return below clears
    // both without code of its own. The early returns above come before it and never set them.
    struct LoadInProgress {
        GeneralInstructionsPageManager& manager;
        explicit LoadInProgress(GeneralInstructionsPageManager& m) : manager(m) {
            manager.loading_ = true;
            if (manager.loadingIcon)
                manager.loadingIcon->SetActive(true);
        }
        ~LoadInProgress() {
            manager.loading_ = false;
            if (manager.loadingIcon)
                manager.loadingIcon->SetActive(false);
        }
    } inProgress(*this);

    std::string url = UrlFor(SV::UrlBase(), "release/general/", {packageName}, SV::ApiKey());
    std::string archive = root + "Downloads/" + packageName + ".zip";
    // The progress reads as a guide download's: the share, the amounts and the time left.
    DownloadProgressView view = downloadProgress;
    view.language = SV::currentLanguage.value_or("");
    FileDownload started = http->DownloadToFile(url, archive);
    // The id has to be stored before the await, since CancelGeneralDownload and OnDestroy reach
    // the transfer through it while this coroutine is suspended. Setting it back to 0 right
    // afterwards withdraws the cancel button before unpacking begins.
    activeDownload_ = started.id;
    ShowCancel();
    Task<FollowedDownload> download = DownloadPackage(std::move(started), view);
    FollowedDownload followed = co_await download;
    activeDownload_ = 0;
    ShowCancel();
    view.Show(false);
    HttpResponse response = std::move(followed.response);

    // Tested before the transport error, because a cancelled transfer may also come back as one,
    // and that branch would open the earlier package. The flag is cleared here so the next load
    // does not start out cancelled.
    if (cancelled_) {
        // The part received so far stays for a later resume; nothing is installed or opened.
        cancelled_ = false;
        co_return;
    }
    if (response.transportError) {
        // The part received so far stays for the next attempt to resume; a package installed
        // earlier opens instead.
        Log::Error("Error: " + response.error);
        if (!OpenPackage(packageName))
            SV::ShowToastMessage(kLoadError);
        co_return;
    }
    bool hasBody = !response.body.empty() || response.fileBytes > 0;
    if (!hasBody) {
        // Nothing new: the package unpacked earlier under the same name is used unchanged.
        if (!OpenPackage(packageName))
            SV::ShowToastMessage(kLoadError);
        co_return;
    }
    // One status carries both the check and the installation: a refused answer skips the
    // unpacking, and either failure reaches the same cleanup and notification below.
    Status installed = CheckPackageAnswer(response);
    if (installed) {
        zipit zipperCopy = zipper ? *zipper : ownZipper_;
        std::string target = root + "General/";
        Pending<Status> unpacking =
            RunInBackground<Status>([zipperCopy, archive, target, packageName] {
                return GuideInstaller::Install(zipperCopy, archive, target, packageName);
            });
        installed = co_await unpacking;
    }
    // A complete archive is of no further use, and a refused one must not be resumed.
    std::error_code ignored;
    // Runs only after the unpacking has finished reading the archive. The error code overload
    // keeps a failed removal from throwing, and such a failure does not change the outcome.
    std::filesystem::remove(archive, ignored);
    if (!installed) {
        Log::Error("Error unzipping " + packageName + ".zip: " + installed.error());
        SV::ShowToastMessage(kUnzipError);
        co_return;
    }
    AppServices::Prefs().SetString(guide_keys::LastDate(packageName), UtcDateTextNow());
    OpenPackage(packageName);
}

bool GeneralInstructionsPageManager::CancelGeneralDownload() {
    HttpClient* http = AppServices::Http();
    if (!http || activeDownload_ == 0)
        return false;
    Log::Info(
        "The general instructions download is cancelled; the part received stays for a "
        "later resume");
    // Set before the transfer is stopped, so the coroutine finds it however soon it resumes. With
    // the id zeroed below, a second press returns false.
    cancelled_ = true;
    http->Cancel(activeDownload_);
    activeDownload_ = 0;
    ShowCancel();
    return true;
}

// The button's visibility is derived from activeDownload_, so this must be called after each
// change of that id.
void GeneralInstructionsPageManager::ShowCancel() {
    if (downloadCancel)
        downloadCancel->SetActive(activeDownload_ != 0);
    if (cancelDownloadText)
        cancelDownloadText->text =
            ByLanguage(SV::currentLanguage.value_or(""), "Peruuta", "Avbryt", "Cancel");
}

void GeneralInstructionsPageManager::OnDestroy() {
    HttpClient* http = AppServices::Http();
    if (http && activeDownload_ != 0)
        http->Cancel(activeDownload_);
}

void GeneralInstructionsPageManager::PreviousPage() {
    if (fader)
        RunBackAction(BackScreen::GeneralInstructionsPage, *fader);
}

}  // namespace vireon
