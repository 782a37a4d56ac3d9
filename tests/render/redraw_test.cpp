// A frame draws only when what it shows changed, and a picture shown smaller than it is is
// drawn from a copy of the shown size.
#include <functional>

#include "platform/backends/common/tree_renderer.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "render_fixture.h"

namespace vireon::testing {
namespace {

// Checks how often a FrameLoop draws on the headless backend, and when pictures get scaled copies.
// Quadrants supplies test pictures with a known colour in each quarter, and Build shows a small
// tree whose parts the Scene struct points to. The first two tests alter the tree through those
// pointers, run frames and compare the loop's count of drawn frames before and after. The last
// test reads the renderer's count of scaled copies and the captured pixels instead.
std::shared_ptr<Picture> Quadrants(int w, int h) {
    // Red, green / blue, white: each quarter tells where it came from.
    auto p = std::make_shared<Picture>();
    p->width = w;
    p->height = h;
    p->rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p->rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            // Integer halves put the odd column or row on the right or lower side: with w = 5,
            // columns 0 and 1 are left, 2 to 4 are right.
            bool right = x >= w / 2, low = y >= h / 2;
            // The lower right quarter sets all three channels, which makes it white. In a 4x4
            // picture, pixel (3, 3) becomes 255, 255, 255 and pixel (0, 3) only blue.
            px[0] = (!right && !low) || (right && low) ? 255 : 0;
            px[1] = (right && !low) || (right && low) ? 255 : 0;
            px[2] = low ? 255 : 0;
            px[3] = 255;
        }
    }
    return p;
}

// The raw pointers borrow from the tree on screen and own nothing. They hold only until that tree
// is replaced or the element is destroyed, so a test calls Build before using them.
struct Scene {
    Element* panel = nullptr;
    Image* background = nullptr;
    Text* label = nullptr;
    Image* picture = nullptr;
    RawImage* video = nullptr;
    std::shared_ptr<Picture> frame;  // the video's picture, whose pixels change in place
    CanvasGroup* group = nullptr;
    Element* groupElement = nullptr;
};

class RedrawTest : public RenderFixture {
protected:
    Scene scene;
    // Show registers the builder under the same screen name on each call, so a repeated Build
    // loads a new tree and sets every field of scene again.
    void Build() {
        Show([this](Element& root) {
            scene.background = &root.Add<Image>(Color::Rgb(0x101010));
            scene.panel = &Box(root, "Panel", 0, 0, 1080, 400);
            scene.label = &Box(*scene.panel, "Label", 20, 20, 600, 80).Add<Text>("Hei");
            scene.picture = &Box(root, "Picture", 0, 400, 200, 200).Add<Image>();
            scene.picture->sprite = Quadrants(4, 4);
            scene.frame = Quadrants(8, 8);
            scene.video = &Box(root, "Video", 200, 400, 200, 200).Add<RawImage>();
            // The scene keeps its own reference to this picture, so a test can raise its
            // generation without calling SetTexture.
            scene.video->SetTexture(scene.frame);
            scene.groupElement = &Box(root, "Group", 0, 600, 400, 200);
            scene.group = &scene.groupElement->Add<CanvasGroup>();
            Box(*scene.groupElement, "Inside", 0, 0, 100, 100).Add<Image>(Color::Rgb(0xff0000));
        });
    }
};

TEST_F(RedrawTest, AFrameDrawsOnlyWhenWhatItShowsChanged) {
    // Each change is applied to a fresh scene. The replaced pictures have the same pixels as
    // before but are new objects, and that alone must cause a draw. For the raw picture's new
    // pixels, only the generation number rises.
    const std::pair<const char*, std::function<void(FrameLoop&, Scene&)>> cases[] = {
        {"a label's text", [](FrameLoop&, Scene& s) { s.label->text = "Moi"; }},
        {"a label's size", [](FrameLoop&, Scene& s) { s.label->fontSize = 50; }},
        {"a colour", [](FrameLoop&, Scene& s) { s.background->color = Color::Rgb(0x202020); }},
        {"a place", [](FrameLoop&, Scene& s) { s.panel->rect().position.x = 30; }},
        {"an element hidden", [](FrameLoop&, Scene& s) { s.panel->SetActive(false); }},
        {"a graphic switched off", [](FrameLoop&, Scene& s) { s.label->SetEnabled(false); }},
        {"another picture", [](FrameLoop&, Scene& s) { s.picture->sprite = Quadrants(4, 4); }},
        {"another raw picture", [](FrameLoop&, Scene& s) { s.video->SetTexture(Quadrants(8, 8)); }},
        {"a raw picture's new pixels", [](FrameLoop&, Scene& s) { ++s.frame->generation; }},
        {"a canvas group's alpha", [](FrameLoop&, Scene& s) { s.group->alpha = 0.5f; }},
        {"an element added",
         [](FrameLoop&, Scene& s) { Box(*s.panel, "New", 0, 0, 10, 10).Add<Image>(); }},
        {"an element destroyed", [](FrameLoop&, Scene& s) { s.groupElement->Destroy(); }},
        {"marked as changed", [](FrameLoop& loop, Scene&) { loop.MarkChanged(); }},
        {"input",
         [](FrameLoop& loop, Scene&) {
             InputEvent move;
             move.type = InputEvent::Type::PointerMove;
             move.position = {10, 10};
             loop.InjectEvent(move);
         }},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        // Rebuilding keeps the cases apart: a hidden panel or a destroyed group would otherwise
        // carry over into the next case.
        Build();
        loop->RunFrame();
        // The count is read after one more frame, so the draws made while loading the screen are
        // not part of the comparison.
        const std::uint64_t drawn = loop->framesDrawn();
        loop->RunFrame();
        loop->RunFrame();
        EXPECT_EQ(loop->framesDrawn(), drawn) << "an idle screen draws nothing";
        change(*loop, scene);
        loop->RunFrame();
        EXPECT_EQ(loop->framesDrawn(), drawn + 1);
        // This tells about the latest frame only, so it has to be asked before the idle frames
        // below.
        EXPECT_TRUE(loop->lastFrameDrew());
        loop->RunFrame();
        loop->RunFrame();
        EXPECT_EQ(loop->framesDrawn(), drawn + 1) << "and then nothing again";
    }
}

TEST_F(RedrawTest, UnderADrawRateLimitAChangingScreenDrawsOnlyThatOften) {
    Build();
    loop->RunFrame();
    // A label that changes in every frame, as a download's progress does; 60 frames a second.
    int counter = 0;
    // The counter is captured by reference and keeps rising between calls, so every frame gets a
    // text not shown before. Returning a difference lets the calls follow one another.
    auto framesDrawnIn = [&](int frames) {
        const std::uint64_t before = loop->framesDrawn();
        for (int i = 0; i < frames; ++i) {
            scene.label->text = std::to_string(++counter);
            loop->RunFrame();
        }
        return loop->framesDrawn() - before;
    };
    EXPECT_EQ(framesDrawnIn(60), 60u) << "without a limit";
    {
        // At 60 frames a second, 10 draws a second means one draw in every 6 frames.
        DrawRateLimit limit(10);
        EXPECT_EQ(framesDrawnIn(60), 10u);
        {
            // Both limits are alive here, and 4 a second wins over 10: one draw in every 15
            // frames. When the inner object goes out of scope, the outer limit applies again.
            DrawRateLimit lower(4);
            EXPECT_EQ(framesDrawnIn(60), 4u) << "the lowest limit counts";
        }
        EXPECT_EQ(framesDrawnIn(60), 10u) << "back to the other limit";

        // Input draws at once, and a change held back is drawn by a later frame.
        framesDrawnIn(1);
        InputEvent move;
        move.type = InputEvent::Type::PointerMove;
        move.position = {10, 10};
        loop->InjectEvent(move);
        loop->RunFrame();
        EXPECT_TRUE(loop->lastFrameDrew());
        // The input frame has just drawn, so this change comes too early for the limit and must
        // wait.
        scene.label->text = "last";
        loop->RunFrame();
        EXPECT_FALSE(loop->lastFrameDrew());
        // Starts at 1 because the held frame above already counts. When the loop stops, waited is
        // the number of frames run since the input's draw: 6 of 60 a second is 0.1 seconds. The
        // bound of 60 ends the loop if the change is never drawn, and the check below then fails.
        int waited = 1;
        for (; !loop->lastFrameDrew() && waited < 60; ++waited)
            loop->RunFrame();
        EXPECT_EQ(waited, 6) << "the change is drawn a tenth of a second after the last frame";
    }
    EXPECT_EQ(framesDrawnIn(60), 60u) << "the limit ends with its scope";
}

TEST_F(RedrawTest, APictureShownSmallerIsDrawnFromACopyOfItsShownSize) {
    Element* box = nullptr;
    Show([&](Element& root) {
        // 400 units at half scale: pixels 50 to 250 for a 400x400 picture.
        box = &Box(root, "Picture", 100, 100, 400, 400);
        box->Add<Image>().sprite = Quadrants(400, 400);
    });
    const auto& pictures = backend->renderer().pictureTextures();
    EXPECT_EQ(pictures.scaledCopies(), 0u) << "one draw at a size makes no copy yet";
    // The first pass is the second draw at this size and makes the copy; the later passes must
    // reuse it, so the count stays at 1.
    for (int i = 0; i < 3; ++i) {
        Picture shot = Shot();  // draws again, at the same size
        EXPECT_EQ(pictures.scaledCopies(), 1u);
        // The picture covers pixels 50 to 250 and its quarters meet at 150, so 100 and 200 are the
        // quarter centres, far from blended edges.
        EXPECT_TRUE(Near(PixelAt(shot, 100, 100), {255, 0, 0, 255}));
        EXPECT_TRUE(Near(PixelAt(shot, 200, 100), {0, 255, 0, 255}));
        EXPECT_TRUE(Near(PixelAt(shot, 100, 200), {0, 0, 255, 255}));
        EXPECT_TRUE(Near(PixelAt(shot, 200, 200), {255, 255, 255, 255}));
        EXPECT_TRUE(Near(PixelAt(shot, 255, 100), {0, 0, 0, 255})) << "nothing beyond its edge";
    }
    // A size that changes in every frame (a zoom) makes no copies; a settled one makes one.
    for (int i = 1; i <= 4; ++i) {
        // The sizes are 380, 360, 340 and 320 units, or 190 down to 160 pixels, each drawn once.
        box->rect().sizeDelta = {400.f - 20 * i, 400.f - 20 * i};
        loop->RunFrame();
    }
    EXPECT_EQ(pictures.scaledCopies(), 1u);
    // Nothing has changed since the last size, so an unmarked frame would not draw. Marking it
    // forces the second draw at 320 units, which makes the copy.
    loop->MarkChanged();
    loop->RunFrame();
    EXPECT_EQ(pictures.scaledCopies(), 2u);
}

}  // namespace
}  // namespace vireon::testing
