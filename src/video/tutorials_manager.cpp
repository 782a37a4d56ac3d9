/*
 * Polls the back input each frame and runs the "Tutorials" back action through the fader; without
 * a fader nothing happens.
 */
#include "video/tutorials_manager.h"

#include "core/back_actions.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

void TutorialsManager::Update() {
    auto* loop = FrameLoop::Current();
    if (loop && loop->input().BackPressed())
        PreviousPageClicked();
}

void TutorialsManager::PreviousPageClicked() {
    if (fader)
        RunBackAction(BackScreen::Tutorials, *fader);
}

}  // namespace vireon
