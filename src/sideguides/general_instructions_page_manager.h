// The controller of "GeneralInstructionsPage": the user picks a machine type and a model from
// two drop-down lists, and the model's general-instructions package is fetched from the guide
// server, installed under "General/" and opened on the guide's start page like an offline guide.
//
// The package is the model's, not the machine type's: "VAZIDEDIRI-" + the model text in upper
// case with blanks as "-" (so the model text is never translated). The machine type only decides
// which models the model list offers.
//
// Installing never leaves the user with nothing: the archive is unpacked into a staging
// directory and replaces the earlier package only when it is complete (GuideInstaller); an
// answer that is no package (an HTTP error status, a damaged archive, a wrong SHA-256) is
// refused with a notification and the earlier package stays. When there is nothing to open,
// the screen stays with its notification. One load runs at a time; while it streams it shows
// its share, amounts and time left, and a labelled button cancels it.
//
// UI thread only; the download runs in the HTTP client and the unpacking on the background
// worker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "acquisition/package_download.h"
#include "core/zipit.h"
#include "platform/runtime/task.h"
#include "platform/ui/component.h"

namespace vireon {

class Element;
class FaderManager;
class Text;

// One machine type of the machine list, with the options of the model list it offers.
struct GeneralMachineOption {
    Text* label = nullptr;
    std::vector<Element*> models;
};

class GeneralInstructionsPageManager : public Component {
public:
    static constexpr const char* kPackagePrefix = "VAZIDEDIRI-";
    static constexpr const char* kLoadError = "Error loading general instructions package";
    static constexpr const char* kUnzipError =
        "Failed to unzip instructions. Might not have wanted machine-model combination";

    FaderManager* fader = nullptr;
    Element* machineOptions = nullptr;
    Element* modelOptions = nullptr;
    Element* getInstructionsButton = nullptr;
    Text* machineText = nullptr;
    Text* modelText = nullptr;
    zipit* zipper = nullptr;
    // The machine types in the machine list, and the busy row with the download's progress
    // and the labelled button that cancels it.
    std::vector<GeneralMachineOption> machines;
    Element* loadingIcon = nullptr;
    DownloadProgressView downloadProgress;
    Element* downloadCancel = nullptr;
    Text* cancelDownloadText = nullptr;

    std::string chosenMachine;
    std::string chosenModel;

    void Awake() override;
    void Update() override;
    // A download still running ends with the screen.
    void OnDestroy() override;

    void ToggleMachineOptions();
    void ToggleModelOptions();
    void MachineOptionChosen(const std::string& option);
    void ModelOptionChosen(const std::string& option);
    void GetGeneralInstructions();
    // Stops the running download: the part received stays in "Downloads/" for a later resume,
    // nothing is installed or opened, the screen stays. False when none streams.
    bool CancelGeneralDownload();
    void PreviousPage();

    // "VAZIDEDIRI-" + the model in upper case with every blank replaced by "-".
    static std::string PackageName(const std::string& model);
    bool Loading() const { return loading_; }

private:
    Task<> LoadGeneralInstructions(std::string model);
    // Opens the package installed under that name; false when there is none.
    bool OpenPackage(const std::string& packageName);
    void ShowCancel();

    zipit ownZipper_;
    bool loading_ = false;
    // The running download (0 when none), and that the user cancelled it.
    std::uint64_t activeDownload_ = 0;
    bool cancelled_ = false;
};

}  // namespace vireon
