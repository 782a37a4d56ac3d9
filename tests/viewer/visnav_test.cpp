// Visual navigation: where hotspots stand, what a press does, and the chain of pictures
// forward and back to the guide page.
#include <gtest/gtest.h>

#include "platform/ui/template.h"
#include "video/fullscreen_video_player_manager_script.h"
#include "viewer/hotspot_layout.h"
#include "viewer/page_component_setup.h"
#include "viewer/page_manager.h"
#include "viewer/visnav_button_setup.h"
#include "viewer/visnav_manager.h"
#include "viewer_fixture.h"

namespace vireon {
namespace {

using SV = StaticVariables;

// Writes small packages and walks the visual-navigation screen through them. The page in view is
// named by SV::targetVisNavPage, a static that outlives a screen load, so the tests set it before
// loading and read it back to learn where a press led.
class VisNavTest : public testing::ViewerFixture {
protected:
    // The folder is fixed to "en", the language the fixture sets. A test that switches language
    // must write its page with Write under that language's own folder.
    void VisNavFile(const std::string& name, const std::string& json) {
        Write("visnavs/en/" + name + ".text", json);
    }
    // A page "guide" whose only row opens the visual-navigation page "a".
    void GuidePage() {
        // The row's picture has to exist, since the chain test waits for the guide page's pictures
        // to finish loading before it taps the row.
        PictureFile("row.png", 16, 9);
        Page(
            "guide",
            R"({"title": "Guide", "rows": [{"components": [{"component_type": "visnav_button", "content": "Explore", "settings": {"imagename": "row.png", "link": "a"}}]}]})");
    }
    // The target must be set before the load, because the screen picks its page from it. The
    // returned reference belongs to the screen just loaded, so take a new one after a press that
    // loads another.
    VisNavManager& Open(const std::string& name) {
        SV::targetVisNavPage = name;
        app.Load("VisNavPage");
        return Manager();
    }
    // Looks the manager up on every call instead of keeping a pointer, so the answer belongs to
    // the screen that is loaded now.
    VisNavManager& Manager() { return Require<VisNavManager>(app.Get("VisNavManager")); }
    std::string Shown() { return SV::targetVisNavPage.value_or(""); }
    // A chain page whose one hotspot opens `next`.
    void ChainPage(const std::string& name, const std::string& next) {
        // The raw string is closed and reopened around `next`, which goes into the JSON unescaped:
        // it must be a plain name without quotes or backslashes. The hotspot sits at 0, 0, the
        // middle of the picture.
        VisNavFile(
            name,
            R"({"background": "bg.png", "buttons": [{"name": "Next", "posx": "0", "posy": "0", "nextPic": ")" +
                next + R"("}]})");
    }
};

// With both separators present, the last one marks the decimals and the other groups digits:
// "1,234.5" and "1.234,5" both give 1234.5. A lone comma is a decimal one, so "12,5" is 12.5,
// while a point that comes twice can only group. The whole text must be a number, so a leading
// blank, a unit, a hex form or "inf" gives nullopt.
TEST(ReadPosition, ReadsThePointAndTheCommaAlikeOnEveryDevice) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    const Case cases[] = {
        {"100", 100.f},
        {"-50", -50.f},
        {"12.5", 12.5f},
        {"12,5", 12.5f},
        {"-0,25", -0.25f},
        {"1,234.5", 1234.5f},
        {"1.234,5", 1234.5f},
        {"1.234.567", 1234567.f},
        {"+3e2", 300.f},
        {"", std::nullopt},
        {"abc", std::nullopt},
        {"12px", std::nullopt},
        {" 12", std::nullopt},
        {"inf", std::nullopt},
        {"0x10", std::nullopt},
        // Beyond a float: it would stand at infinity.
        {"1e999", std::nullopt},
        {"-1e39", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = VisNavManager::ReadPosition(c.text);
        // Comparing presence first, and stopping on a difference, makes it certain that c.value
        // holds a number when `read` does, so both can be dereferenced below.
        ASSERT_EQ(read.has_value(), c.value.has_value());
        if (read) {
            EXPECT_FLOAT_EQ(*read, *c.value);
        }
    }
}

TEST_F(VisNavTest, HotspotsStandAtTheirPositionsTimesTheFactorFromThePicturesCentre) {
    PictureFile("bg.png", 160, 100);
    VisNavFile("a", R"({"background": "bg.png", "buttons": [
      {"name": "Crane", "posx": "100", "posy": "-50", "nextPic": "b"},
      {"name": "Bad", "posx": "left", "posy": "0", "nextPic": "b"},
      {"name": "Comma", "posx": "12,5", "posy": "0", "video": "v.mp4"}]})");
    VisNavManager& m = Open("a");
    EXPECT_TRUE(Logged("Target visnav: a"));
    EXPECT_FLOAT_EQ(m.coordinateFactor, 3.33333f);
    Element& picture = m.background->element();
    // Children are counted after skipping: "Bad" gets no element, so "Comma", third in the file,
    // is child 1. The hotspots are already there without a frame having run.
    ASSERT_EQ(picture.ChildCount(), 2u) << "the hotspot that does not read is skipped";
    Element& crane = *picture.Child(0);
    EXPECT_EQ(crane.name(), "Hotspot#0");
    // Positions are offsets from the picture's centre in layout units. 100 x 3.33333 is 333.333
    // across. The package's -50 lies below the centre, and since the layout counts y downwards it
    // becomes +166.6665.
    EXPECT_FLOAT_EQ(crane.rect().position.x, 333.333f);
    EXPECT_FLOAT_EQ(crane.rect().position.y, 166.6665f) << "y upwards in the package";
    EXPECT_FLOAT_EQ(picture.Child(1)->rect().position.x, 41.666625f);
    EXPECT_EQ(TextOf(crane, "text"), "Crane");
    EXPECT_TRUE(Logged("Hotspot \"Bad\" skipped"));
}

TEST_F(VisNavTest, HotspotsStayOnTheirSpotsAtEveryScreenSize) {
    // Where a hotspot stands as fractions of the picture's drawn rectangle.
    auto spot = [this](Vec2 size) {
        // A second app at another screen size reads the same package, so the path points at the
        // fixture's root, where the files were written.
        testing::AppHarness sized(true, size);
        SV::currentPath = Root();
        SV::currentLanguage = "en";
        SV::targetVisNavPage = "a";
        sized.Load("VisNavPage");
        // The picture loads over several frames, and its drawn proportions can be checked only
        // once it has arrived: 100 / 160 is 0.625.
        EXPECT_TRUE(sized.RunUntil([&] {
            auto& m = Require<VisNavManager>(sized.Get("VisNavManager"));
            return m.background->sprite != nullptr;
        }));
        sized.Frames(2);
        Element& picture = sized.Get("background");
        Rect p = picture.WorldRect();
        Vec2 c = sized.Get("Hotspot#0").WorldRect().Center();
        EXPECT_LE(p.x + p.w, size.x + 0.5f) << "the picture fits the screen";
        EXPECT_LE(p.y + p.h, size.y + 0.5f);
        EXPECT_NEAR(p.h / p.w, 0.625f, 0.001f) << "with its proportions";
        return Vec2{(c.x - p.x) / p.w, (c.y - p.y) / p.h};
    };
    PictureFile("bg.png", 160, 100);
    VisNavFile(
        "a",
        R"({"background": "bg.png", "buttons": [{"name": "Crane", "posx": "-105", "posy": "60", "nextPic": "b"}]})");
    Vec2 phone = spot({1080, 1920});
    Vec2 desktop = spot({1280, 800});
    // Traced for x: -105 x 3.33333 is -350 on a picture 1000 wide, so the spot is 0.15 of the way
    // across. For y, 60 becomes 200 upwards of 625, which is 0.18 down.
    EXPECT_NEAR(phone.x, 0.5f - 350.f / 1000.f, 0.001f);
    EXPECT_NEAR(phone.y, 0.5f - 200.f / 625.f, 0.001f);
    EXPECT_NEAR(desktop.x, phone.x, 0.001f);
    EXPECT_NEAR(desktop.y, phone.y, 0.001f);
}

TEST_F(VisNavTest, TheChainGoesForwardAndBackToTheGuidePage) {
    GuidePage();
    PictureFile("bg.png", 16, 10);
    ChainPage("a", "b");
    ChainPage("b", "c");
    ChainPage("c", "d");
    ChainPage("d", "a");
    // An entry left by an earlier chain that was quit part-way.
    SV::visnavHistory.push("stale");
    // One page token stands for the way into the guide. It must still be the sole entry after
    // entering visual navigation, which keeps its own history.
    SV::pageHistory.push("StartPage");
    SV::nextPage = "guide";
    app.Load("PageTemplate");
    app.Frames(1);
    auto& page = Require<PageManager>(app.Get("Main Camera"));
    // The tap waits until no picture is loading, so that the row is not still changing under it.
    ASSERT_TRUE(app.RunUntil([&] { return page.picturesLoading() == 0; }));
    app.Frames(1);
    app.Tap("VisNavButtonClicked");
    EXPECT_EQ(app.loop().CurrentScreenName(), "VisNavPage");
    EXPECT_EQ(Shown(), "a");
    // Had "stale" stayed, going back from "a" would lead to it instead of to the guide page.
    EXPECT_TRUE(SV::visnavHistory.empty()) << "entering from a page starts a new chain";
    EXPECT_EQ(SV::pageHistory.size(), 1u) << "visual navigation pushes no page token";
    EXPECT_EQ(SV::guideDepth, 0);

    for (const char* next : {"b", "c", "d"}) {
        app.Tap("Hotspot#0");
        EXPECT_EQ(Shown(), next);
    }
    // The history holds the pages left behind, a, b and c, and not the one in view, d.
    EXPECT_EQ(SV::visnavHistory.size(), 3u);
    // Each back key takes the latest entry, so the pages return in reverse. After "a" the history
    // is empty, and the next step back, here by the on-screen button, leaves for the guide page.
    for (const char* back : {"c", "b", "a"}) {
        app.PressKey(Key::Back);
        app.Frames(1);
        EXPECT_EQ(Shown(), back);
        EXPECT_EQ(app.loop().CurrentScreenName(), "VisNavPage");
    }
    app.Tap("PreviousVisNavPage");
    EXPECT_EQ(app.loop().CurrentScreenName(), "PageTemplate");
    EXPECT_EQ(SV::nextPage.value_or(""), "guide");
    EXPECT_EQ(SV::guideDepth, 0);

    // The close button goes straight back to the page, however deep the chain.
    app.Frames(1);
    // The guide page was loaded anew, so its manager is fetched again; `page` from above refers to
    // the earlier screen.
    ASSERT_TRUE(app.RunUntil(
        [&] { return Require<PageManager>(app.Get("Main Camera")).picturesLoading() == 0; }));
    app.Frames(1);
    app.Tap("VisNavButtonClicked");
    app.Tap("Hotspot#0");
    // One entry, "a", is still in the history here, and a step back would show it. Quitting passes
    // over it.
    app.Tap("QuitVisNav");
    EXPECT_EQ(app.loop().CurrentScreenName(), "PageTemplate");
    EXPECT_EQ(SV::nextPage.value_or(""), "guide");
}

TEST_F(VisNavTest, AVideoWinsOverTheNextPictureOnlineAndOffline) {
    PictureFile("bg.png", 16, 10);
    VisNavFile("a", R"({"background": "bg.png", "buttons": [
      {"name": "Both", "posx": "0", "posy": "0", "video": "crane_01.mp4", "nextPic": "b"},
      {"name": "Neither", "posx": "50", "posy": "0"}]})");
    // The subtitle name is the video's name without its extension, then an underscore and the
    // language: crane_01.mp4 in "en" looks for crane_01_en.srt. No video file is written, since
    // the test checks the paths handed to the overlay and not playback.
    Write("subtitles/crane_01_en.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    Open("a");
    app.Frames(1);
    app.Tap("Hotspot#0");
    EXPECT_EQ(Shown(), "a") << "never the next picture";
    std::string log = LogText();
    for (const std::string& line :
         {std::string("VisNav Navigation"), std::string("Tämä on offline visnav"),
          std::string("_sub : crane_01"), "Full sub path: " + Root() + "subtitles/crane_01_en.srt",
          std::string("Subi löytyy")}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    auto& overlay = *Manager().videoManager;
    EXPECT_TRUE(Manager().videoPlayer->activeSelf());
    EXPECT_EQ(overlay.videoToPlayUrl.value_or(""), Root() + "videos/crane_01.mp4");
    EXPECT_EQ(overlay.subtitleForVidFile.value_or(""), Root() + "subtitles/crane_01_en.srt");
    Manager().CloseVideoPlayer();
    EXPECT_FALSE(Manager().videoPlayer->activeSelf());

    // The page exists in "fi" but crane_01_fi.srt does not. The video still gets its path, and the
    // subtitle path is set to an empty text; the "<null>" fallback tells that apart from a path
    // that was never set.
    SV::currentLanguage = "fi";
    Write(
        "visnavs/fi/a.text",
        R"({"background": "bg.png", "buttons": [{"name": "Both", "posx": "0", "posy": "0", "video": "crane_01.mp4", "nextPic": "b"}]})");
    Open("a");
    app.Frames(1);
    app.Tap("Hotspot#0");
    EXPECT_TRUE(Logged("Subia ei löydy"));
    EXPECT_EQ(Manager().videoManager->subtitleForVidFile.value_or("<null>"), "");
    EXPECT_EQ(Manager().videoManager->videoToPlayUrl.value_or(""), Root() + "videos/crane_01.mp4");

    // The language is still "fi", so this is the same page with the mode changed. The video text
    // is now opened as it stands, without the package's root or the videos folder in front.
    SV::currentMode = "online";
    Open("a");
    app.Frames(1);
    app.Tap("Hotspot#0");
    EXPECT_EQ(app.openedUrls().last(), "crane_01.mp4") << "online, the video text is the address";
    EXPECT_EQ(app.loop().CurrentScreenName(), "VisNavPage");
    EXPECT_EQ(Shown(), "a");
}

TEST_F(VisNavTest, AMissingRefusedOrOversizedPageSaysSoAndBackStillWorks) {
    // A file one byte over the limit: valid JSON padded with blanks.
    std::string big = R"({"background": "bg.png", "buttons": []})";
    // The length is unsigned, so the JSON must be shorter than the limit or the subtraction would
    // wrap. Blanks after valid JSON leave the size as the one reason to refuse it.
    big += std::string(PackageLimits::kFileBytes + 1 - big.size(), ' ');
    VisNavFile("big", big);
    struct Case {
        const char* name;
        const char* notice;
    };
    // From visnavs/en the second name climbs to the package root and down to the guide page's
    // file, which GuidePage has written. It is therefore refused although a file is there, with
    // the same notice as a missing one.
    for (const Case& c : {Case{"missing", "This picture page cannot be shown."},
                          Case{"../../pages/en/guide", "This picture page cannot be shown."},
                          Case{"big", "This picture page is too large to show."}}) {
        SCOPED_TRACE(c.name);
        GuidePage();
        VisNavManager& m = Open(c.name);
        app.Frames(2);
        EXPECT_FALSE(m.visNav.has_value());
        EXPECT_EQ(m.background->element().ChildCount(), 0u);
        EXPECT_FALSE(m.background->sprite);
        EXPECT_EQ(m.visNavNotice->text, c.notice);
        EXPECT_TRUE(m.visNavNotice->element().ActiveInHierarchy());
        app.Tap("PreviousVisNavPage");
        EXPECT_EQ(app.loop().CurrentScreenName(), "PageTemplate");
    }
}

// Rectangles in the picture's coordinates (origin at its centre, y down).
Rect Box(Vec2 center, Vec2 size) {
    // Turns a centre and size into a corner rectangle: a 1000 x 625 picture about 0, 0 starts at
    // -500, -312.5.
    return {center.x - size.x / 2, center.y - size.y / 2, size.x, size.y};
}
// A marker pushed inwards ends exactly on the border, as 446 + 54 = 500, so a hundredth is allowed
// for float rounding.
bool Inside(const Rect& r, const Rect& picture) {
    const float e = 0.01f;
    return r.x >= picture.x - e && r.y >= picture.y - e && r.x + r.w <= picture.x + picture.w + e &&
           r.y + r.h <= picture.y + picture.h + e;
}
// Both sides of the shared area must be more than a hundredth, so rectangles that merely touch do
// not count as overlapping.
bool Overlap(const Rect& a, const Rect& b) {
    Rect i = a.Intersect(b);
    return i.w > 0.01f && i.h > 0.01f;
}

TEST(HotspotLayout, MarkersAndLabelsStayInsideThePictureAndLabelsClearOfEachOther) {
    const Vec2 picture{1000, 625};
    const Rect bounds = Box({0, 0}, picture);
    constexpr float kMarker = 108, kGap = 10;
    const Vec2 label{220, 64};
    struct Case {
        const char* name;
        std::vector<HotspotSpot> spots;
        std::vector<Vec2> centers;  // where the markers must stand
    };
    // The numbers force each move. At the bottom the marker ends at 312.5, so a label below it
    // would reach 386.5. At the side the marker's centre is 446, and a label 220 wide centred
    // there would end at 556, past 500. The first two neighbours stand 120 apart, so their labels
    // side by side would cover each other by 100.
    const Case cases[] = {
        // Over the top edge (the sample's case) and past a corner: moved just inside.
        {"OverTheEdge",
         {{{0, -330}, label}, {{600, 400}, label}},
         {{0, -312.5f + 54}, {500 - 54, 312.5f - 54}}},
        // At the bottom: the label goes above rather than out of the picture.
        {"AtTheBottom", {{{0, 280}, label}}, {{0, 312.5f - 54}}},
        // At the right edge: the label slides in along the marker's side.
        {"AtTheSide", {{{480, 0}, label}}, {{500 - 54, 0}}},
        // Neighbours closer than their labels are wide: the second label moves away.
        {"Neighbours", {{{-60, 0}, label}, {{60, 0}, label}, {{0, 130}, label}}, {}},
        // A crowd in one spot: every label still inside, each its own place where one is left.
        {"Crowd", {{{0, 0}, label}, {{0, 0}, label}, {{0, 0}, label}, {{0, 0}, label}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto places = LayOutHotspots(picture, kMarker, kGap, c.spots);
        ASSERT_EQ(places.size(), c.spots.size());
        for (std::size_t i = 0; i < places.size(); ++i) {
            SCOPED_TRACE(i);
            // Cases with an empty `centers` leave the marker positions open and check just the
            // rules on borders and overlap.
            if (i < c.centers.size()) {
                EXPECT_FLOAT_EQ(places[i].center.x, c.centers[i].x);
                EXPECT_FLOAT_EQ(places[i].center.y, c.centers[i].y);
            }
            Rect marker = Box(places[i].center, {kMarker, kMarker});
            Rect own = Box(places[i].label, c.spots[i].labelSize);
            EXPECT_TRUE(Inside(marker, bounds));
            EXPECT_TRUE(Inside(own, bounds));
            EXPECT_FALSE(Overlap(own, marker)) << "a label never covers its own marker";
            // With j below i, each pair is compared once. The crowd is left to its own check after
            // the loop.
            for (std::size_t j = 0; j < i && std::string(c.name) != "Crowd"; ++j)
                EXPECT_FALSE(Overlap(own, Box(places[j].label, c.spots[j].labelSize))) << j;
        }
    }
    // The crowd: the first four places round one marker are all taken, none twice.
    auto crowd = LayOutHotspots(picture, kMarker, kGap, cases[4].spots);
    // The crowd is taken as cases[4], so a case added before it in the table would change what is
    // checked here.
    for (std::size_t i = 0; i < crowd.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(Overlap(Box(crowd[i].label, label), Box(crowd[j].label, label)));
    }
}

TEST_F(VisNavTest, OnTheScreenEveryHotspotAndLabelLiesInsideThePicture) {
    PictureFile("bg.png", 160, 100);
    // The sample's overview: a hotspot near the top edge and neighbours with long names.
    VisNavFile("a", R"({"background": "bg.png", "buttons": [
      {"name": "Crane", "posx": "-20", "posy": "92", "nextPic": "b"},
      {"name": "Engine and hydraulics", "posx": "40", "posy": "10", "nextPic": "b"},
      {"name": "Cabin controls", "posx": "55", "posy": "8", "nextPic": "b"},
      {"name": "Far away", "posx": "1e6", "posy": "-1e6", "nextPic": "b"},
      {"name": "Infinity", "posx": "1e999", "posy": "0", "nextPic": "b"}]})");
    // Crane's centre lands at 92 x 3.33333, about 307 above the middle of a picture 312.5 high on
    // that side, so its marker has to move down. The two long names stand 50 apart across and 7
    // down. "Far away" is huge but fits a float, so it is brought inside, whereas 1e999 does not
    // and is skipped.
    VisNavManager& m = Open("a");
    ASSERT_TRUE(app.RunUntil([&] { return m.background->sprite != nullptr; }));
    app.Frames(2);
    Element& picture = m.background->element();
    ASSERT_EQ(picture.ChildCount(), 4u) << "the hotspot at infinity is left out";
    EXPECT_TRUE(Logged("Hotspot \"Infinity\" skipped"));
    const Rect p = picture.WorldRect();
    std::vector<Rect> labels;
    for (std::size_t i = 0; i < picture.ChildCount(); ++i) {
        SCOPED_TRACE(i);
        Element& hotspot = *picture.Child(i);
        Rect marker = hotspot.WorldRect();
        Rect label = hotspot.Find("labelPill")->WorldRect();
        EXPECT_TRUE(Inside(marker, p));
        EXPECT_TRUE(Inside(label, p));
        for (const Rect& other : labels)
            EXPECT_FALSE(Overlap(label, other));
        labels.push_back(label);
    }
    // The notice's parent is switched off, not just its text, so an empty box does not stay over
    // the picture.
    EXPECT_FALSE(m.visNavNotice->element().parent()->activeSelf()) << "nothing to say";
}

TEST_F(VisNavTest, APictureWithMoreHotspotsThanTheLimitShowsTheFirstAndSaysSo) {
    std::string buttons;
    for (std::size_t i = 0; i < PackageLimits::kHotspots + 100; ++i)
        buttons += std::string(i ? "," : "") + R"({"name": "S", "posx": "0", "posy": "0"})";
    VisNavFile("a", R"({"background": "", "buttons": [)" + buttons + "]}");
    VisNavManager& m = Open("a");
    // A slice a frame, so that no frame draws hundreds of new labels.
    const std::size_t slice = VisNavManager::kHotspotsPerFrame;
    // If one slice held the whole limit, the loop below would finish in a single pass and show
    // nothing about spreading the work.
    ASSERT_LT(slice, PackageLimits::kHotspots);
    // The first slice is built by the load, so the count is checked before a frame runs. If the
    // slice were 10 and the limit 25, the counts would be 10, 20 and 25, and the loop would end
    // there.
    for (std::size_t frame = 1; slice * (frame - 1) < PackageLimits::kHotspots; ++frame) {
        ASSERT_EQ(m.background->element().ChildCount(),
                  std::min(slice * frame, PackageLimits::kHotspots))
            << "frame " << frame;
        app.Frames(1);
    }
    // One more frame has run since the limit was reached, and the surplus hotspots have still not
    // been added.
    EXPECT_EQ(m.background->element().ChildCount(), PackageLimits::kHotspots);
    EXPECT_EQ(m.visNavNotice->text, "This picture has more hotspots than the app shows: " +
                                        std::to_string(PackageLimits::kHotspots) + " of its " +
                                        std::to_string(PackageLimits::kHotspots + 100) +
                                        " are shown.");
}

TEST_F(VisNavTest, APictureThatFailsKeepsTheHotspots) {
    VisNavFile(
        "a",
        R"({"background": "missing.png", "buttons": [{"name": "Spot", "posx": "1", "posy": "2", "nextPic": "b"}]})");
    VisNavManager& m = Open("a");
    app.Frames(1);
    // The picture fails some frames after the load, so the test waits for the logged error.
    // Checking at once would find no sprite simply because loading had not finished.
    ASSERT_TRUE(app.RunUntil([&] { return Logged("Error: Cannot"); })) << LogText();
    EXPECT_FALSE(m.background->sprite);
    // The hotspot is built from the page's JSON and does not depend on the picture's arrival, so
    // it remains and can still lead onwards.
    EXPECT_EQ(m.background->element().ChildCount(), 1u);
}

}  // namespace
}  // namespace vireon
