#include "video/tutorial_demo_script.h"

#include "platform/runtime/log.h"
#include "platform/ui/video_player.h"

namespace vireon {

void TutorialDemoScript::Init(std::int32_t toPlay) {
    chosen_ = true;
    posterShown_ = false;
    vidNum = toPlay;
    StartTask(playVideo());
}

void TutorialDemoScript::Start() {
    if (!chosen_ && !videoToPlay.empty())
        StartTask(showPoster());
}

Task<> TutorialDemoScript::showPoster() {
    AttachParts();
    std::uint64_t preparation = PrepareVideo(videoToPlay.front(), false);
    while (!videoPlayer->isPrepared()) {
        if (Replaced(preparation))
            co_return;
        if (!videoPlayer->error().empty()) {
            // The frame stays empty; the rows still offer every clip.
            Log::Error("Tutorial clip not playable: " + videoPlayer->error());
            co_return;
        }
        co_await NextFrame();
    }
    if (Replaced(preparation))
        co_return;
    ShowPrepared(image, true);
    posterShown_ = true;
}

Task<> TutorialDemoScript::playVideo() {
    AttachParts();
    if (vidNum < 0 || static_cast<std::size_t>(vidNum) >= videoToPlay.size()) {
        videoPlayer->Pause();
        Log::Error("No tutorial clip " + std::to_string(vidNum));
        co_return;
    }
    // Until the new clip is prepared, "Jump" has nothing to toggle.
    videoPlaying = false;
    std::uint64_t preparation = PrepareVideo(videoToPlay[static_cast<std::size_t>(vidNum)], true);

    while (!videoPlayer->isPrepared()) {
        // Another clip was chosen meanwhile: its own preparation carries on.
        if (Replaced(preparation))
            co_return;
        if (!videoPlayer->error().empty()) {
            Log::Error("Tutorial clip not playable: " + videoPlayer->error());
            co_return;
        }
        co_await NextFrame();
    }
    if (Replaced(preparation))
        co_return;
    Log::Info("Done Preparing Video");
    ShowPrepared(image, true);
    videoPlaying = true;
}

void TutorialDemoScript::ToggleVideo() {
    // A tap on the still (or on the empty frame while it is prepared) chooses the first clip.
    if (!chosen_) {
        Init(0);
        return;
    }
    if (videoPlayer)
        PlayOrPause(nullptr);
}

void TutorialDemoScript::Update() {
    if (!videoPlaying)
        return;
    if (JumpPressed()) {
        Log::Info("jump");
        ToggleVideo();
    }
}

}  // namespace vireon
