/*
 * Carries a serial field's text between a login screen and the scan in two shared values, the
 * screen's name and the text, which are set together before the scan loads and cleared together
 * when taken.
 */
#include "scan/scan_hand_over.h"

#include "core/fader_manager.h"
#include "core/static_variables.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

void OpenSerialScan(const std::string& screen, const std::string& fieldText, FaderManager* fader) {
    StaticVariables::scanReturnScreen = screen;
    StaticVariables::scannedSerial = fieldText;
    if (fader)
        fader->LoadScene("ScanSerial");
    else if (auto* loop = FrameLoop::Current())
        loop->LoadScreen("ScanSerial");
}

std::optional<std::string> TakeScannedSerial(const std::string& screen) {
    // A call from another screen leaves both values untouched.
    if (!StaticVariables::scannedSerial || StaticVariables::scanReturnScreen != screen)
        return std::nullopt;
    std::string serial = *StaticVariables::scannedSerial;
    StaticVariables::scannedSerial.reset();
    StaticVariables::scanReturnScreen.reset();
    return serial;
}

}  // namespace vireon
