// Registers every screen of the app with the frame loop, by the names under which they load.
#pragma once

#include <string>

namespace vireon {

class FrameLoop;

void RegisterScreens(FrameLoop& loop);

// The screen the app opens on by default.
inline constexpr const char* kFirstScreen = "LoginPage";
// The screen of the start setting: "cabin" opens the cabin login, anything else the login page.
inline std::string FirstScreen(const std::string& start) {
    return start == "cabin" ? "CabinLogin" : kFirstScreen;
}

}  // namespace vireon
