// Text measurement, shared by layout and drawing so that both agree on line breaks and sizes.
// The backend installs the engine that draws text (SDL2_ttf); without one, a plain estimate
// stands in, which is enough for logic tests that draw nothing. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace vireon {

struct TextStyle {
    float fontSize = 36;
    bool bold = false;
    float lineSpacing = 1.0f;  // multiple of the font's line height
};

class TextEngine {
public:
    virtual ~TextEngine() = default;
    // Splits `text` into lines no wider than `wrapWidth`: at spaces; a word wider than the line
    // is broken after a hyphen or slash of its own or else with a hyphen added, never silently;
    // an explicit "\n" always breaks. A wrapWidth of 0 or less means no wrapping.
    virtual std::vector<std::string> WrapLines(const std::string& text, const TextStyle& style,
                                               float wrapWidth) = 0;
    virtual float LineWidth(const std::string& line, const TextStyle& style) = 0;
    virtual float LineHeight(const TextStyle& style) = 0;

    // Whether a word of `text` is wider than `wrapWidth`, so that wrapping must break it.
    bool BreaksWords(const std::string& text, const TextStyle& style, float wrapWidth);
    // Size of the wrapped text block.
    Vec2 Measure(const std::string& text, const TextStyle& style, float wrapWidth);

    static TextEngine& Current();
    static void SetCurrent(TextEngine* engine);
};

// A fixed-advance estimate (0.55 em per character), used when no backend has installed a font.
class EstimatingTextEngine final : public TextEngine {
public:
    std::vector<std::string> WrapLines(const std::string& text, const TextStyle& style,
                                       float wrapWidth) override;
    float LineWidth(const std::string& line, const TextStyle& style) override;
    float LineHeight(const TextStyle& style) override {
        return style.fontSize * 1.25f * style.lineSpacing;
    }
};

// Word wrapping over any width function; shared by the engines.
std::vector<std::string> WrapWords(const std::string& text, float wrapWidth,
                                   const std::function<float(const std::string&)>& width);

}  // namespace vireon
