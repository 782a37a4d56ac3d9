// The drawable components: plain or picture images, raw images (pictures made at run time, such
// as video frames) and text labels. The renderer draws them in tree order; raycasts for touches
// hit graphics whose raycastTarget is set.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/media/picture.h"
#include "platform/text/utf8.h"
#include "platform/ui/component.h"
#include "platform/ui/geometry.h"
#include "platform/ui/text_engine.h"
#include "platform/ui/theme.h"

namespace vireon {

// A graphic given a tone (SetTone) keeps its role and follows the theme; one given a colour
// (SetColor, or `color` set directly on a graphic without a role) keeps that colour.
class Graphic : public Component {
public:
    Color color;
    ColorRole role = ColorRole::None;
    bool raycastTarget = true;
    void SetTone(Tone tone) {
        role = tone.role;
        color = Resolve(tone);
    }
    void SetColor(Color c) {
        role = ColorRole::None;
        color = c;
    }
    // Takes the role's colour in the active theme, keeping the opacity the graphic has now.
    virtual void FollowTheme();
    void AddDrawState(DrawStateHash& hash) const override;
};

// A filled rectangle, or a picture tinted by `color`. With preserveAspect the picture keeps its
// proportions inside the rectangle, centred. cornerRadius rounds a plain rectangle's corners
// (in layout units); borderWidth > 0 draws an outline only, in `color`.
class Image : public Graphic {
public:
    Image() = default;
    explicit Image(Color c) { color = c; }
    explicit Image(Tone tone) { SetTone(tone); }
    PicturePtr sprite;
    bool preserveAspect = false;
    float cornerRadius = 0;
    float borderWidth = 0;
    void AddDrawState(DrawStateHash& hash) const override;
};

// A picture set at run time and drawn as is (the video player's frames). `version` goes up when
// another picture is set, the picture's own `generation` when its pixels change in place; either
// tells the renderer to upload them again. With preserveAspect the picture keeps its
// proportions inside the rectangle, centred.
class RawImage : public Graphic {
public:
    PicturePtr texture;
    std::uint64_t version = 0;
    bool preserveAspect = false;
    void SetTexture(PicturePtr picture) {
        texture = std::move(picture);
        ++version;
    }
    void AddDrawState(DrawStateHash& hash) const override;
};

// A part of a text to stand out (a search hit): bytes [start, start + length) of the text.
struct TextMark {
    std::size_t start = 0;
    std::size_t length = 0;
    bool operator==(const TextMark&) const = default;
};

// A text label. With wrap the text breaks into lines at the rectangle's width. With bestFit the
// font size shrinks from fontSize down to minFontSize until the text fits the rectangle with
// every word whole; at minFontSize a word still too wide is broken with a hyphen. Its
// text is always valid UTF-8: bytes that are not become U+FFFD as they are set.
class Text : public Graphic {
public:
    Text() {
        raycastTarget = false;
        SetTone(palette::kText);
    }
    explicit Text(std::string t, float size = 36, Tone tone = palette::kText) : text(std::move(t)) {
        raycastTarget = false;
        fontSize = size;
        SetTone(tone);
    }
    // A text in a colour of its own, which the theme leaves alone.
    Text(std::string t, float size, Color c) : text(std::move(t)) {
        raycastTarget = false;
        fontSize = size;
        color = c;
    }
    Utf8String text;
    float fontSize = 36;
    bool bold = false;
    float lineSpacing = 1.0f;
    Alignment alignment = Alignment::TopLeft;
    bool wrap = true;
    bool bestFit = false;
    float minFontSize = 10;
    // Parts drawn bold on a band of markColor, in order and apart. A text with marks is
    // measured and broken into lines as if all of it were bold, so that its marked parts fit
    // where they are drawn.
    std::vector<TextMark> marks;
    Color markColor = ThemeColor(ColorRole::Mark);
    ColorRole markRole = ColorRole::Mark;  // what markColor follows when the theme changes
    void SetMarkTone(ColorRole role) {
        markRole = role;
        markColor = ThemeColor(role);
    }

    // Every text of the app is drawn at fontSize times this factor (the user's text size; 1 is
    // 100 %). Layout measures at the scaled size, so a change shows in the next frame's layout.
    static float TextScale() { return textScale_; }
    static void SetTextScale(float scale) { textScale_ = scale > 0 ? scale : 1.0f; }
    // A sign drawn as a letter (an arrow, an icon) keeps its size: it is a picture, not text.
    bool followsTextScale = true;
    // fontSize at the text scale. A label that shrinks to fit (bestFit) may go down to
    // minFontSize at any scale: a larger text that does not fit its place shows as large as
    // fits, never cut.
    float ScaledFontSize() const { return followsTextScale ? fontSize * textScale_ : fontSize; }
    float ScaledMinFontSize() const { return minFontSize; }

    // The font size in use after the last layout pass (the scaled fontSize unless bestFit
    // shrank it).
    float ResolvedFontSize() const {
        return resolvedFontSize_ > 0 ? resolvedFontSize_ : ScaledFontSize();
    }
    // The style the text is measured and broken into lines in.
    TextStyle Style() const { return {ResolvedFontSize(), MeasuredBold(), lineSpacing}; }
    bool MeasuredBold() const { return bold || !marks.empty(); }
    // The height the text needs at the given width, at the scaled fontSize.
    float PreferredHeight(float width) const;
    float PreferredWidth() const;

    // Called by the layout pass with the label's size in layout units.
    void ResolveFontSize(Vec2 size);
    // Lowers the font size in use to `size` (never below the scaled minFontSize, never up):
    // labels that shrink to fit side by side take the smallest of them (SameFontSize).
    void ShrinkTo(float size) {
        resolvedFontSize_ = std::max(ScaledMinFontSize(), std::min(ResolvedFontSize(), size));
    }
    void FollowTheme() override;
    void AddDrawState(DrawStateHash& hash) const override;

private:
    static inline float textScale_ = 1.0f;
    float resolvedFontSize_ = 0;
    // Measuring wrapped text is the costly part of layout; most labels don't change between
    // frames, so the last answer is kept.
    struct MeasureCache {
        std::string text;
        float width = -1;
        float fontSize = -1;
        bool bold = false;
        float lineSpacing = -1;
        float height = 0;
    };
    mutable MeasureCache heightCache_;
    // The last size found to fit, for the same text, room and styles.
    struct FitCache {
        std::string text;
        Vec2 room{-1, -1};
        float from = -1;
        float lowest = -1;
        bool bold = false;
        float lineSpacing = -1;
        bool wrap = true;
        float size = 0;
    };
    FitCache fitCache_;
};

// Clips the drawing and the touches of the element's children to its rectangle.
class Mask : public Component {
public:
    void AddDrawState(DrawStateHash& hash) const override;
};

// Fades and blocks a whole subtree: alpha multiplies every graphic below, blocksRaycasts false
// lets touches pass through, interactable false makes its selectables ignore touches.
class CanvasGroup : public Component {
public:
    float alpha = 1;
    bool blocksRaycasts = true;
    bool interactable = true;
    void AddDrawState(DrawStateHash& hash) const override;
};

}  // namespace vireon
