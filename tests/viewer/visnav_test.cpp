// Visual navigation: where hotspots stand, what a press does, and the chain of pictures
// forward and back to the guide page.
#include <gtest/gtest.h>

#include "platform/ui/template.h"
#include "video/fullscreen_video_player_manager_script.h"
#include "viewer/page_component_setup.h"
#include "viewer/page_manager.h"
#include "viewer/visnav_button_setup.h"
#include "viewer/visnav_manager.h"
#include "viewer_fixture.h"

namespace vireon {
namespace {

using SV = StaticVariables;

// The tests write a small package to disk, load "VisNavPage" through the app harness and read
// results from the manager, the element tree, the log and the statics. Those statics carry the
// target page and both histories between screens, so a test sets them before the load that uses
// them.
class VisNavTest : public testing::ViewerFixture {
protected:
    void VisNavFile(const std::string& name, const std::string& json) {
        Write("visnavs/en/" + name + ".text", json);
    }
    // A page "guide" whose only row opens the visual-navigation page "a".
    void GuidePage() {
        PictureFile("row.png", 16, 9);
        Page(
            "guide",
            R"({"title": "Guide", "rows": [{"components": [{"component_type": "visnav_button", "content": "Explore", "settings": {"imagename": "row.png", "link": "a"}}]}]})");
    }
    // The target has to be set before the load, since the page opens whatever the static names at
    // that moment. The reference belongs to the screen just loaded; after another load the tests
    // fetch the manager again.
    VisNavManager& Open(const std::string& name) {
        SV::targetVisNavPage = name;
        app.Load("VisNavPage");
        return Manager();
    }
    VisNavManager& Manager() { return Require<VisNavManager>(app.Get("VisNavManager")); }
    std::string Shown() { return SV::targetVisNavPage.value_or(""); }
    // A chain page whose one hotspot opens `next`.
    void ChainPage(const std::string& name, const std::string& next) {
        // `next` goes between the quotes as it is, without JSON escaping, so it must be a plain
        // name. Position 0,0 puts the hotspot at the picture's centre.
        VisNavFile(
            name,
            R"({"background": "bg.png", "buttons": [{"name": "Next", "posx": "0", "posy": "0", "nextPic": ")" +
                next + R"("}]})");
    }
};

TEST(ReadPosition, ReadsThePointAndTheCommaAlikeOnEveryDevice) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    // With both marks present the last one is the decimal mark, so "1,234.5" and "1.234,5" both
    // give 1234.5. A single mark is decimal too ("12,5" is 12.5), while a repeated one separates
    // thousands, as in "1.234.567". Text that is not wholly a number gives no value: a unit behind
    // it, a blank in front, "inf" and hexadecimal are all refused.
    const Case cases[] = {
        {"100", 100.f},        {"-50", -50.f},           {"12.5", 12.5f},
        {"12,5", 12.5f},       {"-0,25", -0.25f},        {"1,234.5", 1234.5f},
        {"1.234,5", 1234.5f},  {"1.234.567", 1234567.f}, {"+3e2", 300.f},
        {"", std::nullopt},    {"abc", std::nullopt},    {"12px", std::nullopt},
        {" 12", std::nullopt}, {"inf", std::nullopt},    {"0x10", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = VisNavManager::ReadPosition(c.text);
        // This assertion ends the test on a mismatch, so both optionals hold a value when they are
        // dereferenced below.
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
    // Three buttons are written and two stand: "left" is no number, and one unreadable coordinate
    // drops the whole hotspot but leaves its neighbours.
    ASSERT_EQ(picture.ChildCount(), 2u) << "the hotspot that does not read is skipped";
    Element& crane = *picture.Child(0);
    EXPECT_EQ(crane.name(), "Hotspot#0");
    // 100 * 3.33333 = 333.333. For y the sign turns as well: -50 becomes +166.6665, below the
    // centre.
    EXPECT_FLOAT_EQ(crane.rect().position.x, 333.333f);
    EXPECT_FLOAT_EQ(crane.rect().position.y, 166.6665f) << "y upwards in the package";
    // The skipped button leaves no gap among the children, so child 1 is "Comma": 12.5 * 3.33333 =
    // 41.666625.
    EXPECT_FLOAT_EQ(picture.Child(1)->rect().position.x, 41.666625f);
    EXPECT_EQ(TextOf(crane, "text"), "Crane");
    EXPECT_TRUE(Logged("Hotspot \"Bad\" skipped"));
}

TEST_F(VisNavTest, HotspotsStayOnTheirSpotsAtEveryScreenSize) {
    // Where a hotspot stands as fractions of the picture's drawn rectangle.
    auto spot = [this](Vec2 size) {
        // Each screen size gets its own harness, and the root, language and target are set again
        // for it before the page loads.
        testing::AppHarness sized(true, size);
        SV::currentPath = Root();
        SV::currentLanguage = "en";
        SV::targetVisNavPage = "a";
        sized.Load("VisNavPage");
        // The picture arrives some frames after the load, and its drawn rectangle can be measured
        // only once the sprite is there.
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
        // The picture file is 160 by 100, and 100 / 160 = 0.625.
        EXPECT_NEAR(p.h / p.w, 0.625f, 0.001f) << "with its proportions";
        return Vec2{(c.x - p.x) / p.w, (c.y - p.y) / p.h};
    };
    PictureFile("bg.png", 160, 100);
    VisNavFile(
        "a",
        R"({"background": "bg.png", "buttons": [{"name": "Crane", "posx": "-105", "posy": "60", "nextPic": "b"}]})");
    Vec2 phone = spot({1080, 1920});
    Vec2 desktop = spot({1280, 800});
    // -105 * 3.33333 is about -350, and on a picture 1000 units wide that is 0.5 - 0.35 = 0.15
    // from the left. 60 gives 200 of 625 units upwards, so 0.5 - 0.32 = 0.18 from the top.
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
    // The last page points back to the first, but the walk below stops at "d", so going back has
    // to follow the history and not the links.
    ChainPage("d", "a");
    // An entry left by an earlier chain that was quit part-way.
    SV::visnavHistory.push("stale");
    SV::pageHistory.push("StartPage");
    SV::nextPage = "guide";
    app.Load("PageTemplate");
    app.Frames(1);
    auto& page = Require<PageManager>(app.Get("Main Camera"));
    // The button row is tapped only after its picture has loaded.
    ASSERT_TRUE(app.RunUntil([&] { return page.picturesLoading() == 0; }));
    app.Frames(1);
    app.Tap("VisNavButtonClicked");
    EXPECT_EQ(app.loop().CurrentScreenName(), "VisNavPage");
    EXPECT_EQ(Shown(), "a");
    EXPECT_TRUE(SV::visnavHistory.empty()) << "entering from a page starts a new chain";
    EXPECT_EQ(SV::pageHistory.size(), 1u) << "visual navigation pushes no page token";
    EXPECT_EQ(SV::guideDepth, 0);

    for (const char* next : {"b", "c", "d"}) {
        app.Tap("Hotspot#0");
        EXPECT_EQ(Shown(), next);
    }
    // Each step forward pushes the page being left: "a", "b" and "c" are stored while "d" is
    // shown.
    EXPECT_EQ(SV::visnavHistory.size(), 3u);
    for (const char* back : {"c", "b", "a"}) {
        // The key press is followed by a frame before the result is read. Going back pops one
        // entry, and the screen stays "VisNavPage" as long as a picture was popped.
        app.PressKey(Key::Back);
        app.Frames(1);
        EXPECT_EQ(Shown(), back);
        EXPECT_EQ(app.loop().CurrentScreenName(), "VisNavPage");
    }
    // The history is empty by now, so the same step back leaves visual navigation for the page in
    // `nextPage`.
    app.Tap("PreviousVisNavPage");
    EXPECT_EQ(app.loop().CurrentScreenName(), "PageTemplate");
    EXPECT_EQ(SV::nextPage.value_or(""), "guide");
    EXPECT_EQ(SV::guideDepth, 0);

    // The close button goes straight back to the page, however deep the chain.
    app.Frames(1);
    // Returning loaded the page anew, so its pictures have to be awaited again before the button
    // can be tapped.
    ASSERT_TRUE(app.RunUntil(
        [&] { return Require<PageManager>(app.Get("Main Camera")).picturesLoading() == 0; }));
    app.Frames(1);
    app.Tap("VisNavButtonClicked");
    app.Tap("Hotspot#0");
    app.Tap("QuitVisNav");
    EXPECT_EQ(app.loop().CurrentScreenName(), "PageTemplate");
    EXPECT_EQ(SV::nextPage.value_or(""), "guide");
}

TEST_F(VisNavTest, AVideoWinsOverTheNextPictureOnlineAndOffline) {
    PictureFile("bg.png", 16, 10);
    VisNavFile("a", R"({"background": "bg.png", "buttons": [
      {"name": "Both", "posx": "0", "posy": "0", "video": "crane_01.mp4", "nextPic": "b"},
      {"name": "Neither", "posx": "50", "posy": "0"}]})");
    // The subtitle's name is built from the video's: "crane_01.mp4" in English gives
    // "crane_01_en.srt". No Finnish one is written, which the second part of the test relies on.
    Write("subtitles/crane_01_en.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    Open("a");
    app.Frames(1);
    app.Tap("Hotspot#0");
    EXPECT_EQ(Shown(), "a") << "never the next picture";
    std::string log = LogText();
    // These log lines are compared word for word, so rewording them in the manager breaks this
    // test.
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

    SV::currentLanguage = "fi";
    Write(
        "visnavs/fi/a.text",
        R"({"background": "bg.png", "buttons": [{"name": "Both", "posx": "0", "posy": "0", "video": "crane_01.mp4", "nextPic": "b"}]})");
    Open("a");
    app.Frames(1);
    app.Tap("Hotspot#0");
    EXPECT_TRUE(Logged("Subia ei löydy"));
    // Unset and empty are told apart here: without a subtitle file the field is set to an empty
    // string, and the video is still handed to the overlay.
    EXPECT_EQ(Manager().videoManager->subtitleForVidFile.value_or("<null>"), "");
    EXPECT_EQ(Manager().videoManager->videoToPlayUrl.value_or(""), Root() + "videos/crane_01.mp4");

    // The language is still "fi", so this part opens the Finnish page "a" written above.
    SV::currentMode = "online";
    Open("a");
    app.Frames(1);
    app.Tap("Hotspot#0");
    EXPECT_EQ(app.openedUrls().last(), "crane_01.mp4") << "online, the video text is the address";
    EXPECT_EQ(app.loop().CurrentScreenName(), "VisNavPage");
    EXPECT_EQ(Shown(), "a");
}

TEST_F(VisNavTest, AMissingOrRefusedPageShowsNothingAndBackStillWorks) {
    // The first name has no file; the second leads out of the visnavs directory and is refused.
    // Both must end in the same state: no record, no hotspots, no picture, and a working way back.
    for (const char* name : {"missing", "../../pages/en/guide"}) {
        SCOPED_TRACE(name);
        GuidePage();
        VisNavManager& m = Open(name);
        app.Frames(2);
        EXPECT_FALSE(m.visNav.has_value());
        EXPECT_EQ(m.background->element().ChildCount(), 0u);
        EXPECT_FALSE(m.background->sprite);
        app.Tap("PreviousVisNavPage");
        EXPECT_EQ(app.loop().CurrentScreenName(), "PageTemplate");
    }
}

TEST_F(VisNavTest, APictureThatFailsKeepsTheHotspots) {
    VisNavFile(
        "a",
        R"({"background": "missing.png", "buttons": [{"name": "Spot", "posx": "1", "posy": "2", "nextPic": "b"}]})");
    VisNavManager& m = Open("a");
    app.Frames(1);
    // The picture fails some time after the page opened, so the test waits for the logged error
    // before it looks at the result. The hotspot comes from the page's record and does not depend
    // on the picture.
    ASSERT_TRUE(app.RunUntil([&] { return Logged("Error: Cannot"); })) << LogText();
    EXPECT_FALSE(m.background->sprite);
    EXPECT_EQ(m.background->element().ChildCount(), 1u);
}

}  // namespace
}  // namespace vireon
