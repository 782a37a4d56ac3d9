// Toasts: short messages that the platform shows over any screen for a while. On Android the
// shell hands them to the platform's toast; on the desktop and headless the app draws them
// itself near the bottom of the screen, for Android's long duration.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/element.h"

namespace vireon {

class ToastPresenter {
public:
    virtual ~ToastPresenter() = default;
    virtual void Show(const std::string& message) = 0;
    // The last message shown, for flows and tests.
    const std::string& lastMessage() const { return last_; }

    static ToastPresenter* Current();
    static void SetCurrent(ToastPresenter* presenter);

protected:
    std::string last_;
};

// Draws the toast in a frame loop overlay that stays across screen changes.
class DrawnToastPresenter final : public ToastPresenter {
public:
    static constexpr double kLongDuration = 3.5;

    // Builds the overlay element; the frame loop takes it (FrameLoop::SetOverlay).
    std::unique_ptr<Element> MakeOverlay();
    void Show(const std::string& message) override;

private:
    Element* box_ = nullptr;
    Element* label_ = nullptr;
    double hideAt_ = 0;
    friend class ToastTimer;
};

}  // namespace vireon
