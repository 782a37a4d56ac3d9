// The scan screen against the real guide server (through the recording proxy of the login
// tests): from the login page and back with the serial, the serial field kept when the scan is
// left, a printed serial the server does not know never shown, a code read without asking,
// the device's own guides deciding without a connection, the camera running only while the
// screen is open, and the texts of each language.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/static_variables.h"
#include "login_test.h"
#include "plate_maker.h"
#include "platform/net/http_client.h"
#include "platform/runtime/background.h"
#include "platform/scan/device_camera.h"
#include "platform/scan/finishing_threads.h"
#include "platform/scan/reading_worker.h"
#include "platform/scan/scan_source.h"
#include "platform/ui/element.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"
#include "scan/scan_serial_manager.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;
using vireon::testing::PlateCode;
using vireon::testing::PlateDesign;

class ScanScreenTest : public LoginTest {
protected:
    ScanScreenTest() { ScanSource::SetCurrent(source_.get()); }
    ~ScanScreenTest() override {
        ScanSource::SetCurrent(nullptr);
        app_.Load("LoginPage");
        app_.Frames(1);
        BackgroundWorker::Instance().Drain();
        FinishingThreads::JoinAll();
    }

    // A photo of a plate, as the camera's next frames.
    void ShowPlate(const std::string& serial, PlateCode code = PlateCode::None) {
        PlateDesign design;
        design.serial = serial;
        design.code = code;
        design.rotation = 6;
        auto picture = vireon::testing::MakePlatePicture(design);
        ASSERT_TRUE(picture.ok());
        std::string path = (content_.path() / (serial + ".jpg")).string();
        ASSERT_TRUE(vireon::testing::WriteJpeg(*picture, path).ok());
        source_->ShowPicture(path);
    }
    void OpenScanFromLoginPage(const std::string& typed = "") {
        OpenLoginPage();
        app_.Get("serialInput").Get<InputField>()->SetText(typed);
        app_.Tap("ScanSerialButtonClicked");
        ASSERT_TRUE(WaitForScreen("ScanSerial"));
        app_.Frames(1);
    }
    ScanSerialManager& Screen() { return *app_.Get("ScanSerialManager").Get<ScanSerialManager>(); }
    bool WaitForFrames(int frames) {
        return app_.RunUntil([&] { return Screen().scan().frames() >= frames; }, 60);
    }
    std::vector<std::string> SizeRequests() { return proxy_->Targets("getGuideSize/"); }
    std::string FieldText() { return app_.Get("serialInput").Get<InputField>()->text(); }

    std::unique_ptr<ScanSource> source_ = std::make_unique<ScanSource>(nullptr);
};

TEST_F(ScanScreenTest, FromTheLoginPageAndBackWithThePrintedSerialTheServerKnows) {
    OpenScanFromLoginPage();
    EXPECT_EQ(TextOf("headerTitle"), "SCAN THE TYPE PLATE");
    EXPECT_EQ(TextOf("guidanceText"), "Hold the type plate inside the frame");
    // No camera and no photo yet: the screen says so and offers to go back.
    EXPECT_TRUE(Visible("noCameraPanel"));
    EXPECT_EQ(TextOf("noCameraText"),
              "This device has no camera. Drop a photo of the type plate on this window, or go "
              "back.");
    EXPECT_FALSE(Visible("resultPanel"));

    ShowPlate("H8A1001");
    ASSERT_TRUE(app_.RunUntil([&] { return Visible("resultPanel"); }, 60));
    EXPECT_FALSE(Visible("noCameraPanel"));
    EXPECT_TRUE(Visible("cameraView"));
    EXPECT_FALSE(Visible("guidancePanel"));
    EXPECT_EQ(TextOf("serialText"), "H8A1001");
    EXPECT_EQ(TextOf("sourceText"), "Read from the plate's text");
    EXPECT_EQ(TextOf("useSerialButtonText"), "Use this serial");
    EXPECT_EQ(TextOf("scanAgainButtonText"), "Scan again");
    // The server was asked once, and only for its size answer: nothing is fetched.
    EXPECT_EQ(SizeRequests(), std::vector<std::string>{Keyed("getGuideSize/H8A1001/online/null/")});
    EXPECT_TRUE(proxy_->Targets("release/").empty());

    app_.Tap("UseSerialButtonClicked");
    ASSERT_TRUE(WaitForScreen("LoginPage"));
    app_.Frames(1);
    EXPECT_EQ(FieldText(), "H8A1001");
    // Taken once: the next load of the login page shows the last serial again.
    app_.Load("LoginPage");
    app_.Frames(2);
    EXPECT_EQ(FieldText(), "");
}

TEST_F(ScanScreenTest, LeftWithoutASerialTheFieldKeepsWhatWasTyped) {
    OpenScanFromLoginPage(" f6b2001");
    ShowPlate("H8A1001");
    ASSERT_TRUE(app_.RunUntil([&] { return Visible("resultPanel"); }, 60));
    // The back key leaves, as the header's back button does; the read serial is not taken.
    app_.PressKey(Key::Back);
    ASSERT_TRUE(WaitForScreen("LoginPage"));
    app_.Frames(1);
    EXPECT_EQ(FieldText(), " f6b2001");

    OpenScanFromLoginPage("F6B2001");
    app_.Tap("PreviousPageClicked");
    ASSERT_TRUE(WaitForScreen("LoginPage"));
    app_.Frames(1);
    EXPECT_EQ(FieldText(), "F6B2001");
}

TEST_F(ScanScreenTest, APrintedSerialTheServerDoesNotKnowIsNeverShownAsRead) {
    OpenScanFromLoginPage();
    ShowPlate("X6R9394");
    ASSERT_TRUE(WaitForFrames(6));
    EXPECT_FALSE(Visible("resultPanel"));
    EXPECT_EQ(TextOf("candidateText"), "The guide server does not know X6R9394");
    EXPECT_EQ(SizeRequests(), std::vector<std::string>{Keyed("getGuideSize/X6R9394/online/null/")});
}

TEST_F(ScanScreenTest, ACodeIsReadWithoutAskingTheServer) {
    OpenScanFromLoginPage();
    ShowPlate("X6R9394", PlateCode::Qr);
    ASSERT_TRUE(app_.RunUntil([&] { return Visible("resultPanel"); }, 60));
    EXPECT_EQ(TextOf("serialText"), "X6R9394");
    EXPECT_EQ(TextOf("sourceText"), "Read from the QR code");
    EXPECT_TRUE(SizeRequests().empty());
    // Scan again reads anew.
    int before = Screen().scan().frames();
    app_.Tap("ScanAgainButtonClicked");
    EXPECT_FALSE(Visible("resultPanel"));
    EXPECT_EQ(Screen().scan().frames(), 0);
    ASSERT_TRUE(app_.RunUntil([&] { return Visible("resultPanel"); }, 60));
    EXPECT_GE(before, 2);
}

TEST_F(ScanScreenTest, WithoutAConnectionTheGuidesOnTheDeviceDecide) {
    app_.http()->SetNetworkAvailable(false);
    OpenScanFromLoginPage();
    ShowPlate("H8A1001");
    ASSERT_TRUE(app_.RunUntil(
        [&] {
            return TextOf("candidateText") == "H8A1001? Cannot be checked without a connection";
        },
        60));
    EXPECT_FALSE(Visible("resultPanel"));
    // With the guide of that serial on the device, the same reading is read.
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    app_.Tap("PreviousPageClicked");
    ASSERT_TRUE(WaitForScreen("LoginPage"));
    app_.Frames(1);
    app_.Tap("ScanSerialButtonClicked");
    ASSERT_TRUE(WaitForScreen("ScanSerial"));
    ASSERT_TRUE(app_.RunUntil([&] { return Visible("resultPanel"); }, 60));
    EXPECT_EQ(TextOf("serialText"), "H8A1001");
}

TEST_F(ScanScreenTest, TheCameraRunsOnlyWhileTheScreenIsOpen) {
    auto camera = std::make_unique<DeviceCamera>(
        CameraInfo{"lavfi", "testsrc2=size=640x360:rate=30", "test pattern"});
    DeviceCamera* cam = camera.get();
    ScanSource::SetCurrent(nullptr);
    source_ = std::make_unique<ScanSource>(std::move(camera));
    ScanSource::SetCurrent(source_.get());
    OpenLoginPage();
    EXPECT_FALSE(cam->running());
    app_.Tap("ScanSerialButtonClicked");
    ASSERT_TRUE(WaitForScreen("ScanSerial"));
    app_.Frames(1);
    EXPECT_TRUE(cam->running());
    // Its frames show and are read; a pattern holds no serial.
    ASSERT_TRUE(WaitForFrames(3));
    EXPECT_TRUE(Visible("cameraView"));
    EXPECT_FALSE(Visible("noCameraPanel"));
    EXPECT_FALSE(Visible("resultPanel"));
    app_.Tap("PreviousPageClicked");
    ASSERT_TRUE(WaitForScreen("LoginPage"));
    EXPECT_FALSE(cam->running());
}

TEST_F(ScanScreenTest, TheTextsOfEachLanguage) {
    struct Case {
        const char* lang;
        const char* title;
        const char* guidance;
        const char* back;
    };
    const Case kCases[] = {
        {"fi", "SKANNAA ARVOKILPI", "Pidä arvokilpi kehyksen sisällä", "Takaisin"},
        {"sv", "SKANNA TYPSKYLTEN", "Håll typskylten inom ramen", "Tillbaka"},
        {"en", "SCAN THE TYPE PLATE", "Hold the type plate inside the frame", "Back"},
        {"de", "SCAN THE TYPE PLATE", "Hold the type plate inside the frame", "Back"},
    };
    for (const Case& c : kCases) {
        StaticVariables::currentLanguage = c.lang;
        StaticVariables::scanReturnScreen = "LoginPage";
        app_.Load("ScanSerial");
        app_.Frames(2);
        EXPECT_EQ(TextOf("headerTitle"), c.title) << c.lang;
        EXPECT_EQ(TextOf("guidanceText"), c.guidance) << c.lang;
        EXPECT_EQ(TextOf("backButtonText"), c.back) << c.lang;
    }
}

}  // namespace
}  // namespace vireon::test

namespace vireon {
namespace {

// On the virtual clock the readings fall on fixed frames: a frame is offered when it first
// shows, its reading arrives in the next frame, a photo is read again 0.2 s later, and a code
// leads once read in two frames. At a quarter of a second a frame, that is the second frame
// after the photo shows.
TEST(ScanScreenFrames, ACodeOnAPhotoIsReadInTheSecondFrameAfterItShows) {
    testing::AppHarness app(true, {1080, 1920}, 0.25);
    ScanSource source(nullptr);
    ScanSource::SetCurrent(&source);
    StaticVariables::currentLanguage = "en";
    StaticVariables::scanReturnScreen = "LoginPage";
    app.Load("ScanSerial");
    app.Frames(1);
    testing::PlateDesign design;
    design.serial = "F6B2001";
    design.code = testing::PlateCode::DataMatrix;
    auto picture = testing::MakePlatePicture(design);
    ASSERT_TRUE(picture.ok());
    std::string path = (app.dataDir() / "plate.jpg").string();
    ASSERT_TRUE(testing::WriteJpeg(*picture, path).ok());
    source.ShowPicture(path);
    auto shown = [&] { return app.Get("cameraView").ActiveInHierarchy(); };
    auto read = [&] { return app.Get("resultPanel").ActiveInHierarchy(); };
    ASSERT_TRUE(app.RunUntil(shown));
    auto& screen = *app.Get("ScanSerialManager").Get<ScanSerialManager>();
    EXPECT_EQ(screen.scan().frames(), 0);
    EXPECT_FALSE(read());
    app.Frames(1);
    EXPECT_EQ(screen.scan().frames(), 1);
    EXPECT_FALSE(read());
    app.Frames(1);
    EXPECT_EQ(screen.scan().frames(), 2);
    EXPECT_TRUE(read());
    EXPECT_EQ(app.Get("serialText").Get<Text>()->text, "F6B2001");
    EXPECT_EQ(app.Get("sourceText").Get<Text>()->text, "Read from the Data Matrix code");
    // Once read, the photo is not read any more.
    app.Frames(8);
    EXPECT_EQ(screen.scan().frames(), 2);
    EXPECT_EQ(screen.worker()->offered(), 2);
    app.Load("LoginPage");
    app.Frames(1);
    ScanSource::SetCurrent(nullptr);
    BackgroundWorker::Instance().Drain();
    FinishingThreads::JoinAll();
}

}  // namespace
}  // namespace vireon
