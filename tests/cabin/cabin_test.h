// The fixture of the cabin flow's tests: a content directory made for the test (the machine
// H8A1001 with a cabin, two controllers, a sub-layout and their assets, in en, fi and de), the
// real guide server on loopback behind a recording proxy, and the app headless with a real HTTP
// client pointed at the proxy.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "guide_proxy.h"
#include "server_fixture.h"
#include "support/app_harness.h"
#include "test_content.h"

namespace vireon {

class Preferences;

namespace test {

// A PNG file of one colour, as bytes.
std::string PngBytes(int width, int height, unsigned rgb);
// The start of an MP4 file (its "ftyp" box) followed by noise: what the store takes for a video.
inline std::string VideoBytes(std::size_t size, unsigned seed) {
    static const std::string kFtyp(
        "\0\0\0\x18"
        "ftypisom\0\0\x02\0isomiso2",
        24);
    return kFtyp + NoiseBytes(size, seed);
}

// Asset files of the test machine and their contents.
inline const std::map<std::string, std::string>& CabinFiles() {
    static const std::map<std::string, std::string> files = {
        {"cab view.png", PngBytes(1200, 540, 0x8899aa)},
        {"left.png", PngBytes(450, 600, 0x445566)},
        {"sub.png", PngBytes(450, 600, 0x664455)},
        {"b1.png", PngBytes(240, 180, 0xaa7733)},
        {"b1.mp4", VideoBytes(9000, 15)},
        {"b1_en.srt", "1\n00:00:00,000 --> 00:00:01,000\nLever\n"},
        {"b1_fi.srt",
         "\xEF\xBB\xBF"
         "1\n00:00:00,000 --> 00:00:01,000\nVipu\n"},
        {"b1_de.srt", "1\n00:00:00,000 --> 00:00:01,000\nHebel\n"},
        {"clip.mp4", VideoBytes(7000, 16)},
        {"clip_en.srt", "1\n00:00:00,000 --> 00:00:02,000\nDaily check\n"},
        {"clip_fi.srt", "1\n00:00:00,000 --> 00:00:02,000\nAamutarkastus\n"},
        {"clip_de.srt", "1\n00:00:00,000 --> 00:00:02,000\nTageskontrolle\n"},
    };
    return files;
}

class CabinTest : public ::testing::Test {
protected:
    static constexpr const char* kSerial = "H8A1001";
    static constexpr const char* kFirstDate = "2026-11-30 08:00:00";

    CabinTest();
    ~CabinTest() override;

    // Writes the test machine's layouts; `changed` is the date of every record.
    void WriteMachine(const std::string& changed = kFirstDate);
    void WriteLayouts(const std::string& serial, const std::string& json);

    // Opens the cabin login screen and waits until the language list has arrived.
    void OpenCabinLogin();
    // Types the serial, presses the login button and waits for the main menu.
    bool SyncAndWait(const std::string& serial);
    // Opens the login screen, syncs the serial and waits for the main menu.
    bool FreshSync(const std::string& serial = kSerial);

    Preferences& Prefs();
    std::string Pref(const std::string& key);
    std::string StoredFile(const std::string& relative);
    bool OnScreen(const std::string& screen);
    std::string LastToast();
    std::string LogText();
    std::string ErrorLogText();
    // Targets of the requests to one endpoint since the last call of ForgetRequests.
    std::vector<std::string> Targets(std::string_view endpoint);
    void ForgetRequests();
    static std::string Keyed(std::string_view endpointAndArgs) {
        return ServerFixture::Keyed(endpointAndArgs);
    }

    TempDir content_;
    std::unique_ptr<ServerFixture> server_;
    std::unique_ptr<GuideProxy> proxy_;
    vireon::testing::AppHarness app_;
    std::size_t requestsSeen_ = 0;
};

}  // namespace test
}  // namespace vireon
