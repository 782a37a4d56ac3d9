// HarbourPageManager serves both steps of the harbour instructions, which need no serial and no
// connection: on "HarbourStartPage" the user picks the machine type; the second-step
// controller (`page2` set), placed on the page screen while it shows a harbour folder's page
// "info", leads to that type's four instruction pages. The pages are ordinary guide pages read
// from the type's folder under "Port/Port/", in mode "online" so that their video rows open
// the video service.
//
// History tokens: "Login" (pushed by the login page), "Harbour1" (a machine type was chosen),
// "Harbour2Page" (an instruction page was opened; the page screen's back returns to "info").
//
// UI thread only.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/component.h"
#include "sideguides/model/port_info.h"

namespace vireon {

class FaderManager;
class Text;

class HarbourPageManager : public Component {
public:
    FaderManager* fader = nullptr;
    Text* machineText = nullptr;
    bool page2 = false;

    std::optional<PortInfo> info;
    std::string newText;

    void Awake() override;
    void Update() override;

    void GoToHarbourPageTwo(const std::string& machineName);
    void TransportPositionButtonClicked();
    void LiftingAndFasteningButtonClicked();
    void BeforeStartButtonClicked();
    void EngineHeaterButtonClicked();
    void PreviousPageClicked();

private:
    Task<> GoWhenInstalled(std::string machineName);
    void OpenInstructionPage(const std::string PortInfo::*link);
};

}  // namespace vireon
