/*
 * Ties one hotspot record to its button and decides what a press does. Setup keeps the record and
 * picks either its video or its next picture as the target. A press then combines that target with
 * the app state of the moment: it reloads the screen for the next picture, leaves the app for an
 * online video, or hands an offline one to the overlay.
 */
#include "viewer/visnav_button_setup.h"

#include "core/fader_manager.h"
#include "core/static_variables.h"
#include "platform/device/url_opener.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/ui/graphics.h"
#include "video/fullscreen_video_player_manager_script.h"
#include "viewer/package_paths.h"

namespace vireon {

void VisNavButtonSetup::Setup(const VisNavButton& navButton,
                              FullscreenVideoPlayerManagerScript* videoManager,
                              Element* videoPlayer) {
    // SyncVisuals reads this copy, so it is made before the task starts and the label does not
    // depend on the caller's reference.
    _navButton = navButton;
    _videoManager = videoManager;
    _videoPlayer = videoPlayer;
    StartTask(SyncVisuals());
    if (!navButton.video.empty()) {
        videoLink = navButton.video;
    } else if (!navButton.nextPic.empty()) {
        nextVisNav = navButton.nextPic;
    }
    if (!fader)
        fader = FaderManager::Find();
}

Task<> VisNavButtonSetup::SyncVisuals() {
    if (text)
        text->text = _navButton.name;
    co_await EndOfFrame();
}

void VisNavButtonSetup::ButtonOnClick() {
    using SV = StaticVariables;
    Log::Info("VisNav Navigation");
    if (videoLink.empty()) {
        if (nextVisNav.empty())
            return;
        // Pushed before the target is overwritten; the other way round, back would lead to the
        // picture just opened.
        SV::visnavHistory.push(SV::targetVisNavPage.value_or(""));
        SV::targetVisNavPage = nextVisNav;
        if (fader)
            fader->LoadScene("VisNavPage");
        return;
    }
    // An unset mode counts as offline.
    if (SV::currentMode.value_or("") == "online") {
        OpenUrlOutsideApp(videoLink);
        return;
    }
    Log::Info("Tämä on offline visnav");
    const std::string root = SV::currentPath.value_or("");
    _sub = package_paths::SubtitleStem(videoLink);
    std::string subtitle =
        package_paths::SubtitlePath(root, _sub, SV::currentLanguage.value_or(""));
    Log::Info("_sub : " + _sub);
    Log::Info("Full sub path: " + subtitle);
    if (!subtitle.empty() && FileSystem::Exists(subtitle)) {
        Log::Info("Subi löytyy");
    } else {
        subtitle.clear();
        Log::Info("Subia ei löydy");
    }
    OpenVideoOverlay(_videoPlayer, _videoManager, package_paths::VideoPath(root, videoLink),
                     subtitle);
}

}  // namespace vireon
