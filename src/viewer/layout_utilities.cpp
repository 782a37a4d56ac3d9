/*
 * Makes layout groups lay out again by switching them off and on, after a copied height changes or
 * shortly after start.
 */
#include "viewer/layout_utilities.h"

#include "platform/ui/element.h"
#include "platform/ui/layout.h"

namespace vireon {

void CopyRectTransformHeight::Update() {
    if (!copyFrom || !copyTo)
        return;
    float height = copyFrom->rect().sizeDelta.y;
    // Equal heights stop here, so the group is laid out again only on a change, not every frame.
    if (copyTo->rect().sizeDelta.y == height)
        return;
    copyTo->rect().sizeDelta.y = height;
    if (groupToRefresh) {
        groupToRefresh->SetEnabled(false);
        groupToRefresh->SetEnabled(true);
    }
}

void FixLayoutGroupContentPlacement::Start() {
    layout = element().Get<LayoutGroup>();
    if (!layout)
        return;
    layout->SetEnabled(false);
    Invoke("FixLayout", kDelay, [this] { FixLayout(); });
}

void FixLayoutGroupContentPlacement::FixLayout() {
    if (layout)
        layout->SetEnabled(true);
}

}  // namespace vireon
