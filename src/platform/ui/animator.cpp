/*
 * Plays one clip at a time: SetTrigger picks it by name and applies progress 0 at once, then each
 * Update adds the frame's time and applies the new share until it reaches 1.
 */
#include "platform/ui/animator.h"

#include <algorithm>

#include "platform/ui/frame_loop.h"

namespace vireon {

void Animator::SetTrigger(const std::string& name) {
    lastTrigger_ = name;
    auto it = clips.find(name);
    if (it == clips.end())
        return;
    current_ = name;
    time_ = 0;
    playing_ = true;
    if (it->second.apply)
        it->second.apply(0.f);
}

void Animator::Update() {
    if (!playing_)
        return;
    auto it = clips.find(current_);
    if (it == clips.end()) {
        playing_ = false;
        return;
    }
    auto* loop = FrameLoop::Current();
    time_ += loop ? loop->clock().DeltaTime() : 1.0 / 60;
    const AnimationClip& clip = it->second;
    // A 0.5 s clip at 0.2 s gives 0.4; a duration of zero ends on the first Update.
    float progress =
        clip.duration > 0 ? static_cast<float>(std::min(1.0, time_ / clip.duration)) : 1.f;
    if (clip.apply)
        clip.apply(progress);
    if (progress >= 1.f) {
        // Cleared before onEnd, so that a SetTrigger made in there keeps playing.
        playing_ = false;
        if (clip.onEnd)
            clip.onEnd();
    }
}

}  // namespace vireon
