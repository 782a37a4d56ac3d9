// Registers every screen of the app with the frame loop, by the names under which they load.
#pragma once

namespace vireon {

class FrameLoop;

void RegisterScreens(FrameLoop& loop);

// The screen the app opens on.
inline constexpr const char* kFirstScreen = "LoginPage";

}  // namespace vireon
