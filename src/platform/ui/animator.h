// Animation triggers: named triggers start clips on the element. A clip is a duration, a
// function of the clip's progress (0 to 1) that sets what it animates, and an optional event
// at its end. Clips advance by the frame time in the per-frame step.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "platform/ui/component.h"

namespace vireon {

struct AnimationClip {
    double duration = 0.5;
    std::function<void(float progress)> apply;
    std::function<void()> onEnd;
};

class Animator : public Component {
public:
    std::map<std::string, AnimationClip> clips;  // by trigger name
    void SetTrigger(const std::string& name);
    const std::string& lastTrigger() const { return lastTrigger_; }
    bool playing() const { return playing_; }
    void Update() override;

private:
    std::string lastTrigger_;
    std::string current_;
    double time_ = 0;
    bool playing_ = false;
};

}  // namespace vireon
