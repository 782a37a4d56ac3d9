/*
 * Measures the text at the box's inner width, then writes back only the height: text of 100 with
 * padding 10 and 10 gives 121, raised to 150 by default.
 */
#include "core/notification_box_rect.h"

#include <algorithm>

#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"

namespace vireon {

void NotificationBoxRect::Update() {
    if (!box || !boxRect || !text)
        return;
    float width = boxRect->rect().sizeDelta.x - box->padding.left - box->padding.right;
    float textHeight = text->PreferredHeight(std::max(0.f, width));
    float height = std::max(textHeight + box->padding.top + box->padding.bottom + 1, minHeight);
    boxRect->rect().sizeDelta.y = height;
}

}  // namespace vireon
