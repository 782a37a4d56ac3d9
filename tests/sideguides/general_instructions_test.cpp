// General instructions against the real guide server through the recording proxy: the lists,
// the package name and request, installation in place of the earlier package, the answers that
// are no package, the server out of reach with and without a stored package, a resumed
// download, and a second press while a load runs.
#include <atomic>
#include <chrono>
#include <thread>

#include "acquisition/package_download.h"
#include "core/app_services.h"
#include "core/static_variables.h"
#include "login_test.h"
#include "platform/net/http_client.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "platform/ui/widgets.h"
#include "sideguides/general_instructions_page_manager.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;
using SV = StaticVariables;
using GeneralManager = GeneralInstructionsPageManager;

// The fixture adds this page's steps to the app and proxy that the login test sets up. The fields
// of SV are static and outlive one start of the app, so a test that runs several cases in a loop
// has to empty pageHistory itself, or tokens of one case would reach the next.
class GeneralTest : public LoginTest {
protected:
    void OpenGeneralPage() {
        OpenLoginPage();
        Tap("GeneralInstructionsClicked");
        ASSERT_TRUE(WaitForScreen("GeneralInstructionsPage"));
        app_.Frames(1);
    }
    // Opens the page and chooses harvester and H8 with the lists, as a user does.
    void ChooseH8() {
        OpenGeneralPage();
        Tap("ToggleMachineOptions");
        Tap("MachineOptionChosen_harvester");
        Tap("ToggleModelOptions");
        Tap("ModelOptionChosen_H8");
    }
    GeneralManager& General() {
        return *app_.Get("GeneralInstructionsPageManager").Get<GeneralManager>();
    }
    fsys::path GeneralDir() const { return app_.dataDir() / "General"; }
    // An earlier package on the device, with a file the server's package does not have.
    void StoreEarlierPackage(const std::string& name) {
        // info.text has the same path as a file in the server's H8 package, so its presence alone
        // does not tell which package is installed. earlier-only.txt does: it goes when a new
        // package takes the place of this one.
        WriteFile(GeneralDir() / name, "pages/fi/info.text", R"({"name": "Earlier"})");
        WriteFile(GeneralDir() / name, "earlier-only.txt", "kept");
    }
    std::string Top() const { return SV::pageHistory.empty() ? "" : SV::pageHistory.top(); }
};

TEST(GeneralPackageName, ModelTextInUpperCaseWithBlanksAsDashes) {
    struct Case {
        const char* model;
        const char* name;
    };
    // Each blank becomes a dash of its own: the two blanks in "x  y" give "X--Y", not "X-Y". The
    // name serves both in the request and as the directory under General/, so a change to the rule
    // moves both.
    const Case cases[] = {{"H8", "VAZIDEDIRI-H8"},
                          {"F6 Compact", "VAZIDEDIRI-F6-COMPACT"},
                          {"ab 12", "VAZIDEDIRI-AB-12"},
                          {"x  y", "VAZIDEDIRI-X--Y"}};
    for (const Case& c : cases)
        EXPECT_EQ(GeneralManager::PackageName(c.model), c.name) << c.model;
}

TEST_F(GeneralTest, ListsGateAndCloseEachOther) {
    OpenGeneralPage();
    EXPECT_EQ(Top(), "Login");
    EXPECT_TRUE(SV::showEula);

    Tap("ToggleModelOptions");
    EXPECT_FALSE(Visible("modelOptions")) << "no model list before a machine type";
    Tap("ToggleMachineOptions");
    EXPECT_TRUE(Visible("machineOptions"));
    EXPECT_EQ(TextOf("MachineOptionChosen_harvesterText"), "Harvester");
    EXPECT_EQ(TextOf("MachineOptionChosen_forwarderText"), "Forwarder");
    Tap("MachineOptionChosen_forwarder");
    EXPECT_FALSE(Visible("machineOptions"));
    EXPECT_EQ(TextOf("machineText"), "Forwarder");

    Tap("ToggleModelOptions");
    EXPECT_TRUE(Visible("modelOptions"));
    EXPECT_TRUE(Visible("ModelOptionChosen_F6 Compact"));
    EXPECT_FALSE(Visible("ModelOptionChosen_H8")) << "H8 is a harvester";
    // The model list is open at this point. Each toggle opens its own list and shuts the other,
    // and the next toggle swaps them back, which leaves the model list open for the tap on F6
    // Compact below.
    Tap("ToggleMachineOptions");
    EXPECT_TRUE(Visible("machineOptions"));
    EXPECT_FALSE(Visible("modelOptions")) << "opening one list closes the other";
    Tap("ToggleModelOptions");
    EXPECT_FALSE(Visible("machineOptions"));

    EXPECT_FALSE(Visible("GetGeneralInstructions"));
    Tap("ModelOptionChosen_F6 Compact");
    EXPECT_EQ(TextOf("modelText"), "F6 Compact");
    EXPECT_EQ(General().chosenModel, "F6 Compact");
    EXPECT_TRUE(Visible("GetGeneralInstructions"));

    // Another machine type drops a model it does not offer.
    Tap("ToggleMachineOptions");
    Tap("MachineOptionChosen_harvester");
    EXPECT_EQ(General().chosenModel, "");
    EXPECT_FALSE(Visible("GetGeneralInstructions"));

    Tap("PreviousPage");
    EXPECT_TRUE(WaitForScreen("LoginPage"));
}

TEST_F(GeneralTest, LoadInstallsInPlaceOfTheEarlierPackageAndOpensIt) {
    // The stored package belongs to another model than the one loaded. The load must clear out the
    // package directory it finds under General/, not just one with the same name.
    StoreEarlierPackage("VAZIDEDIRI-F6-COMPACT");
    WriteFile(GeneralDir(), "loose-file.txt", "files directly in General/ stay");
    ChooseH8();
    Tap("GetGeneralInstructions");
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));

    EXPECT_EQ(proxy_->Targets("release/"),
              (std::vector<std::string>{Keyed("release/general/VAZIDEDIRI-H8/")}));
    std::string root = app_.storageRoot();
    EXPECT_EQ(SV::currentPath.value_or(""), root + "General/VAZIDEDIRI-H8/");
    EXPECT_EQ(SV::currentMode.value_or(""), "offline");
    EXPECT_EQ(Top(), "GeneralInstructionsPage");
    std::vector<std::string> entries;
    for (const auto& entry : fsys::directory_iterator(GeneralDir()))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"VAZIDEDIRI-H8", "loose-file.txt"}));
    EXPECT_TRUE(fsys::exists(GeneralDir() / "VAZIDEDIRI-H8/pages/fi/info.text"));
    // Only the length is compared. The default "null" has 4 characters, so 19 proves that the load
    // wrote a value.
    EXPECT_EQ(AppServices::Prefs().GetString("lastDate_VAZIDEDIRI-H8", "null").size(), 19u);
    EXPECT_FALSE(fsys::exists(app_.dataDir() / "Downloads/VAZIDEDIRI-H8.zip"));

    // Back from the start page returns to the general instructions.
    Tap("PreviousPageClicked");
    EXPECT_TRUE(WaitForScreen("GeneralInstructionsPage"));
}

// Answers that are no package leave the earlier package as it was and the screen where it is.
TEST_F(GeneralTest, AnswersThatAreNoPackageKeepTheEarlierOne) {
    enum class Answer { UnknownModel, ErrorStatusWithZip, NotAZip, WrongDigest };
    struct Case {
        const char* label;
        Answer answer;
    };
    const Case cases[] = {
        {"unknown model: the server's 404", Answer::UnknownModel},
        {"an error status whose body is a valid zip", Answer::ErrorStatusWithZip},
        {"a body that is no zip", Answer::NotAZip},
        {"a digest that does not match", Answer::WrongDigest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        app_.Restart();
        fsys::remove_all(GeneralDir());
        StoreEarlierPackage("VAZIDEDIRI-H8");
        auto before = Snapshot(GeneralDir());
        // The intercept returns false to let the request go on to the real server, and true when
        // it has filled the response itself. The unknown model takes the first way, so its 404 is
        // the server's own.
        proxy_->SetIntercept([&](const httplib::Request& request, httplib::Response& response) {
            if (request.target.find("/release/general/") == std::string::npos ||
                c.answer == Answer::UnknownModel)
                return false;
            if (c.answer == Answer::NotAZip) {
                response.set_content(NoiseBytes(3000, 5), "application/zip");
                return true;
            }
            // Forward fetches the real answer and one property is changed after it. The body stays
            // a valid package, so the refusal has to come from the status 500 or from the digest,
            // which has the 64 hex digits of a SHA-256 but not those of this content.
            proxy_->Forward(request, response);
            if (c.answer == Answer::ErrorStatusWithZip)
                response.status = 500;
            if (c.answer == Answer::WrongDigest)
                response.set_header("X-Content-SHA256", std::string(64, 'a'));
            return true;
        });
        OpenGeneralPage();
        // Calling the manager directly chooses a model whatever the lists offer. "ab 12" gives a
        // well-formed request for VAZIDEDIRI-AB-12 that the server does not know, and H8 needs no
        // machine type this way.
        if (c.answer == Answer::UnknownModel) {
            General().MachineOptionChosen("Harvester");
            General().ModelOptionChosen("ab 12");
        } else {
            General().ModelOptionChosen("H8");
        }
        app_.Frames(1);  // the button shown is laid out before it can be pressed
        Tap("GetGeneralInstructions");
        ASSERT_TRUE(WaitForNotification(GeneralManager::kUnzipError)) << Notification();
        // Thirty more frames give a screen change started by mistake the time to happen; checked
        // at once, the screen could pass too early.
        app_.Frames(30);
        EXPECT_TRUE(OnScreen("GeneralInstructionsPage"));
        EXPECT_EQ(Top(), "Login") << "nothing pushed";
        EXPECT_EQ(Snapshot(GeneralDir()), before);
        if (c.answer == Answer::UnknownModel) {
            EXPECT_EQ(proxy_->Targets("release/").back(),
                      Keyed("release/general/VAZIDEDIRI-AB-12/"));
        }
        EXPECT_EQ(AppServices::Prefs().GetString("lastDate_VAZIDEDIRI-H8", "null"), "null");
        // A refused body must not stay in Downloads, or the next press would take it for a part
        // and ask just for the bytes after it.
        EXPECT_TRUE(Snapshot(app_.dataDir() / "Downloads").empty()) << "nothing to resume";
        proxy_->SetIntercept(nullptr);
        SV::pageHistory = {};
    }
}

TEST_F(GeneralTest, ServerOutOfReach) {
    for (bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "an earlier package opens" : "nothing to open");
        app_.Restart();
        SV::pageHistory = {};
        fsys::remove_all(GeneralDir());
        if (stored)
            StoreEarlierPackage("VAZIDEDIRI-H8");
        ChooseH8();
        app_.http()->SetNetworkAvailable(false);
        Tap("GetGeneralInstructions");
        // With a package on the device the load falls back to it, and path and history end up as
        // after a normal load. Without one the user gets a notification and nothing is pushed.
        if (stored) {
            ASSERT_TRUE(WaitForScreen("GuideStartPage"));
            EXPECT_EQ(SV::currentPath.value_or(""), app_.storageRoot() + "General/VAZIDEDIRI-H8/");
            EXPECT_EQ(Top(), "GeneralInstructionsPage");
            EXPECT_TRUE(fsys::exists(GeneralDir() / "VAZIDEDIRI-H8/earlier-only.txt"));
        } else {
            ASSERT_TRUE(WaitForNotification(GeneralManager::kLoadError));
            app_.Frames(30);
            EXPECT_TRUE(OnScreen("GeneralInstructionsPage"));
            EXPECT_EQ(Top(), "Login");
        }
        app_.http()->SetNetworkAvailable(true);
    }
}

TEST_F(GeneralTest, InterruptedDownloadResumesWithProgress) {
    std::atomic<int> releases{0};
    std::atomic<std::size_t> wholeSize{0};
    proxy_->SetIntercept([&](const httplib::Request& request, httplib::Response& response) {
        // releases is raised for release requests only, because || stops at the first true
        // operand. The first such request sees 0 and gets the broken answer; the second sees 1 and
        // goes to the real server.
        if (request.target.find("/release/general/") == std::string::npos || releases++ > 0)
            return false;
        proxy_->Forward(request, response);
        // The provider is called after this handler has returned, so it shares ownership of the
        // bytes. The moved-from body has no certain content and is cleared, which leaves the
        // provider as the one source of the answer.
        auto whole = std::make_shared<std::string>(std::move(response.body));
        wholeSize = whole->size();
        std::size_t cut = whole->size() / 2;
        response.body.clear();
        response.set_content_provider(
            whole->size(), "application/zip",
            [whole, cut](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // The full length is announced but half is sent. With 1000 bytes the cut is 500:
                // the call at offset 0 writes min(1000, 500) = 500 bytes, and the call at offset
                // 500 returns false, which ends the transfer 500 bytes short.
                if (offset >= cut)
                    return false;
                sink.write(whole->data() + offset, std::min(length, cut - offset));
                return true;
            });
        return true;
    });
    ChooseH8();
    Tap("GetGeneralInstructions");
    EXPECT_TRUE(Visible("downloadProgress"));
    EXPECT_EQ(TextOf("downloadProgressText"), "0 / ? Mb");
    ASSERT_TRUE(WaitForNotification(GeneralManager::kLoadError));
    EXPECT_FALSE(Visible("downloadProgress"));
    fsys::path part = app_.dataDir() / "Downloads/VAZIDEDIRI-H8.zip";
    ASSERT_TRUE(fsys::exists(part)) << "the part received stays for the next attempt";
    std::uintmax_t partBytes = fsys::file_size(part);
    EXPECT_LT(partBytes, wholeSize.load());

    Tap("GetGeneralInstructions");
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    // A stored part of 500 bytes holds bytes 0 to 499, so the second request has to ask for
    // "bytes=500-". The first asks for no range, and a third entry would mean a needless request.
    std::vector<std::string> ranges;
    for (const auto& request : proxy_->Requests()) {
        if (request.target.find("/release/general/") != std::string::npos)
            ranges.push_back(request.range);
    }
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=" + std::to_string(partBytes) + "-"}));
    EXPECT_TRUE(fsys::exists(GeneralDir() / "VAZIDEDIRI-H8/pages/fi/info.text"));
}

// The download reads as a guide download does: the share, the amounts and the time left; a
// labelled cancel stops it, keeps its part, installs and opens nothing, and the next press
// resumes.
TEST_F(GeneralTest, DownloadShowsShareAmountsTimeLeftAndCancels) {
    std::atomic<int> releases{0};
    std::atomic<bool> release{false};
    std::atomic<std::size_t> wholeSize{0}, cutAt{0};
    proxy_->SetIntercept([&](const httplib::Request& request, httplib::Response& response) {
        if (request.target.find("/release/general/") == std::string::npos || releases++ > 0)
            return false;
        // Half of the package at once, the rest trickled until the test lets it go.
        proxy_->Forward(request, response);
        auto whole = std::make_shared<std::string>(std::move(response.body));
        // wholeSize has to be set before cutAt: the test waits for cutAt > 0 and then divides by
        // wholeSize, which could still be 0 in the other order.
        wholeSize = whole->size();
        cutAt = whole->size() / 2;
        std::size_t cut = cutAt;
        response.body.clear();
        response.set_content_provider(
            whole->size(), "application/zip",
            [whole, cut, &release](std::size_t offset, std::size_t length,
                                   httplib::DataSink& sink) {
                // Nothing past the cut is sent. The connection is held open until release is set,
                // for at most 5000 waits of a millisecond, and then ends short. release is held by
                // reference, so it has to outlive this loop.
                if (offset >= cut) {
                    for (int i = 0; i < 5000 && !release; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    return false;
                }
                sink.write(whole->data() + offset, std::min(length, cut - offset));
                return true;
            });
        return true;
    });
    SV::currentLanguage = "en";
    ChooseH8();
    Tap("GetGeneralInstructions");
    auto share = [&] {
        std::size_t cut = cutAt, whole = wholeSize;
        return std::to_string(cut * 100 / whole) + " % · " +
               ProgressLabel(cut, static_cast<std::int64_t>(whole));
    };
    // rfind with position 0 matches at the start of the text only, which leaves room for the time
    // left after the amounts. Testing cutAt first keeps share() from dividing by 0 before the
    // answer has come.
    ASSERT_TRUE(app_.RunUntil([&] {
        return cutAt > 0 && TextOf("downloadProgressText").rfind(share(), 0) == 0;
    })) << TextOf("downloadProgressText");
    // A second later the rate so far gives the time left.
    app_.RunFor(1.1);
    EXPECT_NE(TextOf("downloadProgressText").find(" left"), std::string::npos)
        << TextOf("downloadProgressText");
    ASSERT_TRUE(Visible("CancelGeneralDownload"));
    EXPECT_EQ(TextOf("cancelDownloadText"), "Cancel");

    Tap("CancelGeneralDownload");
    // The provider may end now. The sleep gives the network threads real time to finish, and the
    // run after it gives the app the chance to act on a late result, which must open and install
    // nothing.
    release = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    app_.RunFor(1.0);
    EXPECT_TRUE(OnScreen("GeneralInstructionsPage")) << "nothing opens after a cancel";
    EXPECT_FALSE(Visible("downloadProgress"));
    EXPECT_FALSE(Visible("CancelGeneralDownload"));
    EXPECT_FALSE(General().Loading());
    EXPECT_FALSE(fsys::exists(GeneralDir() / "VAZIDEDIRI-H8"));
    fsys::path part = app_.dataDir() / "Downloads/VAZIDEDIRI-H8.zip";
    ASSERT_TRUE(fsys::exists(part)) << "the part stays for a later resume";
    std::uintmax_t partBytes = fsys::file_size(part);
    EXPECT_GT(partBytes, 0u);

    Tap("GetGeneralInstructions");
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    std::vector<std::string> ranges;
    for (const auto& request : proxy_->Requests()) {
        if (request.target.find("/release/general/") != std::string::npos)
            ranges.push_back(request.range);
    }
    EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=" + std::to_string(partBytes) + "-"}));
    EXPECT_TRUE(fsys::exists(GeneralDir() / "VAZIDEDIRI-H8/pages/fi/info.text"));
}

TEST_F(GeneralTest, SecondPressWhileLoadingIsIgnored) {
    std::atomic<bool> release{false};
    proxy_->SetIntercept([&](const httplib::Request& request, httplib::Response&) {
        if (request.target.find("/release/general/") != std::string::npos) {
            // Holds the request for at most 2000 waits of a millisecond, so that the second tap
            // falls into a running load.
            for (int i = 0; i < 2000 && !release; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    });
    ChooseH8();
    Tap("GetGeneralInstructions");
    EXPECT_TRUE(General().Loading());
    EXPECT_TRUE(Visible("loadingIcon"));
    Tap("GetGeneralInstructions");
    release = true;
    ASSERT_TRUE(WaitForScreen("GuideStartPage"));
    EXPECT_EQ(proxy_->Targets("release/").size(), 1u);
    // One screen change, one history token.
    SV::pageHistory.pop();
    EXPECT_EQ(Top(), "Login");
}

}  // namespace
}  // namespace vireon::test
