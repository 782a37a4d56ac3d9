// The notification box of a screen: shows a message for six seconds, then fades it out by 0.05
// alpha per frame and hides the box. Every message restores full opacity; earlier six-second
// delays are not cancelled, so the earliest one still pending starts the fade.
#pragma once

#include <string>

#include "platform/ui/component.h"
#include "platform/ui/geometry.h"
#include "platform/ui/theme.h"

namespace vireon {

class Text;
class Image;

class NotificationManager : public Component {
public:
    static constexpr double kShowSeconds = 6.0;
    static constexpr float kFadeStep = 0.05f;

    Text* notificationText = nullptr;
    // The box's and the text's looks; their opacity runs down as the box fades.
    Tone fadeColor = palette::kPopup;
    Tone fadeTextColor = palette::kOnPopup;
    float fadeSpeed = 0;
    bool isFading = false;

    void ShowNotification(const std::string& message);
    void StartFade() { isFading = true; }

    void Awake() override;
    void Update() override;
    void OnGui() override;

private:
    void ApplyColors();
    void FindParts();
    Image* image_ = nullptr;
};

}  // namespace vireon
