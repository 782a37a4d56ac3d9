// Text measurement and line rendering with SDL2_ttf. Layout and drawing both go through this
// engine, so the renderer draws exactly the line breaks that layout measured.
//
// Noto Sans has every letter the app needs but not every sign, so each line is split into runs
// of glyphs by the first face that has them (Noto Sans, then Noto Sans Symbols, then Symbols2);
// runs are measured and rendered with their own face and joined on a common baseline.
//
// Sizes: TextEngine's sizes are in layout units; fonts are opened at whole pixel sizes, and the
// measured widths are scaled from the rounded size back to the requested one. Font objects are
// kept per face and pixel size. UI thread only.
#pragma once

#include <SDL_ttf.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/backends/common/font_locator.h"
#include "platform/runtime/result.h"
#include "platform/ui/text_engine.h"

struct SDL_Surface;

namespace vireon {

class SdlTextEngine final : public TextEngine {
public:
    enum class Face : std::uint8_t { Regular = 0, Bold = 1, Symbols = 2, Symbols2 = 3 };
    static constexpr int kMinPixelSize = 1;
    static constexpr int kMaxPixelSize = 1000;

    // Finds and opens the fonts; fails with a message naming what is missing.
    static Result<std::unique_ptr<SdlTextEngine>> Create();
    ~SdlTextEngine() override;
    SdlTextEngine(const SdlTextEngine&) = delete;
    SdlTextEngine& operator=(const SdlTextEngine&) = delete;

    std::vector<std::string> WrapLines(const std::string& text, const TextStyle& style,
                                       float wrapWidth) override;
    float LineWidth(const std::string& line, const TextStyle& style) override;
    float LineHeight(const TextStyle& style) override;

    // Renders one line in white (tint it with the texture's colour modulation), with straight
    // alpha, at a pixel size. The caller owns the surface; null for an empty line or on failure.
    SDL_Surface* RenderLine(const std::string& line, int pixelSize, bool bold);

    // The face that draws a code point: the main face if it has the glyph, else the first
    // fallback that does, else the main face (which draws its "missing" box).
    Face FaceFor(char32_t codePoint, bool bold);

    static int PixelSize(float size);

private:
    struct Run {
        Face face;
        std::string text;
    };

    explicit SdlTextEngine(FontFiles files);
    Status Open();
    // Opens fonts on first use and never closes one, so a font in hand stays valid for the
    // rest of the call; TrimFonts() starts the cache over at the start of a public call.
    TTF_Font* Font(Face face, int pixelSize);
    void TrimFonts();
    std::vector<Run> SplitRuns(const std::string& line, bool bold);
    // The width in pixels of a line at a whole pixel size.
    int PixelWidth(const std::string& line, int pixelSize, bool bold);

    FontFiles files_;
    bool ttfInitialised_ = false;
    std::map<std::pair<Face, int>, TTF_Font*> fonts_;
    // Which face draws each non-ASCII code point, per main face; coverage does not depend on
    // the size, so one small font of each face answers it.
    std::unordered_map<char32_t, Face> regularCoverage_;
    std::unordered_map<char32_t, Face> boldCoverage_;
    // Word wrapping measures the same prefixes many times over.
    std::unordered_map<std::string, int> widthMemo_;
};

}  // namespace vireon
