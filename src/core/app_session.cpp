/*
 * Builds and takes down the surroundings the app's screens run in. Open creates the data directory
 * and the preferences store, publishes them through AppServices, and then sets up toasts, the
 * theme and the hook that runs at the end of each frame. The session owns these objects while the
 * globals and the hook hold plain pointers to them, so it must outlive their use, and the frame
 * loop must outlive the session. The destructor unhooks before it releases.
 */
#include "core/app_session.h"

#include <filesystem>

#include "core/app_services.h"
#include "core/display_settings.h"
#include "core/static_variables.h"
#include "core/toast.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/theme.h"

namespace vireon {

Result<std::unique_ptr<AppSession>> AppSession::Open(FrameLoop& loop,
                                                     const SessionOptions& options) {
    std::unique_ptr<AppSession> session(new AppSession());
    session->loop_ = &loop;
    if (auto status = FileSystem::CreateDirectories(options.dataDirectory); !status) {
        return Result<std::unique_ptr<AppSession>>::Error(
            "Cannot create the data directory " + options.dataDirectory + ": " + status.error());
    }
    session->prefs_ = Preferences::OpenInDirectory(options.dataDirectory);
    if (!session->prefs_) {
        return Result<std::unique_ptr<AppSession>>::Error("Cannot open the preferences store in " +
                                                          options.dataDirectory);
    }
    // Published only after the store has opened, so a failed Open leaves no pointer to a missing
    // store behind.
    AppServices::SetPrefs(session->prefs_.get());
    AppServices::SetDataDirectory(options.dataDirectory);
    AppServices::SetResourceDirectory(options.resourceDirectory);
    AppServices::SetProbeUrl(options.probeUrl);
    StaticVariables::Configure(options.urlBase, options.apiKey);

    session->toast_ = std::make_unique<DrawnToastPresenter>();
    ToastPresenter::SetCurrent(session->toast_.get());
    loop.SetOverlay(session->toast_->MakeOverlay());

    session->display_ = std::make_unique<DisplaySettings>(*session->prefs_);
    session->display_->SetDarkWindow(options.darkFrom, options.darkTo);
    session->display_->Update(loop.clock().LocalTimeOfDay());
    // The colours follow what the settings want: from the start and at every change (the
    // automatic theme at its hours, a choice on the settings screen).
    session->display_->OnDarkWantedChanged(
        [](bool dark) { ui::SetThemeKind(dark ? ui::ThemeKind::Dark : ui::ThemeKind::Light); });

    // Everything written during a frame is committed at its end, so a killed process loses
    // at most the frame that was running. The automatic theme follows the time of day from
    // frame to frame.
    Preferences* prefs = session->prefs_.get();
    // The hook captures the objects themselves and not the session pointer, which is moved out to
    // the caller; moving it does not move them.
    DisplaySettings* display = session->display_.get();
    FrameLoop* frames = &loop;
    loop.SetEndOfFrameHook([prefs, display, frames] {
        // Runs before the commit, so a preference written by the display update is saved in the
        // same frame.
        display->Update(frames->clock().LocalTimeOfDay());
        if (auto status = prefs->Commit(); !status)
            Log::Error(status.error());
    });
    return session;
}

AppSession::~AppSession() {
    // The hook goes first because it uses the display settings and the store, both about to be
    // released.
    if (loop_)
        loop_->SetEndOfFrameHook(nullptr);
    // Null when Open failed early. Otherwise this saves what was written since the last frame
    // ended.
    if (prefs_) {
        if (auto status = prefs_->Commit(); !status)
            Log::Error(status.error());
    }
    // Released while the store still exists, since the display settings were built on a reference
    // to it.
    display_.reset();
    // A presenter that someone else has installed since then is left in place.
    if (ToastPresenter::Current() == toast_.get())
        ToastPresenter::SetCurrent(nullptr);
    AppServices::SetPrefs(nullptr);
}

std::string FindResourceDirectory(const std::string& given, const std::string& executablePath) {
    namespace fsys = std::filesystem;
    if (!given.empty())
        return given;
    std::error_code ec;
    fsys::path exe = fsys::weakly_canonical(executablePath, ec);
    // Climbs from the executable's folder: for /opt/app/bin/run it tries /opt/app/bin, /opt/app
    // and /opt, but not the root. If the path cannot be resolved it is empty and the loop is
    // skipped.
    for (fsys::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path();
         dir = dir.parent_path()) {
        if (fsys::is_directory(dir / "resources" / "statics", ec))
            return (dir / "resources").string();
    }
#ifdef VIREON_RESOURCE_DIR
    return VIREON_RESOURCE_DIR;
#else
    return "resources";
#endif
}

}  // namespace vireon
