// Keeps the notification box tall enough for its text: each frame its height becomes the
// text's height plus the layout group's vertical padding plus one, and never less than
// minHeight. The width stays as designed.
#pragma once

#include "platform/ui/component.h"

namespace vireon {

class Element;
class LayoutGroup;
class Text;

class NotificationBoxRect : public Component {
public:
    LayoutGroup* box = nullptr;
    Element* boxRect = nullptr;
    Text* text = nullptr;
    float minHeight = 150;

    void Update() override;
};

}  // namespace vireon
