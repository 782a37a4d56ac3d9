#include "cabin/rotate_script.h"

#include <cmath>
#include <numbers>

#include "platform/ui/element.h"

namespace vireon {

void RotateScript::Update() {
    angle = std::fmod(angle + kStepDegrees, 360.0f);
    Place();
}

void RotateScript::Place() {
    Element& e = element();
    std::size_t count = e.ChildCount();
    for (std::size_t i = 0; i < count; ++i) {
        float degrees = angle + 360.0f * static_cast<float>(i) / static_cast<float>(count);
        float radians = degrees * std::numbers::pi_v<float> / 180.0f;
        // y grows downwards, so a falling angle turns clockwise on the screen.
        e.Child(i)->rect().position = {radius * std::cos(radians), -radius * std::sin(radians)};
    }
}

}  // namespace vireon
