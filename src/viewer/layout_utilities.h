// Two small layout helpers that templates and screens put on their elements.
//
// CopyRectTransformHeight keeps one element as tall as another: each frame, when the heights of
// `copyFrom` and `copyTo` (their sizes relative to their anchors) differ, `copyTo` takes
// `copyFrom`'s height and keeps its own width, and `groupToRefresh` (when set) is switched off
// and on so that it lays out its children anew.
//
// FixLayoutGroupContentPlacement switches its element's layout group off when it starts and on
// again 0.1 seconds later, which lays the content out again once everything in it has started.
// UI thread only.
#pragma once

#include "platform/ui/component.h"

namespace vireon {

class Element;
class LayoutGroup;

class CopyRectTransformHeight : public Component {
public:
    LayoutGroup* groupToRefresh = nullptr;
    Element* copyFrom = nullptr;
    Element* copyTo = nullptr;
    void Update() override;
};

class FixLayoutGroupContentPlacement : public Component {
public:
    static constexpr double kDelay = 0.1;
    LayoutGroup* layout = nullptr;
    void Start() override;
    void FixLayout();
};

}  // namespace vireon
