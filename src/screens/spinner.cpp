#include "screens/spinner.h"

#include <cmath>

#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"

namespace vireon {

void Spinner::Update() {
    auto* loop = FrameLoop::Current();
    time_ += loop ? loop->clock().DeltaTime() : 1.0 / 60;
    double phase = std::fmod(time_ / period, 1.0);
    for (std::size_t i = 0; i < dots.size(); ++i) {
        double offset = static_cast<double>(i) / static_cast<double>(dots.size());
        double d = std::fmod(phase - offset + 1.0, 1.0);
        dots[i]->color.a = static_cast<float>(0.25 + 0.75 * std::exp(-d * 5.0));
    }
}

}  // namespace vireon
