// The page the pictures benchmark opens: the app's own page screen ("PageTemplate") on a guide
// package made for it, one image_text row per photo, the way a user reaches it from the start
// page. The package lives in a data directory of its own; its pictures link to the photos.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/result.h"
#include "platform/ui/frame_loop.h"

namespace vireon {

class AppSession;
class PageManager;

class PageUnderTest {
public:
    // Writes the package under `dataDir`, opens the app's session and shows an empty screen.
    static Result<std::unique_ptr<PageUnderTest>> Create(FrameLoop& loop,
                                                         const std::string& dataDir,
                                                         const std::vector<std::string>& photos);
    ~PageUnderTest();

    void Open();
    bool Showing() const;
    int PicturesShown() const;
    int ShownWidth() const;
    // Moves the list by a fraction of its whole scrolling range.
    void ScrollBy(float fraction);
    bool ReachedBottom() const { return reachedBottom_; }

private:
    PageUnderTest(FrameLoop& loop, int rows);
    PageManager* Manager() const;

    FrameLoop& loop_;
    int rows_;
    std::unique_ptr<AppSession> session_;
    std::string currentPath_;
    bool reachedBottom_ = false;
};

}  // namespace vireon
