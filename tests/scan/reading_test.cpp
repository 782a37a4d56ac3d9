// The readers on drawn plates: the lines of print found and turned level at the plate's angle,
// codes read (also the Code 128 that ZXing-cpp's own downscaled passes would abort on, and one
// on a turned plate), damaged or empty pictures that hold nothing, and the worker that reads
// frames away from the UI thread and drops those that come while it is busy.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "plate_maker.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/scan/code_reader.h"
#include "platform/scan/finishing_threads.h"
#include "platform/scan/frame_reader.h"
#include "platform/scan/reading_worker.h"
#include "platform/scan/text_lines.h"
#include "scan/serial_candidates.h"

namespace vireon {
namespace {

using testing::MakePlatePicture;
using testing::PlateCode;
using testing::PlateDesign;
using testing::PlateLayout;

LumaImage Plate(const PlateDesign& design) {
    auto picture = MakePlatePicture(design);
    EXPECT_TRUE(picture.ok()) << picture.error();
    return picture ? LumaFromPicture(*picture) : LumaImage{};
}

constexpr float kDegree = 3.14159265f / 180;

TEST(TextLines, TheLinesOfATurnedPlateComeOutAtItsAngle) {
    for (float turn : {0.f, 12.f, -20.f, 20.f}) {
        PlateDesign design;
        design.rotation = turn;
        design.layout = PlateLayout::LabelAbove;
        TextLayout layout = FindTextLines(Plate(design));
        ASSERT_GE(layout.lines.size(), 4u) << turn;
        // The print's angle and that of the serial's line (the largest) are the plate's.
        EXPECT_NEAR(layout.angle / kDegree, turn, 1.0) << turn;
        EXPECT_NEAR(layout.lines[0].angle / kDegree, turn, 1.5) << turn;
    }
}

TEST(TextLines, ACropIsLevelAndMapsBackOntoThePicture) {
    PlateDesign design;
    design.rotation = 15;
    LumaImage picture = Plate(design);
    TextLayout layout = FindTextLines(picture);
    ASSERT_FALSE(layout.lines.empty());
    const TextLine& line = layout.lines[0];
    LineCrop crop = CropLine(picture, line, 32);
    EXPECT_NEAR(crop.scale, 32 / line.letterHeight, 1e-4);
    EXPECT_GT(crop.image.width, crop.image.height);
    PicturePoint centre =
        CropToPicture(line, crop, crop.image.width / 2.f, crop.image.height / 2.f);
    EXPECT_NEAR(centre.x, line.centerX, 0.5);
    EXPECT_NEAR(centre.y, line.centerY, 0.5);
    // Along the crop's rows the picture is followed at the line's angle.
    PicturePoint right =
        CropToPicture(line, crop, crop.image.width / 2.f + 100, crop.image.height / 2.f);
    EXPECT_NEAR(std::atan2(right.y - centre.y, right.x - centre.x), line.angle, 1e-3);
}

TEST(TextLines, NothingInPicturesWithoutPrint) {
    LumaImage flat(640, 480, 128);
    EXPECT_TRUE(FindTextLines(flat).lines.empty());
    LumaImage noise(640, 480);
    std::mt19937 rng(4);
    for (auto& p : noise.pixels)
        p = static_cast<std::uint8_t>(rng() & 0xff);
    EXPECT_LE(FindTextLines(noise).lines.size(), 24u);
    EXPECT_TRUE(FindTextLines(LumaImage(8, 8, 0)).lines.empty());
    EXPECT_TRUE(FindTextLines(LumaImage()).lines.empty());
    PlateDesign bare;
    bare.withPlate = false;
    EXPECT_TRUE(FindTextLines(Plate(bare)).lines.empty());
}

TEST(CodeReader, EveryKindOfCodeOnAStraightPlate) {
    struct Case {
        PlateCode code;
        CodeKind kind;
        PlateLayout layout;
    };
    // The straight Code 128 is read on many rows; ZXing-cpp's downscaled passes would merge
    // those results through a failing assertion and abort the process.
    const Case kCases[] = {
        {PlateCode::Qr, CodeKind::Qr, PlateLayout::Table},
        {PlateCode::DataMatrix, CodeKind::DataMatrix, PlateLayout::SwedishTable},
        {PlateCode::Code128, CodeKind::Code128, PlateLayout::Compact},
    };
    for (const Case& c : kCases) {
        PlateDesign design;
        design.serial = "H8A1002";
        design.code = c.code;
        design.layout = c.layout;
        auto codes = ReadCodes(Plate(design));
        ASSERT_EQ(codes.size(), 1u) << CodeKindName(c.kind);
        EXPECT_EQ(codes[0].kind, c.kind);
        EXPECT_EQ(codes[0].text, "H8A1002");
    }
}

TEST(CodeReader, DamagedAndEmptyPicturesHoldNoCode) {
    std::mt19937 rng(9);
    LumaImage noise(1280, 720);
    for (auto& p : noise.pixels)
        p = static_cast<std::uint8_t>(rng() & 0xff);
    EXPECT_TRUE(ReadCodes(noise).empty());
    EXPECT_TRUE(ReadCodes(LumaImage(1280, 720, 0)).empty());
    EXPECT_TRUE(ReadCodes(LumaImage(4, 4, 255)).empty());
    EXPECT_TRUE(ReadCodes(LumaImage()).empty());
    // A code cut in half.
    PlateDesign design;
    design.code = PlateCode::Qr;
    LumaImage plate = Plate(design);
    for (int y = plate.height / 2; y < plate.height; ++y)
        for (int x = 0; x < plate.width; ++x)
            plate.at(x, y) = 200;
    EXPECT_TRUE(ReadCodes(plate).empty());
}

class FrameReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto made = FrameReader::Create(SerialReaderOptions(2));
        ASSERT_TRUE(made.ok()) << made.error();
        reader_ = std::move(*made).release();
    }
    static void TearDownTestSuite() {
        delete reader_;
        reader_ = nullptr;
    }
    static FrameReader* reader_;
};
FrameReader* FrameReaderTest::reader_ = nullptr;

TEST_F(FrameReaderTest, ACode128OnATurnedPlateIsReadOnThePictureTurnedLevel) {
    PlateDesign design;
    design.serial = "N7Z4611";
    design.code = PlateCode::Code128;
    design.layout = PlateLayout::SwedishTable;
    design.rotation = -20;
    LumaImage plate = Plate(design);
    // At -20 degrees no row crosses all of its bars: the first look alone misses it.
    EXPECT_TRUE(ReadCodes(plate).empty());
    FrameReading reading = reader_->Read(plate);
    ASSERT_EQ(reading.codes.size(), 1u);
    EXPECT_EQ(reading.codes[0].kind, CodeKind::Code128);
    EXPECT_EQ(reading.codes[0].text, "N7Z4611");
    EXPECT_NEAR(reading.angle / kDegree, -20, 1.5);
}

TEST_F(FrameReaderTest, TheSerialLineIsReadAtThreeScales) {
    PlateDesign design;
    design.serial = "F6B2001";
    FrameReading reading = reader_->Read(Plate(design));
    int looks[3] = {0, 0, 0};
    for (const SeenWord& w : reading.words) {
        if (w.text == "F6B2001" && w.look >= 0 && w.look < 3)
            ++looks[w.look];
    }
    EXPECT_EQ(looks[0], 1);
    EXPECT_EQ(looks[1], 1);
    EXPECT_EQ(looks[2], 1);
    // Lines without a serial are read once.
    for (const SeenWord& w : reading.words) {
        if (w.text == "TERVAK") {
            EXPECT_EQ(w.look, 0);
        }
    }
    auto candidates = FindSerialCandidates(reading);
    ASSERT_FALSE(candidates.empty());
    EXPECT_EQ(candidates[0].serial, "F6B2001");
    EXPECT_TRUE(candidates[0].strong);
}

TEST(FrameReaderOptions, WithoutTheTextModelTheReaderSaysWhichPackageIsMissing) {
    FrameReaderOptions options;
    options.textReader.dataDirectory = "/nonexistent";
    auto made = FrameReader::Create(options);
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().find("tesseract-ocr-eng"), std::string::npos) << made.error();
}

// Runs the main thread queue until `done`, at most `seconds` of wall time.
bool DrainUntil(const std::function<bool()>& done, double seconds = 20) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        MainThreadQueue::Instance().WaitForResult(std::chrono::steady_clock::now() +
                                                  std::chrono::milliseconds(5));
        MainThreadQueue::Instance().Drain();
    }
    return true;
}

TEST(ReadingWorker, FramesComeBackOnTheUiThreadAndAreDroppedWhileItReads) {
    PlateDesign design;
    design.serial = "H8A1001";
    design.code = PlateCode::Qr;
    design.width = 1920;
    design.height = 1080;
    auto frame = std::make_shared<const LumaImage>(Plate(design));
    ReadingWorker worker(SerialReaderOptions(2));
    int results = 0;
    std::string read;
    auto done = [&](const FrameReading& r) {
        ++results;
        if (!r.codes.empty())
            read = r.codes[0].text;
    };
    // While its engines load, frames are dropped.
    EXPECT_FALSE(worker.Offer(frame, done));
    ASSERT_TRUE(DrainUntil([&] { return worker.ready(); }));
    EXPECT_EQ(worker.loadError(), "");
    ASSERT_TRUE(worker.Offer(frame, done));
    // A frame that comes while one is read is dropped, not queued.
    EXPECT_TRUE(worker.busy());
    EXPECT_FALSE(worker.Offer(frame, done));
    EXPECT_FALSE(worker.Offer(frame, done));
    // The reading is handed over by the queue, never inside Offer.
    EXPECT_EQ(results, 0);
    ASSERT_TRUE(DrainUntil([&] { return results == 1; }));
    EXPECT_EQ(read, "H8A1001");
    EXPECT_FALSE(worker.busy());
    EXPECT_EQ(worker.offered(), 4);
    EXPECT_EQ(worker.dropped(), 3);
    // Nothing else was read.
    MainThreadQueue::Instance().Drain();
    EXPECT_EQ(results, 1);
}

TEST(ReadingWorker, AFrameStillBeingReadWhenTheWorkerGoesIsDroppedUnseen) {
    PlateDesign design;
    design.width = 1920;
    design.height = 1080;
    auto frame = std::make_shared<const LumaImage>(Plate(design));
    int results = 0;
    {
        ReadingWorker worker(SerialReaderOptions(2));
        ASSERT_TRUE(DrainUntil([&] { return worker.ready(); }));
        ASSERT_TRUE(worker.Offer(frame, [&](const FrameReading&) { ++results; }));
    }
    // The thread finishes its frame on its own; its result reaches nobody.
    FinishingThreads::JoinAll();
    MainThreadQueue::Instance().Drain();
    EXPECT_EQ(results, 0);
    EXPECT_EQ(MainThreadQueue::Instance().ExpectedResults(), 0u);
}

}  // namespace
}  // namespace vireon
