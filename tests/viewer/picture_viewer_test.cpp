// The picture viewer on a screen, driven by touches, the wheel and the back key on the virtual
// clock: what it shows, how the gestures move the picture, the double tap's timing, and that
// the page underneath stays as it was.
#include "viewer/picture_viewer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/backends/headless/headless_backend.h"
#include "platform/media/picture_loader.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"
#include "screens/picture_viewer_overlay.h"
#include "screens/ui_kit.h"

namespace vireon {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 540;
constexpr int kHeight = 960;

PicturePtr Flat(int w, int h) {
    auto p = std::make_shared<Picture>();
    p->width = w;
    p->height = h;
    p->rgba.assign(static_cast<std::size_t>(w) * h * 4, 200);
    return p;
}

// Stands for a page's controller: its back action runs on every back key it sees.
class PageBack : public Component {
public:
    int backs = 0;
    void Update() override {
        if (FrameLoop::Current()->input().BackPressed())
            ++backs;
    }
};

class PictureViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vireon-viewer-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        photo = (dir / "photo.png").string();
        Picture big = *Flat(1600, 1200);
        ASSERT_TRUE(PictureLoader::WritePng(big, photo).ok());

        auto made = HeadlessBackend::Create({kWidth, kHeight, 1.0 / 60.0, false});
        ASSERT_TRUE(made.ok()) << made.error();
        backend = std::move(*made);
        loop = std::make_unique<FrameLoop>(*backend);
        loop->RegisterScreen("Page", [this] {
            auto root = ui::ScreenRoot();
            before = &root->AddChild("BackBefore").Add<PageBack>();
            Element& button = root->AddChild("OpenPictureClicked");
            ui::Stretch(button);
            button.Add<Image>(Color::Rgb(0xffffff));
            button.Add<Button>().AddListener([this] {
                ++pagePresses;
                if (openOnPress)
                    viewer->Open(photo, preview);
            });
            viewer = &ui::PictureViewerOverlay(*root);
            after = &root->AddChild("BackAfter").Add<PageBack>();
            return root;
        });
        loop->LoadScreen("Page");
        loop->RunFrame();
        loop->RunFrame();
    }
    void TearDown() override {
        loop.reset();
        backend.reset();
        fs::remove_all(dir);
    }

    void Inject(InputEvent::Type type, int id, Vec2 at) {
        InputEvent ev;
        ev.type = type;
        ev.touchId = id;
        ev.position = at;
        loop->InjectEvent(ev);
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i)
            loop->RunFrame();
    }
    // A press and release at one point, a frame each.
    void Tap(Vec2 at) {
        Inject(InputEvent::Type::PointerDown, 0, at);
        Frames(1);
        Inject(InputEvent::Type::PointerUp, 0, at);
        Frames(1);
    }
    // Fingers moving from their starts to their ends in `frames` steps, then lifted.
    void Gesture(std::vector<std::pair<Vec2, Vec2>> fingers, int frames) {
        for (std::size_t f = 0; f < fingers.size(); ++f)
            Inject(InputEvent::Type::PointerDown, static_cast<int>(f), fingers[f].first);
        Frames(1);
        for (int i = 1; i <= frames; ++i) {
            for (std::size_t f = 0; f < fingers.size(); ++f) {
                auto [from, to] = fingers[f];
                Inject(InputEvent::Type::PointerMove, static_cast<int>(f),
                       from + (to - from) * (static_cast<float>(i) / frames));
            }
            Frames(1);
        }
        for (std::size_t f = 0; f < fingers.size(); ++f)
            Inject(InputEvent::Type::PointerUp, static_cast<int>(f), fingers[f].second);
        Frames(1);
    }
    // Opens the viewer and runs frames until the screen-sized picture shows.
    void OpenAndLoad() {
        viewer->Open(photo, preview);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Shown() == preview && std::chrono::steady_clock::now() < deadline) {
            loop->RunFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_NE(Shown(), preview) << "the picture did not arrive";
    }
    PicturePtr Shown() const { return viewer->viewerPicture->sprite; }
    Rect Drawn() const { return viewer->viewerPicture->element().WorldRect(); }

    fs::path dir;
    std::string photo;
    PicturePtr preview = Flat(160, 120);
    std::unique_ptr<HeadlessBackend> backend;
    std::unique_ptr<FrameLoop> loop;
    PictureViewer* viewer = nullptr;
    PageBack* before = nullptr;
    PageBack* after = nullptr;
    int pagePresses = 0;
    bool openOnPress = false;
};

::testing::AssertionResult Same(const Rect& got, const Rect& want) {
    auto near = [](float a, float b) { return std::abs(a - b) < 0.01f; };
    if (near(got.x, want.x) && near(got.y, want.y) && near(got.w, want.w) && near(got.h, want.h))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "{" << got.x << ", " << got.y << ", " << got.w << ", " << got.h << "}";
}

// The fitted 4:3 photo on a 540 x 960 screen: 540 x 405, centred down.
const Rect kFitted{0, 277.5f, 540, 405};

TEST_F(PictureViewerTest, ShowsThePreviewAtOnceThenTheScreenSizedPictureOverThePage) {
    EXPECT_FALSE(viewer->IsOpen());
    viewer->Open(photo, preview);
    loop->RunFrame();
    EXPECT_TRUE(viewer->IsOpen());
    EXPECT_EQ(Shown(), preview);
    EXPECT_TRUE(Same(Drawn(), kFitted));
    OpenAndLoad();
    // Decoded for the screen: as large as it is shown fitted, not the file's 1600 x 1200.
    EXPECT_EQ(Shown()->width, 540);
    EXPECT_EQ(Shown()->height, 405);
    loop->RunFrame();
    EXPECT_TRUE(Same(Drawn(), kFitted));

    // Touches land on the viewer, not on the page below it.
    Tap({270, 100});
    EXPECT_EQ(pagePresses, 0);
    // The close button returns to the page as it was, which takes touches again.
    Element* close = loop->Find("CloseViewerClicked");
    ASSERT_NE(close, nullptr);
    Tap(close->WorldRect().Center());
    EXPECT_FALSE(viewer->IsOpen());
    EXPECT_EQ(Shown(), nullptr);
    Tap({270, 100});
    EXPECT_EQ(pagePresses, 1);
}

TEST_F(PictureViewerTest, PinchZoomsAboutTheFingersUpToFourTimes) {
    OpenAndLoad();
    // 200 pixels apart to 400 about the screen's centre: twice as close, centred.
    Gesture({{{170, 480}, {70, 480}}, {{370, 480}, {470, 480}}}, 10);
    EXPECT_NEAR(viewer->zoom().zoom(), 2.0f, 1e-4);
    EXPECT_TRUE(Same(Drawn(), (Rect{-270, 75, 1080, 810})));
    // Spreading them far more stops at 4x.
    Gesture({{{260, 480}, {10, 480}}, {{280, 480}, {530, 480}}}, 10);
    EXPECT_NEAR(viewer->zoom().zoom(), 4.0f, 1e-4);
    // Pinching in goes back to fitted, and no further.
    Gesture({{{10, 480}, {265, 480}}, {{530, 480}, {275, 480}}}, 10);
    EXPECT_NEAR(viewer->zoom().zoom(), 1.0f, 1e-4);
    EXPECT_TRUE(Same(Drawn(), kFitted));
}

TEST_F(PictureViewerTest, OneFingerPansWithinThePicturesEdges) {
    OpenAndLoad();
    Gesture({{{170, 480}, {70, 480}}, {{370, 480}, {470, 480}}}, 10);
    ASSERT_TRUE(Same(Drawn(), (Rect{-270, 75, 1080, 810})));
    // Across it follows the finger; down, 810 tall in 960, it stays centred.
    Gesture({{{200, 500}, {300, 560}}}, 6);
    EXPECT_TRUE(Same(Drawn(), (Rect{-170, 75, 1080, 810})));
    // No further than its left edge, and no further than its right.
    Gesture({{{100, 500}, {500, 900}}}, 6);
    EXPECT_TRUE(Same(Drawn(), (Rect{0, 75, 1080, 810})));
    Gesture({{{500, 500}, {-900, 500}}}, 6);
    EXPECT_TRUE(Same(Drawn(), (Rect{-540, 75, 1080, 810})));
}

TEST_F(PictureViewerTest, DoubleTapTogglesWithinThreeTenthsOfASecond) {
    // Frames of 1/60 s between the two releases: 18 frames is 0.3 s.
    struct Case {
        const char* what;
        int framesBetween;
        Vec2 second;
        float zoom;
    } cases[] = {
        {"right after", 2, {270, 480}, 2},    {"0.3 s", 18, {270, 480}, 2},
        {"a frame later", 19, {270, 480}, 1}, {"near", 2, {290, 480}, 2},
        {"elsewhere", 2, {100, 200}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenAndLoad();
        Tap({270, 480});
        // A tap takes two frames; the rest is waiting.
        Frames(c.framesBetween - 2);
        Tap(c.second);
        EXPECT_NEAR(viewer->zoom().zoom(), c.zoom, 1e-4);
        viewer->CloseViewerClicked();
    }
    // A double tap at 2x goes back to fitted; a press that moves is not a tap.
    OpenAndLoad();
    Tap({270, 480});
    Tap({270, 480});
    ASSERT_NEAR(viewer->zoom().zoom(), 2, 1e-4);
    Tap({270, 480});
    Tap({270, 480});
    EXPECT_NEAR(viewer->zoom().zoom(), 1, 1e-4);
    Gesture({{{270, 480}, {370, 480}}}, 3);
    Tap({370, 480});
    EXPECT_NEAR(viewer->zoom().zoom(), 1, 1e-4);
}

TEST_F(PictureViewerTest, TheTapThatOpensItIsNotTheFirstOfADoubleTap) {
    openOnPress = true;
    Tap({270, 480});
    ASSERT_TRUE(viewer->IsOpen());
    ASSERT_EQ(pagePresses, 1);
    Tap({270, 480});
    EXPECT_NEAR(viewer->zoom().zoom(), 1, 1e-4);
    Tap({270, 480});
    EXPECT_NEAR(viewer->zoom().zoom(), 2, 1e-4);
}

TEST_F(PictureViewerTest, TheWheelZoomsAboutThePointer) {
    OpenAndLoad();
    InputEvent turn;
    turn.type = InputEvent::Type::Wheel;
    turn.position = {0, 277.5f};  // the fitted picture's top left corner
    turn.wheel = 2;
    loop->InjectEvent(turn);
    Frames(1);
    EXPECT_NEAR(viewer->zoom().zoom(), 1.5625f, 1e-4);
    // The corner stays under the pointer across; down it is still shorter than the screen.
    Rect r = Drawn();
    EXPECT_NEAR(r.x, 0, 0.01);
    EXPECT_NEAR(r.w, 540 * 1.5625f, 0.01);
    EXPECT_NEAR(r.y + r.h / 2, 480, 0.01);
}

TEST_F(PictureViewerTest, TheBackKeyClosesItAndIsNotAlsoThePagesBack) {
    OpenAndLoad();
    InputEvent back;
    back.type = InputEvent::Type::KeyDown;
    back.key = Key::Back;
    loop->InjectEvent(back);
    Frames(1);
    EXPECT_FALSE(viewer->IsOpen());
    // Neither the page controller updated before the viewer nor the one after it went back.
    EXPECT_EQ(before->backs, 0);
    EXPECT_EQ(after->backs, 0);
    // The next back key is the page's again.
    loop->InjectEvent(back);
    Frames(1);
    EXPECT_EQ(before->backs, 1);
    EXPECT_EQ(after->backs, 1);
}

}  // namespace
}  // namespace vireon
