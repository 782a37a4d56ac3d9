// The guide check of the login page against the real guide server: the connectivity probe, the
// serial scope and the sizes decide between opening the stored copy and offering the choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include "core/app_services.h"
#include "core/size_label.h"
#include "core/static_variables.h"
#include "login/login_page_manager.h"
#include "login_test.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "platform/ui/widgets.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;

std::string DownloadLabel(const std::string& size) {
    return "Download instructions " + size +
           " Mb (select this if you also want to use the instructions without an internet "
           "connection)";
}

std::string OnlineLabel(const std::string& size) {
    return "Online instructions (" + size + " Mb)";
}

// A file of exactly `bytes` bytes (sparse: only its length counts).
void SizedFile(const fsys::path& file, std::uintmax_t bytes) {
    fsys::create_directories(file.parent_path());
    WriteFile(file.parent_path(), file.filename().string(), "");
    fsys::resize_file(file, bytes);
}

std::uintmax_t TreeBytes(const fsys::path& tree) {
    std::uintmax_t total = 0;
    for (const auto& entry : fsys::recursive_directory_iterator(tree)) {
        if (entry.is_regular_file())
            total += entry.file_size();
    }
    return total;
}

// ---- No connection: the typed serial's stored offline copy, or a message.

// How the device comes to be offline: the probe fails, or no guide server is set at all (a
// start without settings), while the probe itself still answers.
enum class Offline { ProbeFails = 0, NoServerSet = 1 };

struct OfflineCase {
    const char* label;
    const char* typed;
    const char* stored;  // serial of the offline copy on the device, or ""
    bool opens;
    Offline how = Offline::ProbeFails;
};

void PrintTo(const OfflineCase& c, std::ostream* out) {
    *out << c.label;
}

class NoConnectionTest : public LoginTest, public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(NoConnectionTest, OpensOnlyTheTypedSerialsOfflineCopyAndAsksTheServerNothing) {
    const OfflineCase& c = GetParam();
    if (*c.stored)
        StoreGuide("offline", c.stored, GuideTree("harvester"));
    if (c.how == Offline::NoServerSet)
        StaticVariables::Configure("", std::string(kTestKey));
    OpenLoginPage();
    if (c.how == Offline::ProbeFails)
        CutConnection();
    AskForGuide(c.typed);
    if (c.opens) {
        ASSERT_TRUE(WaitForScreen("GuideStartPage"));
        EXPECT_EQ(StaticVariables::currentPath.value_or(""),
                  app_.storageRoot() + "offline/H8A1001/");
        EXPECT_EQ(StaticVariables::currentMode.value_or(""), "offline");
        EXPECT_EQ(AppServices::Prefs().GetString("lastSerial", ""), "H8A1001");
    } else {
        ASSERT_TRUE(WaitForNotification(kOfflineUnavailable));
        app_.RunFor(0.5);
        EXPECT_TRUE(OnScreen("LoginPage"));
        EXPECT_FALSE(Visible("onlineOfflineSelectionBox"));
    }
    EXPECT_TRUE(proxy_->Requests().empty()) << proxy_->Requests().front().target;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoConnectionTest,
    ::testing::Values(OfflineCase{"TypedSerialStored", " h8a1001 ", "H8A1001", true},
                      OfflineCase{"NothingStored", "H8A1001", "", false},
                      OfflineCase{"OnlyAnotherSerialOfTheScopeStored", "H8A1001", "H8A1002", false},
                      OfflineCase{"NoServerSetTypedSerialStored", "H8A1001", "H8A1001", true,
                                  Offline::NoServerSet},
                      OfflineCase{"NoServerSetNothingStored", "H8A1001", "", false,
                                  Offline::NoServerSet}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Connected, no stored copy of the same scope: the choice for the typed serial.

class NotSameScopeTest : public LoginTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(NotSameScopeTest, OffersTheTypedSerialWithoutTheCurrentCopy) {
    std::string stored = GetParam();
    if (!stored.empty())
        StoreGuide("offline", stored, GuideTree("forwarder"));
    OpenLoginPage();
    AskForGuide("h8a1001");
    ASSERT_TRUE(WaitForSelectionBox());

    // Nothing on the device to take files from: either copy comes as the package, and its size
    // is what the choices show.
    std::string size = SizeLabelOfBytes(ServerPackage("H8A1001").size());
    EXPECT_EQ(TextOf("onlineOfflineTitle"), kHarvesterTitle);
    EXPECT_EQ(TextOf("offlineToggleText"), DownloadLabel(size));
    EXPECT_EQ(TextOf("onlineToggleText"), OnlineLabel(size));
    EXPECT_EQ(TextOf("openButtonText"), "SELECT");
    EXPECT_FALSE(Visible("currentToggle"));
    EXPECT_FALSE(Visible("updateAvailableText"));
    EXPECT_TRUE(OnScreen("LoginPage"));
    // Without a stored guide the second serial is an empty segment.
    EXPECT_EQ(proxy_->Targets("compareSerialScope/"),
              std::vector<std::string>{Keyed("compareSerialScope/H8A1001/" + stored + "/")});
    EXPECT_EQ(proxy_->Targets("getGuideSize/"),
              (std::vector<std::string>{Keyed("getGuideSize/H8A1001/offline/null/"),
                                        Keyed("getGuideSize/H8A1001/online/null/")}));
    EXPECT_TRUE(proxy_->Targets("release/").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, NotSameScopeTest, ::testing::Values("", "F6B2001"),
                         [](const auto& info) {
                             return std::string(*info.param ? "OtherGuideStored" : "NoneStored");
                         });

// ---- Same scope, equal sizes: the stored copy opens at once.

struct SameScopeCase {
    const char* label;
    const char* typed;
    const char* startPageNotice;
};

void PrintTo(const SameScopeCase& c, std::ostream* out) {
    *out << c.label;
}

class SameScopeEqualTest : public LoginTest, public ::testing::WithParamInterface<SameScopeCase> {};

TEST_P(SameScopeEqualTest, OpensTheStoredCopyAtOnceAndNamesItWhenTheSerialDiffers) {
    const SameScopeCase& c = GetParam();
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    auto before = DeviceGuides();
    OpenLoginPage();
    AskForGuide(c.typed);
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    app_.Frames(2);

    EXPECT_EQ(StaticVariables::currentPath.value_or(""), app_.storageRoot() + "offline/H8A1001/");
    EXPECT_EQ(Notification(), c.startPageNotice);
    EXPECT_FALSE(StaticVariables::scopeGuideFound) << "the start page clears it";
    EXPECT_EQ(TextOf("machineName"), "Tervak H8 harvester");
    EXPECT_FALSE(Visible("eula"));
    EXPECT_EQ(proxy_->Targets("getGuideSize/"),
              std::vector<std::string>{Keyed("getGuideSize/H8A1001/offline/null/")});
    EXPECT_TRUE(proxy_->Targets("release/").empty());
    EXPECT_EQ(DeviceGuides(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameScopeEqualTest,
    ::testing::Values(SameScopeCase{"SameSerial", "H8A1001", ""},
                      SameScopeCase{"OtherSerialOfTheScope", "H8A1002",
                                    "Matching instructions (H8A1001) found from the device"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Same scope, different sizes: the update note and the stored copy as a third choice.

class ChangedGuideTest : public LoginTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ChangedGuideTest, OffersTheStoredCopyWithItsSizeAndOpensItWhenChosen) {
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    // The stored copy measures exactly 1.25 Mb, so it differs from the server's.
    SizedFile(Area("offline") / "H8A1001/videos/old.mp4",
              1310720 - TreeBytes(Area("offline") / "H8A1001"));
    auto before = DeviceGuides();
    OpenLoginPage();
    AskForGuide(GetParam());
    ASSERT_TRUE(WaitForSelectionBox());

    EXPECT_TRUE(Visible("updateAvailableText"));
    EXPECT_EQ(TextOf("updateAvailableText"), kUpdateNote);
    ASSERT_TRUE(Visible("currentToggle"));
    EXPECT_TRUE(Manager().currentToggle->interactable);
    EXPECT_EQ(TextOf("currentToggleText"), "Use current instructions (1.25 Mb) ");
    EXPECT_EQ(TextOf("onlineOfflineTitle"), kHarvesterTitle);
    // The stored copy keeps no manifest (put there by hand): the download is the package.
    EXPECT_EQ(TextOf("offlineToggleText"),
              DownloadLabel(SizeLabelOfBytes(ServerPackage("H8A1001").size())));

    // The choice is about the stored guide's serial, whichever serial of its scope was typed.
    EXPECT_EQ(proxy_->Targets("getGuideSize/"),
              (std::vector<std::string>{Keyed("getGuideSize/H8A1001/offline/null/"),
                                        Keyed("getGuideSize/H8A1001/offline/null/"),
                                        Keyed("getGuideSize/H8A1001/online/null/")}));

    Tap("currentToggle");
    Tap("OpenGuideClicked");
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    app_.Frames(2);
    EXPECT_EQ(StaticVariables::currentPath.value_or(""), app_.storageRoot() + "offline/H8A1001/");
    EXPECT_EQ(StaticVariables::currentMode.value_or(""), "offline");
    EXPECT_EQ(TextOf("machineName"), "Tervak H8 harvester") << "the stored guide opened";
    EXPECT_TRUE(proxy_->Targets("release/").empty());
    EXPECT_EQ(DeviceGuides(), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangedGuideTest, ::testing::Values("H8A1001", "H8A1002"));

// The title of the selection box is upper-cased letter by letter, not only in ASCII.
TEST_F(LoginTest, SelectionBoxTitleIsInUpperCaseForEveryLetter) {
    proxy_->SetIntercept([](const httplib::Request& request, httplib::Response& response) {
        if (request.target.rfind("/api/getGuideSize/", 0) != 0)
            return false;
        response.set_content(R"({"size": "3.5", "title": "Hakkuukoneen käyttöohje, Straße"})",
                             "application/json");
        return true;
    });
    OpenLoginPage();
    AskForGuide("H8A1001");
    ASSERT_TRUE(WaitForSelectionBox());
    EXPECT_EQ(TextOf("onlineOfflineTitle"), "HAKKUUKONEEN KÄYTTÖOHJE, STRASSE");
}

// ---- Sizes compared exactly, after a decimal comma became a point.

struct SizeCase {
    const char* label;
    const char* serverSize;
    std::uintmax_t storedBytes;
    bool opens;
};

void PrintTo(const SizeCase& c, std::ostream* out) {
    *out << c.label;
}

class SizeComparisonTest : public LoginTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(SizeComparisonTest, OpensOnlyWhenTheServersSizeEqualsTheStoredCopy) {
    const SizeCase& c = GetParam();
    // The real server writes sizes with a point; these answers come from a server that doesn't,
    // and that offers no manifests.
    proxy_->SetIntercept([&c](const httplib::Request& request, httplib::Response& response) {
        if (request.target.rfind("/api/getManifest/", 0) == 0) {
            response.status = 404;
            response.set_content(R"({"message": "Not found"})", "application/json");
            return true;
        }
        if (request.target.rfind("/api/getGuideSize/", 0) != 0)
            return false;
        response.set_content(
            std::string(R"({"size": ")") + c.serverSize + R"(", "title": "Tervak H8 harvester"})",
            "application/json");
        return true;
    });
    SizedFile(Area("offline") / "H8A1001/videos/big.mp4", c.storedBytes);
    OpenLoginPage();
    AskForGuide("H8A1001");
    if (c.opens) {
        ASSERT_TRUE(WaitForScreen("GuideStartPage"));
        EXPECT_EQ(StaticVariables::currentPath.value_or(""),
                  app_.storageRoot() + "offline/H8A1001/");
    } else {
        ASSERT_TRUE(WaitForSelectionBox());
        EXPECT_TRUE(OnScreen("LoginPage"));
        EXPECT_EQ(TextOf("updateAvailableText"), kUpdateNote);
        EXPECT_EQ(TextOf("currentToggleText"), "Use current instructions (12.5 Mb) ");
        // The label rounds the server's size to two decimals, in its shortest form.
        EXPECT_EQ(TextOf("offlineToggleText"), DownloadLabel("12.5"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizeComparisonTest,
    ::testing::Values(SizeCase{"DecimalComma", "12,5", 13107200, true},
                      SizeCase{"StoredCopyAMillionthLarger", "12.5", 13107201, false},
                      SizeCase{"ServerSizeAMillionthLarger", "12,500001", 13107200, false},
                      SizeCase{"DecimalCommaSixDecimals", "12,500001", 13107201, true}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Only the size decides whether a size answer can be read; the title is only shown.

struct SizeAnswerCase {
    const char* label;
    const char* body;
    bool opens;
};

void PrintTo(const SizeAnswerCase& c, std::ostream* out) {
    *out << c.label;
}

class SizeAnswerTest : public LoginTest, public ::testing::WithParamInterface<SizeAnswerCase> {};

TEST_P(SizeAnswerTest, OpensTheStoredCopyOfTheSameSizeWhateverTheTitle) {
    const SizeAnswerCase& c = GetParam();
    proxy_->SetIntercept([&c](const httplib::Request& request, httplib::Response& response) {
        if (request.target.rfind("/api/getGuideSize/", 0) != 0)
            return false;
        response.set_content(c.body, "application/json");
        return true;
    });
    SizedFile(Area("offline") / "H8A1001/videos/big.mp4", 13107200);
    OpenLoginPage();
    AskForGuide("H8A1001");
    if (c.opens) {
        ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    } else {
        // "-2": the update note (set in the selection box, which stays closed), and the
        // choice's own requests find no size either.
        ASSERT_TRUE(WaitForNotification(kSerialNotFound));
        EXPECT_TRUE(OnScreen("LoginPage"));
        EXPECT_TRUE(app_.Get("updateAvailableText").activeSelf());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizeAnswerTest,
    ::testing::Values(SizeAnswerCase{"WithoutTitle", R"({"size": "12.5"})", true},
                      SizeAnswerCase{"TitleNotAString", R"({"size": "12.5", "title": 7})", true},
                      SizeAnswerCase{"WithoutSize", R"({"title": "Tervak H8 harvester"})", false},
                      SizeAnswerCase{"SizeNotAString", R"({"size": 12.5, "title": "T"})", false}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- A serial that is no plain name is never looked up.

class UnsafeSerialTest : public LoginTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(UnsafeSerialTest, ShowsTheNotFoundMessageWithoutAnyRequest) {
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    OpenLoginPage();
    AskForGuide(GetParam());
    EXPECT_EQ(Notification(), kSerialNotFound);
    app_.RunFor(0.5);
    EXPECT_TRUE(OnScreen("LoginPage"));
    EXPECT_FALSE(Visible("onlineOfflineSelectionBox"));
    EXPECT_TRUE(proxy_->Requests().empty()) << proxy_->Requests().front().target;
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsafeSerialTest,
                         ::testing::Values("..", "a/b", " ",
                                           "H8A\x01"
                                           "1001",
                                           "..\\H8A1001", ".staging", "H8A%31001", ".trash"));

// ---- Leftover staging directories.

TEST_F(LoginTest, LeftoverStagingIsRemovedOnLoadAndNeverTakenForTheStoredGuide) {
    StoreGuide("offline", ".staging/H8A1001", GuideTree("harvester"));
    StoreGuide("online", ".staging/H8A1001", GuideTree("harvester"));
    OpenLoginPage();
    EXPECT_FALSE(fsys::exists(Area("offline") / ".staging"));
    EXPECT_FALSE(fsys::exists(Area("online") / ".staging"));

    // One that appears while the page is open (an installation under way) is no guide either.
    StoreGuide("offline", ".staging/H8A1001", GuideTree("harvester"));
    EXPECT_EQ(Manager().guideCheck().GetCurrentSerial("offline"), "");
    AskForGuide("H8A1001");
    ASSERT_TRUE(WaitForSelectionBox());
    EXPECT_EQ(proxy_->Targets("compareSerialScope/"),
              std::vector<std::string>{Keyed("compareSerialScope/H8A1001//")});
    EXPECT_FALSE(Visible("currentToggle"));
}

// ---- While the check runs, the page shows that it is working.

TEST_F(LoginTest, CheckingIconShowsWhileTheCheckRuns) {
    std::atomic<bool> release{false};
    proxy_->SetIntercept([&](const httplib::Request& request, httplib::Response&) {
        // Hold the scope answer back until the test has looked.
        if (request.target.find("compareSerialScope/") != std::string::npos) {
            for (int i = 0; i < 2000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    });
    OpenLoginPage();
    EXPECT_FALSE(Visible("checkingIcon"));
    AskForGuide("H8A1001");
    ASSERT_TRUE(app_.RunUntil([&] { return Visible("checkingIcon"); }));
    EXPECT_FALSE(Visible("onlineOfflineSelectionBox"));
    release = true;
    ASSERT_TRUE(WaitForSelectionBox());
    app_.Frames(2);
    EXPECT_FALSE(Visible("checkingIcon"));
}

}  // namespace
}  // namespace vireon::test
