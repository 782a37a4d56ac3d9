// Decoding at the shown size: which size comes out, which JPEG scale is used, every PNG
// colour type, the area averaging, and damaged files that must fail cleanly.
#include "platform/media/picture_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <zlib.h>

#include <filesystem>
#include <random>

#include "hostile_pictures.h"
#include "picture_files.h"
#include "platform/media/picture_scaler.h"

#include <turbojpeg.h>

namespace vireon::testing {
namespace {

namespace fs = std::filesystem;

struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

Rgba At(const Picture& p, int x, int y) {
    const std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(y) * p.width + x) * 4];
    return {px[0], px[1], px[2], px[3]};
}

// A transparent pixel's colour is not compared: it has none that anyone sees.
::testing::AssertionResult Near(Rgba got, Rgba want, int tolerance) {
    if (want.a == 0 && got.a == 0)
        return ::testing::AssertionSuccess();
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance && got.a == want.a)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << got << " is not near " << want;
}

// The colours at the centres of the four quadrants, top left to bottom right.
void ExpectQuadrants(const Picture& p, const Rgba (&want)[4], int tolerance) {
    const int xs[2] = {p.width / 4, p.width * 3 / 4};
    const int ys[2] = {p.height / 4, p.height * 3 / 4};
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(Near(At(p, xs[q % 2], ys[q / 2]), want[q], tolerance)) << "quadrant " << q;
}

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255},
    kWhite{255, 255, 255, 255};

class PictureDecoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("vireon-decoder-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string PathOf(const std::string& name) { return (dir / name).string(); }

    fs::path dir;
};

TEST(FittedSizeTest, SizesAndJpegScales) {
    struct Case {
        int width, height;
        PictureSize box;
        PictureSize fitted;
        int denominator;
    } cases[] = {
        {4000, 3000, {0, 0}, {4000, 3000}, 1},        // no box: the file's own size
        {4000, 3000, {1000, 0}, {1000, 750}, 4},      // exactly a quarter
        {4000, 3000, {1001, 0}, {1001, 751}, 2},      // a pixel more than a quarter
        {4000, 3000, {500, 0}, {500, 375}, 8},        // exactly an eighth
        {4000, 3000, {499, 0}, {499, 374}, 8},        // below an eighth: still an eighth
        {4000, 3000, {2000, 0}, {2000, 1500}, 2},     // exactly a half
        {4000, 3000, {2001, 0}, {2001, 1501}, 1},     // above a half: the whole file
        {4000, 3000, {0, 375}, {500, 375}, 8},        // bound by the height
        {4000, 3000, {1080, 1920}, {1080, 810}, 2},   // a phone's screen, landscape photo
        {3000, 4000, {1080, 1920}, {1080, 1440}, 2},  // a phone's screen, portrait photo
        {4000, 3000, {1280, 800}, {1067, 800}, 2},    // a desktop screen: the height binds
        {4000, 3000, {8000, 0}, {4000, 3000}, 1},     // never made larger
        {1001, 751, {251, 0}, {251, 188}, 4},         // scaled sides round up (1001/4 = 250.25)
        {10000, 1, {100, 0}, {100, 1}, 8},            // never below one pixel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " +
                     std::to_string(c.box.width) + "x" + std::to_string(c.box.height));
        PictureSize fitted = FittedSize(c.width, c.height, c.box);
        EXPECT_EQ(fitted.width, c.fitted.width);
        EXPECT_EQ(fitted.height, c.fitted.height);
        EXPECT_EQ(JpegScaleDenominator(c.width, c.height, fitted), c.denominator);
    }
}

TEST(PictureScalerTest, AveragesTheAreaEachPixelCovers) {
    // Three pixels into two: each target pixel covers one and a half source pixels.
    const std::uint8_t row[] = {0, 0, 0, 255, 90, 0, 0, 255, 180, 0, 0, 255};
    PictureScaler thirds(3, 1, 2, 1);
    thirds.AddRow(row);
    std::vector<std::uint8_t> out = thirds.Take();
    ASSERT_EQ(out.size(), 8u);
    EXPECT_EQ(out[0], 30);   // (0 + 90/2) / 1.5
    EXPECT_EQ(out[4], 150);  // (90/2 + 180) / 1.5
    EXPECT_EQ(out[3], 255);

    // Down the rows the same way, and colours weighted by alpha: a transparent black pixel
    // next to an opaque white one leaves white at half alpha, not grey.
    const std::uint8_t top[] = {255, 255, 255, 255};
    const std::uint8_t bottom[] = {0, 0, 0, 0};
    PictureScaler column(1, 2, 1, 1);
    column.AddRow(top);
    column.AddRow(bottom);
    out = column.Take();
    EXPECT_EQ((Rgba{out[0], out[1], out[2], out[3]}), (Rgba{255, 255, 255, 128}));
}

TEST(PictureScalerTest, OpaquePicturesAverageTheSameWithoutTheAlphaWeighting) {
    // Random opaque pictures at sizes whose pixels straddle the target's in every way.
    struct Case {
        int sw, sh, w, h;
    } cases[] = {{3, 1, 2, 1}, {4000, 3, 984, 1}, {1000, 750, 984, 738}, {17, 13, 5, 4},
                 {9, 9, 9, 3}, {640, 480, 1, 1},  {101, 7, 100, 7},      {8, 2, 8, 2}};
    std::uint32_t seed = 11;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " +
                     std::to_string(c.w) + "x" + std::to_string(c.h));
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.sw) * c.sh * 4);
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            seed = seed * 1664525u + 1013904223u;
            pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(seed >> 24);
        }
        PictureScaler weighted(c.sw, c.sh, c.w, c.h), opaque(c.sw, c.sh, c.w, c.h, true);
        for (int y = 0; y < c.sh; ++y) {
            weighted.AddRow(pixels.data() + static_cast<std::size_t>(y) * c.sw * 4);
            opaque.AddRow(pixels.data() + static_cast<std::size_t>(y) * c.sw * 4);
        }
        std::vector<std::uint8_t> a = weighted.Take(), b = opaque.Take();
        ASSERT_EQ(a.size(), b.size());
        int worst = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            worst = std::max(worst, std::abs(a[i] - b[i]));
        EXPECT_LE(worst, 1);
    }
    // The three-into-two case exactly, as above.
    const std::uint8_t row[] = {0, 0, 0, 255, 90, 0, 0, 255, 180, 0, 0, 255};
    PictureScaler thirds(3, 1, 2, 1, true);
    thirds.AddRow(row);
    std::vector<std::uint8_t> out = thirds.Take();
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[4], 150);
    EXPECT_EQ(out[7], 255);
}

TEST_F(PictureDecoderTest, JpegsComeAtTheShownSize) {
    std::string path = WriteJpeg(Quadrants(800, 600), PathOf("photo.jpg"));
    ASSERT_FALSE(path.empty());
    struct Case {
        PictureSize box, size;
    } cases[] = {
        {{0, 0}, {800, 600}},    // whole
        {{400, 0}, {400, 300}},  // decoded at a half, no scaling after
        {{200, 0}, {200, 150}},  // a quarter
        {{150, 0}, {150, 113}},  // a quarter, then scaled
        {{0, 100}, {133, 100}},  // an eighth, then scaled
        {{600, 600}, {600, 450}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.box.width) + "x" + std::to_string(c.box.height));
        auto decoded = DecodePictureFile(path, c.box);
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        const Picture& p = **decoded;
        EXPECT_EQ(p.width, c.size.width);
        EXPECT_EQ(p.height, c.size.height);
        ASSERT_EQ(p.rgba.size(), static_cast<std::size_t>(p.width) * p.height * 4);
        EXPECT_EQ(p.source, path);
        ExpectQuadrants(p, {kRed, kGreen, kBlue, kWhite}, 12);
    }
}

TEST_F(PictureDecoderTest, JpegsAreDecodedScaledStraightFromTheFile) {
    // A noisy picture, so that decoding whole and averaging down would not give the same
    // pixels as libjpeg-turbo's scaled decoding does.
    Picture noise = Quadrants(256, 128);
    std::uint32_t seed = 7;
    for (auto& byte : noise.rgba) {
        seed = seed * 1664525u + 1013904223u;
        if ((&byte - noise.rgba.data()) % 4 != 3)
            byte = static_cast<std::uint8_t>(byte / 2 + (seed >> 25));
    }
    std::string path = WriteJpeg(noise, PathOf("noise.jpg"));
    std::string bytes = ReadFile(path);
    for (int denominator : {2, 4, 8}) {
        SCOPED_TRACE(denominator);
        int width = 256 / denominator, height = 128 / denominator;
        std::vector<std::uint8_t> direct(static_cast<std::size_t>(width) * height * 4);
        tjhandle handle = tjInitDecompress();
        ASSERT_EQ(tjDecompress2(handle, reinterpret_cast<const unsigned char*>(bytes.data()),
                                bytes.size(), direct.data(), width, 0, height, TJPF_RGBA, 0),
                  0);
        tjDestroy(handle);
        auto decoded = DecodePictureFile(path, {width, 0});
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ((*decoded)->rgba, direct);
    }
}

TEST_F(PictureDecoderTest, EveryPngColourTypeBecomesRgba) {
    const Picture source = Quadrants(64, 48);
    constexpr Rgba kClearRed{255, 0, 0, 0};
    constexpr Rgba kBlack{0, 0, 0, 255};
    struct Case {
        const char* name;
        PngKind kind;
        Rgba want[4];
    } cases[] = {
        {"rgba", PngKind::Rgba, {kRed, kGreen, kBlue, kWhite}},
        {"rgb", PngKind::Rgb, {kRed, kGreen, kBlue, kWhite}},
        {"grey", PngKind::Gray, {kWhite, kBlack, kBlack, kWhite}},
        {"grey and alpha", PngKind::GrayAlpha, {kWhite, kBlack, kBlack, kWhite}},
        {"palette", PngKind::PaletteWithTransparency, {kClearRed, kGreen, kBlue, kWhite}},
        {"16 bits", PngKind::Rgb16, {kRed, kGreen, kBlue, kWhite}},
        {"interlaced", PngKind::InterlacedRgb, {kRed, kGreen, kBlue, kWhite}},
    };
    for (const Case& c : cases) {
        std::string path = WritePng(source, c.kind, PathOf(std::string(c.name) + ".png"));
        ASSERT_FALSE(path.empty()) << c.name;
        for (PictureSize box : {PictureSize{0, 0}, PictureSize{16, 0}}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(box.width));
            auto decoded = DecodePictureFile(path, box);
            ASSERT_TRUE(decoded.ok()) << decoded.error();
            const Picture& p = **decoded;
            EXPECT_EQ(p.width, box.width ? 16 : 64);
            EXPECT_EQ(p.height, box.width ? 12 : 48);
            ExpectQuadrants(p, c.want, 0);
        }
        // The same bytes from memory give the same picture.
        std::string bytes = ReadFile(path);
        auto fromMemory = DecodePictureBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                             bytes.size(), c.name, {16, 0});
        ASSERT_TRUE(fromMemory.ok()) << fromMemory.error();
        EXPECT_EQ((*fromMemory)->rgba, (*DecodePictureFile(path, {16, 0}))->rgba) << c.name;
    }
}

TEST_F(PictureDecoderTest, OnlyJpegAndPngAreDecodedWhateverTheFileIsCalled) {
    // A real BMP of the quadrants, which another decoder would show.
    const Picture source = Quadrants(40, 20);
    std::string bmp = BmpHeader(40, -20);
    bmp.resize(54 + 40 * 20 * 3);
    bmp[2] = static_cast<char>(bmp.size() & 0xFF), bmp[3] = static_cast<char>(bmp.size() >> 8);
    for (int i = 0; i < 40 * 20; ++i) {
        for (int c = 0; c < 3; ++c)
            bmp[54 + i * 3 + c] = static_cast<char>(source.rgba[i * 4 + 2 - c]);
    }
    struct Case {
        const char* name;
        std::string bytes;
        const char* looksLike;
    } cases[] = {
        {"drawing.png", TinySvg(), "it looks like SVG or other markup"},
        {"page.jpg", "\xEF\xBB\xBF  <!DOCTYPE html><html><body>Not found</body></html>",
         "it looks like SVG or other markup"},
        {"quadrants.png", bmp, "it looks like BMP"},
        {"anim.png", GifHeader(30000, 30000), "it looks like GIF"},
        {"photo.png", WebpHeader(16000, 16000), "it looks like WebP"},
        {"scan.jpg", TiffHeader(), "it looks like TIFF"},
        {"raw.png", PnmHeader(30000, 30000), "it looks like PNM"},
        {"noise.png", std::string("\x13\x37\xC0\xDE garbage", 13), "its format is unknown"},
    };
    ASSERT_EQ(cases[0].bytes.size(), 122u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(PathOf(c.name), c.bytes);
        const std::string reason = std::string("not a JPEG or PNG picture (") + c.looksLike + ")";
        bool admitted = false;
        DecodeControl control;
        control.admit = [&](std::size_t) { return admitted = true; };
        auto decoded = DecodePictureFile(PathOf(c.name), {20, 0}, control);
        EXPECT_EQ(decoded.ok() ? "decoded" : decoded.error(),
                  "Cannot decode " + PathOf(c.name) + ": " + reason);
        auto fromMemory = DecodePictureBytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                             c.bytes.size(), c.name, {20, 0}, control);
        EXPECT_EQ(fromMemory.ok() ? "decoded" : fromMemory.error(),
                  std::string("Cannot decode ") + c.name + ": " + reason);
        EXPECT_FALSE(admitted);
    }
}

TEST_F(PictureDecoderTest, DeclaredSizesAndMemoryOverTheLimitsAreRefusedBeforeDecoding) {
    // Headers alone: the decode of those within the limits is stopped when it is admitted, so
    // only what the header says is tested here.
    const std::vector<std::uint8_t> k420{0x22, 0x11, 0x11}, k444{0x11, 0x11, 0x11};
    struct Case {
        const char* name;
        std::string bytes;
        const char* refusal;  // empty: admitted
    } cases[] = {
        {"progressive bomb", ProgressiveJpegBomb(30000, 30000), "too large (30000x30000)"},
        {"baseline bomb", JpegHeader(0xC0, 30000, 30000, k420, 3), "too large (30000x30000)"},
        {"png bomb", PngHeader(16000, 16000), "too large (16000x16000)"},
        {"png of 2^32 - 1", PngHeader(0xFFFFFFFF, 1), "too large (4294967295x1)"},
        {"png too wide", PngHeader(8193, 1), "too large (8193x1)"},
        {"png too tall", PngHeader(1, 8193), "too large (1x8193)"},
        {"jpeg too wide", JpegHeader(0xC0, 8193, 8, k444, 3), "too large (8193x8)"},
        {"png too many pixels", PngHeader(8000, 5001), "too large (8000x5001)"},
        {"jpeg too many pixels", JpegHeader(0xC0, 5001, 8000, k444, 3), "too large (5001x8000)"},
        {"png without a size", PngHeader(0, 10), "no size in its header"},
        {"jpeg without a size", JpegHeader(0xC0, 10, 0, k444, 3), "no size in its header"},
        {"png at the limits", PngHeader(8000, 5000), ""},
        {"png a side at its limit", PngHeader(8192, 10), ""},
        {"jpeg at the limits", JpegHeader(0xC0, 8000, 5000, k444, 3), ""},
        // What the decode must hold at once decides too: every coefficient of a progressive
        // or multi-scan JPEG, every pixel of an interlaced PNG.
        {"progressive 4:4:4", JpegHeader(0xC2, 8192, 4882, k444, 1),
         "too large to decode (8192x4882 would need 242 MB)"},
        {"baseline in one scan a component", JpegHeader(0xC0, 8192, 4882, k444, 1),
         "too large to decode (8192x4882 would need 242 MB)"},
        {"progressive 4:2:0", JpegHeader(0xC2, 8192, 4882, k420, 1), ""},
        {"baseline 4:4:4", JpegHeader(0xC0, 8192, 4882, k444, 3), ""},
        {"interlaced png", PngHeader(8192, 4882, true), ""},
        {"png", PngHeader(8192, 4882), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t admitted = 0;
        DecodeControl control;
        control.admit = [&](std::size_t bytes) {
            admitted = bytes;
            return false;
        };
        WriteFile(PathOf("picture"), c.bytes);
        auto decoded = DecodePictureFile(PathOf("picture"), {1080, 0}, control);
        ASSERT_FALSE(decoded.ok());
        const std::string refusal = *c.refusal ? c.refusal : "cancelled";
        EXPECT_EQ(decoded.error(), "Cannot decode " + PathOf("picture") + ": " + refusal);
        EXPECT_EQ(admitted > 0, !*c.refusal);
        auto header = ReadPictureHeader(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                        c.bytes.size(), c.name);
        EXPECT_EQ(header.ok(), std::string_view(c.refusal).rfind("too large (", 0) != 0 &&
                                   std::string_view(c.refusal).rfind("no size", 0) != 0);
        if (admitted > 0) {
            // The file is admitted with what it holds at once: pictures needed whole are
            // counted whole, the others are a few rows and the picture shown.
            bool whole = std::string_view(c.name).starts_with("progressive") ||
                         std::string_view(c.name).starts_with("interlaced");
            if (whole)
                EXPECT_GT(admitted, 100u << 20);
            else
                EXPECT_LT(admitted, 16u << 20);
            EXPECT_LE(admitted, kMaxDecodeBytes);
        }
    }
}

TEST_F(PictureDecoderTest, AFilesHeaderReadsAsItsBytesDoInMemory) {
    const std::string jpeg = ReadFile(WriteJpeg(Quadrants(80, 60), PathOf("good.jpg")));
    const std::string png = ReadFile(WritePng(Quadrants(64, 48), PngKind::Rgb, PathOf("good.png")));
    struct Case {
        const char* name;
        std::string bytes;
        int width;  // 0: refused
    };
    const Case cases[] = {
        {"jpeg", jpeg, 80},
        {"png", png, 64},
        {"an error page", "<html><body>Portal</body></html>", 0},
        {"a png bomb", PngHeader(16000, 16000), 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(PathOf("header"), c.bytes);
        auto fromFile = ReadPictureFileHeader(PathOf("header"));
        auto inMemory = ReadPictureHeader(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                          c.bytes.size(), PathOf("header"));
        ASSERT_EQ(fromFile.ok(), c.width > 0) << (fromFile ? "" : fromFile.error());
        if (c.width > 0) {
            EXPECT_EQ(fromFile->width, c.width);
            EXPECT_EQ(fromFile->height, inMemory->height);
            EXPECT_EQ(fromFile->fileBytes, c.bytes.size());
        } else {
            EXPECT_EQ(fromFile.error(), inMemory.error());
        }
    }
    EXPECT_EQ(ReadPictureFileHeader(PathOf("missing.png")).error(),
              "Cannot decode " + PathOf("missing.png") + ": no such file");
}

TEST_F(PictureDecoderTest, PicturesAtTheLimitsDecode) {
    // A side of exactly the limit is shown: a real 8192 x 6 PNG, decoded to the row's width.
    Picture strip = Quadrants(8192, 6);
    std::string path = WritePng(strip, PngKind::Rgb, PathOf("strip.png"));
    auto decoded = DecodePictureFile(path, {1024, 0});
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ((*decoded)->width, 1024);
    EXPECT_EQ((*decoded)->height, 1);
}

TEST_F(PictureDecoderTest, ACancelledDecodeStopsAtOnceBetweenRows) {
    const Picture source = Quadrants(64, 400);
    for (PngKind kind : {PngKind::Rgb, PngKind::InterlacedRgb}) {
        std::string path = WritePng(source, kind, PathOf("rows.png"));
        SCOPED_TRACE(static_cast<int>(kind));
        // Asked at least once per row it reads, when nobody cancels.
        int asked = 0;
        DecodeControl counting;
        counting.cancelled = [&] { return ++asked, false; };
        ASSERT_TRUE(DecodePictureFile(path, {16, 0}, counting).ok());
        EXPECT_GE(asked, 400);
        // Cancelled part way: the first yes ends it.
        asked = 0;
        DecodeControl cancelling;
        cancelling.cancelled = [&] { return ++asked >= 20; };
        auto cancelled = DecodePictureFile(path, {16, 0}, cancelling);
        EXPECT_EQ(cancelled.ok() ? "decoded" : cancelled.error(),
                  "Cannot decode " + path + ": cancelled");
        EXPECT_EQ(asked, 20);
    }
    // A JPEG is decoded in one call: it can be cancelled until it starts.
    std::string jpeg = WriteJpeg(source, PathOf("rows.jpg"));
    DecodeControl before;
    before.cancelled = [] { return true; };
    auto cancelled = DecodePictureFile(jpeg, {16, 0}, before);
    EXPECT_EQ(cancelled.ok() ? "decoded" : cancelled.error(),
              "Cannot decode " + jpeg + ": cancelled");
}

TEST_F(PictureDecoderTest, DamagedFilesFailWithTheirNameOrShowWhatIsReadable) {
    std::string jpeg = ReadFile(WriteJpeg(Quadrants(64, 64), PathOf("good.jpg")));
    std::string png = ReadFile(WritePng(Quadrants(64, 64), PngKind::Rgb, PathOf("good.png")));
    ASSERT_FALSE(jpeg.empty());
    ASSERT_FALSE(png.empty());
    // A PNG whose header claims 100,000 pixels a side (its checksum fixed, so only the size
    // is wrong), and a JPEG claiming 60,000 x 60,000.
    std::string hugePng = png;
    for (int at : {16, 20}) {
        hugePng[at] = 0, hugePng[at + 1] = 0x01, hugePng[at + 2] = static_cast<char>(0x86),
        hugePng[at + 3] = static_cast<char>(0xA0);
    }
    std::uint32_t crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(hugePng.data() + 12), 17));
    for (int i = 0; i < 4; ++i)
        hugePng[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    const std::size_t scan = jpeg.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    std::string hugeJpeg = jpeg;
    std::size_t sof = hugeJpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    hugeJpeg[sof + 5] = static_cast<char>(0xEA), hugeJpeg[sof + 6] = 0x60;
    hugeJpeg[sof + 7] = static_cast<char>(0xEA), hugeJpeg[sof + 8] = 0x60;

    struct Case {
        const char* name;
        std::string bytes;
        bool decodes;
    } cases[] = {
        {"empty.jpg", "", false},
        {"text.jpg", "this is not a picture at all", false},
        {"header-only.png", png.substr(0, 8), false},
        {"half.png", png.substr(0, png.size() / 2), false},
        {"huge.png", hugePng, false},
        {"header-only.jpg", jpeg.substr(0, 20), false},
        {"huge.jpg", hugeJpeg, false},
        // A JPEG cut short shows its first rows and grey below, as other viewers do.
        {"half.jpg", jpeg.substr(0, scan + (jpeg.size() - scan) / 2), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(PathOf(c.name), c.bytes);
        auto decoded = DecodePictureFile(PathOf(c.name), {0, 0});
        EXPECT_EQ(decoded.ok(), c.decodes) << (decoded.ok() ? "" : decoded.error());
        if (!decoded.ok()) {
            EXPECT_EQ(decoded.error().rfind("Cannot decode " + PathOf(c.name) + ": ", 0), 0u)
                << decoded.error();
        }
    }
    // Missing and not a file.
    auto missing = DecodePictureFile(PathOf("missing.png"), {});
    EXPECT_EQ(missing.ok() ? "" : missing.error(),
              "Cannot decode " + PathOf("missing.png") + ": no such file");
    auto directory = DecodePictureFile(dir.string(), {});
    EXPECT_EQ(directory.ok() ? "" : directory.error(),
              "Cannot decode " + dir.string() + ": not a file");
}

TEST_F(PictureDecoderTest, EveryCutOfAFileFailsCleanlyOrDecodes) {
    // Each length of a small JPEG and PNG in turn, from files and from memory: never a crash,
    // and a picture that does come out has the size asked for.
    for (bool isPng : {false, true}) {
        std::string path = isPng ? WritePng(Quadrants(24, 16), PngKind::Rgba, PathOf("a.png"))
                                 : WriteJpeg(Quadrants(24, 16), PathOf("a.jpg"));
        std::string bytes = ReadFile(path);
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            std::string cut = bytes.substr(0, length);
            WriteFile(PathOf("cut"), cut);
            auto decoded = DecodePictureFile(PathOf("cut"), {12, 0});
            if (decoded.ok()) {
                EXPECT_EQ((*decoded)->width, 12) << length;
                EXPECT_EQ((*decoded)->rgba.size(), 12u * 8 * 4) << length;
            } else {
                EXPECT_EQ(decoded.error().rfind("Cannot decode ", 0), 0u) << length;
            }
            auto inMemory = DecodePictureBytes(reinterpret_cast<const std::uint8_t*>(cut.data()),
                                               cut.size(), "cut", {12, 0});
            EXPECT_EQ(inMemory.ok(), decoded.ok()) << length;
        }
    }
}

TEST_F(PictureDecoderTest, RandomlyDamagedFilesFailCleanlyOrDecodeAtTheAskedSize) {
    // Small pictures of each kind the decoders take different paths through, each damaged a
    // few hundred times at random (bytes changed, cut short, runs of bytes repeated), from
    // files and from memory.
    const Picture source = Quadrants(40, 24);
    std::vector<std::string> originals = {
        ReadFile(WriteJpeg(source, PathOf("baseline.jpg"))),
        ReadFile(WritePng(source, PngKind::Rgba, PathOf("rgba.png"))),
        ReadFile(WritePng(source, PngKind::PaletteWithTransparency, PathOf("palette.png"))),
        ReadFile(WritePng(source, PngKind::InterlacedRgb, PathOf("interlaced.png"))),
        ReadFile(WritePng(source, PngKind::Rgb16, PathOf("deep.png"))),
    };
    {
        // A progressive JPEG, whose scans libjpeg reads differently.
        tjhandle handle = tjInitCompress();
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        ASSERT_EQ(tjCompress2(handle, source.rgba.data(), source.width, 0, source.height, TJPF_RGBA,
                              &jpeg, &size, TJSAMP_444, 80, TJFLAG_PROGRESSIVE),
                  0);
        originals.emplace_back(reinterpret_cast<const char*>(jpeg), size);
        tjFree(jpeg);
        tjDestroy(handle);
    }
    std::mt19937 random(1234);
    int decoded = 0, failed = 0;
    for (const std::string& original : originals) {
        ASSERT_FALSE(original.empty());
        for (int round = 0; round < 300; ++round) {
            std::string bytes = original;
            const int changes = 1 + static_cast<int>(random() % 8);
            for (int c = 0; c < changes; ++c) {
                std::size_t at = random() % bytes.size();
                switch (random() % 4) {
                    case 0:
                    case 1:
                        bytes[at] = static_cast<char>(random());
                        break;
                    case 2:
                        bytes.resize(std::max<std::size_t>(at, 1));
                        break;
                    default:
                        bytes.insert(at, bytes.substr(at, random() % 64));
                        break;
                }
            }
            WriteFile(PathOf("damaged"), bytes);
            for (PictureSize box : {PictureSize{0, 0}, PictureSize{10, 0}}) {
                auto fromFile = DecodePictureFile(PathOf("damaged"), box);
                auto fromMemory =
                    DecodePictureBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                       bytes.size(), "damaged", box);
                ASSERT_EQ(fromFile.ok(), fromMemory.ok()) << round;
                if (!fromFile.ok()) {
                    EXPECT_EQ(fromFile.error().rfind("Cannot decode ", 0), 0u);
                    ++failed;
                    continue;
                }
                ++decoded;
                const Picture& p = **fromFile;
                EXPECT_EQ(p.rgba.size(), static_cast<std::size_t>(p.width) * p.height * 4);
                if (box.width > 0) {
                    EXPECT_LE(p.width, 10);
                }
                EXPECT_EQ(p.rgba, (*fromMemory)->rgba) << round;
            }
        }
    }
    // Both outcomes happen, so the damage reaches the decoders and not only their headers.
    EXPECT_GT(decoded, 100);
    EXPECT_GT(failed, 100);
}

}  // namespace
}  // namespace vireon::testing
