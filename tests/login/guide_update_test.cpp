// Updates that fetch only what changed, against the real guide server through the recording
// proxy: a guide installed by the app keeps its manifest; after a change on the server the
// selection box shows what an update fetches and how much changed, and the update asks for the
// changed objects alone; an object refused or damaged on the way brings the package instead;
// an object cut off resumes with its range; a cancel keeps what came; a full device fetches
// nothing; a server without manifests is served as before; a package that changed between
// two attempts comes whole and is taken; a guide without the user's language says which it has.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "acquisition/guide_installer.h"
#include "core/app_services.h"
#include "core/model/guide_manifest.h"
#include "core/size_label.h"
#include "core/static_variables.h"
#include "login/login_page_manager.h"
#include "login_test.h"
#include "platform/net/http_client.h"
#include "platform/storage/preferences.h"
#include "platform/ui/widgets.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;

class UpdateTest : public LoginTest {
protected:
    // Asks for the harvester guide, takes the download and waits for it to open.
    void DownloadHarvester() {
        OpenLoginPage();
        AskForGuide("H8A1001");
        ASSERT_TRUE(WaitForSelectionBox());
        Tap("offlineToggle");
        Tap("OpenGuideClicked");
        ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    }
    // Asks for the guide again once it is installed: the box offers the update.
    void AskForTheUpdate() {
        OpenLoginPage();
        AskForGuide("H8A1001");
        ASSERT_TRUE(WaitForSelectionBox());
    }
    void TakeTheUpdate() {
        if (!Manager().offlineToggle->isOn())
            Tap("offlineToggle");
        Tap("OpenGuideClicked");
    }
    // Changes files of the harvester guide on the server, published at once.
    void ChangeOnServer(const std::map<std::string, std::string>& files) {
        for (const auto& [path, text] : files)
            WriteFile(GuideTree("harvester"), path, text);
        server_->Republish();
    }
    std::vector<std::string> ObjectTargets() { return proxy_->Targets("object/"); }
    std::string ObjectTarget(const std::string& path) {
        return Keyed("object/" + FileSha256(GuideTree("harvester") / path) + "/");
    }
    // The installed guide is the server's tree, with the manifest the server offers for it.
    void ExpectInstalledAsOnServer() {
        std::map<std::string, std::uintmax_t> expected;
        for (const auto& [name, size] : Snapshot(GuideTree("harvester")))
            expected[name] = size;
        std::string manifest = ServerManifest("H8A1001");
        expected[GuideManifest::kInstalledFileName] = manifest.size();
        fsys::path installed = Area("offline") / "H8A1001";
        EXPECT_EQ(Snapshot(installed), expected);
        EXPECT_EQ(ReadFile(installed / GuideManifest::kInstalledFileName), manifest);
        for (const auto& [name, size] : Snapshot(GuideTree("harvester"))) {
            if (name.back() == '/')
                continue;
            EXPECT_EQ(ReadFile(installed / name), ReadFile(GuideTree("harvester") / name)) << name;
        }
    }
    // An intercept for the first answer to targets starting with `prefix`: it sends `cut`
    // bytes of the real answer, then breaks off, or holds the rest back while `hold` is set.
    void CutFirst(const std::string& prefix, std::atomic<int>& seen, std::atomic<bool>* hold) {
        proxy_->SetIntercept([this, prefix, &seen, hold](const httplib::Request& request,
                                                         httplib::Response& response) {
            if (request.target.rfind(prefix, 0) != 0 || seen++ > 0)
                return false;
            proxy_->Forward(request, response);
            auto whole = std::make_shared<std::string>(std::move(response.body));
            std::size_t cut = whole->size() / 2;
            response.body.clear();
            response.set_content_provider(
                whole->size(), "application/octet-stream",
                [whole, cut, hold](std::size_t offset, std::size_t length,
                                   httplib::DataSink& sink) {
                    if (offset >= cut) {
                        for (int i = 0; hold && i < 5000 && *hold; ++i)
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        return false;
                    }
                    sink.write(whole->data() + offset, std::min(length, cut - offset));
                    return true;
                });
            return true;
        });
    }
};

// A page of the guide that changes: larger than the rest, so that a cut falls inside it.
std::string ChangedPage(char fill) {
    return R"({"title": "Pikaopas", "rows": [{"component_type": "text", "content": ")" +
           std::string(60000, fill) + R"("}]})";
}

TEST_F(UpdateTest, AnUpdateFetchesOnlyTheChangedFilesAndSaysHowMuchChanged) {
    DownloadHarvester();
    ASSERT_EQ(proxy_->Targets("release/").size(), 1u) << "a first install takes the package";
    EXPECT_TRUE(ObjectTargets().empty());
    ExpectInstalledAsOnServer();

    ChangeOnServer({{"pages/fi/fast.text", ChangedPage('x')}});
    AskForTheUpdate();
    std::uint64_t changed = fsys::file_size(GuideTree("harvester") / "pages/fi/fast.text");
    std::uint64_t total = 0;
    for (const auto& [name, size] : Snapshot(GuideTree("harvester")))
        total += size;
    // The stored copy differs from the server's in size: the update is offered, with what it
    // moves.
    EXPECT_EQ(TextOf("updateAvailableText"),
              std::string(kUpdateNote) + "\nOnly the changed part is downloaded: " +
                  SizeLabelOfBytes(changed) + " Mb of " + SizeLabelOfBytes(total) + " Mb.");
    EXPECT_EQ(TextOf("offlineToggleText"),
              "Download instructions " + SizeLabelOfBytes(changed) +
                  " Mb (select this if you also want to use the instructions without an "
                  "internet connection)");
    EXPECT_EQ(proxy_->Targets("getManifest/").size(), 2u) << "one offer per check";

    TakeTheUpdate();
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    EXPECT_EQ(ObjectTargets(), std::vector<std::string>{ObjectTarget("pages/fi/fast.text")});
    EXPECT_EQ(proxy_->Targets("release/").size(), 1u) << "no package for the update";
    EXPECT_EQ(proxy_->Targets("getManifest/").size(), 2u) << "the check's offer is used";
    ExpectInstalledAsOnServer();
    EXPECT_FALSE(fsys::exists(Area("offline") / GuideInstaller::kStagingDirectory));
    EXPECT_TRUE(Visible("eula")) << "an updated copy asks for the terms again";
}

TEST_F(UpdateTest, AServerWithoutManifestsIsServedAsBefore) {
    proxy_->SetIntercept([](const httplib::Request& request, httplib::Response& response) {
        if (request.target.rfind("/api/getManifest/", 0) != 0)
            return false;
        response.status = 404;
        response.set_content(R"({"message": "Not found"})", "application/json");
        return true;
    });
    DownloadHarvester();
    EXPECT_EQ(proxy_->Targets("getManifest/").size(), 1u) << "asked once, by the check";
    EXPECT_EQ(proxy_->Targets("release/").size(), 1u);
    EXPECT_TRUE(ObjectTargets().empty());
    std::map<std::string, std::uintmax_t> expected;
    for (const auto& [name, size] : Snapshot(GuideTree("harvester")))
        expected[name] = size;
    EXPECT_EQ(Snapshot(Area("offline") / "H8A1001"), expected) << "no manifest to keep";
}

// An object the server refuses, or one that comes with other bytes, is no reason to fail the
// update: the package holds the same guide.
struct RefusedObjectCase {
    const char* label;
    bool damaged;  // 200 with other bytes of the same length, else 500 "Damaged object"
};

void PrintTo(const RefusedObjectCase& c, std::ostream* out) {
    *out << c.label;
}

class RefusedObjectTest : public UpdateTest,
                          public ::testing::WithParamInterface<RefusedObjectCase> {};

TEST_P(RefusedObjectTest, BringsThePackageInstead) {
    DownloadHarvester();
    ChangeOnServer({{"pages/fi/fast.text", ChangedPage('y')}});
    bool damaged = GetParam().damaged;
    proxy_->SetIntercept(
        [this, damaged](const httplib::Request& request, httplib::Response& response) {
            if (request.target.rfind("/api/object/", 0) != 0)
                return false;
            if (!damaged) {
                response.status = 500;
                response.set_content(R"({"message": "Damaged object"})", "application/json");
                return true;
            }
            proxy_->Forward(request, response);
            std::string body = response.body;
            body[body.size() / 2] ^= 1;
            response.set_content(body, "application/octet-stream");
            return true;
        });
    AskForTheUpdate();
    TakeTheUpdate();
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    EXPECT_EQ(ObjectTargets().size(), 1u);
    EXPECT_EQ(proxy_->Targets("release/").size(), 2u) << "the first install and this one";
    ExpectInstalledAsOnServer();
    EXPECT_NE(LogText().find("the package is fetched instead"), std::string::npos);
    EXPECT_TRUE(Snapshot(GuideInstaller::ObjectsDirectory(Area("offline").string() + "/")).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedObjectTest,
                         ::testing::Values(RefusedObjectCase{"RefusedByTheServer", false},
                                           RefusedObjectCase{"DamagedOnTheWay", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(UpdateTest, AnObjectCutOffResumesWithItsRange) {
    DownloadHarvester();
    ChangeOnServer({{"pages/fi/fast.text", ChangedPage('z')}});
    std::atomic<int> seen{0};
    CutFirst("/api/object/", seen, nullptr);
    AskForTheUpdate();
    TakeTheUpdate();
    ASSERT_TRUE(WaitForNotification(kInterrupted));
    EXPECT_EQ(Snapshot(Area("offline") / "H8A1001").count("pages/fi/fast.text"), 1u);
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    std::vector<std::string> ranges;
    for (const auto& request : proxy_->Requests()) {
        if (request.target.rfind("/api/object/", 0) == 0)
            ranges.push_back(request.range);
    }
    std::uint64_t size = fsys::file_size(GuideTree("harvester") / "pages/fi/fast.text");
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=" + std::to_string(size / 2) + "-"}));
    ExpectInstalledAsOnServer();
}

TEST_F(UpdateTest, ACancelKeepsTheObjectsThatCameAndTheNextAttemptFetchesTheRest) {
    DownloadHarvester();
    auto before = Snapshot(Area("offline") / "H8A1001");
    // Two changed files, in the order of their paths: the page, then the start page.
    ChangeOnServer({{"pages/fi/fast.text", ChangedPage('c')},
                    {"pages/fi/info.text", R"({"name": "Tervak H8 -hakkuukone 2"})"}});
    std::atomic<int> seen{0};
    std::atomic<bool> hold{true};
    // The first object comes whole, the second half, and then nothing while `hold`.
    proxy_->SetIntercept([&](const httplib::Request& request, httplib::Response& response) {
        if (request.target.rfind("/api/object/", 0) != 0 || seen++ != 1)
            return false;
        proxy_->Forward(request, response);
        auto whole = std::make_shared<std::string>(std::move(response.body));
        std::size_t cut = whole->size() / 2;
        response.body.clear();
        response.set_content_provider(
            whole->size(), "application/octet-stream",
            [whole, cut, &hold](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (offset >= cut) {
                    for (int i = 0; i < 5000 && hold; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return false;
                }
                sink.write(whole->data() + offset, std::min(length, cut - offset));
                return true;
            });
        return true;
    });
    AskForTheUpdate();
    TakeTheUpdate();
    ASSERT_TRUE(app_.RunUntil([&] { return seen.load() == 2; }));
    app_.Frames(2);
    ASSERT_TRUE(Visible("CancelGuideDownload"));
    Tap("CancelGuideDownload");
    hold = false;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    app_.RunFor(1.0);
    EXPECT_TRUE(OnScreen("LoginPage"));
    EXPECT_EQ(Snapshot(Area("offline") / "H8A1001"), before) << "the old guide stays";
    std::vector<std::string> asked = ObjectTargets();
    ASSERT_EQ(asked.size(), 2u);

    AskForTheUpdate();
    TakeTheUpdate();
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    asked = ObjectTargets();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[2], asked[1]) << "only the object that had not come";
    ExpectInstalledAsOnServer();
}

TEST_F(UpdateTest, AFullDeviceFetchesNothingAndSaysSo) {
    DownloadHarvester();
    auto before = Snapshot(Area("offline") / "H8A1001");
    ChangeOnServer({{"pages/fi/fast.text", ChangedPage('f')}});
    AskForTheUpdate();
    Manager().zipper->SetFreeSpaceProbe(
        [](const fsys::path&) { return Result<std::uintmax_t>(std::uintmax_t{1000}); });
    TakeTheUpdate();
    ASSERT_TRUE(WaitForNotification(kNotEnoughSpace));
    app_.RunFor(1.0);
    EXPECT_TRUE(OnScreen("LoginPage"));
    EXPECT_TRUE(ObjectTargets().empty());
    EXPECT_EQ(Snapshot(Area("offline") / "H8A1001"), before);
}

// A download that resumes after the package changed on the server: the server's If-Range rule
// answers the whole new package, which the app takes at once.
TEST_F(UpdateTest, AResumeAgainstAChangedPackageTakesTheWholeNewPackage) {
    std::atomic<int> seen{0};
    std::atomic<bool> hold{true};
    CutFirst("/api/release/", seen, &hold);
    OpenLoginPage();
    AskForGuide("H8A1001");
    ASSERT_TRUE(WaitForSelectionBox());
    Tap("offlineToggle");
    Tap("OpenGuideClicked");
    ASSERT_TRUE(app_.RunUntil([&] { return seen.load() == 1; }));
    // Half the package is in; the connection goes, and the server publishes a new version.
    ASSERT_TRUE(app_.RunUntil([&] {
        fsys::path part = app_.dataDir() / "Downloads/H8A1001.zip";
        return fsys::exists(part) && fsys::file_size(part) > 0;
    }));
    app_.http()->SetNetworkAvailable(false);
    hold = false;
    ASSERT_TRUE(WaitForNotification(kInterrupted));
    ChangeOnServer({{"pages/fi/fast.text", ChangedPage('n')}});
    app_.http()->SetNetworkAvailable(true);
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));

    std::vector<ProxiedRequest> releases;
    for (const auto& request : proxy_->Requests()) {
        if (request.target.rfind("/api/release/", 0) == 0)
            releases.push_back(request);
    }
    ASSERT_EQ(releases.size(), 2u) << "no failed attempt between";
    EXPECT_FALSE(releases[1].range.empty());
    EXPECT_FALSE(releases[1].ifRange.empty()) << "the part names the package it began";
    // The new version, whole; its manifest came with the old one and is not kept.
    std::map<std::string, std::uintmax_t> expected;
    for (const auto& [name, size] : Snapshot(GuideTree("harvester")))
        expected[name] = size;
    EXPECT_EQ(Snapshot(Area("offline") / "H8A1001"), expected);
    EXPECT_EQ(ReadFile(Area("offline") / "H8A1001/pages/fi/fast.text"), ChangedPage('n'));
    EXPECT_EQ(LogText().find("Error unzipping"), std::string::npos);
}

// ---- Before the download: the languages of a guide that lacks the user's.

TEST_F(UpdateTest, AGuideWithoutTheUsersLanguageSaysWhichItHasBeforeTheDownload) {
    OpenLoginPage();
    AskForGuide("F6B2001");
    ASSERT_TRUE(WaitForSelectionBox());
    ASSERT_TRUE(Visible("guideLanguagesText"));
    EXPECT_EQ(TextOf("guideLanguagesText"),
              "This guide is not in the chosen language. Its languages: Suomi.");
    Tap("CloseonlineOfflineSelection");

    AskForGuide("H8A1001");
    ASSERT_TRUE(WaitForSelectionBox());
    EXPECT_FALSE(Visible("guideLanguagesText")) << "the harvester guide has English pages";
}

}  // namespace
}  // namespace vireon::test
