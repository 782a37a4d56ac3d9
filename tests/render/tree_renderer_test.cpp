// What the renderer puts on the screen, read back from headless screenshots at known points.
#include <filesystem>

#include "platform/backends/common/tree_renderer.h"
#include "platform/media/picture_loader.h"
#include "platform/ui/graphics.h"
#include "platform/ui/text_engine.h"
#include "render_fixture.h"

namespace vireon::testing {
namespace {

// Expected colours as 0 to 255 channels, for comparing with pixels read back. Black doubles as the
// empty screen: the tests expect it wherever no element draws.
const Rgba kBlack{0, 0, 0, 255};
const Rgba kRed{255, 0, 0, 255};
const Rgba kGreen{0, 255, 0, 255};
const Rgba kBlue{0, 0, 255, 255};
const Rgba kWhite{255, 255, 255, 255};

// A point of an element's drawn rectangle, as fractions of it.
Vec2 At(const Element& e, float fx, float fy) {
    // The rectangle is in screen pixels and has to be laid out already, so call this after Show.
    // Fractions of 1 land on the first pixel past the right or bottom edge, which is no longer
    // part of the element.
    const Rect& r = e.WorldRect();
    return {r.x + r.w * fx, r.y + r.h * fy};
}

Rgba PixelOf(const Picture& p, Vec2 point) {
    return PixelAt(p, point.x, point.y);
}

// A picture whose left half is opaque white and whose right half is transparent.
std::shared_ptr<Picture> HalfWhite(int w, int h) {
    auto p = std::make_shared<Picture>();
    p->width = w;
    p->height = h;
    p->source = "half-white";
    // The cast comes first so that the whole product is computed as std::size_t and not as int.
    p->rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* px = &p->rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            // With w = 8, columns 0 to 3 are opaque and 4 to 7 transparent. For an odd width the
            // middle column falls in the transparent half.
            bool left = x < w / 2;
            // The transparent half is white as well, so a renderer that ignored alpha would show
            // white there and fail the tests that expect black.
            px[0] = px[1] = px[2] = 255;
            px[3] = left ? 255 : 0;
        }
    }
    return p;
}

// Fills a picture with one colour. The alpha of c is not used: every pixel is opaque, which the
// test of opaque pictures relies on.
std::shared_ptr<Picture> Solid(int w, int h, Rgba c) {
    auto p = std::make_shared<Picture>();
    p->width = w;
    p->height = h;
    p->rgba.resize(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < p->rgba.size(); i += 4) {
        p->rgba[i] = static_cast<std::uint8_t>(c.r);
        p->rgba[i + 1] = static_cast<std::uint8_t>(c.g);
        p->rgba[i + 2] = static_cast<std::uint8_t>(c.b);
        p->rgba[i + 3] = 255;
    }
    return p;
}

using RendererTest = RenderFixture;

// Checks edges to the pixel. A rectangle covers its left and top edge but not its right and bottom
// one: from x = 50 with a width of 200, pixel 249 is the last one filled and 250 is already
// background.
TEST_F(RendererTest, PlainImageFillsExactlyItsRectangle) {
    Element* box = nullptr;
    Show([&](Element& root) {
        box = &Box(root, "Box", 100, 100, 400, 200);
        box->Add<Image>(Color::Rgb(0xff0000));
        // Partly off the screen, at its left and bottom edges.
        Box(root, "Straddling", -100, 1800, 300, 300).Add<Image>(Color::Rgb(0x00ff00));
    });
    // 1080 units across 540 pixels: the rectangle is at half its size in layout units.
    EXPECT_EQ(box->WorldRect(), (Rect{50, 50, 200, 100}));
    Picture shot = Shot();
    EXPECT_TRUE(Near(PixelAt(shot, 150, 100), kRed));
    EXPECT_TRUE(Near(PixelAt(shot, 50, 50), kRed));
    EXPECT_TRUE(Near(PixelAt(shot, 249, 149), kRed));
    EXPECT_TRUE(Near(PixelAt(shot, 49, 100), kBlack));
    EXPECT_TRUE(Near(PixelAt(shot, 250, 100), kBlack));
    EXPECT_TRUE(Near(PixelAt(shot, 150, 150), kBlack));
    // Straddling spans units -100 to 200 by 1800 to 2100, which is pixels -50 to 100 by 900 to
    // 1050. The screen cuts it at x = 0 and y = 960, so its visible part is x 0 to 99 and y 900 to
    // 959.
    EXPECT_TRUE(Near(PixelAt(shot, 0, 959), kGreen));
    EXPECT_TRUE(Near(PixelAt(shot, 99, 900), kGreen));
    EXPECT_TRUE(Near(PixelAt(shot, 100, 900), kBlack));
    EXPECT_TRUE(Near(PixelAt(shot, 50, 899), kBlack));
}

TEST_F(RendererTest, PictureIsTintedAndKeepsItsAspectWhenAsked) {
    // A 2:1 picture in a square: kept in proportion it fills the middle band only.
    struct Case {
        // The box is 200 by 200 pixels. In proportion, the 2:1 picture becomes 200 by 100 and
        // takes the heights from 0.25 to 0.75 of the box, so samples at 0.1 and 0.9 miss it;
        // stretched, it reaches them.
        bool preserveAspect;
        float fx, fy;
        Rgba want;
    } cases[] = {
        {true, 0.25f, 0.5f, kBlue},    // left, opaque half, tinted
        {true, 0.75f, 0.5f, kBlack},   // right, transparent half
        {true, 0.25f, 0.1f, kBlack},   // above the letterboxed picture
        {true, 0.25f, 0.9f, kBlack},   // below it
        {false, 0.25f, 0.1f, kBlue},   // stretched: the whole square
        {false, 0.75f, 0.9f, kBlack},  // still transparent on the right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "preserveAspect " << c.preserveAspect << " at " << c.fx << "," << c.fy);
        Element* box = nullptr;
        Show([&](Element& root) {
            box = &Box(root, "Picture", 100, 100, 400, 400);
            // The colour multiplies the picture's pixels: white times blue gives blue, and the
            // picture's own alpha still decides where anything shows.
            auto& image = box->Add<Image>(Color::Rgb(0x0000ff));
            image.sprite = HalfWhite(8, 4);
            image.preserveAspect = c.preserveAspect;
        });
        EXPECT_TRUE(Near(PixelOf(Shot(), At(*box, c.fx, c.fy)), c.want));
    }
}

TEST_F(RendererTest, CanvasGroupAlphaMultipliesDownTheTree) {
    struct Case {
        float outer, inner, colorAlpha;
        // The gray that white leaves over black once all three alphas are multiplied. For 0.5 x
        // 0.5 x 1 it is 0.25 x 255 = 63.75, so 64.
        int gray;
    } cases[] = {
        {1, 1, 1, 255}, {0.5f, 1, 1, 128}, {0.5f, 0.5f, 1, 64}, {0.5f, 1, 0.5f, 64}, {0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.outer << " x " << c.inner << " x " << c.colorAlpha);
        Element* leaf = nullptr;
        Show([&](Element& root) {
            Element& outer = Box(root, "Outer", 0, 0, 1080, 1920);
            outer.Add<CanvasGroup>().alpha = c.outer;
            Element& inner = Box(outer, "Inner", 0, 0, 1080, 1920);
            inner.Add<CanvasGroup>().alpha = c.inner;
            leaf = &Box(inner, "Leaf", 100, 100, 400, 400);
            // The third alpha belongs to the image's own colour, so the product runs from both
            // groups down to the graphic itself.
            leaf->Add<Image>(Color::Rgb(0xffffff, c.colorAlpha));
        });
        EXPECT_TRUE(Near(PixelOf(Shot(), At(*leaf, 0.5f, 0.5f)), {c.gray, c.gray, c.gray, 255}));
    }
}

TEST_F(RendererTest, MaskClipsChildrenAndNestedMasksIntersect) {
    Show([&](Element& root) {
        // Outer mask at units (100,100)-(500,500) with a green picture of its own; inner mask
        // at (300,300)-(700,700); a red child covering everything.
        Element& outer = Box(root, "Outer", 100, 100, 400, 400);
        // This picture sits on the masking element itself. It has to stay visible where the inner
        // mask keeps the red child out, which is how the sample at (200, 200) tells the two masks
        // apart.
        outer.Add<Image>(Color::Rgb(0x00ff00));
        outer.Add<Mask>();
        Element& inner = Box(outer, "Inner", 200, 200, 400, 400);
        // The inner mask has no graphic beside it, so the clipping has to come from the element's
        // rectangle alone. Only units 300 to 500 on both axes lie in both masks.
        inner.Add<Mask>();
        Element& child = Box(inner, "Child", -1000, -1000, 3000, 3000);
        child.Add<Image>(Color::Rgb(0xff0000));
    });
    Picture shot = Shot();
    // Takes layout units and halves them into pixels, so that the samples can be read against the
    // positions above. Unit 302 is pixel 151, one inside the corner at 150; unit 504 is pixel 252,
    // just past the edge at 250.
    auto unit = [&](float x, float y) { return PixelAt(shot, x / 2, y / 2); };
    EXPECT_TRUE(Near(unit(400, 400), kRed));     // in both masks
    EXPECT_TRUE(Near(unit(200, 200), kGreen));   // outer only: its own picture
    EXPECT_TRUE(Near(unit(600, 600), kBlack));   // inner only
    EXPECT_TRUE(Near(unit(50, 50), kBlack));     // neither
    EXPECT_TRUE(Near(unit(900, 1200), kBlack));  // neither, far away
    EXPECT_TRUE(Near(unit(302, 302), kRed));     // just inside the intersection's corner
    EXPECT_TRUE(Near(unit(496, 496), kRed));
    EXPECT_TRUE(Near(unit(504, 400), kBlack));  // just outside its right edge
}

TEST_F(RendererTest, InactiveElementsAndDisabledGraphicsAreNotDrawn) {
    Element *hiddenChild = nullptr, *disabled = nullptr, *shown = nullptr;
    Show([&](Element& root) {
        Element& hidden = Box(root, "Hidden", 0, 0, 1080, 1920);
        // Only the parent is switched off. The child keeps its own active state and an enabled
        // image, so a black pixel there shows that being inactive passes down the tree.
        hidden.SetActive(false);
        hiddenChild = &Box(hidden, "HiddenChild", 100, 100, 200, 200);
        hiddenChild->Add<Image>(Color::Rgb(0xff0000));
        disabled = &Box(root, "Disabled", 400, 100, 200, 200);
        // Disables the graphic and not the element, the other way for something to stay undrawn.
        disabled->Add<Image>(Color::Rgb(0xff0000)).SetEnabled(false);
        shown = &Box(root, "Shown", 700, 100, 200, 200);
        shown->Add<Image>(Color::Rgb(0x00ff00));
    });
    Picture shot = Shot();
    // The middle of HiddenChild: units 100 to 300 are pixels 50 to 150.
    EXPECT_TRUE(Near(PixelAt(shot, 100, 100), kBlack));
    EXPECT_TRUE(Near(PixelOf(shot, At(*disabled, 0.5f, 0.5f)), kBlack));
    EXPECT_TRUE(Near(PixelOf(shot, At(*shown, 0.5f, 0.5f)), kGreen));
}

TEST_F(RendererTest, RoundedCornersAndBorders) {
    struct Case {
        // Both are in layout units, so a radius of 40 is 20 pixels and a border of 20 is 10
        // pixels. In the 200-pixel box, 0.005 is 1 pixel in from the edge, 0.02 is 4 pixels,
        // inside the border, and 0.06 is 12 pixels, past it.
        float radius, border;
        float fx, fy;
        Rgba want;
    } cases[] = {
        {40, 0, 0.5f, 0.5f, kWhite},      {40, 0, 0.005f, 0.005f, kBlack},  // the corner is cut
        {40, 0, 0.005f, 0.5f, kWhite},                                      // but not the side
        {40, 20, 0.5f, 0.5f, kBlack},     {40, 20, 0.02f, 0.5f, kWhite},    // an outline only
        {40, 20, 0.005f, 0.005f, kBlack},                                   // with a round corner
        {0, 20, 0.5f, 0.5f, kBlack},      {0, 20, 0.02f, 0.5f, kWhite},     // square outline
        {0, 20, 0.01f, 0.01f, kWhite},                                      // with a square corner
        {0, 20, 0.5f, 0.06f, kBlack},                                       // 20 units = 10 px
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "radius " << c.radius << " border " << c.border
                                          << " at " << c.fx << "," << c.fy);
        Element* box = nullptr;
        Show([&](Element& root) {
            box = &Box(root, "Box", 100, 100, 400, 400);
            auto& image = box->Add<Image>(Color::Rgb(0xffffff));
            image.cornerRadius = c.radius;
            image.borderWidth = c.border;
        });
        // The tolerance is set to 40 here because several samples lie only a pixel or two from an
        // edge, where a smoothed outline may not reach the full colour.
        EXPECT_TRUE(Near(PixelOf(Shot(), At(*box, c.fx, c.fy)), c.want, 40));
    }
}

TEST_F(RendererTest, RawImageIsUploadedAgainWhenItsVersionChanges) {
    auto frame = Solid(4, 4, kRed);
    RawImage* raw = nullptr;
    Element* box = nullptr;
    Show([&](Element& root) {
        box = &Box(root, "Video", 100, 100, 400, 400);
        raw = &box->Add<RawImage>();
        raw->SetTexture(frame);
    });
    EXPECT_TRUE(Near(PixelOf(Shot(), At(*box, 0.5f, 0.5f)), kRed));
    // A video player decodes into the same picture and tells the image so.
    for (std::size_t i = 0; i < frame->rgba.size(); i += 4) {
        // Red turns to green in place. The shared pointer and the size stay the same, so neither
        // of them can show the renderer that the pixels are new.
        frame->rgba[i] = 0;
        frame->rgba[i + 1] = 255;
    }
    // Setting the same picture again is the signal for a new upload. It has to follow the pixel
    // writes, and the frame after it picks up the change.
    raw->SetTexture(frame);
    loop->RunFrame();
    EXPECT_TRUE(Near(PixelOf(Shot(), At(*box, 0.5f, 0.5f)), kGreen));
}

// Rows of a rectangle that hold light pixels, grouped into bands separated by empty rows.
struct Ink {
    std::vector<std::pair<int, int>> bands;  // first and last row of each band
    // The starting values lie beyond any real pixel, so the first one found replaces them all.
    // When there is no ink, right stays -1, which callers can test for.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};

// Scans the area row by row, with the area cut to the picture so that no pixel outside it is read.
// A row with ink extends the last band if the row before it had ink too, and otherwise opens a new
// band. Ink in rows 3, 4 and 7 gives the bands (3, 4) and (7, 7).
Ink FindInk(const Picture& p, const Rect& area) {
    Ink ink;
    // Must be less than -1. Starting at -1, ink in row 0 would count as following an earlier ink
    // row, and back() would be called on an empty list.
    int lastInkRow = -2;
    int x0 = std::max(0, static_cast<int>(area.x)),
        x1 = std::min(p.width, static_cast<int>(area.x + area.w));
    int y0 = std::max(0, static_cast<int>(area.y)),
        y1 = std::min(p.height, static_cast<int>(area.y + area.h));
    for (int y = y0; y < y1; ++y) {
        bool any = false;
        for (int x = x0; x < x1; ++x) {
            // Only the red channel is read, so this finds white text on black, but not green or
            // blue ink. The threshold leaves out the faint pixels at the edges of letters.
            if (PixelAt(p, x, y).r > 96) {
                any = true;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
            }
        }
        if (!any)
            continue;
        ink.top = std::min(ink.top, y);
        ink.bottom = y;
        if (lastInkRow == y - 1) {
            ink.bands.back().second = y;
        } else {
            ink.bands.push_back({y, y});
        }
        lastInkRow = y;
    }
    return ink;
}

TEST_F(RendererTest, WrappedTextIsDrawnOnTheLinesTheEngineMeasures) {
    const std::string text = "Metsä äöå ⓘ saha ohut runko äöå ⓘ tukki kuori metsä ⓘ";
    Element* label = nullptr;
    Text* t = nullptr;
    Show([&](Element& root) {
        label = &Box(root, "Label", 100, 100, 500, 1200);
        t = &label->Add<Text>(text, 48, Color::Rgb(0xffffff));
        t->wrap = true;
    });
    auto& engine = TextEngine::Current();
    // The width is in layout units and has to equal the label's width above, or the engine would
    // measure other lines than the ones drawn.
    auto lines = engine.WrapLines(text, t->Style(), 500);
    ASSERT_GE(lines.size(), 3u) << "the text should need several lines at this width";
    for (auto& line : lines)
        EXPECT_LE(engine.LineWidth(line, t->Style()), 500.f) << line;
    float lineHeightPx = engine.LineHeight(t->Style()) * label->WorldScale();

    // Search beyond the label's right edge, so that unwrapped text would be seen.
    Rect area = label->WorldRect();
    // Widens the area to the right edge of the 540-pixel screen.
    area.w = 540 - area.x;
    Ink ink = FindInk(Shot(), area);
    // One band for each line holds only while an empty row separates neighbouring lines; lines
    // that touched would merge into one band and fail here.
    ASSERT_EQ(ink.bands.size(), lines.size());
    // The step is taken between the last rows of neighbouring bands. None of the letters in this
    // text reaches below the baseline, so the 3 pixels of tolerance are mainly for the circled
    // sign.
    for (std::size_t i = 1; i < ink.bands.size(); ++i) {
        // Every line carries lower-case letters, whose tops sit one line height apart, give or
        // take the taller letters and signs that start some lines.
        float step = static_cast<float>(ink.bands[i].second - ink.bands[i - 1].second);
        EXPECT_NEAR(step, lineHeightPx, 3.f) << "between lines " << i - 1 << " and " << i;
    }
    EXPECT_LE(ink.right, label->WorldRect().x + label->WorldRect().w + 1);
    EXPECT_GE(ink.left, label->WorldRect().x);
    EXPECT_LE(ink.bottom, label->WorldRect().y + lineHeightPx * lines.size());
}

TEST_F(RendererTest, MarkedPartsStandOnABandAndTheTextWrapsAsIfBold) {
    // "ketju" marked on the second line of a wrapped text: its band is drawn there, under the
    // letters, and nowhere on the first line.
    const std::string text = "Tarkasta teräketju ja laippa ennen jokaista työvuoroa";
    // This is a byte offset. In UTF-8 the "ä" before it takes two bytes, so it is 14 although only
    // 13 characters come before the word. The mark below is this offset and a length of 5.
    const std::size_t at = text.find("ketju");
    const Color band = Color::Rgb(0xffe08a);
    Element* label = nullptr;
    Text* t = nullptr;
    Show([&](Element& root) {
        label = &Box(root, "Label", 40, 40, 420, 600);
        t = &label->Add<Text>(text, 48, Color::Rgb(0x000000));
        t->marks = {{at, 5}};
        t->markColor = band;
        // The root's own picture lies behind the label, although it is added later. Without it the
        // black letters could not be told from the empty screen.
        root.Add<Image>(Color::Rgb(0xffffff));
    });
    auto& engine = TextEngine::Current();
    // Nothing here asks for bold; the marks alone make the style bold. The wrapping below uses
    // this same style.
    EXPECT_TRUE(t->Style().bold) << "measured bold, so the bold part fits";
    auto lines = engine.WrapLines(text, t->Style(), 420);
    ASSERT_GE(lines.size(), 2u);
    // The checks below assume that the marked word is on the second line. If another font or width
    // moved it, the test stops here and does not report a missing band.
    ASSERT_EQ(lines[0].find("ketju"), std::string::npos) << lines[0];
    ASSERT_NE(lines[1].find("ketju"), std::string::npos) << lines[1];
    float lineHeight = engine.LineHeight(t->Style()) * label->WorldScale();
    Rect r = label->WorldRect();
    Picture shot = Shot();
    // Counts band-coloured samples in the line that starts at top. It skips a tenth of the line
    // height at both ends, so that a band on the neighbouring line is not counted. The small
    // tolerance rejects the white background, whose blue of 255 is far from the band's 138.
    auto bandPixels = [&](float top) {
        int found = 0;
        for (float x = r.x; x < r.x + r.w; x += 1)
            for (float y = top + lineHeight * 0.1f; y < top + lineHeight * 0.9f; y += 2)
                found += Near(PixelAt(shot, x, y), {0xff, 0xe0, 0x8a, 255}, 6) ? 1 : 0;
        return found;
    };
    EXPECT_EQ(bandPixels(r.y), 0) << "nothing marked on the first line";
    EXPECT_GT(bandPixels(r.y + lineHeight), 50) << "the band of the second line";
    // The band is as wide as the marked word, not the line.
    int left = 540, right = -1;
    for (int x = 0; x < 540; ++x) {
        // One row through the middle of the second line is enough: letters may hide some of its
        // pixels, but only the outermost band pixels count. If none is found, right - left is -541
        // and the width check fails.
        if (Near(PixelAt(shot, x, r.y + lineHeight * 1.5f), {0xff, 0xe0, 0x8a, 255}, 6)) {
            left = std::min(left, x);
            right = std::max(right, x);
        }
    }
    // Measured in bold at the font size in pixels, 48 x 0.5 = 24, so that it compares directly
    // with the pixel columns.
    float word = engine.LineWidth("ketju", {t->Style().fontSize * label->WorldScale(), true, 1});
    EXPECT_NEAR(right - left, word, word * 0.35f);

    // Marks are part of what is drawn: a change of them draws the frame again.
    loop->RunFrame();
    // Proves first that an unchanged tree is not drawn again; otherwise the redraw after clearing
    // the marks would prove nothing.
    EXPECT_FALSE(loop->lastFrameDrew());
    t->marks.clear();
    loop->RunFrame();
    EXPECT_TRUE(loop->lastFrameDrew());
}

TEST_F(RendererTest, AlignmentPlacesTheTextInsideItsRectangle) {
    struct Case {
        Alignment alignment;
        float wantX, wantY;  // where the ink's centre should be, as fractions of the label
    } cases[] = {
        {Alignment::TopLeft, 0, 0},
        {Alignment::Center, 0.5f, 0.5f},
        {Alignment::BottomRight, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.alignment));
        Element* label = nullptr;
        Text* t = nullptr;
        Show([&](Element& root) {
            label = &Box(root, "Label", 100, 100, 800, 400);
            t = &label->Add<Text>("Ohut", 60, Color::Rgb(0xffffff));
            t->alignment = c.alignment;
        });
        Rect r = label->WorldRect();
        // Searches the whole screen and not just the label, so that misplaced text is found where
        // it is and not cut off.
        Ink ink = FindInk(Shot(), {0, 0, 540, 960});
        ASSERT_GE(ink.right, 0);
        float width = static_cast<float>(ink.right - ink.left);
        float height = static_cast<float>(ink.bottom - ink.top);
        float lineHeightPx = TextEngine::Current().LineHeight(t->Style()) * label->WorldScale();
        // The ink's centre can sit anywhere between the rectangle's edges less the ink's own
        // size; the line's empty space above and below the letters allows some slack upright.
        float cx = (ink.left + ink.right) / 2.f, cy = (ink.top + ink.bottom) / 2.f;
        // Only the space left over is shared out. For ink 60 pixels wide in this label, 400 wide
        // from x = 50, the centre belongs at 80 for the left, 250 for the middle and 420 for the
        // right.
        EXPECT_NEAR(cx, r.x + width / 2 + (r.w - width) * c.wantX, 4.f);
        EXPECT_NEAR(cy, r.y + height / 2 + (r.h - height) * c.wantY, lineHeightPx / 2);
    }
}

TEST_F(RendererTest, AnUnchangedFrameRendersNoTextAndUploadsNoPictures) {
    Text* label = nullptr;
    Show([&](Element& root) {
        for (int i = 0; i < 20; ++i) {
            Element& row = Box(root, "Row#" + std::to_string(i), 0, i * 90.f, 1080, 80);
            // Each row gets a picture object of its own. Their pixels are identical, yet 20
            // uploads are expected below, so textures go by object and not by content.
            row.Add<Image>(Color::Rgb(0x203040)).sprite = Solid(2, 2, kWhite);
            // After the loop, label points at the text of the last row, the one changed below.
            label = &Box(row, "Label", 20, 0, 1000, 80).Add<Text>("Rivi " + std::to_string(i));
        }
    });
    const auto& textures = backend->renderer().textTextures();
    const auto& pictures = backend->renderer().pictureTextures();
    // The counts are copied here, while the references above stay live, so the later checks
    // compare old totals with new ones.
    auto renders = textures.renders();
    auto uploads = pictures.uploads();
    EXPECT_EQ(uploads, 20u);
    for (int i = 0; i < 5; ++i)
        loop->RunFrame();
    EXPECT_EQ(textures.renders(), renders);
    EXPECT_EQ(pictures.uploads(), uploads);
    label->text = "Muuttunut";
    loop->RunFrame();
    // Exactly one more: the other 19 labels keep the textures they have.
    EXPECT_EQ(textures.renders(), renders + 1);
}

TEST_F(RendererTest, APictureTextureIsReleasedWithItsLastImage) {
    Element* box = nullptr;
    Show([&](Element& root) {
        box = &Box(root, "Picture", 0, 0, 100, 100);
        // The test keeps no pointer to this picture, so the image is the last thing in the tree
        // that uses it.
        box->Add<Image>().sprite = Solid(2, 2, kRed);
    });
    EXPECT_EQ(backend->renderer().pictureTextures().size(), 1u);
    box->Destroy();
    // The test allows two frames for the destroyed element and then its texture to go.
    loop->RunFrame();
    loop->RunFrame();
    EXPECT_EQ(backend->renderer().pictureTextures().size(), 0u);
}

TEST_F(RendererTest, AnOpaquePictureIsCopiedOnlyWhenNothingFadesOrTintsIt) {
    // An opaque green picture over red: drawn as it is, it replaces the red; faded or tinted,
    // it still blends as every other picture.
    struct Case {
        const char* what;
        float groupAlpha;
        Color tint;
        // Half of green over half of red gives 128 in both channels. The tint darkens green to 128
        // but leaves it opaque, so no red remains. A plain copy would show full green in all four
        // cases.
        Rgba want;
    } cases[] = {
        {"as it is", 1, Color::Rgb(0xffffff), kGreen},
        {"faded by its group", 0.5f, Color::Rgb(0xffffff), {128, 128, 0, 255}},
        {"half transparent", 1, Color::Rgb(0xffffff, 0.5f), {128, 128, 0, 255}},
        {"tinted", 1, Color::Rgb(0x808080), {0, 128, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto green = Solid(8, 8, kGreen);
        Element* picture = nullptr;
        Show([&](Element& root) {
            Box(root, "Red", 0, 0, 1080, 1920).Add<Image>(Color::Rgb(0xff0000));
            Element& group = Box(root, "Group", 0, 0, 1080, 1920);
            group.Add<CanvasGroup>().alpha = c.groupAlpha;
            picture = &Box(group, "Picture", 100, 100, 400, 400);
            auto& image = picture->Add<Image>(c.tint);
            image.sprite = green;
        });
        // Whether a picture is opaque depends on its pixels alone, so this holds in the faded and
        // tinted cases too. It is looked up by address, and the local pointer keeps the picture
        // alive for that.
        EXPECT_TRUE(backend->renderer().pictureTextures().Opaque(green.get()));
        EXPECT_TRUE(Near(PixelOf(Shot(), At(*picture, 0.5f, 0.5f)), c.want));
    }
    auto half = HalfWhite(8, 8);
    Show([&](Element& root) { Box(root, "Half", 0, 0, 100, 100).Add<Image>().sprite = half; });
    EXPECT_FALSE(backend->renderer().pictureTextures().Opaque(half.get()));
}

TEST_F(RendererTest, ADrawnOnlyPictureGivesItsPixelsToTheTexture) {
    auto drawnOnly = Solid(4, 4, kGreen);
    // Has to be set before Show, which uploads the picture.
    drawnOnly->freePixelsOnUpload = true;
    auto kept = Solid(4, 4, kBlue);
    Show([&](Element& root) {
        Box(root, "DrawnOnly", 0, 0, 100, 100).Add<Image>().sprite = drawnOnly;
        Box(root, "Kept", 200, 0, 100, 100).Add<Image>().sprite = kept;
    });
    EXPECT_TRUE(drawnOnly->rgba.empty());
    EXPECT_EQ(drawnOnly->width, 4);
    // 4 x 4 pixels of 4 bytes: without the flag, the pixels stay in memory after the upload.
    EXPECT_EQ(kept->rgba.size(), 64u);
    // Later frames draw it from the texture.
    loop->RunFrame();
    Picture shot = Shot();
    EXPECT_TRUE(Near(PixelAt(shot, 25, 25), kGreen));
    EXPECT_TRUE(Near(PixelAt(shot, 125, 25), kBlue));
    // One upload for each picture. The emptied pixel buffer must not be taken for a change, since
    // there is nothing left to upload again.
    EXPECT_EQ(backend->renderer().pictureTextures().uploads(), 2u);
}

TEST_F(RendererTest, ScreenshotShowsTheCurrentTreeEvenWithDrawingOff) {
    // Switched off before the tree exists, so no ordinary frame can have drawn it; the box can
    // only appear if taking the screenshot draws the tree itself.
    backend->SetDrawing(false);
    Element* box = nullptr;
    Show([&](Element& root) {
        box = &Box(root, "Box", 100, 100, 400, 200);
        box->Add<Image>(Color::Rgb(0x00ff00));
    });
    // The process id keeps test processes that run at the same time from writing to the same file.
    auto path = std::filesystem::temp_directory_path() /
                ("vireon-render-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(backend->SaveScreenshot(path.string()));
    auto saved = PictureLoader::LoadNow(path.string());
    // Removed before the result is checked, so a picture that fails to load does not leave its
    // file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ((*saved)->width, kWidth);
    EXPECT_EQ((*saved)->height, kHeight);
    EXPECT_TRUE(Near(PixelOf(**saved, At(*box, 0.5f, 0.5f)), kGreen));
    EXPECT_TRUE(Near(PixelAt(**saved, 10, 10), kBlack));
}

}  // namespace
}  // namespace vireon::testing
