// Toasts: short messages that the platform shows over any screen for a while. On Android the
// shell hands them to the platform's toast; on the desktop and headless the app draws them
// itself above the bottom of the screen, clear of the controls in use (MessagePlacement), for
// Android's long duration.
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
class MessagePlacement;

class DrawnToastPresenter final : public ToastPresenter {
public:
    static constexpr double kLongDuration = 3.5;
    // The highest the toast goes, in layout units: under every screen's header.
    static constexpr float kMinTop = 260;

    // Builds the overlay element; the frame loop takes it (FrameLoop::SetOverlay).
    std::unique_ptr<Element> MakeOverlay();
    void Show(const std::string& message) override;

private:
    Element* box_ = nullptr;
    Element* label_ = nullptr;
    MessagePlacement* placement_ = nullptr;
    double hideAt_ = 0;
    friend class ToastTimer;
};

}  // namespace vireon
