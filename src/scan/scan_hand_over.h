// How the two login screens reach the serial scan and get its serial back, through the app
// state: the screen that opens the scan names itself and what its serial field holds, the scan
// returns there, and the field's text waits in the app state until that screen loads and takes
// it: the serial the user confirmed, or the text as it was when the scan was left without one.
#pragma once

#include <optional>
#include <string>

namespace vireon {

class FaderManager;

// Opens "ScanSerial" from `screen` ("LoginPage", "CabinLogin"), whose serial field holds
// `fieldText`, through the fader.
void OpenSerialScan(const std::string& screen, const std::string& fieldText, FaderManager* fader);
// What the serial field of `screen` holds on its return from the scan: the serial confirmed
// there (upper case and trimmed as a typed serial is) or the text it held before; taken once.
// Nothing when the screen was not left for the scan.
std::optional<std::string> TakeScannedSerial(const std::string& screen);

}  // namespace vireon
