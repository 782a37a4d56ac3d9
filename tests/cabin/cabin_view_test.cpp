// The cabin view on a store synced from the real guide server: the cabin picture with its
// buttons under the two highlights, swipes, a controller panel with its markers, a sub-layout,
// the detail panel and the steps back to the main menu; the cabin's zoom.
#include "cabin/cab_manager.h"
#include "cabin/extra_info_panel_setup.h"
#include "cabin/rotate_script.h"
#include "cabin_test.h"
#include "core/static_variables.h"
#include "platform/storage/preferences.h"
#include "platform/ui/graphics.h"
#include "platform/ui/layout.h"
#include "platform/ui/widgets.h"
#include "video/video_player_manager_script.h"

namespace vireon::test {
namespace {

class CabinViewTest : public CabinTest {
protected:
    void OpenView() {
        ASSERT_TRUE(FreshSync());
        app_.Load("CabinView");
        ASSERT_TRUE(app_.RunUntil([&] { return View().ready(); }));
        app_.Frames(1);
    }
    CABManager& View() { return *app_.Get("CABManager").Get<CABManager>(); }
    std::string Root() { return app_.storageRoot(); }
    // One finger from `from` to `to` in `steps` moves, in screen pixels.
    void Swipe(Vec2 from, Vec2 to, int steps = 6) {
        InputEvent e;
        e.type = InputEvent::Type::PointerDown;
        e.position = from;
        app_.loop().InjectEvent(e);
        app_.Frames(1);
        for (int i = 1; i <= steps; ++i) {
            e.type = InputEvent::Type::PointerMove;
            e.position = from + (to - from) * (static_cast<float>(i) / static_cast<float>(steps));
            app_.loop().InjectEvent(e);
            app_.Frames(1);
        }
        e.type = InputEvent::Type::PointerUp;
        app_.loop().InjectEvent(e);
        app_.Frames(1);
    }
    bool Visible(const std::string& name) {
        Element* e = app_.Find(name);
        return e && e->ActiveInHierarchy();
    }
    std::string Banner() { return app_.Get("bannerButton").Get<Text>()->text; }
    // The names of the children of an element, in order.
    std::vector<std::string> Children(Element& parent) {
        std::vector<std::string> names;
        for (const auto& child : parent.children()) {
            if (!child->destroyed())
                names.push_back(child->name());
        }
        return names;
    }
};

TEST_F(CabinViewTest, TheCabinButtonsShowWithTheirSideAndSwipesMoveBetweenTheSides) {
    OpenView();
    CABManager& view = View();
    ASSERT_EQ(view.layouts().controllersOnLayout.size(), 2u);
    EXPECT_EQ(view.layouts().controllersOnLayout[0].name, "102");
    EXPECT_EQ(view.layouts().controllersOnLayout[0].buttonIDs,
              (std::vector<std::string>{"12", "1"}));
    EXPECT_EQ(view.layouts().controllersOnLayout[1].name, "105");
    // x -500 goes under the left highlight, x 400 under the right one; both hidden at the centre.
    EXPECT_EQ(app_.Get("Button241").parent()->name(), "leftHighlight");
    EXPECT_EQ(app_.Get("Button242").parent()->name(), "rightHighlight");
    EXPECT_FALSE(Visible("Button241"));
    EXPECT_FALSE(Visible("Button242"));
    EXPECT_TRUE(Visible("swipeImage"));
    EXPECT_EQ(app_.Get("Button241").Find("controllerName")->Get<Text>()->text, "Left stick");

    Element& bg = app_.Get("bg");
    float side = app_.Get("setPosRight").rect().position.x;
    EXPECT_GT(side, 0.f);
    struct Step {
        Vec2 from, to;
        CurrentPosition position;
        float bgX;
        bool left, right, hint;
    };
    const Step steps[] = {
        {{800, 900}, {300, 900}, CurrentPosition::Left, -side, false, true, false},
        {{800, 900}, {300, 900}, CurrentPosition::Left, -side, false, true, false},
        {{300, 900}, {800, 900}, CurrentPosition::Center, 0, false, false, true},
        {{300, 900}, {800, 900}, CurrentPosition::Right, side, true, false, false},
        {{300, 900}, {350, 1300}, CurrentPosition::Right, side, true, false, false},
    };
    for (const Step& s : steps) {
        Swipe(s.from, s.to);
        EXPECT_EQ(view.gestures().curPos, s.position);
        EXPECT_FLOAT_EQ(bg.rect().position.x, s.bgX);
        EXPECT_EQ(Visible("Button241"), s.left);
        EXPECT_EQ(Visible("Button242"), s.right);
        EXPECT_EQ(Visible("swipeImage"), s.hint);
    }
    EXPECT_NE(LogText().find("Current pos: Right"), std::string::npos);
    app_.Tap("CenterView");
    EXPECT_EQ(view.gestures().curPos, CurrentPosition::Center);
    EXPECT_FLOAT_EQ(bg.rect().position.x, 0);
}

TEST_F(CabinViewTest, PanelsSubLayoutsAndTheDetailPanelStepBackToTheMenu) {
    OpenView();
    CABManager& view = View();
    Swipe({300, 900}, {800, 900});
    app_.Tap("Button241");
    app_.Frames(1);
    EXPECT_TRUE(view.panelOpen);
    EXPECT_TRUE(Visible("content"));
    EXPECT_EQ(Banner(), "Back");
    EXPECT_EQ(app_.Get("bannerTitle").Get<Text>()->text, "Left stick");
    Element& picture = app_.Get("panelPicture#0");
    // left.png, 450 x 600, is shown 1228.8 x 1638.4 on the 1920 high screen; its markers sit
    // at their stored spots scaled with it, y upwards.
    EXPECT_FLOAT_EQ(picture.rect().sizeDelta.y, 1228.8f);
    EXPECT_FLOAT_EQ(app_.Get("Button1").rect().position.x, -30.25f * 2.048f);
    EXPECT_FLOAT_EQ(app_.Get("Button1").rect().position.y, -10.5f * 2.048f);
    EXPECT_EQ(Children(picture), (std::vector<std::string>{"Button12", "Button1"}));
    EXPECT_EQ(app_.Get("Button12").Find("MarkerSign")->Get<Text>()->text, "›");
    EXPECT_EQ(app_.Get("Button1").Find("MarkerSign")->Get<Text>()->text, "i");

    // A layout button's marker opens the sub-layout; back returns to the parent's panel.
    app_.Tap("Button12");
    app_.Frames(1);
    EXPECT_TRUE(view.detailedInfoOpen);
    EXPECT_NE(app_.Find("Button51"), nullptr);
    EXPECT_EQ(app_.Find("Button1"), nullptr);
    EXPECT_EQ(app_.Get("bannerTitle").Get<Text>()->text, "Sub");
    app_.PressKey(Key::Back);
    app_.Frames(1);
    EXPECT_FALSE(view.detailedInfoOpen);
    EXPECT_NE(app_.Find("Button1"), nullptr);
    EXPECT_EQ(app_.Find("Button51"), nullptr);

    // Any other marker opens the detail panel; the back key only closes it.
    app_.Tap("Button1");
    EXPECT_TRUE(view.extraInfoOpen);
    EXPECT_TRUE(Visible("extraInfoPanel"));
    Element& column = app_.Get("extraInfoScrollContent");
    EXPECT_EQ(Children(column), (std::vector<std::string>{"buttonName#0", "buttonImage#0",
                                                          "buttonDescription#0", "InlineVideo#0"}));
    EXPECT_EQ(app_.Get("buttonName#0").Get<Text>()->text, "Lever");
    EXPECT_EQ(app_.Get("buttonImage#0").Get<LayoutElement>()->preferredWidth, 480.5f);
    EXPECT_EQ(app_.Get("buttonImage#0").Get<LayoutElement>()->preferredHeight, 360.f);
    app_.PressKey(Key::Back);
    EXPECT_FALSE(view.extraInfoOpen);
    EXPECT_TRUE(view.panelOpen);
    EXPECT_FALSE(Visible("extraInfoPanel"));

    app_.Tap("OnClick_BannerButton");
    app_.Frames(1);
    EXPECT_FALSE(view.panelOpen);
    EXPECT_FALSE(Visible("content"));
    EXPECT_TRUE(Visible("swipeImage"));
    EXPECT_EQ(Banner(), "Menu");
    app_.Tap("OnClick_BannerButton");
    EXPECT_TRUE(OnScreen("MainMenu"));
}

// Two buttons whose records name one video file, as a feed roller and a saw may share a clip;
// in German only the saw has subtitles.
TEST_F(CabinViewTest, EachPanelPlaysItsOwnVideoWithTheSubtitlesOfTheTextsLanguage) {
    const std::string saw = VideoBytes(4000, 21);
    WriteFile(content_.path() / "cabin/files", "saw.mp4", saw);
    WriteFile(content_.path() / "cabin/files", "saw_en.srt",
              "1\n00:00:00,000 --> 00:00:01,000\nSaw\n");
    WriteFile(content_.path() / "cabin/files", "saw_de.srt",
              "1\n00:00:00,000 --> 00:00:01,000\nSäge\n");
    auto button = [](const char* id, const char* lang, const char* name, const char* subtitles) {
        return std::string(R"({"unique_id": ")") + id + R"(", "lang": ")" + lang +
               R"(", "name": ")" + name + R"(", "description": "", "shown": "true",
               "image": "null", "video": "saw.mp4", "subtitles": ")" +
               subtitles + R"(", "x": 0, "y": 0, "layoutButton": "false"})";
    };
    auto layout = [](const char* lang, const std::string& buttons) {
        return std::string(R"({"unique_id": "30", "lang": ")") + lang +
               R"(", "name": "Right stick", "shown": "true", "background": "", "parent_controller": "",
               "buttons": [)" +
               buttons + "]}";
    };
    WriteLayouts("SAW1", "{\"layouts\": [" +
                             layout("en", button("212", "en", "Feed", "saw_en.srt") + "," +
                                              button("213", "en", "Saw", "saw_en.srt")) +
                             "," +
                             layout("de", button("212", "de", "Vorschub", "null") + "," +
                                              button("213", "de", "Säge", "saw_de.srt")) +
                             "]}");
    OpenCabinLogin();
    Prefs().SetString("downloadedLanguages_short", "en:fi:de");
    ASSERT_TRUE(SyncAndWait("SAW1"));
    // The one file on the server is stored once per button, each under its own name.
    EXPECT_EQ(StoredFile("Videos/Button212_video.mp4"), saw);
    EXPECT_EQ(StoredFile("Videos/Button213_video.mp4"), saw);

    struct Case {
        const char* lang;
        const char* id;
        const char* subtitles;  // the file under Subtitles/Button<id>/
        const char* note;
    };
    const Case cases[] = {
        {"en", "212", "EN.txt", ""},
        {"de", "213", "DE.txt", ""},
        {"de", "212", "EN.txt", "Subtitles in English (none in Deutsch)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " " + c.id);
        Prefs().SetString("activeLanguage", c.lang);
        app_.Load("CabinView");
        ASSERT_TRUE(app_.RunUntil([&] { return View().ready(); }));
        View().OpenButtonInfo(c.id);
        Element& column = app_.Get("extraInfoScrollContent");
        Element* video = column.Find("inlineVideo");
        ASSERT_NE(video, nullptr);
        auto* player = video->Get<VideoPlayerManagerScript>();
        EXPECT_EQ(player->videoToPlayUrl, Root() + "Videos/Button" + c.id + "_video.mp4");
        EXPECT_EQ(player->subtitleForVidFile,
                  Root() + "Subtitles/Button" + c.id + "/" + c.subtitles);
        Element* note = column.Find("subtitleNote#0");
        EXPECT_EQ(note ? note->Get<Text>()->text : "", c.note);
    }
    // Without any subtitles for the button, the line says there are none.
    Prefs().DeleteKey("en_Button212_subtitle");
    app_.Load("CabinView");
    ASSERT_TRUE(app_.RunUntil([&] { return View().ready(); }));
    View().OpenButtonInfo("212");
    EXPECT_EQ(app_.Get("subtitleNote#0").Get<Text>()->text, "No subtitles in Deutsch");
}

TEST_F(CabinViewTest, TheDetailPanelsColumnFollowsTheButtonsFacts) {
    OpenView();
    auto& setup = *app_.Get("extraInfoPanel").Get<ExtraInfoPanelSetup>();
    Element& column = app_.Get("extraInfoScrollContent");
    ARButtonInfo bare;
    bare.buttonName = "Horn";
    setup.Setup(bare);
    EXPECT_EQ(Children(column), (std::vector<std::string>{"buttonName#0", "emptySpace#0",
                                                          "buttonDescription#0", "emptySpace#1"}));
    ARButtonInfo pictured = bare;
    pictured.pathToImg = app_.storageRoot() + "Images/Button1_image.png";
    pictured.imgWidth = 200;
    pictured.imgHeight = 100;
    // A second Setup replaces the content in the same frame: the old ones are marked.
    setup.Setup(pictured);
    app_.Frames(1);
    EXPECT_EQ(Children(column).size(), 4u);
    EXPECT_EQ(column.Child(1)->Get<LayoutElement>()->preferredWidth, 200.f);
    EXPECT_EQ(column.Child(3)->name().rfind("emptySpace#", 0), 0u);
}

// The view sizes the cabin picture by the screen however soon the picture comes: here it is
// still held from the first visit, so the second visit's load completes at once, inside the
// screen's load step.
TEST_F(CabinViewTest, TheCabinPictureFillsTheScreenHeightAlsoWhenItComesAtOnce) {
    OpenView();
    Image& first = *app_.Get("cabinImage").Get<Image>();
    ASSERT_TRUE(first.sprite);
    PicturePtr held = first.sprite;
    // cab view.png is 1200 x 540: on the 1920 high screen it is shown 4266.67 wide.
    const Vec2 shown{1200.f * 1920.f / 540.f, 1920.f};
    EXPECT_FLOAT_EQ(first.element().rect().sizeDelta.y, shown.y);
    float side = app_.Get("setPosRight").rect().position.x;

    app_.Load("CabinView");
    ASSERT_TRUE(app_.RunUntil([&] { return View().ready(); }));
    Image& again = *app_.Get("cabinImage").Get<Image>();
    EXPECT_EQ(again.sprite, held) << "the kept picture, not a second decode";
    EXPECT_FLOAT_EQ(again.element().rect().sizeDelta.x, shown.x);
    EXPECT_FLOAT_EQ(again.element().rect().sizeDelta.y, shown.y);
    EXPECT_FLOAT_EQ(app_.Get("setPosRight").rect().position.x, side);
    EXPECT_FLOAT_EQ(app_.Get("Button242").rect().position.x, 400.f * 1920.f / 540.f);
}

TEST_F(CabinViewTest, ASerialWithoutLayoutsSaysSo) {
    ASSERT_TRUE(FreshSync());
    Prefs().SetString("lastSerial", "NOPE 1");
    app_.Load("CabinView");
    ASSERT_TRUE(app_.RunUntil([&] { return View().ready(); }));
    EXPECT_EQ(LastToast(), "No controllers were found for serial: NOPE 1");
    EXPECT_TRUE(View().layouts().controllersOnLayout.empty());
}

TEST_F(CabinViewTest, TheWheelZoomsTheCabinAndZoomedInAFingerMovesIt) {
    OpenView();
    CABManager& view = View();
    Element& bg = app_.Get("bg");
    auto turn = [&](float notches) {
        InputEvent wheel;
        wheel.type = InputEvent::Type::Wheel;
        wheel.position = {540, 960};
        wheel.wheel = notches;
        app_.loop().InjectEvent(wheel);
        app_.Frames(1);
    };
    // Two notches: 1.5x about the screen's centre.
    turn(2);
    EXPECT_FLOAT_EQ(bg.rect().scale.x, 1.5f);
    EXPECT_EQ(bg.rect().position, (Vec2{0, 0}));
    // Zoomed in, a finger moves the picture with it, and is no swipe.
    Swipe({540, 900}, {340, 900}, 4);
    EXPECT_EQ(view.gestures().curPos, CurrentPosition::Center);
    EXPECT_FLOAT_EQ(bg.rect().position.x, -200.f);
    EXPECT_TRUE(Visible("swipeImage"));
    // Never past the picture's edges: 4266.67 x 1920 shown at 1.5x on 1080 x 1920.
    Swipe({540, 900}, {-2460, 1400}, 4);
    float edgeX = (1200.f * 1920.f / 540.f / 2 - 540.f / 1.5f) * 1.5f;
    EXPECT_FLOAT_EQ(bg.rect().position.x, -edgeX);
    EXPECT_FLOAT_EQ(bg.rect().position.y, (960.f - 960.f / 1.5f) * 1.5f);
    // Ten notches out stop at the fitted size, back on the part in view; then swipes work.
    turn(-10);
    EXPECT_FLOAT_EQ(bg.rect().scale.x, 1.f);
    EXPECT_EQ(bg.rect().position, (Vec2{0, 0}));
    Swipe({800, 900}, {300, 900});
    EXPECT_EQ(view.gestures().curPos, CurrentPosition::Left);
    float side = app_.Get("setPosRight").rect().position.x;
    EXPECT_FLOAT_EQ(bg.rect().position.x, -side);
    // Zooming keeps the point at the centre: the left part's centre, at twice the distance.
    turn(4);
    EXPECT_FLOAT_EQ(bg.rect().scale.x, 2.f);
    EXPECT_FLOAT_EQ(bg.rect().position.x, -2 * side);
    // At most 3x; the centring button goes back to the whole cabin.
    turn(10);
    EXPECT_FLOAT_EQ(bg.rect().scale.x, 3.f);
    app_.Tap("CenterView");
    EXPECT_FLOAT_EQ(bg.rect().scale.x, 1.f);
    EXPECT_EQ(bg.rect().position, (Vec2{0, 0}));
    EXPECT_EQ(view.gestures().curPos, CurrentPosition::Center);
}

TEST_F(CabinViewTest, PanAndZoomMoveTheOpenPanel) {
    OpenView();
    Swipe({300, 900}, {800, 900});
    app_.Tap("Button241");
    Element& content = app_.Get("content");
    // At scale 1 a pan cannot move the panel.
    Swipe({540, 900}, {740, 1000});
    EXPECT_EQ(content.rect().position, (Vec2{0, 0}));
    // A wheel notch zooms by 0.25 and keeps the panel centred.
    InputEvent wheel;
    wheel.type = InputEvent::Type::Wheel;
    wheel.position = {540, 960};
    wheel.wheel = 2;
    app_.loop().InjectEvent(wheel);
    app_.Frames(1);
    EXPECT_FLOAT_EQ(content.rect().scale.x, 1.5f);
    // Now a pan moves it, by the finger's travel.
    Swipe({540, 900}, {600, 930}, 3);
    EXPECT_FLOAT_EQ(content.rect().position.x, 60.f);
    EXPECT_FLOAT_EQ(content.rect().position.y, 30.f);
    // Ten notches out stop at the minimum scale.
    wheel.wheel = -10;
    app_.loop().InjectEvent(wheel);
    app_.Frames(1);
    EXPECT_FLOAT_EQ(content.rect().scale.x, 1.0f);
    EXPECT_EQ(content.rect().position, (Vec2{0, 0}));
}

}  // namespace
}  // namespace vireon::test

namespace vireon::test {
namespace {

// The loading ring turns by a fixed -2 degrees a frame, whatever the frame time.
TEST(RotateScript, TurnsTwoDegreesClockwiseAFrame) {
    vireon::testing::AppHarness app(true, {1080, 1920});
    app.Load("MainMenu");
    Element& ring = app.loop().root()->AddChild("Ring");
    auto& rotate = ring.Add<RotateScript>();
    rotate.radius = 100;
    ring.AddChild("Dot#0");
    ring.AddChild("Dot#1");
    app.Frames(1);  // start step and the first turn
    app.Frames(44);
    EXPECT_FLOAT_EQ(rotate.angle, -90.f);
    // The first dot has gone a quarter round clockwise: from the right to below the centre.
    EXPECT_NEAR(ring.Child(0)->rect().position.x, 0.f, 1e-3f);
    EXPECT_NEAR(ring.Child(0)->rect().position.y, 100.f, 1e-3f);
    EXPECT_NEAR(ring.Child(1)->rect().position.y, -100.f, 1e-3f);
}

}  // namespace
}  // namespace vireon::test
