#include "core/notification_manager.h"

#include "platform/ui/element.h"
#include "platform/ui/graphics.h"

namespace vireon {

void NotificationManager::Awake() {
    FindParts();
    fadeSpeed = kFadeStep;
    ApplyColors();
}

void NotificationManager::FindParts() {
    // The box's first child carries the label. A screen may show a message in its own load
    // step, before this box has had its own, so the parts are also found on first use.
    if (!notificationText) {
        if (Element* first = element().Child(0))
            notificationText = first->Get<Text>();
    }
    if (!image_)
        image_ = element().Get<Image>();
}

void NotificationManager::ShowNotification(const std::string& message) {
    FindParts();
    isFading = false;
    fadeColor.alpha = 1;
    fadeTextColor.alpha = 1;
    if (notificationText)
        notificationText->text = message;
    Invoke("StartFade", kShowSeconds, [this] { StartFade(); });
}

void NotificationManager::Update() {
    if (!isFading)
        return;
    if (fadeColor.alpha > 0) {
        fadeColor.alpha -= kFadeStep;
        fadeTextColor.alpha -= kFadeStep;
    } else {
        element().SetActive(false);
    }
}

void NotificationManager::OnGui() {
    ApplyColors();
}

void NotificationManager::ApplyColors() {
    if (image_)
        image_->SetTone(fadeColor);
    if (notificationText)
        notificationText->SetTone(fadeTextColor);
}

}  // namespace vireon
