// The page components' click handlers and the reading position: links and the depth, the
// automatic scroll on the virtual clock, and where videos go online and offline.
#include <gtest/gtest.h>

#include "core/app_services.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/template.h"
#include "video/fullscreen_video_player_manager_script.h"
#include "viewer/page_component_setup.h"
#include "viewer/page_manager.h"
#include "viewer_fixture.h"

namespace vireon {
namespace {

using SV = StaticVariables;

// Checks what the handlers of a loaded page do to the shared statics, the scroll position and the
// addresses opened outside the app. Open names the page and loads the screen without running
// further frames, so each test decides how much time passes. Following a link changes nextPage,
// pageHistory and guideDepth and brings up the page screen again. The depth, the saved position,
// the language and the mode are read from statics, so a test that needs them sets them before it
// opens the page.
class PageComponentsTest : public testing::ViewerFixture {
protected:
    explicit PageComponentsTest(double fixedStep = 1.0 / 60.0) : ViewerFixture(fixedStep) {}
    PageManager& Open(const std::string& page) {
        SV::nextPage = page;
        app.Load("PageTemplate");
        return Manager();
    }
    // Looked up anew on each call, so after a link or Back it gives the manager of the page now on
    // screen.
    PageManager& Manager() { return Require<PageManager>(app.Get("Main Camera")); }
    // A page of `rows` text rows, tall enough to scroll far.
    std::string TallPage(int rows) {
        std::string json = R"({"title": "Tall", "rows": [)";
        for (int i = 0; i < rows; ++i) {
            // The comma goes in front of each row but the first, which keeps the JSON valid for
            // any number of rows. With zero rows the list is simply empty.
            json += std::string(i ? "," : "") +
                    R"({"components": [{"component_type": "text", "content": "Row )" +
                    std::to_string(i) + R"("}]})";
        }
        return json + "]}";
    }
    std::string VideoPage(const std::string& link, const std::string& video) {
        // Both values are pasted in unescaped, so they must not contain quotes or backslashes.
        return R"({"rows": [{"components": [{"component_type": "video", "content": "Play", "settings": {"imagename": "p.png", "link": ")" +
               link + R"(", "video": ")" + video + R"("}}]}]})";
    }
    void WaitForPictures() {
        // The rows and their pictures start in this frame; without it the count could be zero
        // before anything had begun to load.
        app.Frames(1);
        ASSERT_TRUE(app.RunUntil([&] { return Manager().picturesLoading() == 0; }));
        app.Frames(1);
    }
};

TEST_F(PageComponentsTest, ALinkPushesThePageSavesThePositionAndAddsOneToTheDepth) {
    std::string pageA = TallPage(40);
    // Inserted right after the opening bracket, so the link is the first row; its trailing comma
    // joins it to "Row 0".
    pageA.insert(
        pageA.find('[') + 1,
        R"({"components": [{"component_type": "text_link", "content": "To B", "settings": {"link": "b"}}]},)");
    Page("a", pageA);
    Page("b", R"({"title": "Bee", "rows": []})");
    SV::pageHistory.push("StartPage");
    PageManager& a = Open("a");
    app.Frames(20);  // depth 0: the content update ends the automatic scroll
    // The automatic scroll has moved the content by now. Going back to 0 brings the link row into
    // view for the tap, and 0 is also the position the log line below reports as saved.
    a.scrollView->SetOffset(0);
    app.Frames(1);
    app.Tap("LinkButtonClicked");
    EXPECT_EQ(app.loop().CurrentScreenName(), "PageTemplate");
    EXPECT_EQ(SV::nextPage.value_or(""), "b");
    EXPECT_EQ(SV::pageHistory.top(), "a");
    EXPECT_EQ(SV::guideDepth, 1);
    EXPECT_EQ(Manager().targetPage, "b");
    EXPECT_EQ(Manager().headerTitle->text, "BEE");
    EXPECT_TRUE(Logged("Static variable GSP set to: 0"));

    // Back from B pops A and takes the depth back to 0; back from A reaches the start page.
    app.PressKey(Key::Back);
    app.Frames(1);
    EXPECT_EQ(SV::nextPage.value_or(""), "a");
    EXPECT_EQ(SV::guideDepth, 0);
    EXPECT_EQ(Manager().headerTitle->text, "TALL");
    // The first step back used the key and this one uses the button on the page, so both ways are
    // covered.
    app.Tap("PreviousPageClicked");
    app.Frames(1);
    EXPECT_EQ(app.loop().CurrentScreenName(), "GuideStartPage");
    EXPECT_TRUE(SV::pageHistory.empty());
}

TEST_F(PageComponentsTest, NumberedLinksAndEmptyLinks) {
    Page("p", TallPage(1));
    PageManager& m = Open("p");
    app.Frames(1);
    auto& row = Require<PageComponentSetup>(*m.contentParent->Child(0));
    row._link = "first";
    row._link2 = "second";
    // Index 1 follows _link2 and index 0 follows _link. The handler is called directly and no
    // frame runs between the calls, so they all act on this same row.
    row.LinkButtonClicked(1);
    EXPECT_EQ(SV::nextPage.value_or(""), "second");
    row.LinkButtonClicked(0);
    EXPECT_EQ(SV::nextPage.value_or(""), "first");
    EXPECT_EQ(SV::guideDepth, 2);
    row._link.clear();
    row.LinkButtonClicked();
    EXPECT_EQ(SV::nextPage.value_or(""), "first") << "an empty link does nothing";
    // Two followed links count, the empty one does not: the depth and the history both stay at 2.
    EXPECT_EQ(SV::guideDepth, 2);
    EXPECT_EQ(SV::pageHistory.size(), 2u);
}

struct ScrollCase {
    const char* name;
    int depth;
    // Copied to guideScrollPosition before the page opens, in the same units as the content's
    // offset.
    float saved;
    int stopsAtFrame;     // the frame in which the scroll ends
    float finalPosition;  // where the content stands then
};

void PrintTo(const ScrollCase& c, std::ostream* os) {
    *os << c.name;
}

class AutoScrollTest : public PageComponentsTest, public ::testing::WithParamInterface<ScrollCase> {
protected:
    AutoScrollTest() : PageComponentsTest(1.0 / 64) {}
};

// On a virtual clock of 1/64 s a frame (exact in binary) the content moves 156.25 units a
// frame. The page loads in frame 1; from frame 2 on, each frame's step moves it once; the
// content update wakes 0.2 s after frame 1, in frame 14 (13 frames of 1/64 s).
TEST_P(AutoScrollTest, StopsAtTheFrameItShould) {
    const ScrollCase& c = GetParam();
    Page("p", TallPage(300));
    SV::guideDepth = c.depth;
    SV::guideScrollPosition = c.saved;
    PageManager& m = Open("p");
    // Opening the page has already used frame 1. The limit of 200 ends the loop if the scroll
    // never stops, and the comparison of frames then fails instead of the test hanging.
    int frame = 1;
    while (!m.scrollPositionSet && frame < 200) {
        app.Frames(1);
        ++frame;
    }
    EXPECT_EQ(frame, c.stopsAtFrame);
    EXPECT_NEAR(m.ScrollPosition(), c.finalPosition, 0.01f);
    // A scroll that was still running would move the content by up to another 30 x 156.25 = 4687.5
    // units.
    app.Frames(30);
    EXPECT_NEAR(m.ScrollPosition(), c.finalPosition, 0.01f) << "and stays there";
}

// 10000 units a second in 64 frames a second make 156.25 a frame, so the cases that stop after 13
// steps end at 2031.25.
constexpr float kStep = 10000.f / 64.f;

// In the last case the saved position is 0, so the first step, in frame 2, finds the content
// already there and nothing moves.
INSTANTIATE_TEST_SUITE_P(
    Depths, AutoScrollTest,
    ::testing::Values(
        // Depth 1 scrolls on after the content update until it reaches the saved position.
        // 32 steps reach 5000 exactly in frame 33; frame 34 finds it there.
        ScrollCase{"DepthOneReachesTheSavedPosition", 1, 5000, 34, 32 * kStep},
        // Any other depth stops with the content update, after 13 steps.
        ScrollCase{"DepthTwoStopsAfterTheUpdate", 2, 5000, 14, 13 * kStep},
        ScrollCase{"DepthZeroStopsAfterTheUpdate", 0, 5000, 14, 13 * kStep},
        ScrollCase{"NothingToScroll", 1, 0, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageComponentsTest, ASavedPositionBeyondTheEndStopsAtTheEnd) {
    Page("p", TallPage(20));
    // A saved position is scrolled to only at depth 1; at another depth the content update would
    // end the scroll and the end of the page would not be tested.
    SV::guideDepth = 1;
    SV::guideScrollPosition = 1e6f;
    PageManager& m = Open("p");
    app.Frames(40);
    EXPECT_TRUE(m.scrollPositionSet) << "not held at the end for the page's life";
    float end = m.scrollView->MaxOffset();
    // Shows that the page is taller than its view; otherwise the comparison below would hold at 0
    // without any scrolling.
    EXPECT_GT(end, 0);
    EXPECT_NEAR(m.ScrollPosition(), end, 0.01f);
}

TEST_F(PageComponentsTest, KeysOneAndTwoSaveAndStep) {
    Page("p", TallPage(300));
    PageManager& m = Open("p");
    // The content update comes after 0.2 s, about 12 frames of 1/60 s. Waiting 20 makes sure that
    // the automatic scroll no longer moves the offset set next.
    app.Frames(20);
    m.scrollView->SetOffset(700);
    app.PressKey(Key::Num1);
    EXPECT_FLOAT_EQ(SV::guideScrollPosition, 700);
    SV::guideScrollPosition = 2000;
    app.PressKey(Key::Num2);
    // The second key does not jump to the saved 2000 but moves one frame's step towards it: 700 +
    // 10000 / 60 is about 866.67.
    EXPECT_NEAR(m.ScrollPosition(), 700 + 10000 * app.loop().clock().DeltaTime(), 0.01f);
}

TEST_F(PageComponentsTest, OnlineVideosOpenTheServiceOutsideTheApp) {
    PictureFile("p.png", 16, 9);
    SV::currentMode = "online";
    SV::currentLanguage = "sv";
    Write("pages/sv/v.text", VideoPage("https://www.youtube.com/watch?v=abc123", "x.mp4"));
    Write("pages/sv/nolink.text", VideoPage("https://example.com/video", "x.mp4"));
    Open("v");
    WaitForPictures();
    app.Tap("VideoButtonClicked");
    // Only the part of the link after "=", here abc123, goes into the opened address. The language
    // of the app appears twice, as hl and as cc_lang_pref.
    EXPECT_EQ(app.openedUrls().last(),
              "https://" + AppServices::VideoHost() +
                  "/embed/abc123?hl=sv&start=29&cc_lang_pref=sv&cc=1&cc_load_policy=1");
    EXPECT_TRUE(Logged("Original link: https://www.youtube.com/watch?v=abc123"));
    EXPECT_EQ(app.loop().CurrentScreenName(), "PageTemplate");

    Open("nolink");
    WaitForPictures();
    app.Tap("VideoButtonClicked");
    // The count is still 1 from the first video.
    EXPECT_EQ(app.openedUrls().opened().size(), 1u) << "a link without \"=\" opens nothing";

    // The numbered form opens the link itself.
    auto& row = Require<PageComponentSetup>(*Manager().contentParent->Child(0));
    row._link2 = "https://videos.example/second";
    row.VideoButtonClicked(1);
    // This link has no "=" either and is opened all the same, as the numbered form does not take
    // it apart.
    EXPECT_EQ(app.openedUrls().last(), "https://videos.example/second");
}

// subtitleFile tells whether the package has subtitles in the case's own language.
struct OfflineVideoCase {
    const char* language;
    bool subtitleFile;
};

void PrintTo(const OfflineVideoCase& c, std::ostream* os) {
    *os << c.language;
}

class OfflineVideoTest : public PageComponentsTest,
                         public ::testing::WithParamInterface<OfflineVideoCase> {};

TEST_P(OfflineVideoTest, PlaysThePackagesFileWithTheSubtitleOfTheLanguage) {
    const OfflineVideoCase& c = GetParam();
    PictureFile("p.png", 16, 9);
    SV::currentLanguage = c.language;
    // The file name has two dots on purpose. The video path keeps all of "pump.part.mp4", while
    // the subtitle name takes only what stands before the first dot: "pump", then the language.
    Write(std::string("pages/") + c.language + "/v.text", VideoPage("", "pump.part.mp4"));
    if (c.subtitleFile)
        Write(std::string("subtitles/pump_") + c.language + ".srt",
              "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    // Written in both cases, so the Finnish one shows that English subtitles are not used in place
    // of missing ones.
    Write("subtitles/pump_en.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    Open("v");
    WaitForPictures();
    auto& overlay = *Manager().videoManager;
    // A leftover value, so that the check below can tell a path set by the handler from one it did
    // not touch.
    overlay.subtitleForVidFile = "left from an earlier video";
    app.Tap("VideoButtonClicked");
    EXPECT_TRUE(Manager().videoPlayer->activeSelf());
    EXPECT_EQ(overlay.videoToPlayUrl.value_or(""), Root() + "videos/pump.part.mp4");
    // The text "<null>" equals neither expected value, so a path without a value fails the check
    // as well.
    EXPECT_EQ(overlay.subtitleForVidFile.value_or("<null>"),
              c.subtitleFile ? Root() + "subtitles/pump_" + c.language + ".srt" : "");
    EXPECT_TRUE(app.openedUrls().opened().empty());
    Manager().CloseVideo();
    EXPECT_FALSE(Manager().videoPlayer->activeSelf());
}

INSTANTIATE_TEST_SUITE_P(Languages, OfflineVideoTest,
                         ::testing::Values(OfflineVideoCase{"sv", true},
                                           OfflineVideoCase{"fi", false}));

}  // namespace
}  // namespace vireon
