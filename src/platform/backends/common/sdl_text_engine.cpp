/*
 * Turns lines of text into pixel widths and SDL surfaces. A line is decoded one code point at a
 * time, each code point is given a face, and neighbours with the same face are joined into runs
 * that are measured or rendered with that face's font. Fonts, face choices and widths are cached
 * in the engine and shared by measuring and rendering. Create() has to succeed before the other
 * calls, because it starts SDL_ttf. The public measuring and rendering calls trim the font cache
 * before they fetch a font, since trimming invalidates every TTF_Font pointer.
 */
#include "platform/backends/common/sdl_text_engine.h"

#include <SDL.h>

#include <cmath>

#include "platform/runtime/log.h"

namespace vireon {

namespace {

// Font objects hold glyph caches; a window that is resized through many sizes would collect
// fonts without end, so past this many the cache starts over.
constexpr std::size_t kMaxOpenFonts = 64;
constexpr std::size_t kMaxMemoEntries = 8192;
// Also the size Open() uses for the regular face, so the first coverage probe can reuse that font.
constexpr int kCoverageProbeSize = 16;

// Decodes one UTF-8 code point at `i` and advances `i`. Malformed bytes decode as U+FFFD one
// byte at a time, so text from outside can never stall the loop.
char32_t NextCodePoint(const std::string& s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    int length = c < 0x80           ? 1
                 : (c >> 5) == 0x6  ? 2
                 : (c >> 4) == 0xE  ? 3
                 : (c >> 3) == 0x1E ? 4
                                    : 0;
    // Catches a byte that cannot start a sequence and a sequence cut short by the end of the
    // string; the loop below relies on this bound for its reads.
    if (length == 0 || i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte. For E2 82 AC the length is 3 and the mask
    // 0x0F, so cp goes 0x2, 0x82, 0x20AC.
    char32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
        unsigned char cc = byte(i + k);
        // Only the lead byte is skipped, so a valid character after it survives: C3 41 gives
        // U+FFFD, then 'A'.
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    i += length;
    return cp;
}

}  // namespace

// Rounds to the nearest whole size within the limits: 13.4 gives 13, and 0.3 rounds to 0 and is
// raised to 1. The result is at least 1, so callers can divide by it.
int SdlTextEngine::PixelSize(float size) {
    if (!(size > 0))  // also catches NaN
        return kMinPixelSize;
    return std::clamp(static_cast<int>(std::lround(size)), kMinPixelSize, kMaxPixelSize);
}

Result<std::unique_ptr<SdlTextEngine>> SdlTextEngine::Create() {
    auto files = FontLocator::Locate();
    if (!files.ok())
        return Status::Error(files.error());
    // The constructor is private, which rules out make_unique. If Open() fails, the unique_ptr
    // destroys the engine and the destructor undoes whatever had been started.
    std::unique_ptr<SdlTextEngine> engine(new SdlTextEngine(*files));
    if (Status opened = engine->Open(); !opened.ok())
        return opened;
    return engine;
}

SdlTextEngine::SdlTextEngine(FontFiles files) : files_(std::move(files)) {}

SdlTextEngine::~SdlTextEngine() {
    // Unregisters the engine first, so that TextEngine::Current() is not left referring to a
    // destroyed object.
    if (&TextEngine::Current() == this)
        TextEngine::SetCurrent(nullptr);
    // Fonts must be closed before TTF_Quit() shuts the library down.
    for (auto& [key, font] : fonts_)
        TTF_CloseFont(font);
    if (ttfInitialised_)
        TTF_Quit();
}

Status SdlTextEngine::Open() {
    if (TTF_Init() != 0)
        return Status::Error(std::string("Cannot start SDL_ttf: ") + TTF_GetError());
    // Set before the font is tried, so the destructor balances TTF_Init() even when the font fails
    // to open.
    ttfInitialised_ = true;
    // Open the main face once now, so a broken font file is reported at start-up rather than
    // as missing text later.
    if (!Font(Face::Regular, kCoverageProbeSize)) {
        return Status::Error("Cannot open font " + files_.regular + ": " + TTF_GetError());
    }
    Log::Info("Fonts: " + files_.regular);
    return Status::Ok();
}

// Returns null when the face has no file or the file does not open. A failure is not cached, so
// the next request tries again.
TTF_Font* SdlTextEngine::Font(Face face, int pixelSize) {
    auto key = std::make_pair(face, pixelSize);
    if (auto it = fonts_.find(key); it != fonts_.end())
        return it->second;
    const std::string* path = &files_.regular;
    bool synthesiseBold = false;
    switch (face) {
        case Face::Regular:
            break;
        case Face::Bold:
            if (files_.bold.empty()) {
                // Without a bold file, the regular file is opened and SDL_ttf thickens its glyphs.
                synthesiseBold = true;
            } else {
                path = &files_.bold;
            }
            break;
        case Face::Symbols:
            path = &files_.symbols;
            break;
        case Face::Symbols2:
            path = &files_.symbols2;
            break;
    }
    if (path->empty())
        return nullptr;
    TTF_Font* font = TTF_OpenFont(path->c_str(), pixelSize);
    if (!font) {
        Log::Error("Cannot open font " + *path + ": " + TTF_GetError());
        return nullptr;
    }
    if (synthesiseBold)
        TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    // Light hinting keeps the shapes of the letters at small sizes without snapping advances
    // as hard as normal hinting, so widths scale more evenly with the size.
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    fonts_[key] = font;
    return font;
}

// Closes all fonts once 64 are open, so it must not run while a caller still holds a font pointer.
// Widths and face choices stay cached, as they hold no pointers.
void SdlTextEngine::TrimFonts() {
    if (fonts_.size() < kMaxOpenFonts)
        return;
    for (auto& [key, font] : fonts_)
        TTF_CloseFont(font);
    fonts_.clear();
}

SdlTextEngine::Face SdlTextEngine::FaceFor(char32_t codePoint, bool bold) {
    Face main = bold ? Face::Bold : Face::Regular;
    if (codePoint < 0x80)
        return main;
    // Kept apart by weight because the bold file may cover different characters from the regular
    // one.
    auto& coverage = bold ? boldCoverage_ : regularCoverage_;
    if (auto it = coverage.find(codePoint); it != coverage.end())
        return it->second;
    Face chosen = main;
    for (Face candidate : {main, Face::Symbols, Face::Symbols2}) {
        TTF_Font* font = Font(candidate, kCoverageProbeSize);
        if (font && TTF_GlyphIsProvided32(font, codePoint)) {
            chosen = candidate;
            break;
        }
    }
    coverage[codePoint] = chosen;
    return chosen;
}

std::vector<SdlTextEngine::Run> SdlTextEngine::SplitRuns(const std::string& line, bool bold) {
    std::vector<Run> runs;
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t start = i;
        Face face = FaceFor(NextCodePoint(line, i), bold);
        if (runs.empty() || runs.back().face != face)
            runs.push_back({face, {}});
        // Appends the original bytes, malformed ones included, so the runs joined together equal
        // the line.
        runs.back().text.append(line, start, i - start);
    }
    return runs;
}

int SdlTextEngine::PixelWidth(const std::string& line, int pixelSize, bool bold) {
    if (line.empty())
        return 0;
    std::string key = line;
    // The separator keeps text and size apart: without it, "Hi1" at size 6 and "Hi" at size 16
    // would share the key "Hi16r".
    key.push_back('\0');
    key += std::to_string(pixelSize);
    key.push_back(bold ? 'b' : 'r');
    if (auto it = widthMemo_.find(key); it != widthMemo_.end())
        return it->second;
    int total = 0;
    for (const Run& run : SplitRuns(line, bold)) {
        TTF_Font* font = Font(run.face, pixelSize);
        int w = 0, h = 0;
        if (font && TTF_SizeUTF8(font, run.text.c_str(), &w, &h) == 0)
            total += w;
    }
    if (widthMemo_.size() >= kMaxMemoEntries)
        widthMemo_.clear();
    widthMemo_.emplace(std::move(key), total);
    return total;
}

std::vector<std::string> SdlTextEngine::WrapLines(const std::string& text, const TextStyle& style,
                                                  float wrapWidth) {
    TrimFonts();
    return WrapWords(text, wrapWidth, [&](const std::string& s) { return LineWidth(s, style); });
}

float SdlTextEngine::LineWidth(const std::string& line, const TextStyle& style) {
    TrimFonts();
    int px = PixelSize(style.fontSize);
    // Scales back to the requested size: 130 pixels measured at 13 for a font size of 13.4 become
    // 134 units.
    return static_cast<float>(PixelWidth(line, px, style.bold)) * style.fontSize /
           static_cast<float>(px);
}

float SdlTextEngine::LineHeight(const TextStyle& style) {
    TrimFonts();
    int px = PixelSize(style.fontSize);
    TTF_Font* font = Font(style.bold ? Face::Bold : Face::Regular, px);
    // Uses the main face alone, so symbols in a line do not change its height. If the font cannot
    // be opened, the skip is estimated, for example 20 pixels at size 16.
    float skip = font ? static_cast<float>(TTF_FontLineSkip(font)) : 1.25f * px;
    return skip * style.fontSize / static_cast<float>(px) * style.lineSpacing;
}

SDL_Surface* SdlTextEngine::RenderLine(const std::string& line, int pixelSize, bool bold) {
    if (line.empty())
        return nullptr;
    TrimFonts();
    pixelSize = std::clamp(pixelSize, kMinPixelSize, kMaxPixelSize);
    const SDL_Color white{255, 255, 255, 255};
    std::vector<Run> runs = SplitRuns(line, bold);
    TTF_Font* main = Font(bold ? Face::Bold : Face::Regular, pixelSize);
    if (!main)
        return nullptr;
    // A line wholly in the main face needs no assembly. A single run in a fallback face still goes
    // the long way, to get the main face's height and baseline.
    if (runs.size() == 1 && runs[0].face == (bold ? Face::Bold : Face::Regular))
        return TTF_RenderUTF8_Blended(main, line.c_str(), white);

    // Render the runs one by one and place them side by side on the main face's baseline.
    struct Piece {
        SDL_Surface* surface;
        int ascent;
    };
    std::vector<Piece> pieces;
    int width = 0;
    for (const Run& run : runs) {
        TTF_Font* font = Font(run.face, pixelSize);
        if (!font)
            font = main;
        SDL_Surface* s = TTF_RenderUTF8_Blended(font, run.text.c_str(), white);
        if (!s)
            continue;
        pieces.push_back({s, TTF_FontAscent(font)});
        width += s->w;
    }
    SDL_Surface* out = nullptr;
    if (width > 0) {
        out = SDL_CreateRGBSurfaceWithFormat(0, width, TTF_FontHeight(main), 32,
                                             SDL_PIXELFORMAT_ARGB8888);
    }
    int x = 0;
    int baseline = TTF_FontAscent(main);
    for (Piece& piece : pieces) {
        if (out) {
            // Copy, not blend: runs do not overlap, and blending onto the transparent line
            // would darken the glyphs' soft edges.
            SDL_SetSurfaceBlendMode(piece.surface, SDL_BLENDMODE_NONE);
            // Lines up the baselines: with a main ascent of 17 and a piece ascent of 15, the piece
            // starts at y = 2. A larger piece ascent gives a negative y, and the blit clips the
            // top.
            SDL_Rect dst{x, baseline - piece.ascent, piece.surface->w, piece.surface->h};
            SDL_BlitSurface(piece.surface, nullptr, out, &dst);
            // Advances by the surface's own width because SDL_BlitSurface overwrites dst with the
            // clipped rectangle.
            x += piece.surface->w;
        }
        // Runs even when no output surface was made, so the pieces do not leak.
        SDL_FreeSurface(piece.surface);
    }
    return out;
}

}  // namespace vireon
