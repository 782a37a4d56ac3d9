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

// A page of `rows` text rows whose row `linkRow` links to `target`.
std::string LinkingPage(int rows, int linkRow, const std::string& target) {
    std::string json = R"({"title": "Tall", "rows": [)";
    for (int i = 0; i < rows; ++i) {
        json += i ? "," : "";
        if (i == linkRow) {
            json +=
                R"({"components": [{"component_type": "text_link", "content": "On", "settings": {"link": ")" +
                target + R"("}}]})";
        } else {
            json += R"({"components": [{"component_type": "text", "content": "Row )" +
                    std::to_string(i) + R"("}]})";
        }
    }
    return json + "]}";
}

class PagePlacesTest : public PageComponentsTest {
protected:
    void SetUp() override {
        Page("a", LinkingPage(300, 1, "b"));
        Page("b", LinkingPage(300, 2, "c"));
        Page("c", LinkingPage(300, 0, "a"));
        SV::pageHistory.push("Login");
        SV::pageHistory.push("StartPage");
    }
    PageComponentSetup& RowOf(int index) {
        return Require<PageComponentSetup>(*Manager().contentParent->Child(index));
    }
    // Scrolls the page shown to `offset` as a user would leave it, and follows its link.
    void LeaveAt(float offset, int linkRow) {
        app.Frames(20);
        Manager().scrollView->SetOffset(offset);
        app.Frames(1);
        RowOf(linkRow).LinkButtonClicked();
        app.Frames(1);
    }
    void Back() {
        app.PressKey(Key::Back);
        app.Frames(1);
    }
    // Where the page shown stands once it has settled.
    float Settled() {
        app.Frames(30);
        return Manager().ScrollPosition();
    }
};

TEST_F(PagePlacesTest, APageReachedForwardOpensAtItsTopAndBackReturnsEachPageToItsPlace) {
    Open("a");
    LeaveAt(3000, 1);
    EXPECT_EQ(Manager().targetPage, "b");
    EXPECT_FLOAT_EQ(SV::guideScrollPosition, 3000) << "the shared field still follows";
    // Depth 1 scrolled to the shared position before: a linked page hid its first rows.
    EXPECT_EQ(SV::guideDepth, 1);
    EXPECT_EQ(Settled(), 0.f);
    LeaveAt(1200, 2);
    EXPECT_EQ(Manager().targetPage, "c");
    EXPECT_EQ(Settled(), 0.f);

    Back();
    EXPECT_EQ(Manager().targetPage, "b");
    EXPECT_EQ(Settled(), 1200.f);
    Back();
    EXPECT_EQ(Manager().targetPage, "a");
    EXPECT_EQ(Settled(), 3000.f);

    // Back at the start page, the places are spent: the same section opens at its top.
    Back();
    EXPECT_EQ(app.loop().CurrentScreenName(), "GuideStartPage");
    SV::pageHistory.push("StartPage");
    Open("a");
    EXPECT_EQ(Settled(), 0.f);
}

TEST_F(PagePlacesTest, ThePlacesOfPagesLeftBehindAreForgotten) {
    // a -> b, back to a, a -> b again: b opens at its top, not where it was left the first time.
    Open("a");
    LeaveAt(3000, 1);
    LeaveAt(1200, 2);
    Back();
    Back();
    EXPECT_EQ(Settled(), 3000.f);
    LeaveAt(500, 1);
    EXPECT_EQ(Manager().targetPage, "b");
    EXPECT_EQ(Settled(), 0.f);
    Back();
    EXPECT_EQ(Settled(), 500.f);
}

TEST_F(PagePlacesTest, LeavingVisualNavigationReturnsThePageToItsPlace) {
    Write("visnavs/en/machine.text", R"({"background": "", "buttons": []})");
    Open("a");
    LeaveAt(2500, 1);
    // b at depth 1, left for visual navigation at 900; back on the first picture, and the
    // close button, both return b to 900.
    app.Frames(20);
    Manager().scrollView->SetOffset(900);
    app.Frames(1);
    RowOf(0)._link = "machine";
    RowOf(0).VisNavButtonClicked();
    app.Frames(1);
    ASSERT_EQ(app.loop().CurrentScreenName(), "VisNavPage");
    Back();
    ASSERT_EQ(app.loop().CurrentScreenName(), "PageTemplate");
    EXPECT_EQ(Manager().targetPage, "b");
    EXPECT_EQ(Settled(), 900.f);
    RowOf(0)._link = "machine";
    RowOf(0).VisNavButtonClicked();
    app.Frames(1);
    app.Tap("QuitVisNav");
    app.Frames(1);
    EXPECT_EQ(Settled(), 900.f);
    Back();
    EXPECT_EQ(Settled(), 2500.f);
}

TEST_F(PagePlacesTest, AResumedPositionWinsAndAPlaceBeyondAShorterPageStopsAtItsEnd) {
    Open("a");
    LeaveAt(3000, 1);
    // The reading position to resume is where the page opens, not its place on the history.
    SV::openAtOffset = 700;
    Back();
    EXPECT_EQ(Settled(), 700.f);

    LeaveAt(4000, 1);
    Page("a", LinkingPage(20, 1, "b"));  // a changed under the reader: now short
    Back();
    float end = Manager().scrollView->MaxOffset();
    EXPECT_GT(end, 0.f);
    EXPECT_LT(end, 4000.f);
    EXPECT_EQ(Settled(), end);
}

TEST_F(PagePlacesTest, AScrollOfTheUserWhileThePageIsTakenToItsPlaceIsKept) {
    Open("a");
    LeaveAt(3000, 1);
    Back();
    // Its rows still arriving, the page is held at its place when the user turns the wheel up.
    ASSERT_TRUE(Manager().building());
    float held = Manager().ScrollPosition();
    ASSERT_GT(held, ScrollView::kWheelStep);
    Manager().scrollView->OnWheel(1);
    app.Frames(1);
    EXPECT_EQ(Manager().ScrollPosition(), held - ScrollView::kWheelStep);
    EXPECT_EQ(Settled(), held - ScrollView::kWheelStep);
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
