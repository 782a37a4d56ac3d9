// Measuring and rendering lines with SDL2_ttf, including the fallback to the symbol fonts.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/backends/common/sdl_text_engine.h"

namespace vireon {
namespace {

class TextEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = SdlTextEngine::Create();
        ASSERT_TRUE(made.ok()) << made.error();
        engine = std::move(*made);
    }
    std::unique_ptr<SdlTextEngine> engine;
};

TEST_F(TextEngineTest, SignsMissingFromTheMainFontComeFromTheSymbolFonts) {
    using Face = SdlTextEngine::Face;
    struct Case {
        char32_t codePoint;
        bool bold;
        Face want;
    } cases[] = {
        {U'a', false, Face::Regular},      {U'ä', false, Face::Regular},
        {U'Å', true, Face::Bold},          {U'ö', true, Face::Bold},
        {U'\u24D8', false, Face::Symbols},  // ⓘ
        {U'\u24D8', true, Face::Symbols},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(engine->FaceFor(c.codePoint, c.bold), c.want)
            << "U+" << std::hex << static_cast<std::uint32_t>(c.codePoint);
    }
}

TEST_F(TextEngineTest, DrawnLinesAreAsWideAsMeasured) {
    // Mixed runs (a sign from the symbol font between letters) are measured and drawn piece by
    // piece; both must agree, or alignment and wrapping would be off.
    for (const std::string line : {"Metsäkone", "äöå ⓘ", "ⓘ", "Tiedot ⓘ ja ohje", "ÄÖÅ ⓘⓘ"}) {
        for (bool bold : {false, true}) {
            SCOPED_TRACE(line + (bold ? " bold" : ""));
            TextStyle style{40, bold, 1};
            SDL_Surface* s = engine->RenderLine(line, 40, bold);
            ASSERT_NE(s, nullptr);
            EXPECT_NEAR(s->w, engine->LineWidth(line, style), 1.0);
            SDL_FreeSurface(s);
        }
    }
}

TEST_F(TextEngineTest, SizesInLayoutUnitsScaleWithTheFontSize) {
    const std::string line = "Harvesterin ohjeet äöå ⓘ";
    float w36 = engine->LineWidth(line, {36, false, 1});
    float w72 = engine->LineWidth(line, {72, false, 1});
    EXPECT_GT(w36, 0);
    EXPECT_NEAR(w72 / w36, 2.0, 0.05);
    float h36 = engine->LineHeight({36, false, 1});
    EXPECT_NEAR(engine->LineHeight({72, false, 1}) / h36, 2.0, 0.05);
    EXPECT_NEAR(engine->LineHeight({36, false, 1.5f}) / h36, 1.5, 0.01);
    // Fractional sizes come from scaling and from best fit; they measure in between.
    float w36half = engine->LineWidth(line, {36.5f, false, 1});
    EXPECT_GT(w36half, w36);
    EXPECT_LT(w36half, engine->LineWidth(line, {37, false, 1}) + 0.5f);
}

TEST_F(TextEngineTest, WrappedLinesFitTheWidthAndKeepEveryWord) {
    const std::string text =
        "Tarkista hydrauliöljyn taso ennen työvuoron alkua ⓘ\nSitten käynnistä";
    TextStyle style{36, false, 1};
    auto lines = engine->WrapLines(text, style, 300);
    ASSERT_GE(lines.size(), 4u);
    std::string joined;
    for (auto& line : lines) {
        EXPECT_LE(engine->LineWidth(line, style), 300.f) << line;
        joined += (joined.empty() ? "" : " ") + line;
    }
    std::string flat = text;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    EXPECT_EQ(joined, flat);
    EXPECT_EQ(engine->WrapLines(text, style, 0).size(), 2u) << "no wrapping: only the newline";
}

TEST_F(TextEngineTest, MalformedTextIsMeasuredAndDrawnWithoutHarm) {
    const std::string cases[] = {
        "\xff\xfe abc",     // bytes that never start a character
        "abc \xe2\x93",     // a sign cut off at the end
        "\xc3",             // a lone lead byte
        "a\xe2\x28\xa1 b",  // a bad continuation byte
        std::string("a\0b", 3),
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(::testing::PrintToString(text));
        TextStyle style{30, false, 1};
        EXPECT_GE(engine->LineWidth(text, style), 0.f);
        engine->WrapLines(text, style, 10);
        if (SDL_Surface* s = engine->RenderLine(text, 30, false))
            SDL_FreeSurface(s);
    }
    EXPECT_EQ(engine->RenderLine("", 30, false), nullptr);
    EXPECT_EQ(engine->LineWidth("", {30, false, 1}), 0.f);
}

TEST_F(TextEngineTest, ManySizesKeepMeasuringAndDrawingAlike) {
    // More sizes than the engine keeps fonts open for: the cache starts over on the way, and
    // mixed lines (three faces per size) must survive that.
    for (int px = 4; px < 200; px += 2) {
        SCOPED_TRACE(px);
        SDL_Surface* s = engine->RenderLine("äöå ⓘ", px, px % 4 == 0);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(s->w, engine->LineWidth("äöå ⓘ", {static_cast<float>(px), px % 4 == 0, 1}),
                    1.0);
        SDL_FreeSurface(s);
    }
}

TEST_F(TextEngineTest, OutOfRangeSizesAreClamped) {
    for (float size : {0.f, -5.f, 1e9f, std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(size);
        int px = SdlTextEngine::PixelSize(size);
        EXPECT_GE(px, SdlTextEngine::kMinPixelSize);
        EXPECT_LE(px, SdlTextEngine::kMaxPixelSize);
    }
}

}  // namespace
}  // namespace vireon
