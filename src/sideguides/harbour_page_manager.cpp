/*
 * Leads from a machine type to its harbour folder's info page and on to one of four instruction
 * pages. One class plays both steps, told apart by page2: the first fills the shared
 * StaticVariables and loads the page screen, the second reads the links from the path found there
 * when it wakes. The path must therefore be set before the second step's Awake runs.
 */
#include "sideguides/harbour_page_manager.h"

#include "acquisition/harbour_content.h"
#include "core/back_actions.h"
#include "core/fader_manager.h"
#include "core/static_string_setter_script.h"
#include "core/static_variables.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/widgets.h"

namespace vireon {

using SV = StaticVariables;

void HarbourPageManager::Awake() {
    if (machineText)
        machineText->text = SV::currentMachineName.value_or("");
    if (!page2)
        return;
    std::string language = SV::currentLanguage.value_or("");
    // The language becomes a directory name in the path below. When it is refused, or the file
    // cannot be read or parsed, info stays empty and the four link buttons do nothing.
    if (!FileSystem::IsSafePathSegment(language))
        return;
    auto text =
        FileSystem::ReadText(SV::currentPath.value_or("") + "pages/" + language + "/info.text");
    if (!text) {
        Log::Error("Harbour info page unreadable: " + text.error());
        return;
    }
    auto read = PortInfo::Read(*text);
    if (!read) {
        Log::Error("Harbour info page unreadable: " + read.error());
        return;
    }
    info = *read;
}

void HarbourPageManager::Update() {
    // On the page screen the page's own back step answers the back key; only the first step
    // answers it here, so one key press is one step back.
    if (page2)
        return;
    auto* loop = FrameLoop::Current();
    if (loop && loop->input().BackPressed())
        PreviousPageClicked();
}

void HarbourPageManager::GoToHarbourPageTwo(const std::string& machineName) {
    // The built-in copy is being put in place (the first start): go on once it is there.
    if (HarbourContent::Installing()) {
        StartTask(GoWhenInstalled(machineName));
        return;
    }
    SV::currentPath = SV::storagePath.value_or("") + kHarbourRoot + HarbourFolderOf(machineName);
    auto name = LookUpStaticString(SV::staticStrings.value_or(""), machineName);
    if (!name || name->empty()) {
        // No display name for this machine type: the screen stays.
        Log::Error("No static string for the machine type " + machineName);
        return;
    }
    newText = ToUpperText(*name);
    SV::currentMode = "online";
    // From here on the shared name is the upper-case display name, which the second step's Awake
    // shows, and no longer the machine type id.
    SV::currentMachineName = newText;
    SV::nextPage = "info";
    SV::pageHistory.push("Harbour1");
    if (fader)
        fader->LoadScene("PageTemplate");
}

// The name is taken by value because the coroutine outlives the caller's reference. Once the wait
// ends, the whole step runs again from its start.
Task<> HarbourPageManager::GoWhenInstalled(std::string machineName) {
    co_await Until([] { return !HarbourContent::Installing(); });
    GoToHarbourPageTwo(machineName);
}

// The handlers differ only in the member they point to: &PortInfo::link3 makes the text of link3
// the next page. The path and mode stay as the first step set them, so the page comes from the
// same folder.
void HarbourPageManager::OpenInstructionPage(const std::string PortInfo::*link) {
    if (!info)
        return;
    SV::nextPage = (*info).*link;
    SV::pageHistory.push("Harbour2Page");
    if (fader)
        fader->LoadScene("PageTemplate");
}

void HarbourPageManager::TransportPositionButtonClicked() {
    OpenInstructionPage(&PortInfo::link1);
}

void HarbourPageManager::LiftingAndFasteningButtonClicked() {
    OpenInstructionPage(&PortInfo::link2);
}

void HarbourPageManager::BeforeStartButtonClicked() {
    OpenInstructionPage(&PortInfo::link3);
}

void HarbourPageManager::EngineHeaterButtonClicked() {
    OpenInstructionPage(&PortInfo::link4);
}

void HarbourPageManager::PreviousPageClicked() {
    if (fader)
        RunBackAction(BackScreen::HarbourStartPage, *fader);
}

}  // namespace vireon
