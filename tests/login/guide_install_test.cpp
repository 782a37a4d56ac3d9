// Download and installation of a guide package from the real guide server: the chosen area gets
// the package and nothing else changes; a refused, empty, damaged or hostile answer leaves the
// device as it was; the date of the installation goes with the next size request; a download
// cut off part-way resumes.
#include <gtest/gtest.h>

#include <thread>

#include <zip.h>
#include <chrono>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <iomanip>
#include <memory>
#include <ostream>
#include <regex>
#include <sstream>

#include "acquisition/package_download.h"
#include "core/app_services.h"
#include "core/static_variables.h"
#include "core/toast.h"
#include "login/login_page_manager.h"
#include "login/login_texts.h"
#include "login_test.h"
#include "platform/storage/preferences.h"
#include "platform/ui/widgets.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;

class InstallTest : public LoginTest {
protected:
    // Asks for the harvester guide, waits for the choice, takes `toggle` (none for "") and
    // presses the open button.
    void ChooseAndOpen(const std::string& toggle) {
        OpenLoginPage();
        AskForGuide("H8A1001");
        ASSERT_TRUE(WaitForSelectionBox());
        if (!toggle.empty())
            Tap(toggle);
        Tap("OpenGuideClicked");
    }

    std::string LastDate() { return AppServices::Prefs().GetString("lastDate_H8A1001", "none"); }

    // What an area holds after installing the harvester guide as H8A1001, and nothing else.
    std::map<std::string, std::uintmax_t> InstalledHarvester() const {
        std::map<std::string, std::uintmax_t> expected{{"H8A1001/", 0}};
        for (const auto& [name, size] : Snapshot(GuideTree("harvester")))
            expected["H8A1001/" + name] = size;
        return expected;
    }
};

// An archive whose every entry would land outside the area: climbing, absolute.
std::string HostileArchive(const fsys::path& scratch, const fsys::path& absoluteTarget) {
    fsys::path file = scratch / "hostile.zip";
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) {
        ADD_FAILURE() << "libzip cannot create " << file;
        return "";
    }
    static const char kText[] = "escaped";
    for (const std::string& name :
         {std::string("../outside.txt"), std::string("H8A1001/../../../outside.txt"),
          absoluteTarget.string()}) {
        zip_source_t* source = zip_source_buffer(zip, kText, sizeof kText - 1, 0);
        if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) < 0)
            ADD_FAILURE() << "libzip refused the entry " << name;
    }
    zip_close(zip);
    return ReadFile(file);
}

// ---- The open button installs into the chosen area only.

struct AreaCase {
    const char* label;
    const char* toggle;  // "" for none chosen
    const char* area;
    const char* otherArea;
};

void PrintTo(const AreaCase& c, std::ostream* out) {
    *out << c.label;
}

class OpenButtonTest : public InstallTest, public ::testing::WithParamInterface<AreaCase> {};

TEST_P(OpenButtonTest, InstallsIntoTheChosenAreaInPlaceOfItsGuideAndLeavesTheOtherAlone) {
    const AreaCase& c = GetParam();
    StoreGuide("offline", "F6B2001", GuideTree("forwarder"));
    StoreGuide("online", "F6B2001", GuideTree("forwarder"));
    auto other = Snapshot(Area(c.otherArea));

    ChooseAndOpen(c.toggle);
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    app_.Frames(2);

    EXPECT_EQ(Snapshot(Area(c.area)), InstalledHarvester())
        << "the area holds the new guide, complete, and nothing of the old one";
    EXPECT_EQ(Snapshot(Area(c.otherArea)), other);
    EXPECT_TRUE(Snapshot(app_.dataDir() / "Downloads").empty());
    EXPECT_EQ(StaticVariables::currentPath.value_or(""), app_.storageRoot() + c.area + "/H8A1001/");
    EXPECT_EQ(StaticVariables::currentMode.value_or(""), c.area);
    EXPECT_EQ(AppServices::Prefs().GetString("lastSerial", ""), "H8A1001");
    EXPECT_TRUE(Visible("eula")) << "a new copy asks for the terms first";
    EXPECT_EQ(TextOf("machineName"), "Tervak H8 harvester");
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenButtonTest,
                         ::testing::Values(AreaCase{"Download", "offlineToggle", "offline",
                                                    "online"},
                                           AreaCase{"Online", "onlineToggle", "online", "offline"},
                                           AreaCase{"NothingChosen", "", "online", "offline"}),
                         [](const auto& info) { return std::string(info.param.label); });

// With no toggle on, the open button takes the online guide and says so: its toggle ticks and
// the message names the choice.
// A toast, which stays over the guide's screen when a quick download opens it at once.
TEST_F(InstallTest, NothingChosenTakesTheOnlineGuideVisibly) {
    ChooseAndOpen("");
    EXPECT_TRUE(app_.Get("onlineToggle").Get<Toggle>()->isOn());
    EXPECT_TRUE(Visible("Toast"));
    EXPECT_EQ(ToastPresenter::Current()->lastMessage(),
              login_texts::NothingChosenOpensOnline("en"));
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    EXPECT_EQ(StaticVariables::currentMode.value_or(""), "online");
}

// A choice made says nothing of the kind.
TEST_F(InstallTest, AChosenToggleOpensWithoutTheNothingChosenMessage) {
    ChooseAndOpen("offlineToggle");
    EXPECT_EQ(ToastPresenter::Current()->lastMessage(), "");
}

// ---- Answers that are no usable package keep the guide the area held.

enum class Spoil : int {
    KeyRefused = 0,
    EmptyBody = 1,
    ErrorPage = 2,
    NotAZip = 3,
    Truncated = 4,
    Hostile = 5,
    DigestMismatch = 6,
    NoSpace = 7,
};

struct FailureCase {
    const char* label;
    Spoil spoil;
    // Logged on the way, which tells which way the attempt went; only "Error unzipping" lines
    // mean an unpacking was tried. Null: nothing particular.
    const char* logged;
    // The message the user is left with.
    std::string_view shown;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.label;
}

class FailedInstallTest : public InstallTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedInstallTest, KeepsTheOldGuideAndSaysWhatHappened) {
    const FailureCase& c = GetParam();
    StoreGuide("offline", "F6B2001", GuideTree("forwarder"));
    auto before = DeviceGuides();
    std::string whole = ServerPackage("H8A1001");
    fsys::path absoluteTarget = content_.path() / "absolute.txt";
    std::string hostile = HostileArchive(content_.path(), absoluteTarget);

    proxy_->SetIntercept([&](const httplib::Request& request, httplib::Response& response) {
        if (request.target.rfind("/api/release/", 0) != 0)
            return false;
        switch (c.spoil) {
            case Spoil::EmptyBody:
                response.status = 200;
                return true;
            case Spoil::ErrorPage:
                response.status = 404;
                response.set_content("<html><body>Not here</body></html>", "text/html");
                return true;
            case Spoil::NotAZip:
                response.set_content(NoiseBytes(5000, 7), "application/zip");
                return true;
            case Spoil::Truncated:
                response.set_content(whole.substr(0, whole.size() / 2), "application/zip");
                return true;
            case Spoil::Hostile:
                response.set_content(hostile, "application/zip");
                return true;
            case Spoil::DigestMismatch:
                proxy_->Forward(request, response);
                response.headers.erase("X-Content-SHA256");
                response.set_header("X-Content-SHA256", std::string(64, '0'));
                return true;
            default:
                return false;
        }
    });

    OpenLoginPage();
    AskForGuide("H8A1001");
    ASSERT_TRUE(WaitForSelectionBox());
    // The key goes wrong after the choice (a key replaced on the server): with a wrong key from
    // the start the size requests fail too and no choice is offered.
    if (c.spoil == Spoil::KeyRefused)
        StaticVariables::Configure(proxy_->ApiBase(), std::string(62, 'W'));
    if (c.spoil == Spoil::NoSpace) {
        Manager().zipper->SetFreeSpaceProbe(
            [](const fsys::path&) { return Result<std::uintmax_t>(std::uintmax_t{4096}); });
    }
    Tap("offlineToggle");
    Tap("OpenGuideClicked");
    ASSERT_TRUE(WaitForNotification(c.shown));
    // No later message replaces it while it is on screen.
    app_.RunFor(5.5);
    EXPECT_EQ(Notification(), c.shown);

    EXPECT_TRUE(OnScreen("LoginPage"));
    EXPECT_EQ(DeviceGuides(), before) << "the old guide stays, no staging and no download remain";
    EXPECT_EQ(LastDate(), "none");
    EXPECT_EQ(AppServices::Prefs().GetString("lastSerial", "none"), "none");
    EXPECT_EQ(proxy_->Targets("release/").size(), 1u);
    std::string log = LogText();
    std::string_view logged = c.logged ? c.logged : "";
    EXPECT_NE(log.find(logged), std::string::npos) << logged;
    if (!logged.starts_with("Error unzipping")) {
        EXPECT_EQ(log.find("Error unzipping"), std::string::npos);
    }
    EXPECT_FALSE(fsys::exists(app_.dataDir() / "outside.txt"));
    EXPECT_FALSE(fsys::exists(absoluteTarget));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedInstallTest,
    ::testing::Values(
        FailureCase{"KeyRefused", Spoil::KeyRefused, "Invalid API_KEY", kInstructionsNotFound},
        FailureCase{"EmptyBody", Spoil::EmptyBody, nullptr, kInstructionsNotFound},
        FailureCase{"ErrorPage", Spoil::ErrorPage, "Error unzipping H8A1001.zip", kUnpackingFailed},
        FailureCase{"NotAZip", Spoil::NotAZip, "Error unzipping H8A1001.zip", kUnpackingFailed},
        FailureCase{"Truncated", Spoil::Truncated, "Error unzipping H8A1001.zip", kUnpackingFailed},
        FailureCase{"Hostile", Spoil::Hostile, "Error unzipping H8A1001.zip", kUnpackingFailed},
        FailureCase{"DigestMismatch", Spoil::DigestMismatch, "Error unzipping H8A1001.zip",
                    kUnpackingFailed},
        FailureCase{"NoSpace", Spoil::NoSpace, "Error unzipping H8A1001.zip", kNotEnoughSpace}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- The date of the installation goes with the next size request.

TEST_F(InstallTest, InstallationDateIsStoredAndSentByTheNextSizeRequest) {
    ChooseAndOpen("offlineToggle");
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));

    std::string date = LastDate();
    ASSERT_TRUE(std::regex_match(date, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << date;
    std::tm parts{};
    std::istringstream(date) >> std::get_time(&parts, "%Y-%m-%d %H:%M:%S");
    double age = std::difftime(std::time(nullptr), timegm(&parts));
    EXPECT_LT(std::abs(age), 120) << date << " is not the current UTC time";

    OpenLoginPage();
    AskForGuide("H8A1001");
    ASSERT_TRUE(WaitForScreen("GuideStartPage")) << "the copy just installed is current";
    std::string sent = date;
    sent.replace(sent.find(' '), 1, "%20");
    EXPECT_EQ(proxy_->Targets("getGuideSize/"),
              (std::vector<std::string>{Keyed("getGuideSize/H8A1001/offline/null/"),
                                        Keyed("getGuideSize/H8A1001/online/null/"),
                                        Keyed("getGuideSize/H8A1001/offline/" + sent + "/")}));
}

// ---- A second press while the download runs starts no second download into the same file.

TEST_F(InstallTest, SecondPressWhileDownloadingStartsNoSecondDownload) {
    std::atomic<bool> release{false};
    proxy_->SetIntercept([&](const httplib::Request& request, httplib::Response&) {
        if (request.target.find("/release/") != std::string::npos) {
            for (int i = 0; i < 2000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    });
    ChooseAndOpen("offlineToggle");
    app_.Frames(2);
    Manager().OpenGuideClicked();  // the user presses again: the box is still open
    release = true;
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    EXPECT_EQ(proxy_->Targets("release/").size(), 1u);
    EXPECT_EQ(Snapshot(Area("offline")), InstalledHarvester());
}

// ---- The stored copy opens while a download runs, and the download stops.

TEST_F(InstallTest, CurrentCopyOpensWhileADownloadRunsAndTheDownloadStops) {
    // A stored copy of another size: the choice offers it as the current instructions.
    StoreGuide("offline", "H8A1001", GuideTree("forwarder"));
    auto stored = Snapshot(Area("offline"));
    std::atomic<bool> release{false};
    proxy_->SetIntercept([&](const httplib::Request& request, httplib::Response&) {
        if (request.target.find("/release/") != std::string::npos) {
            for (int i = 0; i < 3000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    });
    ChooseAndOpen("offlineToggle");
    ASSERT_TRUE(app_.RunUntil([&] { return proxy_->Targets("release/").size() == 1; }));
    ASSERT_TRUE(Visible("downloadProgress")) << "the download runs";
    Tap("currentToggle");
    Tap("OpenGuideClicked");
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    EXPECT_EQ(StaticVariables::currentPath.value_or(""), app_.storageRoot() + "offline/H8A1001/");
    release = true;
    // Time for a download that went on to write the whole package (a few ms on loopback).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    app_.RunFor(1.0);
    EXPECT_EQ(Snapshot(Area("offline")), stored) << "the stopped download installs nothing";
    fsys::path part = app_.dataDir() / "Downloads/H8A1001.zip";
    std::uintmax_t partBytes = fsys::exists(part) ? fsys::file_size(part) : 0;
    EXPECT_LT(partBytes, ServerPackage("H8A1001").size()) << "the download did not run on";
    EXPECT_NE(LogText().find("The guide download stops"), std::string::npos);
}

TEST_F(InstallTest, LeavingThePageStopsItsDownload) {
    std::atomic<bool> release{false};
    proxy_->SetIntercept([&](const httplib::Request& request, httplib::Response&) {
        if (request.target.find("/release/") != std::string::npos) {
            for (int i = 0; i < 3000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    });
    ChooseAndOpen("offlineToggle");
    ASSERT_TRUE(app_.RunUntil([&] { return proxy_->Targets("release/").size() == 1; }));
    app_.Load("InfoPage");
    app_.Frames(2);
    release = true;
    // Time for a download that went on to write the whole package (a few ms on loopback).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    fsys::path part = app_.dataDir() / "Downloads/H8A1001.zip";
    std::uintmax_t partBytes = fsys::exists(part) ? fsys::file_size(part) : 0;
    EXPECT_LT(partBytes, ServerPackage("H8A1001").size());
}

TEST_F(InstallTest, CurrentCopyWaitsWhileThePackageIsBeingInstalled) {
    StoreGuide("offline", "H8A1001", GuideTree("forwarder"));
    std::atomic<bool> unpacking{false};
    std::atomic<bool> release{false};
    OpenLoginPage();
    AskForGuide("H8A1001");
    ASSERT_TRUE(WaitForSelectionBox());
    // The installation asks for the free space on the worker: it waits there until released.
    Manager().zipper->SetFreeSpaceProbe([&](const fsys::path&) {
        unpacking = true;
        for (int i = 0; i < 5000 && !release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Result<std::uintmax_t>(std::uintmax_t{1} << 40);
    });
    Tap("offlineToggle");
    Tap("OpenGuideClicked");
    ASSERT_TRUE(app_.RunUntil([&] { return unpacking.load(); }));
    Tap("currentToggle");
    Tap("OpenGuideClicked");
    app_.Frames(5);
    EXPECT_TRUE(OnScreen("LoginPage")) << "an installation under way is not broken off";
    release = true;
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    EXPECT_EQ(Snapshot(Area("offline")), InstalledHarvester());
}

// ---- A swap cut short by a kill is finished when the login page loads.

TEST_F(InstallTest, LoadingThePageFinishesAnInterruptedSwap) {
    // The kill came after the old guide went aside and before the new one was in place.
    StoreGuide("offline", ".trash/F6B2001", GuideTree("forwarder"));
    StoreGuide("offline", ".staged/H8A1001", GuideTree("harvester"));
    OpenLoginPage();
    EXPECT_EQ(Snapshot(Area("offline")), InstalledHarvester());
    EXPECT_EQ(Manager().guideCheck().GetCurrentSerial("offline"), "H8A1001");
    EXPECT_TRUE(std::regex_match(LastDate(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << LastDate();
}

// ---- A download cut off part-way resumes where it stopped.

TEST_F(InstallTest, InterruptedDownloadResumesAndCompletes) {
    StoreGuide("offline", "F6B2001", GuideTree("forwarder"));
    auto old = Snapshot(Area("offline"));
    std::atomic<int> releases{0};
    std::atomic<std::size_t> wholeSize{0};
    proxy_->SetIntercept([&](const httplib::Request& request, httplib::Response& response) {
        if (request.target.rfind("/api/release/", 0) != 0 || releases++ > 0)
            return false;
        // The first answer announces the whole package and breaks off in the middle of it.
        proxy_->Forward(request, response);
        auto whole = std::make_shared<std::string>(std::move(response.body));
        wholeSize = whole->size();
        std::size_t cut = whole->size() / 2;
        response.body.clear();
        response.set_content_provider(
            whole->size(), "application/zip",
            [whole, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset >= cut)
                    return false;
                sink.write(whole->data() + offset, std::min(length, cut - offset));
                return true;
            });
        return true;
    });

    ChooseAndOpen("offlineToggle");
    ASSERT_TRUE(WaitForNotification(kInstructionsNotFound));
    fsys::path part = app_.dataDir() / "Downloads/H8A1001.zip";
    ASSERT_TRUE(fsys::exists(part)) << "the part received stays for the next attempt";
    std::uintmax_t partBytes = fsys::file_size(part);
    EXPECT_GT(partBytes, 0u);
    EXPECT_LT(partBytes, wholeSize.load());
    EXPECT_EQ(Snapshot(Area("offline")), old);

    Tap("OpenGuideClicked");
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    auto requests = proxy_->Requests();
    std::vector<std::string> ranges;
    for (const auto& request : requests) {
        if (request.target.rfind("/api/release/", 0) == 0)
            ranges.push_back(request.range);
    }
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=" + std::to_string(partBytes) + "-"}));
    EXPECT_EQ(Snapshot(Area("offline")), InstalledHarvester());
    EXPECT_TRUE(Snapshot(app_.dataDir() / "Downloads").empty());
}

// ---- A cancelled download stops, keeps its part, installs and opens nothing, and resumes.

TEST_F(InstallTest, CancelStopsTheDownloadKeepsThePartAndALaterDownloadResumes) {
    // A stored copy of another size: the box offers the update over a guide that must stay.
    StoreGuide("offline", "H8A1001", GuideTree("forwarder"));
    auto old = Snapshot(Area("offline"));
    std::atomic<bool> release{false};
    std::atomic<int> releases{0};
    std::atomic<std::size_t> wholeSize{0}, cutAt{0};
    proxy_->SetIntercept([&](const httplib::Request& request, httplib::Response& response) {
        if (request.target.rfind("/api/release/", 0) != 0 || releases++ > 0)
            return false;
        // The first answer sends half of the package, then holds the rest back.
        proxy_->Forward(request, response);
        auto whole = std::make_shared<std::string>(std::move(response.body));
        wholeSize = whole->size();
        cutAt = whole->size() / 2;
        std::size_t cut = cutAt;
        response.body.clear();
        response.set_content_provider(
            whole->size(), "application/zip",
            [whole, cut, &release](std::size_t offset, std::size_t length,
                                   httplib::DataSink& sink) {
                if (offset >= cut) {
                    for (int i = 0; i < 3000 && !release; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return false;
                }
                sink.write(whole->data() + offset, std::min(length, cut - offset));
                return true;
            });
        return true;
    });

    ChooseAndOpen("offlineToggle");
    // The progress counts the half that came against the whole, with the share done.
    auto shows = [&] {
        std::string text = TextOf("downloadProgressText");
        std::size_t cut = cutAt, whole = wholeSize;
        return cut > 0 && text.rfind(std::to_string(cut * 100 / whole) + " % · " +
                                         ProgressLabel(cut, static_cast<std::int64_t>(whole)),
                                     0) == 0;
    };
    ASSERT_TRUE(app_.RunUntil(shows)) << TextOf("downloadProgressText");
    EXPECT_TRUE(Visible("CancelGuideDownload"));
    EXPECT_EQ(TextOf("cancelDownloadText"), "Cancel");
    // The note of the update is seen in the box, above the choices.
    ASSERT_TRUE(Visible("updateAvailableText"));
    EXPECT_LT(app_.Get("updateAvailableText").WorldRect().y,
              app_.Get("onlineToggle").WorldRect().y);
    EXPECT_FALSE(Visible("CloseonlineOfflineSelection")) << "the cancel button takes its place";

    Tap("CancelGuideDownload");
    EXPECT_FALSE(Visible("onlineOfflineSelectionBox"));
    release = true;
    // Time for the worker to finish with the file and for a download that went on to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    app_.RunFor(1.0);
    EXPECT_TRUE(OnScreen("LoginPage")) << "nothing opens after a cancel";
    EXPECT_EQ(Snapshot(Area("offline")), old) << "the old guide stays";
    fsys::path part = app_.dataDir() / "Downloads/H8A1001.zip";
    ASSERT_TRUE(fsys::exists(part)) << "the part stays for a later resume";
    // What the client had written when the transfer stopped: at most the half that came.
    std::uintmax_t partBytes = fsys::file_size(part);
    EXPECT_GT(partBytes, 0u);
    EXPECT_LE(partBytes, cutAt.load());
    EXPECT_NE(LogText().find("The guide download is cancelled"), std::string::npos);

    AskForGuide("H8A1001");
    ASSERT_TRUE(WaitForSelectionBox());
    EXPECT_TRUE(Visible("CloseonlineOfflineSelection"));
    if (!Manager().offlineToggle->isOn())  // the choice of the first round may still stand
        Tap("offlineToggle");
    Tap("OpenGuideClicked");
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    std::vector<std::string> ranges;
    for (const auto& request : proxy_->Requests()) {
        if (request.target.rfind("/api/release/", 0) == 0)
            ranges.push_back(request.range);
    }
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=" + std::to_string(partBytes) + "-"}));
    EXPECT_EQ(Snapshot(Area("offline")), InstalledHarvester());
}

// ---- The progress label and the estimate of the time left.

TEST(DownloadProgressLabel, ShareAmountsAndTimeLeft) {
    constexpr std::uint64_t kMb = 1024 * 1024;
    struct Row {
        const char* lang;
        std::uint64_t received;
        std::int64_t total;
        double secondsLeft;
        const char* expected;
    };
    for (const Row& row : {
             Row{"en", kMb / 2, static_cast<std::int64_t>(kMb * 14 / 10), 19.2,
                 "35 % · 0.5 / 1.4 Mb · about 20 s left"},
             Row{"fi", kMb / 2, static_cast<std::int64_t>(kMb * 14 / 10), -1,
                 "35 % · 0.5 / 1.4 Mb"},
             Row{"sv", 0, static_cast<std::int64_t>(10 * kMb), 61,
                 "0 % · 0.0 / 10.0 Mb · cirka 2 min kvar"},
             Row{"fi", 3 * kMb, static_cast<std::int64_t>(3 * kMb), 0,
                 "100 % · 3.0 / 3.0 Mb · noin 0 s jäljellä"},
             Row{"en", kMb, -1, 5, "1.0 / ? Mb"},
         }) {
        EXPECT_EQ(ProgressLabel(row.lang, row.received, row.total, row.secondsLeft), row.expected);
    }
}

TEST(DownloadProgressLabel, TimeLeftComesFromTheRateOfThisAttempt) {
    struct Row {
        double start, now;
        std::uint64_t startBytes, received;
        std::int64_t total;
        double expected;
    };
    for (const Row& row : {
             // 100 bytes a second, 800 to go: 8 s; a part kept from before does not count.
             Row{10, 12, 1000, 1200, 2000, 8},
             Row{10, 10.5, 1000, 1200, 2000, -1},  // under a second: no estimate yet
             Row{10, 12, 1000, 1000, 2000, -1},    // no byte yet
             Row{10, 12, 0, 200, -1, -1},          // no total
         }) {
        EXPECT_DOUBLE_EQ(
            EstimateSecondsLeft(row.start, row.startBytes, row.now, row.received, row.total),
            row.expected);
    }
}

}  // namespace
}  // namespace vireon::test
