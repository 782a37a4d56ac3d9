/*
 * Builds a small guide package around the given photos, opens an app session on it and drives the
 * page screen for the benchmark. Create comes first, then Open, and the caller runs the frames in
 * between. Elements are looked up by name in the frame loop on each call, so no pointer to them
 * outlives a screen change. The rows seen with a picture and the reached bottom are remembered
 * across calls.
 */
#include "page_under_test.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/app_session.h"
#include "core/static_variables.h"
#include "platform/ui/graphics.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/template.h"
#include "screens/screens.h"
#include "screens/ui_kit.h"
#include "viewer/page_component_setup.h"
#include "viewer/page_manager.h"

namespace vireon {

namespace fs = std::filesystem;

Result<std::unique_ptr<PageUnderTest>> PageUnderTest::Create(
    FrameLoop& loop, const std::string& dataDir, const std::vector<std::string>& photos) {
    std::unique_ptr<PageUnderTest> page(new PageUnderTest(loop, static_cast<int>(photos.size())));
    fs::path guide = fs::path(dataDir) / "offline" / "B1";
    std::error_code error;
    // Starts from an empty package. Links inside it are removed without touching the photos they
    // point to.
    fs::remove_all(guide, error);
    fs::create_directories(guide / "pages" / "en");
    fs::create_directories(guide / "images");
    std::string json = R"({"title": "Huolto", "rows": [)";
    for (std::size_t i = 0; i < photos.size(); ++i) {
        std::string name = fs::path(photos[i]).filename().string();
        // The link stores the path as given, so photos must hold absolute paths: a relative one
        // would be resolved from the images directory.
        fs::create_symlink(photos[i], guide / "images" / name, error);
        if (error)
            return Status::Error("cannot link " + name + ": " + error.message());
        json += std::string(i ? "," : "") +
                R"({"components": [{"component_type": "image_text", "content": "Kuva )" +
                std::to_string(i + 1) +
                R"(: huoltokohde ja sen osat", "settings": {"imagename": ")" + name + R"("}}]})";
    }
    json += "]}";
    // The temporary stream closes at the end of this statement, so the file is written out before
    // the session opens.
    std::ofstream(guide / "pages" / "en" / "bench.text") << json;

    RegisterScreens(loop);
    loop.RegisterScreen("Before", [] { return ui::ScreenRoot(); });
    SessionOptions options;
    options.dataDirectory = dataDir;
    options.resourceDirectory = VIREON_RESOURCE_DIR;
    auto session = AppSession::Open(loop, options);
    if (!session)
        return Status::Error(session.error());
    page->session_ = std::move(*session);
    page->currentPath_ = guide.string() + "/";
    loop.LoadScreen("Before");
    return page;
}

PageUnderTest::PageUnderTest(FrameLoop& loop, int rows) : loop_(loop), rows_(rows) {}

// Defined here because the header only forward-declares AppSession, and unique_ptr needs the full
// type to delete it.
PageUnderTest::~PageUnderTest() = default;

void PageUnderTest::Open() {
    // As a section button of the start page leaves the app state.
    StaticVariables::currentPath = currentPath_;
    StaticVariables::currentLanguage = "en";
    StaticVariables::currentMode = "offline";
    StaticVariables::currentMachineName = "Tervak H8";
    StaticVariables::nextPage = "bench";
    StaticVariables::pageHistory.push("StartPage");
    loop_.LoadScreen("PageTemplate");
}

bool PageUnderTest::Showing() const {
    return loop_.CurrentScreenName() == "PageTemplate";
}

PageManager* PageUnderTest::Manager() const {
    Element* camera = Showing() ? loop_.Find("Main Camera") : nullptr;
    return camera ? camera->Get<PageManager>() : nullptr;
}

int PageUnderTest::PicturesShown() const {
    if (!Showing())
        return 0;
    int shown = 0;
    for (int i = 0; i < rows_; ++i) {
        Element* row = loop_.Find("Row#" + std::to_string(i));
        auto* setup = row ? row->Get<PageComponentSetup>() : nullptr;
        shown += setup && setup->image && setup->image->sprite ? 1 : 0;
    }
    return shown;
}

bool PageUnderTest::PicturesArrived() const {
    PageManager* manager = Manager();
    // No manager means the page is not there yet, which must not pass for zero pictures loading.
    return manager && manager->picturesLoading() == 0;
}

int PageUnderTest::CheckRowsInView() {
    PageManager* manager = Manager();
    if (!manager || !manager->scrollView)
        return 0;
    // Sizes the marks on the first call; later calls keep them, so a row stays marked after it
    // lets its picture go.
    seenWithPicture_.resize(rows_);
    const Rect view = manager->scrollView->element().WorldRect();
    int empty = 0;
    for (int i = 0; i < rows_; ++i) {
        Element* row = loop_.Find("Row#" + std::to_string(i));
        auto* setup = row ? row->Get<PageComponentSetup>() : nullptr;
        // Tests the picture's own rectangle, so a row whose picture lies outside the view is
        // skipped even if the rest of it is inside.
        if (!setup || !setup->picture || setup->picture->WorldRect().Intersect(view).h <= 0)
            continue;
        if (setup->image && setup->image->sprite)
            seenWithPicture_[i] = true;
        else
            ++empty;
    }
    return empty;
}

int PageUnderTest::RowsSeenWithPicture() const {
    return static_cast<int>(std::count(seenWithPicture_.begin(), seenWithPicture_.end(), true));
}

// Judged by the first row alone, so it gives 0 while that row has no picture; the benchmark asks
// after scrolling back up.
int PageUnderTest::ShownWidth() const {
    Element* row = Showing() ? loop_.Find("Row#0") : nullptr;
    auto* setup = row ? row->Get<PageComponentSetup>() : nullptr;
    return setup && setup->image && setup->image->sprite ? setup->image->sprite->width : 0;
}

void PageUnderTest::ScrollBy(float fraction) {
    PageManager* manager = Manager();
    if (!manager || !manager->scrollView)
        return;
    ScrollView& scroll = *manager->scrollView;
    float max = scroll.MaxOffset();
    float offset = std::clamp(scroll.offset() + fraction * max, 0.f, max);
    // With nothing to scroll, max is 0 and the offset test alone would pass; max > 0 keeps that
    // from counting as the bottom.
    if (max > 0 && offset >= max - 1)  // the steps' sum may end a hair short of the end
        reachedBottom_ = true;
    scroll.SetOffset(offset);
}

}  // namespace vireon
