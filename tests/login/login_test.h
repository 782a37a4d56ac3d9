// The fixture of the login page's integration tests: a content directory made for the test, the
// real guide server on loopback, a recording proxy in front of it, and the app headless with a
// real HTTP client pointed at the proxy, in English.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "guide_proxy.h"
#include "server_fixture.h"
#include "support/app_harness.h"
#include "test_content.h"

namespace vireon {

class LoginPageManager;

namespace test {

// The English texts the user reads.
inline constexpr std::string_view kSerialNotFound =
    "Instructions matching the serial number not found.";
inline constexpr std::string_view kInstructionsNotFound =
    "Instructions not found. Check your connection.";
inline constexpr std::string_view kUnpackingFailed =
    "Problems when opening the instructions. Are you sure your device has enough space?";
inline constexpr std::string_view kPackageUnusable =
    "The downloaded instructions could not be used. Please try again later.";
inline constexpr std::string_view kInterrupted =
    "The download was interrupted. It continues when the connection returns.";
inline constexpr std::string_view kNotEnoughSpace = "Not enough free space on the device.";
inline constexpr std::string_view kOfflineUnavailable =
    "The offline version / internet connection is unavailable.";
inline constexpr std::string_view kUpdateNote =
    "An updated version of the instructions is available";
inline constexpr std::string_view kHarvesterTitle = "TERVAK H8 HARVESTER";

class LoginTest : public ::testing::Test {
protected:
    LoginTest();
    ~LoginTest() override;

    // The guide trees of the content: "harvester" (H8A1001, H8A1002) with start pages in
    // Finnish and English, "forwarder" (F6B2001) in Finnish only.
    std::filesystem::path GuideTree(std::string_view guideId) const;
    // Adds a third guide to the server's content, "forwarder4" (F4C3001, "Tervak F4", in
    // Finnish only), and waits until it is served.
    void AddThirdGuide();
    // storage root / area, area "online" or "offline".
    std::filesystem::path Area(std::string_view area) const;
    // Puts a copy of a tree on the device as the installed guide of serial in area.
    void StoreGuide(std::string_view area, std::string_view serial,
                    const std::filesystem::path& tree);

    void OpenLoginPage();
    // Types the serial and presses the guide button.
    void AskForGuide(const std::string& serial);
    void Tap(const std::string& name) { app_.Tap(name); }
    // The probe leads to a closed port from now on: the device counts as offline, while the
    // guide server itself stays reachable.
    void CutConnection();

    bool WaitForScreen(const std::string& screen);
    bool WaitForNotification(std::string_view text);
    // The selection box is shown and both size answers have filled their labels.
    bool WaitForSelectionBox();
    bool OnScreen(const std::string& screen);

    // The text the notification box of the current screen shows ("" when it is hidden).
    std::string Notification();
    std::string TextOf(const std::string& name);
    bool Visible(const std::string& name);
    LoginPageManager& Manager();
    std::string LogText();

    // What the guide server itself answers, asked directly.
    std::string ServerSize(std::string_view serial);
    std::string ServerPackage(std::string_view serial);
    // The canonical text of the manifest the server offers for serial.
    std::string ServerManifest(std::string_view serial);
    // The target the app sends for endpoint + rest, with the test key.
    static std::string Keyed(std::string_view endpointAndArgs);

    // Every file (with its size) and directory below dir, by relative path.
    static std::map<std::string, std::uintmax_t> Snapshot(const std::filesystem::path& dir);
    // The guide areas and "Downloads" of the device.
    std::map<std::string, std::uintmax_t> DeviceGuides() const;

    TempDir content_;
    std::unique_ptr<ServerFixture> server_;
    std::unique_ptr<GuideProxy> proxy_;
    vireon::testing::AppHarness app_;
};

}  // namespace test
}  // namespace vireon
