#include "video/tutorial_demo_script.h"

#include "platform/runtime/log.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/video_player.h"
#include "platform/ui/widgets.h"

namespace vireon {

void TutorialDemoScript::Init(std::int32_t toPlay) {
    vidNum = toPlay;
    StartTask(playVideo(++preparations_));
}

Task<> TutorialDemoScript::playVideo(std::uint64_t preparation) {
    // Once per element: a second relay would toggle twice per tap, a second player would play
    // behind the first.
    if (!videoPlayer)
        videoPlayer = &element().Add<VideoPlayer>();
    if (!audioSource)
        audioSource = &element().Add<AudioSource>();
    if (!eventTrigger) {
        eventTrigger = &element().Add<PointerRelay>();
        eventTrigger->onDown = [this](const PointerEvent&) { ToggleVideo(); };
    }
    videoPlayer->playOnAwake = true;
    audioSource->playOnAwake = true;
    videoPlayer->Pause();

    if (vidNum < 0 || static_cast<std::size_t>(vidNum) >= videoToPlay.size()) {
        Log::Error("No tutorial clip " + std::to_string(vidNum));
        co_return;
    }
    // Until the new clip is prepared, "Jump" has nothing to toggle.
    videoPlaying = false;
    videoPlayer->url = videoToPlay[static_cast<std::size_t>(vidNum)];
    videoPlayer->audioOutputMode = VideoPlayer::AudioOutputMode::AudioSource;
    videoPlayer->EnableAudioTrack(0, true);
    videoPlayer->SetTargetAudioSource(0, audioSource);
    videoPlayer->PrepareWithAudio();

    while (!videoPlayer->isPrepared()) {
        // Another clip was chosen meanwhile: its own preparation carries on.
        if (preparation != preparations_)
            co_return;
        if (!videoPlayer->error().empty()) {
            Log::Error("Tutorial clip not playable: " + videoPlayer->error());
            co_return;
        }
        co_await NextFrame();
    }
    if (preparation != preparations_)
        co_return;
    Log::Info("Done Preparing Video");
    videoPlayer->isLooping = true;
    audioSource->loop = true;
    if (image)
        image->SetTexture(videoPlayer->texture());
    videoPlaying = true;
}

void TutorialDemoScript::ToggleVideo() {
    if (!videoPlayer)
        return;
    if (videoPlayer->isPlaying())
        videoPlayer->Pause();
    else
        videoPlayer->Play();
}

void TutorialDemoScript::Update() {
    if (!videoPlaying)
        return;
    FrameLoop* loop = FrameLoop::Current();
    if (loop && loop->input().GetButtonDown("Jump")) {
        Log::Info("jump");
        ToggleVideo();
    }
}

}  // namespace vireon
