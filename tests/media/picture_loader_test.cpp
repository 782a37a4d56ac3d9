// Decoding pictures from files and memory, on the worker and at once, and failing cleanly.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/media/picture_loader.h"
#include "platform/runtime/main_thread_queue.h"

namespace vireon {
namespace {

namespace fs = std::filesystem;

// A 6x4 picture with a distinct colour in each of its four quadrants.
Picture Quadrants() {
    Picture p;
    p.width = 6;
    p.height = 4;
    p.rgba.resize(6 * 4 * 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            std::uint8_t* px = &p.rgba[(y * 6 + x) * 4];
            px[0] = x < 3 ? 255 : 0;
            px[1] = y < 2 ? 255 : 0;
            px[2] = 40;
            // Only the bottom-left quadrant is half transparent, so an exact comparison of the
            // bytes also covers alpha and colours stored beside a partial alpha.
            px[3] = (x < 3 && y >= 2) ? 128 : 255;
        }
    }
    return p;
}

class PictureLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time apart. Tests within one
        // process reuse the name in turn, which works because TearDown removes the directory with
        // its contents.
        dir = fs::temp_directory_path() / ("vireon-pictures-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Write(const std::string& name, const std::string& bytes) {
        fs::path path = dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Runs the UI thread's hand-over step until the load is done, as frames would.
    Result<PicturePtr> Await(const Pending<Result<PicturePtr>>& pending) {
        // The limit turns a load that never completes into an error result instead of a hanging
        // test run.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!pending.Done() && std::chrono::steady_clock::now() < deadline) {
            // A queued load is not marked done until this thread drains the queue, so sleeping
            // alone would run into the deadline.
            MainThreadQueue::Instance().Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!pending.Done())
            return Result<PicturePtr>::Error("timed out");
        return pending.Value();
    }

    fs::path dir;
};

TEST_F(PictureLoaderTest, PngRoundTripsExactly) {
    Picture original = Quadrants();
    std::string path = (dir / "quadrants.png").string();
    ASSERT_TRUE(PictureLoader::WritePng(original, path).ok());
    // With an absolute path the second address has three slashes and so an empty host, which
    // counts as this machine.
    for (const std::string& address : {path, "file://" + path}) {
        auto loaded = PictureLoader::LoadNow(address);
        ASSERT_TRUE(loaded.ok()) << loaded.error();
        EXPECT_EQ((*loaded)->width, 6);
        EXPECT_EQ((*loaded)->height, 4);
        EXPECT_EQ((*loaded)->rgba, original.rgba);
    }
}

TEST_F(PictureLoaderTest, JpegDecodesToRgba) {
    // A flat orange picture, so that compression leaves the colours nearly as they were.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 32, 16, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(s, nullptr);
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 240, 120, 20, 255));
    std::string path = (dir / "orange.jpg").string();
    ASSERT_EQ(IMG_SaveJPG(s, path.c_str(), 95), 0) << IMG_GetError();
    SDL_FreeSurface(s);

    auto loaded = Await(PictureLoader::Load(path));
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    const Picture& p = **loaded;
    EXPECT_EQ(p.width, 32);
    EXPECT_EQ(p.height, 16);
    ASSERT_EQ(p.rgba.size(), 32u * 16 * 4);
    // Row 8, column 16 is pixel 8 * 32 + 16 = 272, at byte 1088, in the middle of the picture.
    const std::uint8_t* mid = &p.rgba[(8 * 32 + 16) * 4];
    // The margin of 6 absorbs the loss of JPEG compression. Alpha is compared exactly, because
    // JPEG stores none and the decoder has to fill in 255.
    EXPECT_NEAR(mid[0], 240, 6);
    EXPECT_NEAR(mid[1], 120, 6);
    EXPECT_NEAR(mid[2], 20, 6);
    EXPECT_EQ(mid[3], 255);
}

TEST_F(PictureLoaderTest, LoadCompletesOnlyInTheHandOverStep) {
    std::string path = (dir / "q.png").string();
    ASSERT_TRUE(PictureLoader::WritePng(Quadrants(), path).ok());
    // Clears out tasks left by earlier work, so that a count above zero in the loop below comes
    // from this load.
    MainThreadQueue::Instance().Drain();
    auto pending = PictureLoader::Load(path);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Watches the queue's count without draining it; calling Await here would complete the load
    // and hide the state being tested.
    while (MainThreadQueue::Instance().Pending() == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The worker has finished, but the task that awaits the picture must see it on the UI thread.
    EXPECT_FALSE(pending.Done());
    MainThreadQueue::Instance().Drain();
    ASSERT_TRUE(pending.Done());
    EXPECT_TRUE(pending.Value().ok()) << pending.Value().error();
}

TEST_F(PictureLoaderTest, BrokenInputGivesAnErrorNamingThePath) {
    Picture good = Quadrants();
    std::string goodPath = (dir / "good.png").string();
    ASSERT_TRUE(PictureLoader::WritePng(good, goodPath).ok());
    std::string png = ReadAll(goodPath);

    // The calls to Write run while the array is built, so the broken files exist before the first
    // case is tried. The 8 bytes of the header case are just the PNG signature, with no chunk
    // after it.
    struct Case {
        std::string name;
        std::string path;
    } cases[] = {
        {"empty file", Write("empty.png", "")},
        {"not a picture", Write("text.png", "this is not a picture at all")},
        {"truncated png", Write("cut.png", png.substr(0, png.size() / 2))},
        {"png header only", Write("header.png", png.substr(0, 8))},
        {"missing file", (dir / "missing.png").string()},
        {"a directory", dir.string()},
        {"web address", "https://example.invalid/picture.png"},
        {"file on another host", "file://server/share/picture.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto now = PictureLoader::LoadNow(c.path);
        ASSERT_FALSE(now.ok());
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(now.error().rfind("Cannot decode ", 0), 0u) << now.error();
        // Looks for the part after the last slash, such as "picture.png" for the web address, so
        // the message may show the path in another form.
        EXPECT_NE(now.error().find(c.path.substr(c.path.find_last_of('/') + 1)), std::string::npos)
            << now.error();
        auto later = Await(PictureLoader::Load(c.path));
        EXPECT_FALSE(later.ok());
    }
    // Bytes from memory have no path, so the name passed beside them is what the error must show.
    std::vector<std::uint8_t> bytes(png.begin(), png.begin() + png.size() / 3);
    auto fromMemory = PictureLoader::DecodeBytes(bytes, "package/cut.png");
    ASSERT_FALSE(fromMemory.ok());
    EXPECT_EQ(fromMemory.error().rfind("Cannot decode package/cut.png: ", 0), 0u);
    EXPECT_FALSE(PictureLoader::DecodeBytes({}, "nothing").ok());
}

TEST_F(PictureLoaderTest, APictureIsKeptOnceByPathAndSize) {
    std::string path = (dir / "kept.png").string();
    ASSERT_TRUE(PictureLoader::WritePng(Quadrants(), path).ok());
    // The counter runs on across tests in the process, so the checks below compare against this
    // starting value.
    std::uint64_t before = PictureLoader::DecodeCount();

    // Two rows asking for the same picture at the same size share one decode.
    auto first = PictureLoader::Load(path, {3, 0});
    auto second = PictureLoader::Load("file://" + path, {3, 0});
    auto other = PictureLoader::Load(path, {6, 0});
    // Awaiting the loads one by one is fine, since each drain may also complete the others. Two
    // decodes are expected for three loads: one for width 3, shared by the plain path and its file
    // address, and one for width 6.
    PicturePtr a = *Await(first), b = *Await(second), c = *Await(other);
    EXPECT_EQ(PictureLoader::DecodeCount(), before + 2);
    // Compares the pointers, not the pixels: both loads must give the very same picture.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a->width, 3);
    EXPECT_EQ(c->width, 6);
    // Drawn pictures give up their pixels to the renderer; LoadNow's keep theirs.
    EXPECT_TRUE(a->freePixelsOnUpload);
    EXPECT_FALSE((*PictureLoader::LoadNow(path, {3, 0}))->freePixelsOnUpload);

    // While it is held, a later load has it at once, without a hand-over or a decode.
    auto again = PictureLoader::Load(path, {3, 0});
    ASSERT_TRUE(again.Done());
    EXPECT_EQ(*again.Value(), a);
    // Still two, although LoadNow ran in between: its work does not add to this count.
    EXPECT_EQ(PictureLoader::DecodeCount(), before + 2);

    // Once nobody holds it, it is decoded again (the file may have changed).
    a.reset();
    b.reset();
    first = second = again = {};  // a finished load holds its result too
    Picture small;
    small.width = small.height = 2;
    // 2 x 2 pixels of 4 bytes make 16, all opaque white.
    small.rgba.assign(16, 255);
    ASSERT_TRUE(PictureLoader::WritePng(small, path).ok());
    PicturePtr fresh = *Await(PictureLoader::Load(path, {3, 0}));
    EXPECT_EQ(PictureLoader::DecodeCount(), before + 3);
    // Width 2 shows that the rewritten file was read, and also that asking for width 3 does not
    // enlarge a smaller picture.
    EXPECT_EQ(fresh->width, 2);
}

// The same path and size are asked for twice, first without a file and then with one. A remembered
// failure would make the second load fail too.
TEST_F(PictureLoaderTest, FailuresAreNotKept) {
    std::string path = (dir / "later.png").string();
    EXPECT_FALSE(Await(PictureLoader::Load(path, {3, 0})).ok());
    ASSERT_TRUE(PictureLoader::WritePng(Quadrants(), path).ok());
    auto loaded = Await(PictureLoader::Load(path, {3, 0}));
    EXPECT_TRUE(loaded.ok()) << loaded.error();
}

TEST_F(PictureLoaderTest, OneDecodingThreadPerAllowedProcessorUpToFour) {
    // The affinity mask counts the processors this thread may run on, not those installed: 2
    // allowed gives 2 threads, 16 gives 4.
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    EXPECT_EQ(PictureLoader::DecodeThreadCount(), std::min(CPU_COUNT(&set), 4));
}

TEST_F(PictureLoaderTest, FileAddressesBecomePaths) {
    // Covers the edges of the conversion: "%20" is decoded, an incomplete or invalid escape stays
    // as written, and an encoded zero byte, a host other than localhost or another scheme gives an
    // empty path.
    struct Case {
        std::string address, path;
    } cases[] = {
        {"/data/guides/a.png", "/data/guides/a.png"},
        {"relative/a.png", "relative/a.png"},
        {"file:///data/a%20b.png", "/data/a b.png"},
        {"file://localhost/data/a.png", "/data/a.png"},
        {"file:///data/100%", "/data/100%"},
        {"file:///data/%zz", "/data/%zz"},
        {"file:///data/a%00.png", ""},
        {"file://host/a.png", ""},
        {"http://host/a.png", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PictureLoader::PathOf(c.address), c.path) << c.address;
}

}  // namespace
}  // namespace vireon
