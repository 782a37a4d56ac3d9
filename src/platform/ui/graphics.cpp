#include "platform/ui/graphics.h"

#include <algorithm>

#include "platform/ui/draw_state.h"

namespace vireon {

void Graphic::FollowTheme() {
    if (role != ColorRole::None)
        color = ThemeColor(role).WithAlpha(color.a);
}

void Text::FollowTheme() {
    Graphic::FollowTheme();
    if (markRole != ColorRole::None)
        markColor = ThemeColor(markRole);
}

void Graphic::AddDrawState(DrawStateHash& hash) const {
    hash.Add(color.r);
    hash.Add(color.g);
    hash.Add(color.b);
    hash.Add(color.a);
}

void Image::AddDrawState(DrawStateHash& hash) const {
    Graphic::AddDrawState(hash);
    hash.Add(sprite.get());
    hash.Add(sprite ? sprite->generation : 0);
    hash.Add(preserveAspect);
    hash.Add(cornerRadius);
    hash.Add(borderWidth);
}

void RawImage::AddDrawState(DrawStateHash& hash) const {
    Graphic::AddDrawState(hash);
    // A new picture (version) or new pixels in the same one (its generation: a video frame).
    hash.Add(texture.get());
    hash.Add(version);
    hash.Add(texture ? texture->generation : 0);
    hash.Add(preserveAspect);
}

void Text::AddDrawState(DrawStateHash& hash) const {
    Graphic::AddDrawState(hash);
    hash.Add(std::string_view(text));
    hash.Add(ResolvedFontSize());
    hash.Add(bold);
    hash.Add(lineSpacing);
    hash.Add(static_cast<std::uint64_t>(alignment));
    hash.Add(wrap);
    hash.Add(static_cast<std::uint64_t>(marks.size()));
    for (const TextMark& mark : marks) {
        hash.Add(static_cast<std::uint64_t>(mark.start));
        hash.Add(static_cast<std::uint64_t>(mark.length));
    }
    if (!marks.empty()) {
        hash.Add(markColor.r);
        hash.Add(markColor.g);
        hash.Add(markColor.b);
        hash.Add(markColor.a);
    }
}

void Mask::AddDrawState(DrawStateHash& hash) const {
    hash.Add(true);
}

void CanvasGroup::AddDrawState(DrawStateHash& hash) const {
    hash.Add(alpha);
}

float Text::PreferredHeight(float width) const {
    float w = wrap ? width : 0;
    auto& c = heightCache_;
    const bool measuredBold = MeasuredBold();
    const float size = ScaledFontSize();
    if (c.text == text && c.width == w && c.fontSize == size && c.bold == measuredBold &&
        c.lineSpacing == lineSpacing) {
        return c.height;
    }
    TextStyle style{size, measuredBold, lineSpacing};
    c = {text, w, size, measuredBold, lineSpacing, TextEngine::Current().Measure(text, style, w).y};
    return c.height;
}

float Text::PreferredWidth() const {
    TextStyle style{ScaledFontSize(), MeasuredBold(), lineSpacing};
    return TextEngine::Current().Measure(text, style, 0).x;
}

void Text::ResolveFontSize(Vec2 size) {
    const float scaled = ScaledFontSize();
    // A label that does not shrink to fit keeps its size, except that a larger text size gives
    // way, down to the label's own size, where its place is too small for it.
    const bool shrinks = bestFit || scaled > fontSize;
    if (!shrinks || text.empty()) {
        resolvedFontSize_ = scaled;
        return;
    }
    const float lowest = bestFit ? ScaledMinFontSize() : fontSize;
    auto& c = fitCache_;
    if (c.text == text && c.room == size && c.from == scaled && c.lowest == lowest &&
        c.bold == MeasuredBold() && c.lineSpacing == lineSpacing && c.wrap == wrap) {
        resolvedFontSize_ = c.size;
        return;
    }
    auto& engine = TextEngine::Current();
    float candidate = scaled;
    while (candidate > lowest) {
        TextStyle style{candidate, MeasuredBold(), lineSpacing};
        Vec2 need = engine.Measure(text, style, wrap ? size.x : 0);
        // A size at which a word would have to be broken does not fit while a smaller one
        // keeps every word whole.
        if (need.x <= size.x + 0.5f && need.y <= size.y + 0.5f &&
            !(wrap && engine.BreaksWords(text, style, size.x + 0.5f)))
            break;
        candidate = std::max(lowest, candidate - 1);
    }
    resolvedFontSize_ = candidate;
    c = {text, size, scaled, lowest, MeasuredBold(), lineSpacing, wrap, candidate};
}

}  // namespace vireon
