// One run of the app over a frame loop: opens the preferences store and the logs in the data
// directory, fills in the app services and the deployment settings, installs the drawn toast,
// and commits the preferences at the end of every frame. main() makes one; tests make one per
// case with a fresh data directory.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/result.h"

namespace vireon {

class DisplaySettings;
class DrawnToastPresenter;
class FrameLoop;
class Preferences;

struct SessionOptions {
    std::string dataDirectory;
    std::string resourceDirectory;
    std::string urlBase;
    std::string apiKey;
    std::string probeUrl;
    // The automatic theme's evening window from the settings file ("HH:MM"; empty: default).
    std::string darkFrom;
    std::string darkTo;
};

class AppSession {
public:
    // Prepares everything but loads no screen.
    static Result<std::unique_ptr<AppSession>> Open(FrameLoop& loop, const SessionOptions& options);
    ~AppSession();

    Preferences& prefs() { return *prefs_; }
    DrawnToastPresenter& toast() { return *toast_; }
    DisplaySettings& display() { return *display_; }

private:
    AppSession() = default;
    FrameLoop* loop_ = nullptr;
    std::unique_ptr<Preferences> prefs_;
    std::unique_ptr<DrawnToastPresenter> toast_;
    std::unique_ptr<DisplaySettings> display_;
};

// The folder of built-in resources: the one given, else the one beside the executable's build
// tree, else the source tree's.
std::string FindResourceDirectory(const std::string& given, const std::string& executablePath);

}  // namespace vireon
