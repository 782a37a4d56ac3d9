// The scan's pictures: which camera the setting chooses, a capture through libavdevice (an
// lavfi test pattern stands in for the V4L2 device the machine lacks: the same opening,
// decoding, conversion and pacing), a device that cannot be opened, and photos as the camera's
// frames.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "plate_maker.h"
#include "platform/media/picture_loader.h"
#include "platform/runtime/background.h"
#include "platform/runtime/main_thread_queue.h"
#include "platform/scan/device_camera.h"
#include "platform/scan/finishing_threads.h"
#include "platform/scan/scan_source.h"

namespace vireon {
namespace {

namespace fs = std::filesystem;

// Polls until done() holds or the time is up. The main thread's queue is drained between the
// checks because no frame loop runs here to do it, and results posted to it would otherwise never
// arrive.
bool WaitFor(const std::function<bool()>& done, double seconds = 10) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // done() is asked before the clock, so a result that came during the last sleep or drain still
    // counts even if the time has just run out.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        MainThreadQueue::Instance().Drain();
    }
    return true;
}

TEST(ChooseCamera, TheSettingNamesACameraByItsDeviceOrItsName) {
    const std::vector<CameraInfo> cameras = {
        {"video4linux2", "/dev/video0", "Integrated Camera"},
        {"video4linux2", "/dev/video2", "USB Camera"},
    };
    struct Case {
        const char* setting;
        const char* device;  // "" for none
        const char* message;
    };
    // An empty setting takes the first camera of the list; otherwise the setting must equal a
    // device or a name in it. A null message means that the text is not checked for that case.
    const Case kCases[] = {
        {"", "/dev/video0", ""},
        {"/dev/video2", "/dev/video2", ""},
        {"USB Camera", "/dev/video2", ""},
        {"/dev/video7", "",
         "The camera \"/dev/video7\" of the settings is not connected; the cameras are: "
         "Integrated Camera (/dev/video0), USB Camera (/dev/video2)"},
        // A setting never opens a file of its own.
        {"/etc/passwd", "", nullptr},
    };
    for (const Case& c : kCases) {
        CameraChoice choice = ChooseCamera(cameras, c.setting);
        EXPECT_EQ(choice.camera ? choice.camera->device : "", c.device) << c.setting;
        if (c.message) {
            EXPECT_EQ(choice.message, c.message) << c.setting;
        }
    }
    EXPECT_FALSE(ChooseCamera({}, "").camera);
    EXPECT_EQ(ChooseCamera({}, "").message, "No camera found");
    // With no cameras at all, a named setting is still quoted in the message, and the list of
    // cameras gives way to a remark in brackets.
    EXPECT_EQ(ChooseCamera({}, "USB Camera").message,
              "The camera \"USB Camera\" of the settings is not connected (no camera found)");
}

TEST(DeviceCamera, FramesArriveAsPicturesAndBrightnessUntilItStops) {
    DeviceCamera camera({"lavfi", "testsrc2=size=320x240:rate=30", "test pattern"});
    EXPECT_FALSE(camera.running());
    EXPECT_EQ(camera.Latest(), nullptr);
    camera.Start();
    // Waits for the third frame and not just the first, which shows that the capture keeps going.
    // The error text is printed if the device could not be opened.
    ASSERT_TRUE(WaitFor([&] { return camera.Latest() && camera.Latest()->number >= 3; }))
        << camera.error();
    auto frame = camera.Latest();
    EXPECT_TRUE(camera.running());
    EXPECT_EQ(frame->picture->width, 320);
    EXPECT_EQ(frame->picture->height, 240);
    // Four bytes a pixel with no padding between the rows: 320 * 240 * 4 = 307200; the luma has
    // one byte a pixel, 76800.
    EXPECT_EQ(frame->picture->rgba.size(), 320u * 240 * 4);
    ASSERT_EQ(frame->luma->width, 320);
    EXPECT_EQ(frame->luma->pixels.size(), 320u * 240);
    EXPECT_EQ(camera.error(), "");
    // Paced as a camera delivers: about 30 frames a second, not as fast as they decode.
    auto first = frame->number;
    // Half a second at 30 frames a second is about 15 frames. The bounds of 1 and 25 leave room
    // for a busy machine, yet a capture that ran as fast as it decodes would exceed the upper one.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto later = camera.Latest()->number;
    EXPECT_GE(later - first, 1u);
    EXPECT_LE(later - first, 25u);
    camera.Stop();
    EXPECT_FALSE(camera.running());
    // Stop does not wait for the capture thread to end, so it is joined before the frame number is
    // read; from then on the number must stand still. The last frame stays available after the
    // stop.
    FinishingThreads::JoinAll();
    auto stopped = camera.Latest()->number;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(camera.Latest()->number, stopped);
    // Started again, it captures anew.
    camera.Start();
    ASSERT_TRUE(WaitFor([&] { return camera.Latest() && camera.Latest()->number >= 2; }));
    camera.Stop();
    FinishingThreads::JoinAll();
}

TEST(DeviceCamera, ADeviceThatCannotBeOpenedSaysSo) {
    DeviceCamera camera({"video4linux2", "/dev/video-none", "Gone Camera"});
    EXPECT_EQ(camera.name(), "Gone Camera (/dev/video-none)");
    camera.Start();
    // Start reports nothing itself: the device is opened in the background, and a failure shows up
    // later in error().
    ASSERT_TRUE(WaitFor([&] { return !camera.error().empty(); }));
    // rfind with position 0 can match only at the very start, so this tests the prefix; what
    // follows is the reason, which is not compared.
    EXPECT_EQ(camera.error().rfind("Cannot open the camera: ", 0), 0u) << camera.error();
    EXPECT_FALSE(camera.running());
    EXPECT_EQ(camera.Latest(), nullptr);
    FinishingThreads::JoinAll();
}

class ScanSourceTest : public ::testing::Test {
protected:
    // The process id in the name keeps test programs that run at the same time out of each other's
    // directory.
    ScanSourceTest()
        : dir_(fs::temp_directory_path() / ("vireon-scan-source-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
    }
    // The order matters: the worker's jobs may still read the photos or post results, so they
    // finish first, then the posted results run, and only then does the directory go.
    ~ScanSourceTest() override {
        BackgroundWorker::Instance().Drain();
        MainThreadQueue::Instance().Drain();
        fs::remove_all(dir_);
    }
    std::string Photo(const std::string& name, int width, int height) {
        testing::PlateDesign design;
        design.width = width;
        design.height = height;
        auto picture = testing::MakePlatePicture(design);
        std::string path = (dir_ / name).string();
        // EXPECT and not ASSERT, because an ASSERT returns without a value and so does not compile
        // in a function that returns a string.
        EXPECT_TRUE(testing::WriteJpeg(*picture, path).ok());
        return path;
    }
    fs::path dir_;
};

TEST_F(ScanSourceTest, APhotoBecomesTheFramesAtMostAsLargeAsACameraFrame) {
    ScanSource source(nullptr);
    EXPECT_FALSE(source.hasCamera());
    EXPECT_EQ(source.Latest(), nullptr);
    source.ShowPicture(Photo("large.jpg", 3000, 2000));
    EXPECT_TRUE(source.loadingPicture());
    ASSERT_TRUE(WaitFor([&] { return source.hasPicture(); }));
    auto frame = source.Latest();
    // The height is brought down to 1080 and the width follows in proportion: 1080 / 2000 = 0.54,
    // and 3000 * 0.54 = 1620.
    EXPECT_EQ(frame->picture->width, 1620);
    EXPECT_EQ(frame->picture->height, 1080);
    EXPECT_EQ(frame->luma->width, 1620);
    EXPECT_FALSE(source.loadingPicture());
    EXPECT_EQ(source.pictureFailures(), 0);
    // The same frame until another photo comes.
    EXPECT_EQ(source.Latest(), frame);
}

TEST_F(ScanSourceTest, AFileThatIsNoPictureLeavesTheFramesAsTheyWere) {
    ScanSource source(nullptr);
    source.ShowPicture(Photo("plate.jpg", 640, 480));
    ASSERT_TRUE(WaitFor([&] { return source.hasPicture(); }));
    auto frame = source.Latest();
    std::string text = (dir_ / "text.jpg").string();
    // The stream is a temporary, so it is closed, and the text written out, at the end of this
    // statement, before the loader opens the file.
    std::ofstream(text) << "not a picture";
    for (const std::string& bad : {text, (dir_ / "missing.png").string()}) {
        // The counter adds up over the source's life, so each round waits for one more than it
        // found; waiting for a fixed number would be met too early in the second round.
        int failures = source.pictureFailures();
        source.ShowPicture(bad);
        ASSERT_TRUE(WaitFor([&] { return source.pictureFailures() == failures + 1; }));
        EXPECT_NE(source.pictureError().find("Cannot decode"), std::string::npos);
        // Compares the pointers: the very same frame is still shown, not an equal one.
        EXPECT_EQ(source.Latest(), frame);
    }
}

TEST_F(ScanSourceTest, APhotoWinsOverTheCamera) {
    auto camera = std::make_unique<DeviceCamera>(
        CameraInfo{"lavfi", "testsrc2=size=320x240:rate=30", "test pattern"});
    // Taken before the camera is moved into the source, so that the test can still ask it. It is
    // valid only as long as the source lives.
    DeviceCamera* cam = camera.get();
    ScanSource source(std::move(camera));
    ASSERT_TRUE(source.hasCamera());
    source.StartCamera();
    ASSERT_TRUE(WaitFor([&] { return source.Latest() != nullptr; }));
    EXPECT_EQ(source.Latest()->picture->width, 320);
    // The camera is still running here. Its frames are 320 wide and the photo 640, so the width
    // tells which of the two Latest gives.
    source.ShowPicture(Photo("plate.jpg", 640, 480));
    ASSERT_TRUE(WaitFor([&] { return source.hasPicture(); }));
    EXPECT_EQ(source.Latest()->picture->width, 640);
    source.StopCamera();
    EXPECT_FALSE(cam->running());
    FinishingThreads::JoinAll();
}

}  // namespace
}  // namespace vireon
