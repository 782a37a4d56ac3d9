/*
 * Builds a synthetic photograph in stages on float canvases and turns it into bytes at the end.
 * MakePlatePicture paints a background with DrawSurface, draws the plate upright and oversized
 * with DrawPlate, then projects it into the scene through a homography. Glare, blur, dimming and
 * grain follow in that order, as they would add up in a camera. One random generator, seeded from
 * the design, is passed through the surface, the plate and the glare, so the order of the draws is
 * part of the result: an extra draw early on changes everything after it. Text goes through a
 * shared font cache, which serves both measuring and drawing.
 */
#include "plate_maker.h"

#include <BitMatrix.h>
#include <MultiFormatWriter.h>
#include <SDL.h>
#include <SDL_ttf.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <utility>

namespace vireon::testing {

namespace {

constexpr float kPi = 3.14159265358979f;

// Channels are nominally 0..1, but nothing here clamps them. Streaks and glare may push a value
// outside the range, and only the conversion to bytes in MakePlatePicture cuts it back.
struct Rgb {
    float r = 0, g = 0, b = 0;
};

Rgb operator*(Rgb c, float k) {
    return {c.r * k, c.g * k, c.b * k};
}
Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}
// At t = 0 the result is `a`, at t = 1 it is `b`. Callers pass a coverage or an alpha as t, so
// this is also the blend for soft edges.
Rgb Mix(Rgb a, Rgb b, float t) {
    return a * (1 - t) + b * t;
}

// A colour picture of floats in 0..1.
struct Canvas {
    int w = 0, h = 0;
    // Row by row, w * h entries. at() does not check its arguments, so each drawing method limits
    // its loops to the canvas first.
    std::vector<Rgb> px;
    Canvas(int width, int height, Rgb fill) : w(width), h(height), px(std::size_t(w) * h, fill) {}
    Rgb& at(int x, int y) { return px[std::size_t(y) * w + x]; }
    const Rgb& at(int x, int y) const { return px[std::size_t(y) * w + x]; }
    // Bilinear lookup in continuous coordinates, where the centre of pixel i lies at i + 0.5. For
    // x = 2.0 the shift gives 1.5, so pixels 1 and 2 count half each. Positions beyond the outer
    // pixel centres take the edge pixel's colour.
    Rgb Sample(float x, float y) const {
        x = std::clamp(x - 0.5f, 0.f, float(w - 1));
        y = std::clamp(y - 0.5f, 0.f, float(h - 1));
        int x0 = int(x), y0 = int(y);
        int x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        float fx = x - x0, fy = y - y0;
        return Mix(Mix(at(x0, y0), at(x1, y0), fx), Mix(at(x0, y1), at(x1, y1), fx), fy);
    }
    // Works in whole pixels: the start is rounded down and the end up, so 1.2 to 2.1 fills columns
    // 1 and 2. A thin line therefore never vanishes, however small the plate.
    void FillRect(float x0, float y0, float x1, float y1, Rgb c) {
        for (int y = std::max(0, int(y0)); y < std::min(h, int(std::ceil(y1))); ++y)
            for (int x = std::max(0, int(x0)); x < std::min(w, int(std::ceil(x1))); ++x)
                at(x, y) = c;
    }
    void FillCircle(float cx, float cy, float r, Rgb c) {
        for (int y = std::max(0, int(cy - r - 1)); y < std::min(h, int(cy + r + 2)); ++y)
            for (int x = std::max(0, int(cx - r - 1)); x < std::min(w, int(cx + r + 2)); ++x) {
                float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
                // A rim one pixel wide: a pixel whose centre lies exactly at the radius is covered
                // by half, one half a pixel further in fully, one half a pixel further out not at
                // all.
                float cover = std::clamp(r - d + 0.5f, 0.f, 1.f);
                at(x, y) = Mix(at(x, y), c, cover);
            }
    }
};

// SDL2_ttf fonts by file and pixel size, opened once.
class Fonts {
public:
    static Fonts& Instance() {
        static Fonts fonts;
        return fonts;
    }
    // A failed open is stored as nullptr too, so a bad path is tried once per size and not at
    // every text. The cache keeps the fonts it returns; callers must not close them.
    TTF_Font* Get(const std::string& path, int size) {
        auto key = std::make_pair(path, size);
        auto it = open_.find(key);
        if (it != open_.end())
            return it->second;
        TTF_Font* font = ready_ ? TTF_OpenFont(path.c_str(), size) : nullptr;
        open_[key] = font;
        return font;
    }

private:
    // Leaves SDL2_ttf alone if something else in the process has started it already. If the start
    // fails, Get returns nullptr for all fonts and the drawing functions report that to their
    // callers.
    Fonts() { ready_ = TTF_WasInit() || TTF_Init() == 0; }
    bool ready_ = false;
    std::map<std::pair<std::string, int>, TTF_Font*> open_;
};

// Draws text with its top-left corner at (x, y); `capHeight` is the height of a capital letter
// in pixels. Returns the width drawn, or -1 when the font cannot be used.
float DrawText(Canvas& canvas, const std::string& font, const std::string& text, float x, float y,
               float capHeight, Rgb colour) {
    // Capitals are about 0.72 of the em in these fonts.
    int size = std::max(6, int(std::lround(capHeight / 0.72f)));
    TTF_Font* f = Fonts::Instance().Get(font, size);
    if (!f)
        return -1;
    // Rendered in white because only the alpha channel is used: it serves as the coverage with
    // which `colour` is blended in below.
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(f, text.c_str(), SDL_Color{255, 255, 255, 255});
    if (!rendered)
        return -1;
    // The conversion fixes the pixel layout, so that the loop can read alpha from the top eight
    // bits of each 32-bit value.
    SDL_Surface* surface = SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(rendered);
    if (!surface)
        return -1;
    // The line's ascent lies above the capitals' top.
    float top = y - (TTF_FontAscent(f) - capHeight);
    SDL_LockSurface(surface);
    for (int sy = 0; sy < surface->h; ++sy) {
        // Rows are stepped by pitch, in bytes, since a surface's rows may be padded beyond their
        // width.
        auto* row = reinterpret_cast<const std::uint32_t*>(
            static_cast<const std::uint8_t*>(surface->pixels) + sy * surface->pitch);
        int cy = int(top) + sy;
        if (cy < 0 || cy >= canvas.h)
            continue;
        for (int sx = 0; sx < surface->w; ++sx) {
            int cx = int(x) + sx;
            if (cx < 0 || cx >= canvas.w)
                continue;
            float a = float(row[sx] >> 24) / 255.f;
            if (a > 0)
                canvas.at(cx, cy) = Mix(canvas.at(cx, cy), colour, a);
        }
    }
    // The full width of the text, even where part of it fell outside the canvas. Layouts place the
    // next item by it.
    float width = float(surface->w);
    SDL_UnlockSurface(surface);
    SDL_FreeSurface(surface);
    return width;
}

float TextWidth(const std::string& font, const std::string& text, float capHeight) {
    // Must stay the same formula as in DrawText, or measured and drawn widths drift apart and
    // right-aligned text misses its edge.
    int size = std::max(6, int(std::lround(capHeight / 0.72f)));
    TTF_Font* f = Fonts::Instance().Get(font, size);
    int w = 0, h = 0;
    // Zero for an unusable font makes Fit keep the desired height, so no division by zero follows.
    if (!f || TTF_SizeUTF8(f, text.c_str(), &w, &h) != 0)
        return 0;
    return float(w);
}

// Draws the code of `text` into the box, dark modules on the plate's colour, with its quiet
// zone inside the box.
void DrawCode(Canvas& canvas, PlateCode code, const std::string& text, float x, float y, float w,
              float h, Rgb ink) {
    ZXing::BarcodeFormat format = code == PlateCode::Qr           ? ZXing::BarcodeFormat::QRCode
                                  : code == PlateCode::DataMatrix ? ZXing::BarcodeFormat::DataMatrix
                                                                  : ZXing::BarcodeFormat::Code128;
    ZXing::BitMatrix matrix;
    try {
        // The writer adds no margin and no scaling here, because the quiet zone and the module
        // size are worked out below to fit the box.
        matrix = ZXing::MultiFormatWriter(format).setMargin(0).encode(text, 0, 0);
    } catch (...) {
        // A text that the writer rejects leaves the plate without a code; the caller is not told.
        return;
    }
    if (matrix.width() <= 0 || matrix.height() <= 0)
        return;
    bool linear = code == PlateCode::Code128;
    // Quiet zones: ten modules round a linear code, four round a matrix code.
    float quiet = linear ? 10.f : 4.f;
    // A linear code fills the box's width: 90 modules plus 20 of quiet zone make each one w / 110
    // wide. A matrix code needs square modules, so the box's shorter side decides.
    float module = linear
                       ? w / (matrix.width() + 2 * quiet)
                       : std::min(w, h) / (std::max(matrix.width(), matrix.height()) + 2 * quiet);
    float left = x + (w - module * matrix.width()) / 2;
    // Bars leave 8 % of the box free above and below; a matrix code is centred in both directions.
    float top = linear ? y + h * 0.08f : y + (h - module * matrix.height()) / 2;
    float barHeight = linear ? h * 0.84f : 0;
    // A linear code looks the same in every row, so row 0 is read once and stretched to the bar
    // height.
    for (int my = 0; my < (linear ? 1 : matrix.height()); ++my) {
        for (int mx = 0; mx < matrix.width(); ++mx) {
            if (!matrix.get(mx, linear ? 0 : my))
                continue;
            float x0 = left + mx * module, y0 = top + my * module;
            float y1 = linear ? top + barHeight : y0 + module;
            // Soft edges: the module's share of each pixel column.
            for (int py = std::max(0, int(y0)); py < std::min(canvas.h, int(std::ceil(y1))); ++py) {
                for (int px = std::max(0, int(x0));
                     px < std::min(canvas.w, int(std::ceil(x0 + module))); ++px) {
                    // Overlap in x times overlap in y. A module from 3.4 to 5.9 covers column 3 by
                    // 0.6, column 4 fully and column 5 by 0.9. Module widths are rarely whole
                    // pixels, and rounding them would make some bars visibly wider than others.
                    float cover =
                        std::clamp(std::min(px + 1.f, x0 + module) - std::max(float(px), x0), 0.f,
                                   1.f) *
                        std::clamp(std::min(py + 1.f, y1) - std::max(float(py), y0), 0.f, 1.f);
                    canvas.at(px, py) = Mix(canvas.at(px, py), ink, cover);
                }
            }
        }
    }
}

// The type a serial suggests ("H8" for H8A1001), or a model of the range.
std::string TypeOf(const std::string& serial) {
    // The cast is needed because isalpha and isdigit are undefined for negative char values, which
    // bytes of UTF-8 text can be. A serial such as TK24C00517 fails the digit test and gets the
    // fallback.
    if (serial.size() >= 2 && std::isalpha(static_cast<unsigned char>(serial[0])) &&
        std::isdigit(static_cast<unsigned char>(serial[1])))
        return serial.substr(0, 2);
    return "H8";
}

// The capital height at which `text` is `desired` high but no wider than `maxWidth`.
float Fit(const std::string& font, const std::string& text, float desired, float maxWidth) {
    // Text width grows in proportion to height, so one scaling step is enough: desired 20 with
    // width 300 and room for 240 gives 16. The drawn width can still differ slightly, as font
    // sizes are whole numbers.
    float width = TextWidth(font, text, desired);
    return width > maxWidth && width > 0 ? desired * maxWidth / width : desired;
}

// The plate itself, upright, `width` pixels wide.
Canvas DrawPlate(const PlateDesign& design, int width, std::mt19937& rng) {
    bool side = design.code == PlateCode::Qr || design.code == PlateCode::DataMatrix;
    bool below = design.code == PlateCode::Code128;
    float aspect = design.layout == PlateLayout::Compact      ? 2.2f
                   : design.layout == PlateLayout::LabelAbove ? 1.6f
                                                              : 1.75f;
    // The text part keeps its proportions; a code adds room beside or below it.
    float textWidth = side ? width / (1 + 0.5f / aspect) : float(width);
    float textHeight = textWidth / aspect;
    float height = textHeight * (below ? 1.3f : 1.0f);
    Rgb metal = design.darkPlate ? Rgb{0.16f, 0.17f, 0.19f} : Rgb{0.80f, 0.82f, 0.84f};
    Rgb ink = design.darkPlate ? Rgb{0.86f, 0.87f, 0.88f} : Rgb{0.08f, 0.09f, 0.10f};
    Canvas plate(width, int(height), metal);
    // Brushed metal: faint horizontal streaks.
    std::normal_distribution<float> streak(0, 0.012f);
    for (int y = 0; y < plate.h; ++y) {
        // One value per row, added to all three channels, so a streak runs the whole width and
        // changes brightness but not hue.
        float s = streak(rng);
        for (int x = 0; x < plate.w; ++x)
            plate.at(x, y) = plate.at(x, y) + Rgb{s, s, s};
    }
    // A rim and four rivets.
    float rim = width * 0.012f;
    Rgb rimColour = metal * 0.8f;
    plate.FillRect(0, 0, float(plate.w), rim, rimColour);
    plate.FillRect(0, plate.h - rim, float(plate.w), float(plate.h), rimColour);
    plate.FillRect(0, 0, rim, float(plate.h), rimColour);
    plate.FillRect(plate.w - rim, 0, float(plate.w), float(plate.h), rimColour);
    // Rivet positions are shares of the whole plate, code area included, so they stay in the
    // corners whichever code is chosen.
    float rivet = width * 0.018f;
    for (auto [cx, cy] :
         {std::pair{0.035f, 0.07f}, {0.965f, 0.07f}, {0.035f, 0.93f}, {0.965f, 0.93f}})
        plate.FillCircle(cx * plate.w, cy * plate.h, rivet, metal * 0.55f);

    // front() needs a non-empty list; MakePlatePicture checks that before it gets here.
    std::string font = design.font.empty() ? PlateFonts().front() : design.font;
    float m = textWidth * 0.075f;
    // The width between the margins of the text part. The code's area is not included, so text
    // cannot be fitted into it.
    float inner = textWidth - 2 * m;
    std::uniform_int_distribution<int> yearPick(2015, 2025), massPick(90, 260), decoy(100, 999);
    std::string year = std::to_string(yearPick(rng));
    // Gives 9000 to 26000 kg in steps of 100. Year and mass are drawn before the switch, so the
    // same generator state yields the same values in every layout.
    int mass = massPick(rng) * 100;
    std::string massText =
        std::to_string(mass / 1000) + " " + std::to_string(mass % 1000 + 1000).substr(1) + " kg";
    std::string type = TypeOf(design.serial);

    switch (design.layout) {
        case PlateLayout::Table:
        case PlateLayout::SwedishTable: {
            // The layout's unit, a seventeenth of the text part's height. The margin is about 2.2
            // units, the rows end near 13.5 and the bottom line starts near 14.1, so an added or
            // taller row would run into that line.
            float u = textHeight / 17;
            float maker = DrawText(plate, font, "TERVAK", m, m, u * 1.7f, ink);
            float tag = Fit(font, "Forest Machines Oy", u * 0.7f, inner - maker - u);
            // Subtracting the tag's own height puts its baseline on that of the maker's name, even
            // if Fit has shrunk it.
            DrawText(plate, font, "Forest Machines Oy", m + maker + u, m + u * 1.7f - tag, tag,
                     ink);
            float ruleY = m + u * 2.6f;
            plate.FillRect(m, ruleY, textWidth - m, ruleY + u * 0.12f, ink);
            bool swedish = design.layout == PlateLayout::SwedishTable;
            std::vector<std::pair<std::string, std::string>> rows =
                swedish
                    ? std::vector<std::pair<std::string, std::string>>{{"Typ / Type",
                                                                        type + " Compact"},
                                                                       {"Serienummer / Serial No.",
                                                                        design.serial},
                                                                       {"Tillverkningsår / Year",
                                                                        year},
                                                                       {"Vikt / Mass", massText}}
                    : std::vector<std::pair<std::string, std::string>>{
                          {"Type / Tyyppi", type},
                          {"Serial No. / Sarjanumero", design.serial},
                          {"Year / Vuosi", year},
                          {"Mass / Massa", massText}};
            float label = u * 0.85f;
            float labelWidth = 0;
            for (const auto& row : rows)
                labelWidth = std::max(labelWidth, TextWidth(font, row.first, label));
            // Long labels give way to the values: at most half the plate.
            if (labelWidth > inner * 0.5f) {
                // Height and width shrink by the same factor: with 800 between the margins and
                // labels 500 wide, both are multiplied by 0.8 and the column is 400 wide.
                label *= inner * 0.5f / labelWidth;
                labelWidth = inner * 0.5f;
            }
            float valueX = m + labelWidth + u * 1.2f;
            float y = ruleY + u * 1.1f;
            // Index 1 is the serial in both row lists and is drawn a quarter larger than the other
            // values. Reordering the rows means changing this index too.
            for (std::size_t i = 0; i < rows.size(); ++i) {
                float value =
                    Fit(font, rows[i].second, i == 1 ? u * 1.25f : u, textWidth - m - valueX);
                float rowHeight = i == 1 ? u * 1.25f : u;
                // Label and value are each centred in the row's height, so they stay level
                // although their sizes differ.
                DrawText(plate, font, rows[i].first, m, y + (rowHeight - label) / 2, label, ink);
                DrawText(plate, font, rows[i].second, valueX, y + (rowHeight - value) / 2, value,
                         ink);
                y += rowHeight + u * 1.1f;
            }
            std::string made = swedish ? "Tillverkad i Finland" : "Made in Finland";
            DrawText(plate, font, made, m, textHeight - m - u * 0.65f, u * 0.65f, ink);
            break;
        }
        case PlateLayout::LabelAbove: {
            float u = textHeight / 14;
            float maker = DrawText(plate, font, "TERVAK", m, m, u * 1.6f, ink);
            std::string model = "HARVESTER " + type;
            float modelHeight = Fit(font, model, u * 0.8f, inner - maker - u);
            float modelWidth = TextWidth(font, model, modelHeight);
            // Right-aligned by its measured width and centred at 0.8 units, the middle of the
            // maker's name, which is 1.6 units high.
            DrawText(plate, font, model, textWidth - m - modelWidth, m + u * 0.8f - modelHeight / 2,
                     modelHeight, ink);
            float labelY = m + u * 3.2f;
            std::string label = "SERIAL NO. / SARJANUMERO";
            DrawText(plate, font, label, m, labelY, Fit(font, label, u * 0.85f, inner), ink);
            float serial = Fit(font, design.serial, u * 2.4f, inner);
            // The slot stays 2.4 units high. A long serial that Fit has made smaller is centred in
            // it, so nothing else on the plate moves.
            DrawText(plate, font, design.serial, m, labelY + u * 1.7f + (u * 2.4f - serial) / 2,
                     serial, ink);
            // A single string, so that all its values shrink together when the line is too wide.
            std::string row = "Year " + year + "    Mass " + massText + "    Type " + type;
            DrawText(plate, font, row, m, textHeight - m - u * 0.9f,
                     Fit(font, row, u * 0.9f, inner), ink);
            break;
        }
        case PlateLayout::Compact: {
            // A compact plate has a type code that follows the serial's own rules.
            float u = textHeight / 9;
            // The only layout that draws this number. The glare is placed later from the same
            // generator, so its spot can differ between this layout and the others for one seed.
            std::string typeLine = "TYPE HX" + std::to_string(decoy(rng));
            float maker = DrawText(plate, font, "TERVAK", m, m, u * 1.5f, ink);
            float typeHeight = Fit(font, typeLine, u * 0.9f, inner - maker - u);
            float w = TextWidth(font, typeLine, typeHeight);
            DrawText(plate, font, typeLine, textWidth - m - w, m + u * 0.3f, typeHeight, ink);
            float y = m + u * 3.0f;
            // One unit high and a quarter down, so its middle lies at 0.75 units, level with the
            // serial in its slot of 1.5.
            float label = DrawText(plate, font, "S/N", m, y + u * 0.25f, u * 1.0f, ink);
            float serial = Fit(font, design.serial, u * 1.5f, inner - label - u);
            DrawText(plate, font, design.serial, m + label + u, y + (u * 1.5f - serial) / 2, serial,
                     ink);
            DrawText(plate, font, year + "   CE", m, textHeight - m - u * 0.8f, u * 0.8f, ink);
            break;
        }
    }
    if (side) {
        float size = textHeight * 0.72f;
        // The box begins 0.3 margins inside the text part, where no text reaches, and ends 0.7
        // margins before the plate's edge. On the 1190 pixel plate it is about 237 wide, so a QR
        // code of 21 modules plus 8 of quiet zone gets modules of about 8 pixels.
        DrawCode(plate, design.code, design.serial, textWidth - m * 0.3f, (textHeight - size) / 2,
                 float(width) - textWidth - m * 0.4f, size, ink);
    } else if (below) {
        // Starts 0.3 margins above the end of the text part, still below the last line of text,
        // which stops a full margin above it.
        DrawCode(plate, design.code, design.serial, m, textHeight - m * 0.3f, textWidth - 2 * m,
                 height - textHeight - m * 0.2f, ink);
    }
    return plate;
}

using Mat3 = std::array<double, 9>;

// The homography that takes the four points `from` to the four points `to`.
Mat3 Homography(const std::array<std::pair<double, double>, 4>& from,
                const std::array<std::pair<double, double>, 4>& to) {
    // Eight equations in eight unknowns, the right-hand side in column 8. Each point gives two: u
    // = (h0 x + h1 y + h2) / (h6 x + h7 y + 1), multiplied out to be linear in h, and the same for
    // v. No three of the four points may lie on one line, or the system has no unique solution.
    double a[8][9] = {};
    for (int i = 0; i < 4; ++i) {
        auto [x, y] = from[i];
        auto [u, v] = to[i];
        double r1[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
        double r2[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
        std::copy(r1, r1 + 9, a[2 * i]);
        std::copy(r2, r2 + 9, a[2 * i + 1]);
    }
    for (int c = 0; c < 8; ++c) {
        // Taking the largest entry as pivot matters here: the rows hold many fixed zeros, so the
        // diagonal can be zero although the system is solvable.
        int pivot = c;
        for (int r = c + 1; r < 8; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        // Clears the column above the pivot as well as below, so no back substitution is needed
        // and each unknown is one division at the end.
        for (int r = 0; r < 8; ++r) {
            if (r == c || a[c][c] == 0)
                continue;
            double k = a[r][c] / a[c][c];
            for (int k2 = c; k2 < 9; ++k2)
                a[r][k2] -= k * a[c][k2];
        }
    }
    Mat3 h{};
    for (int i = 0; i < 8; ++i)
        h[i] = a[i][8] / a[i][i];
    // A homography is defined only up to a scale, so its last entry can be fixed to 1.
    h[8] = 1;
    return h;
}

void GaussianBlur(Canvas& c, float sigma) {
    // At this sigma a direct neighbour weighs only about 0.4 % of the centre, so the blur would
    // hardly show.
    if (sigma < 0.3f)
        return;
    // Three sigmas on each side hold nearly all of the bell curve: sigma 2 gives radius 6 and 13
    // weights.
    int radius = int(std::ceil(sigma * 3));
    std::vector<float> kernel(2 * radius + 1);
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += kernel[i + radius] = std::exp(-i * i / (2 * sigma * sigma));
    // Weights that add up to 1 keep the overall brightness, whatever the cut-off tails would have
    // added.
    for (float& k : kernel)
        k /= sum;
    std::vector<Rgb> line;
    // A Gaussian separates into a pass along the rows and one along the columns, so the cost per
    // pixel grows with the radius and not with its square.
    for (int pass = 0; pass < 2; ++pass) {
        int n = pass == 0 ? c.w : c.h, lines = pass == 0 ? c.h : c.w;
        line.resize(n);
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < n; ++i) {
                Rgb acc;
                for (int k = -radius; k <= radius; ++k) {
                    // Beyond the border the edge pixel is repeated, so the picture's edges do not
                    // darken.
                    int j = std::clamp(i + k, 0, n - 1);
                    const Rgb& p = pass == 0 ? c.at(j, l) : c.at(l, j);
                    acc = acc + p * kernel[k + radius];
                }
                // Results wait in `line` until the whole row or column is done, since later pixels
                // still need the unblurred values of earlier ones.
                line[i] = acc;
            }
            for (int i = 0; i < n; ++i)
                (pass == 0 ? c.at(i, l) : c.at(l, i)) = line[i];
        }
    }
}

// The painted machine surface round the plate: a colour with soft light and grime.
Canvas DrawSurface(int w, int h, std::mt19937& rng) {
    std::uniform_int_distribution<int> pick(0, 2);
    static const Rgb kPaints[] = {
        {0.94f, 0.70f, 0.14f}, {0.30f, 0.32f, 0.34f}, {0.85f, 0.55f, 0.10f}};
    Rgb paint = kPaints[pick(rng)];
    Canvas c(w, h, paint);
    std::uniform_real_distribution<float> u(0, 1);
    float lx = u(rng), ly = u(rng);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float d = std::hypot(float(x) / w - lx, float(y) / h - ly);
            // Brightest, at 1.05, where the light falls, and fading with distance measured in
            // shares of the picture. From one corner to the opposite one it drops to about 0.56.
            c.at(x, y) = paint * (1.05f - 0.35f * d);
        }
    // A seam and a few bolt heads, so that the surface is not empty.
    float seam = u(rng) * h;
    c.FillRect(0, seam, float(w), seam + h * 0.006f, paint * 0.5f);
    for (int i = 0; i < 4; ++i)
        c.FillCircle(u(rng) * w, u(rng) * h, w * 0.012f, paint * 0.6f);
    return c;
}

}  // namespace

const std::vector<std::string>& PlateFonts() {
    // Built at the first call and then kept, so fonts installed later are not seen. The order
    // counts: the first file that exists is the default font of DrawPlate. The list can be empty.
    static const std::vector<std::string> kFonts = [] {
        std::vector<std::string> fonts;
        for (const char* path : {
                 "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
                 "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
                 "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf",
                 "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                 "/usr/share/fonts/truetype/noto/NotoSerif-Bold.ttf",
                 "/usr/share/fonts/truetype/noto/NotoSans-CondensedSemiBold.ttf",
             }) {
            if (std::filesystem::exists(path))
                fonts.emplace_back(path);
        }
        return fonts;
    }();
    return kFonts;
}

std::string RandomSerial(std::uint32_t seed) {
    std::mt19937 rng(seed);
    static const std::string kLetters = "ABCDEFGHJKLMNPRSTUVWXYZ";
    // The upper bound 22 is the last index of the 23 letters above; both must change together.
    auto letter = [&] { return kLetters[std::uniform_int_distribution<int>(0, 22)(rng)]; };
    auto digit = [&] { return char('0' + std::uniform_int_distribution<int>(0, 9)(rng)); };
    auto alnum = [&] {
        // One character in three is a letter, on average.
        return std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? letter() : digit();
    };
    std::string serial;
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        // Two of the four values share this scheme, so it makes up about half of all serials.
        case 0:  // H8A1001
        case 1:
            // Calls inside a braced list run from left to right, so the order of the random draws
            // is fixed by the language.
            serial = {letter(), digit(), letter()};
            for (int i = 0; i < 4; ++i)
                serial += digit();
            break;
        case 2:  // TK24C00517
            serial = {letter(), letter(), digit(), digit(), letter()};
            for (int i = 0; i < 5; ++i)
                serial += digit();
            break;
        default:  // a vehicle identification number
            serial = {letter(), letter(), letter()};
            // Three letters, six mixed characters and eight digits make 17.
            for (int i = 0; i < 14; ++i)
                serial += i < 6 ? alnum() : digit();
            break;
    }
    return serial;
}

Result<Picture> MakePlatePicture(const PlateDesign& design) {
    if (design.width < 16 || design.height < 16 || design.width > 8192 || design.height > 8192)
        return Result<Picture>::Error("a plate picture is 16 to 8192 pixels on each side");
    if (PlateFonts().empty())
        return Result<Picture>::Error("no font to draw plates with");
    std::mt19937 rng(design.seed);
    // Drawn first from the fresh generator, so one seed and size give the same surface with and
    // without a plate.
    Canvas scene = DrawSurface(design.width, design.height, rng);

    if (design.withPlate) {
        float shownWidth = design.plateShare * design.width;
        // Drawn larger than shown, then sampled down, so that letters keep their shape.
        int plateWidth = std::max(600, int(shownWidth * 1.5f));
        Canvas plate = DrawPlate(design, plateWidth, rng);
        double scale = shownWidth / plate.w;
        // The focal length, which is also the viewing distance, in picture pixels. It scales with
        // the width, so one tilt gives the same perspective at each resolution.
        double f = 1.4 * design.width;
        double rx = design.tiltX * kPi / 180, ry = design.tiltY * kPi / 180,
               rz = design.rotation * kPi / 180;
        double cx = design.width / 2.0 + design.offsetX * design.width;
        double cy = design.height / 2.0 + design.offsetY * design.height;
        std::array<std::pair<double, double>, 4> corners, shown;
        const double us[4] = {0, double(plate.w), double(plate.w), 0};
        const double vs[4] = {0, 0, double(plate.h), double(plate.h)};
        for (int i = 0; i < 4; ++i) {
            // Corners are taken relative to the plate's centre, which stays at depth 0. Tilting
            // and turning therefore do not move the centre away from (cx, cy).
            double x = (us[i] - plate.w / 2.0) * scale, y = (vs[i] - plate.h / 2.0) * scale, z = 0;
            // Tilt about the horizontal axis, then the vertical one, then turn in the plane.
            double y1 = y * std::cos(rx) - z * std::sin(rx),
                   z1 = y * std::sin(rx) + z * std::cos(rx);
            double x2 = x * std::cos(ry) + z1 * std::sin(ry),
                   z2 = -x * std::sin(ry) + z1 * std::cos(ry);
            double x3 = x2 * std::cos(rz) - y1 * std::sin(rz),
                   y3 = x2 * std::sin(rz) + y1 * std::cos(rz);
            // Positive depth is further away: with f = 1792, a corner 200 deeper is drawn at about
            // 0.9 of its distance from the centre. A positive tiltX moves the lower edge away, a
            // positive tiltY brings the right edge nearer.
            double k = f / (f + z2);
            corners[i] = {us[i], vs[i]};
            shown[i] = {cx + x3 * k, cy + y3 * k};
        }
        // Maps from the picture back to the plate, so the loop can ask each pixel what it shows.
        // Going the other way would leave gaps.
        Mat3 h = Homography(shown, corners);
        // A soft shadow under the plate's lower edge, then the plate itself, 2x2 samples a pixel.
        for (int y = 0; y < design.height; ++y) {
            for (int x = 0; x < design.width; ++x) {
                Rgb acc;
                int inside = 0;
                for (int s = 0; s < 4; ++s) {
                    // The low bit of s picks the column and the high bit the row, which gives
                    // samples at 0.25 and 0.75 in each direction.
                    double sx = x + 0.25 + 0.5 * (s & 1), sy = y + 0.25 + 0.5 * (s >> 1);
                    double w = h[6] * sx + h[7] * sy + h[8];
                    double u = (h[0] * sx + h[1] * sy + h[2]) / w;
                    double v = (h[3] * sx + h[4] * sy + h[5]) / w;
                    if (u >= 0 && v >= 0 && u < plate.w && v < plate.h) {
                        acc = acc + plate.Sample(float(u), float(v));
                        ++inside;
                    }
                }
                if (inside > 0) {
                    Rgb& p = scene.at(x, y);
                    // The colour is averaged over the samples that hit the plate, and their share
                    // sets the blend. With three of four inside, the pixel is 75 % plate and 25 %
                    // surface, which smooths the slanted edges.
                    p = Mix(p, acc * (1.f / inside), inside / 4.f);
                }
            }
        }
        if (design.glare) {
            std::uniform_real_distribution<float> u(-0.35f, 0.35f);
            // The spot lies within 0.35 plate widths of the centre sideways and 0.14 up or down.
            // It follows the plate's position but not its turn or tilt.
            double gx = cx + u(rng) * shownWidth, gy = cy + u(rng) * shownWidth * 0.4;
            double sigma = 0.11 * shownWidth;
            for (int y = 0; y < design.height; ++y)
                for (int x = 0; x < design.width; ++x) {
                    double d2 = (x - gx) * (x - gx) + (y - gy) * (y - gy);
                    float g = float(0.6 * std::exp(-d2 / (2 * sigma * sigma)));
                    // Smaller additions are about half a step of an 8-bit channel or less, so they
                    // are skipped.
                    if (g > 0.002f)
                        scene.at(x, y) = scene.at(x, y) + Rgb{g, g, g};
                }
        }
    }

    // Comes after the glare, so that the spot is out of focus along with the rest. A blur of 2
    // becomes a sigma of 3 at a width of 1920.
    GaussianBlur(scene, design.blur * design.width / 1280.f);
    Picture picture;
    picture.width = design.width;
    picture.height = design.height;
    picture.rgba.resize(std::size_t(design.width) * design.height * 4);
    // Raises black as the light falls, which flattens the contrast: at 0.35 black becomes 0.039,
    // about 10 of 255, and white about 0.39.
    float lift = (1 - design.light) * 0.06f;
    for (std::size_t i = 0; i < scene.px.size(); ++i) {
        Rgb p = scene.px[i] * design.light + Rgb{lift, lift, lift};
        // Clamped before the cast, because converting an out-of-range float to an integer is
        // undefined. Adding 0.5 rounds to the nearest value.
        picture.rgba[i * 4 + 0] = std::uint8_t(std::clamp(p.r * 255.f + 0.5f, 0.f, 255.f));
        picture.rgba[i * 4 + 1] = std::uint8_t(std::clamp(p.g * 255.f + 0.5f, 0.f, 255.f));
        picture.rgba[i * 4 + 2] = std::uint8_t(std::clamp(p.b * 255.f + 0.5f, 0.f, 255.f));
        picture.rgba[i * 4 + 3] = 255;
    }
    // Added to the finished bytes, after blur and dimming, so the grain stays sharp and keeps its
    // strength in dim pictures. The altered seed keeps it from starting on the same random
    // sequence as the scene.
    AddGrain(picture, design.noise, design.seed ^ 0x9e3779b9u);
    picture.source = "plate " + design.serial;
    return picture;
}

void AddGrain(Picture& picture, float sigma, std::uint32_t seed) {
    if (sigma <= 0)
        return;
    std::mt19937 rng(seed);
    std::normal_distribution<float> grain(0, sigma);
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        // One value for all three colour channels, so the grain varies brightness and not hue.
        // Alpha stays as it was.
        float n = grain(rng);
        for (int c = 0; c < 3; ++c)
            picture.rgba[i + c] =
                std::uint8_t(std::clamp(picture.rgba[i + c] + n + 0.5f, 0.f, 255.f));
    }
}

Status WriteJpeg(const Picture& picture, const std::string& path, int quality) {
    tjhandle handle = tjInitCompress();
    if (!handle)
        return Status::Error("no JPEG encoder");
    // Left null so that TurboJPEG allocates the buffer itself; it then has to be released with
    // tjFree, not with free or delete.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means tightly packed rows of width * 4 bytes, which is how MakePlatePicture
    // lays out its pixels. JPEG has no alpha, so the fourth byte is dropped.
    int failed = tjCompress2(handle, picture.rgba.data(), picture.width, 0, picture.height,
                             TJPF_RGBA, &out, &size, TJSAMP_420, quality, 0);
    Status status = Status::Ok();
    if (failed) {
        // The error text is read from the handle, so this has to happen before tjDestroy.
        status =
            Status::Error(std::string("cannot encode ") + path + ": " + tjGetErrorStr2(handle));
    } else if (FILE* file = std::fopen(path.c_str(), "wb")) {
        if (std::fwrite(out, 1, size, file) != size)
            status = Status::Error("cannot write " + path);
        std::fclose(file);
    } else {
        status = Status::Error("cannot write " + path);
    }
    // All outcomes after the encoder was created meet here, so the buffer and the handle are
    // released on failure as well.
    tjFree(out);
    tjDestroy(handle);
    return status;
}

}  // namespace vireon::testing
