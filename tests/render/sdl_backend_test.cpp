// The window backend, run on SDL's off-screen video driver so that no display is needed: how
// device events become the frame loop's input, the window's size, and screenshots.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/backends/sdl/sdl_backend.h"
#include "platform/media/picture_loader.h"
#include "platform/ui/graphics.h"

namespace vireon {
namespace {

// Feeds hand-made SDL events to a real SdlBackend and checks the input events, sizes and pictures
// that come out. KeyPress, Mouse and Finger build the raw events, and Translate sends one through
// SDL's queue and returns what the backend made of it. The backend remembers held pointers between
// calls, so the order of the Translate calls within a test matters. The screenshot test runs a
// FrameLoop on the same backend, while the default size test needs no window at all.
class SdlBackendTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 360;
    static constexpr int kHeight = 640;

    void SetUp() override {
        // Has to come before Create, because SDL picks its video driver when video starts. The
        // last argument replaces a value already set in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        auto made = SdlBackend::Create({kWidth, kHeight, "Vireon test"});
        ASSERT_TRUE(made.ok()) << made.error();
        backend = std::move(*made);
        // Left in the queue, they could come back with the first Translate and upset the exact
        // event counts the tests expect.
        backend->PollEvents();  // the window's own start-up events
    }

    // SDL copies the event into its queue, so a local one is enough. An empty result means that
    // the backend took the event in but passed nothing on.
    std::vector<InputEvent> Translate(SDL_Event event) {
        SDL_PushEvent(&event);
        return backend->PollEvents();
    }

    std::unique_ptr<SdlBackend> backend;
};

SDL_Event KeyPress(SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat;
    return e;
}

// SDL_Event is a union, and motion and button events keep their coordinates in different members,
// so the type decides which one is filled. The button is ignored for motion.
SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = x;
        e.motion.y = y;
    } else {
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
    }
    return e;
}

// SDL gives finger positions as fractions of the window, not pixels: x = 0.5 in a window 360 wide
// is pixel 180.
SDL_Event Finger(Uint32 type, SDL_FingerID finger, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

TEST_F(SdlBackendTest, KeysBecomeTheAppsKeys) {
    struct Case {
        SDL_Keycode sym;
        bool repeat;
        // Empty when the key press must produce no event.
        std::optional<Key> want;
    } cases[] = {
        {SDLK_ESCAPE, false, Key::Back},         {SDLK_AC_BACK, false, Key::Back},
        {SDLK_SPACE, false, Key::Jump},          {SDLK_1, false, Key::Num1},
        {SDLK_KP_2, false, Key::Num2},           {SDLK_RETURN, false, Key::Enter},
        {SDLK_BACKSPACE, false, Key::Backspace}, {SDLK_BACKSPACE, true, Key::Backspace},
        {SDLK_ESCAPE, true, std::nullopt},       {SDLK_SPACE, true, std::nullopt},
        {SDLK_a, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << SDL_GetKeyName(c.sym) << (c.repeat ? " held" : ""));
        auto events = Translate(KeyPress(c.sym, c.repeat));
        // A held key repeats only for Backspace, so that holding it goes on deleting; a held
        // Escape or Space must not act again. The plain letter gives no key event either.
        if (!c.want) {
            EXPECT_TRUE(events.empty());
            continue;
        }
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, InputEvent::Type::KeyDown);
        EXPECT_EQ(events[0].key, *c.want);
    }
}

TEST_F(SdlBackendTest, TypedTextAndClosingTheWindowArrive) {
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // SDL's text field is a fixed array of 32 bytes; this text takes 4 in UTF-8, with its
    // terminator.
    std::strcpy(text.text.text, "ä1");
    auto typed = Translate(text);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].type, InputEvent::Type::Text);
    EXPECT_EQ(typed[0].text, "ä1");

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    auto closed = Translate(quit);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0].type, InputEvent::Type::Quit);
}

TEST_F(SdlBackendTest, AFileDroppedOnTheWindowArrivesWithItsPath) {
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    // SDL hands the path over in memory of its own, which the backend frees.
    const char* path = "/home/user/plate photo.jpg";
    // The extra byte is for the terminator, which strlen leaves out and strcpy writes.
    drop.drop.file = static_cast<char*>(SDL_malloc(std::strlen(path) + 1));
    std::strcpy(drop.drop.file, path);
    auto dropped = Translate(drop);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].type, InputEvent::Type::FileDropped);
    // The path travels in the same field as typed text, so only the event type tells the two
    // apart.
    EXPECT_EQ(dropped[0].text, path);

    Input input;
    input.BeginFrame(dropped);
    EXPECT_EQ(input.droppedFiles(), std::vector<std::string>{path});
    // Each frame has its own.
    input.BeginFrame({});
    EXPECT_TRUE(input.droppedFiles().empty());
}

TEST_F(SdlBackendTest, TheLeftMouseButtonIsPointerZero) {
    EXPECT_TRUE(Translate(Mouse(SDL_MOUSEMOTION, 10, 10)).empty()) << "hovering is no touch";
    EXPECT_TRUE(Translate(Mouse(SDL_MOUSEBUTTONDOWN, 10, 10, SDL_BUTTON_RIGHT)).empty());
    // From here until the button is released, motion counts as a drag and is reported; the same
    // motion before and after gives nothing.
    auto down = Translate(Mouse(SDL_MOUSEBUTTONDOWN, 100, 200));
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].type, InputEvent::Type::PointerDown);
    EXPECT_EQ(down[0].touchId, 0);
    EXPECT_EQ(down[0].position, (Vec2{100, 200}));
    auto moved = Translate(Mouse(SDL_MOUSEMOTION, 120, 210));
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].type, InputEvent::Type::PointerMove);
    EXPECT_EQ(moved[0].position, (Vec2{120, 210}));
    auto up = Translate(Mouse(SDL_MOUSEBUTTONUP, 130, 220));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].type, InputEvent::Type::PointerUp);
    EXPECT_TRUE(Translate(Mouse(SDL_MOUSEMOTION, 140, 230)).empty());
}

TEST_F(SdlBackendTest, FingersAreSeparatePointersInPixels) {
    // The finger numbers 7 and 9 are SDL's own. The test compares touch ids only with each other
    // and with 0, so the backend is free to choose the values.
    auto a = Translate(Finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f));
    auto b = Translate(Finger(SDL_FINGERDOWN, 9, 0.1f, 0.9f));
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(a[0].type, InputEvent::Type::PointerDown);
    // 0.5 of 360 and 0.25 of 640 give pixel (180, 160).
    EXPECT_EQ(a[0].position, (Vec2{kWidth * 0.5f, kHeight * 0.25f}));
    EXPECT_NE(a[0].touchId, 0) << "pointer 0 is the mouse";
    EXPECT_NE(a[0].touchId, b[0].touchId);

    auto moved = Translate(Finger(SDL_FINGERMOTION, 7, 0.6f, 0.25f));
    ASSERT_EQ(moved.size(), 1u);
    // A finger keeps its id from touching down until it lifts, which lets a drag be followed while
    // others are down.
    EXPECT_EQ(moved[0].touchId, a[0].touchId);
    auto up = Translate(Finger(SDL_FINGERUP, 7, 0.6f, 0.3f));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].type, InputEvent::Type::PointerUp);
    EXPECT_EQ(up[0].touchId, a[0].touchId);
    EXPECT_TRUE(Translate(Finger(SDL_FINGERMOTION, 7, 0.6f, 0.3f)).empty())
        << "a lifted finger moves nothing";
    EXPECT_TRUE(Translate(Finger(SDL_FINGERUP, 42, 0.6f, 0.3f)).empty())
        << "a finger never seen going down";
}

TEST_F(SdlBackendTest, LosingTheFocusReleasesWhatIsHeld) {
    Translate(Mouse(SDL_MOUSEBUTTONDOWN, 100, 200));
    // Moves the held mouse away from where it was pressed, so the release below shows which of the
    // two positions is used.
    Translate(Mouse(SDL_MOUSEMOTION, 110, 220));
    Translate(Finger(SDL_FINGERDOWN, 3, 0.5f, 0.5f));
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    auto released = Translate(lost);
    // One release for the mouse and one for the finger, in that order. Each carries the pointer's
    // last known place: (110, 220) for the mouse, not the (100, 200) of the press, and (180, 320)
    // for the finger.
    ASSERT_EQ(released.size(), 2u);
    for (auto& e : released)
        EXPECT_EQ(e.type, InputEvent::Type::PointerUp);
    EXPECT_EQ(released[0].touchId, 0);
    EXPECT_EQ(released[0].position, (Vec2{110, 220}));
    EXPECT_EQ(released[1].position, (Vec2{kWidth * 0.5f, kHeight * 0.5f}));
    // The real button release may still come after the focus is lost. The pointer is no longer
    // held by then, so a second PointerUp must not follow.
    EXPECT_TRUE(Translate(Mouse(SDL_MOUSEBUTTONUP, 0, 0)).empty()) << "released only once";
}

TEST_F(SdlBackendTest, TheScreenIsTheWindowsPixelsAndFollowsResizing) {
    EXPECT_EQ(backend->ScreenSize(), (Vec2{kWidth, kHeight}));
    SDL_SetWindowSize(backend->window(), 300, 500);
    backend->PollEvents();
    EXPECT_EQ(backend->ScreenSize(), (Vec2{300, 500}));
}

TEST_F(SdlBackendTest, ScreenshotShowsTheCurrentScreen) {
    // The loop uses the fixture's backend by reference. As a local it is destroyed at the end of
    // the test, before the backend.
    FrameLoop loop(*backend);
    loop.RegisterScreen("Test", [] {
        auto root = std::make_unique<Element>("Canvas");
        root->Add<Image>(Color::Rgb(0x0000ff));
        return root;
    });
    loop.LoadScreen("Test");
    loop.RunFrame();
    loop.RunFrame();
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's file.
    auto path = std::filesystem::temp_directory_path() /
                ("vireon-window-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(backend->SaveScreenshot(path.string()));
    auto shot = PictureLoader::LoadNow(path.string());
    // Removed before the check, because a failing ASSERT leaves the test at once and the file
    // would stay behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(shot.ok()) << shot.error();
    EXPECT_EQ((*shot)->width, kWidth);
    EXPECT_EQ((*shot)->height, kHeight);
    // Row 320, column 180: (320 * 360 + 180) * 4 = byte 461520, the red channel of the middle
    // pixel.
    const std::uint8_t* mid = &(*shot)->rgba[((kHeight / 2) * kWidth + kWidth / 2) * 4];
    // Red must be 0 and blue 255, so a picture saved with these two channels swapped would fail.
    EXPECT_EQ(mid[0], 0);
    EXPECT_EQ(mid[2], 255);
}

TEST(SdlBackendSize, ThePhoneShapedDefaultFitsTheDesktop) {
    struct Case {
        SDL_Rect usable;
        int maxHeight;
    } cases[] = {
        {{0, 0, 1920, 1040}, 1040},
        {{0, 0, 2560, 1400}, 1400},
        {{0, 0, 800, 600}, 600},
        {{0, 0, 500, 4000}, 4000},  // a narrow portrait screen: the width decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.usable.w << "x" << c.usable.h);
        // In a 1920x1040 area the height decides, leaving a width of about 585. In the 500x4000
        // one the width decides, for a height of about 889.
        SDL_Point size = SdlBackend::FitDefaultSize(c.usable);
        EXPECT_LE(size.y, c.maxHeight);
        EXPECT_LE(size.x, c.usable.w);
        // The tolerance leaves room for rounding to whole pixels.
        EXPECT_NEAR(static_cast<double>(size.y) / size.x, 1920.0 / 1080.0, 0.01);
    }
    SDL_Point large = SdlBackend::FitDefaultSize({0, 0, 5000, 5000});
    EXPECT_EQ(large.x, 1080) << "never larger than the phone itself";
    EXPECT_EQ(large.y, 1920);
    // An empty area must give the full default width, not a window of size zero.
    SDL_Point unknown = SdlBackend::FitDefaultSize({0, 0, 0, 0});
    EXPECT_EQ(unknown.x, 1080);
}

}  // namespace
}  // namespace vireon
