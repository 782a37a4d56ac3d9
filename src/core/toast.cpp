/*
 * Draws short messages in an overlay and hides them again by polling the frame loop's clock.
 * MakeOverlay has to run before Show can draw anything: it builds the box and its timer and keeps
 * pointers to the parts. Show then fills in the text, places the box and sets hideAt_, which
 * ToastTimer compares with the same clock on each Update.
 */
#include "core/toast.h"

#include "core/message_placement.h"
#include "core/static_variables.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"

namespace vireon {

namespace {
ToastPresenter* gPresenter = nullptr;
}  // namespace

ToastPresenter* ToastPresenter::Current() {
    return gPresenter;
}
void ToastPresenter::SetCurrent(ToastPresenter* presenter) {
    gPresenter = presenter;
}

// Hides the toast when its time is up.
class ToastTimer : public Component {
public:
    explicit ToastTimer(DrawnToastPresenter& owner) : owner_(owner) {}
    void Update() override {
        auto* loop = FrameLoop::Current();
        // Show moves hideAt_ on, so a second toast 2 s after the first keeps the box up until 5.5
        // s.
        if (owner_.box_ && owner_.box_->activeSelf() && loop &&
            loop->clock().Now() >= owner_.hideAt_) {
            owner_.box_->SetActive(false);
        }
    }

private:
    DrawnToastPresenter& owner_;
};

std::unique_ptr<Element> DrawnToastPresenter::MakeOverlay() {
    auto overlay = std::make_unique<Element>("ToastOverlay");
    auto& rt = overlay->rect();
    rt.anchorMin = {0, 0};
    rt.anchorMax = {1, 1};
    rt.sizeDelta = {0, 0};
    overlay->Add<ToastTimer>(*this);

    Element& box = overlay->AddChild("Toast");
    box.rect().anchorMin = {0.5f, 0};
    box.rect().anchorMax = {0.5f, 0};
    box.rect().pivot = {0.5f, 0};
    box.rect().sizeDelta = {860, 0};
    auto& bg = box.Add<Image>(palette::kPopup);
    bg.cornerRadius = 44;
    bg.raycastTarget = false;
    auto& group = box.Add<VerticalLayoutGroup>();
    group.padding = {48, 48, 28, 28};
    group.fitContent = true;
    Element& label = box.AddChild("ToastText");
    auto& text = label.Add<Text>("", 38, palette::kOnPopup);
    text.alignment = Alignment::Center;
    box.SetActive(false);
    // These point into the tree whose ownership goes to the caller, so they are valid only as long
    // as that overlay lives.
    box_ = &box;
    label_ = &label;
    // Above the bottom edge, clear of the field and controls in use and of the screen's own
    // notification box.
    auto& placement = overlay->Add<MessagePlacement>();
    placement.box = &box;
    placement.minTop = kMinTop;
    placement.alsoKeepClear = [] { return StaticVariables::notificationBox.get(); };
    placement_ = &placement;
    return overlay;
}

void DrawnToastPresenter::Show(const std::string& message) {
    // Recorded even when no overlay has been built, so lastMessage() also answers where nothing is
    // drawn.
    last_ = message;
    if (!box_)
        return;
    label_->Get<Text>()->text = message;
    box_->SetActive(true);
    placement_->Place();
    auto* loop = FrameLoop::Current();
    hideAt_ = (loop ? loop->clock().Now() : 0) + kLongDuration;
}

}  // namespace vireon
