#include "core/fader_manager.h"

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
    sceneToLoad = name;
    if (fader)
        fader->SetActive(true);
    if (anim)
        anim->SetTrigger("FadeOut");
    if (auto* loop = FrameLoop::Current())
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
