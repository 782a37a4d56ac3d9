#include "platform/ui/graphics.h"

#include <algorithm>

namespace vireon {

float Text::PreferredHeight(float width) const {
    float w = wrap ? width : 0;
    auto& c = heightCache_;
    if (c.text == text && c.width == w && c.fontSize == fontSize && c.bold == bold &&
        c.lineSpacing == lineSpacing) {
        return c.height;
    }
    TextStyle style{fontSize, bold, lineSpacing};
    c = {text, w, fontSize, bold, lineSpacing, TextEngine::Current().Measure(text, style, w).y};
    return c.height;
}

float Text::PreferredWidth() const {
    TextStyle style{fontSize, bold, lineSpacing};
    return TextEngine::Current().Measure(text, style, 0).x;
}

void Text::ResolveFontSize(Vec2 size) {
    if (!bestFit || text.empty()) {
        resolvedFontSize_ = fontSize;
        return;
    }
    auto& engine = TextEngine::Current();
    float candidate = fontSize;
    while (candidate > minFontSize) {
        Vec2 need = engine.Measure(text, {candidate, bold, lineSpacing}, wrap ? size.x : 0);
        if (need.x <= size.x + 0.5f && need.y <= size.y + 0.5f)
            break;
        candidate = std::max(minFontSize, candidate - 1);
    }
    resolvedFontSize_ = candidate;
}

}  // namespace vireon
