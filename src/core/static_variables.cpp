#include "core/static_variables.h"

#include "core/message_placement.h"
#include "core/notification_box_rect.h"
#include "core/notification_manager.h"
#include "core/toast.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

void StaticVariables::Configure(std::string urlBaseSetting, std::string apiKeySetting) {
    urlBase_ = std::move(urlBaseSetting);
    apiKey_ = std::move(apiKeySetting);
}

void StaticVariables::ShowToastMessage(const std::string& message) {
    // A screen without a notification box drops the message.
    if (!notificationBox)
        return;
    notificationBox->SetActive(true);
    if (auto* manager = notificationBox->Get<NotificationManager>()) {
        manager->ShowNotification(message);
    }
    // In its place from its first frame: sized for the new text, then placed.
    if (auto* rect = notificationBox->Get<NotificationBoxRect>())
        rect->Update();
    if (auto* placement = notificationBox->Get<MessagePlacement>())
        placement->Place();
}

void StaticVariables::ShowAndroidToastMessage(const std::string& message) {
    // Without a toast presenter (the platform's "activity") the message is dropped.
    if (auto* presenter = ToastPresenter::Current())
        presenter->Show(message);
}

std::pair<float, float> StaticVariables::ResizeRectTransform(float width, float height) {
    auto* loop = FrameLoop::Current();
    float screenHeight = loop ? loop->ScreenSize().y : 1920.f;
    return ResizeRectTransform(width, height, screenHeight);
}

std::pair<float, float> StaticVariables::ResizeRectTransform(float width, float height,
                                                             float screenHeight) {
    if (height >= screenHeight)
        return {width, height};
    float newHeight = height * 2.048f;
    if (newHeight > screenHeight)
        newHeight = screenHeight;
    // Dividing by height / width keeps the aspect: 400 x 300 on a 1920 screen becomes 819.2 x
    // 614.4, while a height of 1000 would reach 2048 and is capped at 1920.
    return {newHeight / (height / width), newHeight};
}

}  // namespace vireon
