// What the contrast check measures a text or an outline against: the fills drawn before it under
// its centre, translucent ones blended, pictures only through a backing of our own; and what it
// leaves out (what is not shown).
#include "platform/ui/contrast.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon {
namespace {

constexpr Rect kScreen{0, 0, 1000, 1000};
constexpr Rect kBox{100, 100, 400, 200};

// A screen with a white background; parts are placed in screen pixels.
class Scene {
public:
    Scene() : root_(std::make_unique<Element>("Canvas")) {
        root_->Add<Image>(Color::Rgb(0xffffff));
        root_->SetLayoutResult(kScreen, {kScreen.w, kScreen.h}, 1);
    }
    Element& Part(Element& parent, const std::string& name, Rect r = kBox) {
        Element& e = parent.AddChild(name);
        e.SetLayoutResult(r, {r.w, r.h}, 1);
        return e;
    }
    Element& Fill(Element& parent, const std::string& name, Color c, Rect r = kBox) {
        Element& e = Part(parent, name, r);
        e.Add<Image>(c);
        return e;
    }
    Text& Label(Element& parent, Color c, float size = 36, Rect r = kBox) {
        return Part(parent, "label", r).Add<Text>("Open the guide", size, c);
    }
    Element& root() { return *root_; }
    std::vector<ContrastFinding> Findings() { return FindLowContrast(*root_); }

private:
    std::unique_ptr<Element> root_;
};

PicturePtr APicture() {
    auto p = std::make_shared<Picture>();
    p->width = p->height = 2;
    p->rgba.assign(16, 128);
    return p;
}

TEST(Contrast, RatiosOfKnownPairs) {
    EXPECT_NEAR(ContrastRatio(Color::Rgb(0x000000), Color::Rgb(0xffffff)), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Color::Rgb(0xffffff), Color::Rgb(0x000000)), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(Color::Rgb(0x777777), Color::Rgb(0xffffff)), 4.478, 1e-3);
    EXPECT_NEAR(ContrastRatio(Color::Rgb(0x767676), Color::Rgb(0xffffff)), 4.542, 1e-3);
    Color half = Blend(Color::Rgb(0x000000), 0.5f, Color::Rgb(0xffffff));
    EXPECT_FLOAT_EQ(half.r, 0.5f);
    EXPECT_FLOAT_EQ(half.a, 1.f);
}

// Each case builds a small scene with one text and says the ratio found, or that none is below.
struct TextCase {
    const char* what;
    std::function<void(Scene&)> build;
    double ratio;  // 0: nothing found; -1: found on a picture without a backing
};

class TextContrast : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextContrast, MeasuresAgainstWhatIsDrawnBehind) {
    Scene scene;
    GetParam().build(scene);
    auto findings = scene.Findings();
    if (GetParam().ratio == 0) {
        EXPECT_TRUE(findings.empty()) << DescribeFindings(findings);
        return;
    }
    ASSERT_EQ(findings.size(), 1u) << DescribeFindings(findings);
    EXPECT_NEAR(findings[0].ratio, std::max(GetParam().ratio, 0.0), 0.01)
        << DescribeFindings(findings);
}

const Color kGrey = Color::Rgb(0x777777);  // 4.48:1 on white

INSTANTIATE_TEST_SUITE_P(
    Scenes, TextContrast,
    ::testing::Values(
        TextCase{"GreyOnWhite", [](Scene& s) { s.Label(s.root(), kGrey); }, 4.48},
        // 24 dp and larger need only 3:1 (63 layout units by default).
        TextCase{"LargeGreyOnWhite", [](Scene& s) { s.Label(s.root(), kGrey, 63); }, 0},
        TextCase{"JustBelowLarge", [](Scene& s) { s.Label(s.root(), kGrey, 62); }, 4.48},
        // White on a black fill at half opacity over the white screen: on mid grey.
        TextCase{"OnATranslucentFill",
                 [](Scene& s) {
                     Element& band = s.Fill(s.root(), "band", Color::Rgb(0x000000, 0.5f));
                     s.Label(band, Color::Rgb(0xffffff));
                 },
                 3.98},
        // The nearest opaque fill counts, not the screen below it.
        TextCase{"OnAnOpaqueCard",
                 [](Scene& s) {
                     Element& card = s.Fill(s.root(), "card", Color::Rgb(0x000000));
                     s.Label(card, Color::Rgb(0xffffff));
                 },
                 0},
        // A fill drawn before the text but elsewhere on the screen is not behind it.
        TextCase{"BesideACard",
                 [](Scene& s) {
                     s.Fill(s.root(), "card", Color::Rgb(0x000000), {600, 600, 100, 100});
                     s.Label(s.root(), Color::Rgb(0xffffff));
                 },
                 1.0},
        // A sibling drawn after the text is in front of it, not behind.
        TextCase{"UnderALaterFill",
                 [](Scene& s) {
                     s.Label(s.root(), Color::Rgb(0x000000));
                     s.Fill(s.root(), "cover", Color::Rgb(0x000000));
                 },
                 0},
        // A faded text is its colour blended with what is behind it.
        TextCase{"FadedText", [](Scene& s) { s.Label(s.root(), Color::Rgb(0x000000, 0.4f)); },
                 2.85},
        TextCase{"FadedByItsGroup",
                 [](Scene& s) {
                     Element& group = s.Part(s.root(), "group");
                     group.Add<CanvasGroup>().alpha = 0.4f;
                     s.Label(group, Color::Rgb(0x000000));
                 },
                 2.85},
        // An outline is no fill: the text inside it lies on the screen.
        TextCase{"InsideAnOutline",
                 [](Scene& s) {
                     Element& frame = s.Fill(s.root(), "frame", Color::Rgb(0x000000));
                     frame.Get<Image>()->borderWidth = 4;
                     s.Label(frame, Color::Rgb(0xffffff));
                 },
                 1.0},
        // A picture's colours are unknown: a text on it needs a backing of our own...
        TextCase{"OnAPicture",
                 [](Scene& s) {
                     Element& picture = s.Part(s.root(), "picture");
                     picture.Add<Image>().sprite = APicture();
                     s.Label(picture, Color::Rgb(0xffffff));
                 },
                 -1},
        // ... which is measured over a white picture and a black one, the worse counting.
        TextCase{"OnADarkBackingOverAPicture",
                 [](Scene& s) {
                     Element& picture = s.Part(s.root(), "picture");
                     picture.Add<Image>().sprite = APicture();
                     Element& pill = s.Fill(picture, "pill", Color::Rgb(0x000000, 0.7f));
                     s.Label(pill, Color::Rgb(0xffffff));
                 },
                 0},
        TextCase{"OnAThinBackingOverAPicture",
                 [](Scene& s) {
                     Element& picture = s.Part(s.root(), "picture");
                     picture.Add<Image>().sprite = APicture();
                     Element& pill = s.Fill(picture, "pill", Color::Rgb(0x000000, 0.3f));
                     s.Label(pill, Color::Rgb(0xffffff));
                 },
                 2.11},
        TextCase{"OnAVideoFrame",
                 [](Scene& s) {
                     Element& video = s.Part(s.root(), "video");
                     video.Add<RawImage>().SetTexture(APicture());
                     s.Label(video, Color::Rgb(0xffffff));
                 },
                 -1},
        // A sign of our own (a tinted sprite) is no picture and no fill.
        TextCase{"BesideATintedSign",
                 [](Scene& s) {
                     Element& sign = s.Part(s.root(), "sign");
                     auto& image = sign.Add<Image>(palette::kPrimary);
                     image.sprite = APicture();
                     s.Label(s.root(), Color::Rgb(0x000000));
                 },
                 0},
        // The marked parts of a text are measured on the mark's band too.
        TextCase{"MarkedPart",
                 [](Scene& s) {
                     Text& t = s.Label(s.root(), Color::Rgb(0x000000));
                     t.marks = {{0, 4}};
                     t.markColor = Color::Rgb(0x404040);
                 },
                 2.03},
        // What is not shown is not measured.
        TextCase{"Inactive", [](Scene& s) { s.Label(s.root(), kGrey).element().SetActive(false); },
                 0},
        TextCase{"FadedOut",
                 [](Scene& s) {
                     Element& group = s.Part(s.root(), "group");
                     group.Add<CanvasGroup>().alpha = 0;
                     s.Label(group, kGrey);
                 },
                 0},
        TextCase{"Empty", [](Scene& s) { s.Label(s.root(), kGrey).text = "  "; }, 0},
        TextCase{"OffTheScreen",
                 [](Scene& s) {
                     s.Label(s.root(), kGrey, 36, {100, 1200, 400, 100});
                 },
                 0},
        TextCase{"ScrolledOutOfItsMask",
                 [](Scene& s) {
                     Element& view = s.Part(s.root(), "view", {0, 0, 1000, 300});
                     view.Add<Mask>();
                     s.Label(view, kGrey, 36, {100, 500, 400, 100});
                 },
                 0}),
    [](const auto& info) { return std::string(info.param.what); });

// A text on a picture without a backing is reported as such, with the ratio 0.
TEST(Contrast, ATextOnABarePictureIsReported) {
    Scene s;
    Element& picture = s.Part(s.root(), "picture");
    picture.Add<Image>().sprite = APicture();
    s.Label(picture, Color::Rgb(0xffffff));
    auto findings = s.Findings();
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].ratio, 0);
    EXPECT_EQ(findings[0].path, "Canvas/picture/label");
    EXPECT_EQ(findings[0].what, "Open the guide");
    EXPECT_NE(DescribeFindings(findings).find("on a picture with no backing"), std::string::npos);
}

// A control's outline against what surrounds the control, unless its own fill sets it off.
TEST(Contrast, ControlOutlines) {
    struct Case {
        const char* what;
        Color fill;  // the control's own fill (alpha 0: none)
        Color outline;
        bool fullScreen;  // a layer over the screen that closes a popup
        double ratio;     // 0: nothing found
    };
    const Case cases[] = {
        {"pale outline, no fill", Color::Rgb(0xffffff, 0), Color::Rgb(0xc9cfc6), false, 1.59},
        {"dark outline", Color::Rgb(0xffffff, 0), Color::Rgb(0x7d8880), false, 0},
        {"pale outline, white fill", Color::Rgb(0xffffff), Color::Rgb(0xc9cfc6), false, 1.59},
        {"pale outline, dark fill", Color::Rgb(0x2f6b3b), Color::Rgb(0xc9cfc6), false, 0},
        {"a full-screen layer", Color::Rgb(0xffffff, 0), Color::Rgb(0xc9cfc6), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        Element& control = s.Part(s.root(), "button", c.fullScreen ? kScreen : kBox);
        control.Add<Image>(c.fill);
        control.Add<Button>();
        Element& border = s.Part(control, "border", kBox);
        border.Add<Image>(c.outline).borderWidth = 3;
        auto findings = s.Findings();
        if (c.ratio == 0) {
            EXPECT_TRUE(findings.empty()) << DescribeFindings(findings);
            continue;
        }
        ASSERT_EQ(findings.size(), 1u);
        EXPECT_EQ(findings[0].what, "outline");
        EXPECT_NEAR(findings[0].ratio, c.ratio, 0.01);
    }
    // An outline that belongs to no control is a divider: not measured.
    Scene s;
    Element& card = s.Part(s.root(), "card");
    s.Part(card, "border").Add<Image>(Color::Rgb(0xc9cfc6)).borderWidth = 3;
    EXPECT_TRUE(s.Findings().empty());
}

}  // namespace
}  // namespace vireon
