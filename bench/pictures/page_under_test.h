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
    // Rows showing their picture now (far rows let theirs go, so not all of them at once).
    int PicturesShown() const;
    // Whether every row's first load has ended: each picture decoded once at its shown size
    // and given to its row (shown there when the row is near the view).
    bool PicturesArrived() const;
    // Looks at the rows in the view now: counts them in RowsSeenWithPicture() once seen with
    // their picture, and returns how many in the view have none (yet).
    int CheckRowsInView();
    int RowsSeenWithPicture() const;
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
    std::vector<bool> seenWithPicture_;
};

}  // namespace vireon
