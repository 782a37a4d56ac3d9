#include "core/fader_manager.h"

#include "platform/runtime/log.h"
#include "platform/ui/animator.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

void FaderManager::Awake() {
    if (auto* loop = FrameLoop::Current())
        loop->SetTargetFrameRate(kFrameRate);
    if (fader)
        anim = fader->Get<Animator>();
}

void FaderManager::LoadScene(const std::string& name) {
    // The overlay blocks every touch until the next screen replaces it: for a screen that does
    // not exist none would, so such a change is only logged and the current screen stays usable.
    auto* loop = FrameLoop::Current();
    if (!loop || !loop->HasScreen(name)) {
        Log::Error("Screen not found: " + name);
        return;
    }
    sceneToLoad = name;
    if (fader)
        fader->SetActive(true);
    if (anim)
        anim->SetTrigger("FadeOut");
    loop->LoadScreen(sceneToLoad);
}

void FaderManager::OnFadeOutComplete() {
    if (auto* loop = FrameLoop::Current())
        loop->LoadScreen(sceneToLoad);
}

FaderManager* FaderManager::Find() {
    auto* loop = FrameLoop::Current();
    Element* e = loop ? loop->Find("Fader") : nullptr;
    return e ? e->Get<FaderManager>() : nullptr;
}

void GoToScene::OnClick(const std::string& name) {
    if (auto* loop = FrameLoop::Current())
        loop->LoadScreen(name);
}

}  // namespace vireon
