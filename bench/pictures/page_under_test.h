// The page the pictures benchmark opens: a guide page of one picture row per photo, each
// picture loaded at the width it is shown, all at once, filling its row when it arrives.
#pragma once

#include <string>
#include <vector>

#include "platform/backends/headless/headless_backend.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

class Image;
class ScrollView;

class PageUnderTest {
public:
    // Registers the screens and shows an empty one before the page.
    PageUnderTest(FrameLoop& loop, std::vector<std::string> files);

    void Open();
    bool Showing() const;
    int PicturesShown() const;
    int ShownWidth() const;
    // Moves the list by a fraction of its whole scrolling range.
    void ScrollBy(float fraction);
    bool ReachedBottom() const { return reachedBottom_; }

private:
    FrameLoop& loop_;
    std::vector<std::string> files_;
    std::vector<Image*> images_;
    ScrollView* scroll_ = nullptr;
    bool reachedBottom_ = false;
};

}  // namespace vireon
