// The login page's two refresh tasks: the static-language package lands in "Statics", the
// About package in "About/", each date is stored afterwards and sent by the next request, and
// a network error changes nothing but the log.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/app_services.h"
#include "login/login_page_manager.h"
#include "login_test.h"
#include "platform/net/http_client.h"
#include "platform/storage/preferences.h"
#include "test_content.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;

class RefreshTasksTest : public LoginTest {
protected:
    // Runs one refresh task to its end.
    void Run(Task<> task) {
        auto& manager = Manager();
        manager.StartTask(std::move(task));
        // Waits until the manager owns no tasks at all, so anything else it has running must
        // finish too. A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(
            app_.RunUntil([&] { return app_.loop().scheduler().TaskCount(&manager) == 0; }));
    }
    // "null" stands for a date never stored, the same word the first request carries in its path.
    std::string Pref(const std::string& key) { return AppServices::Prefs().GetString(key, "null"); }
};

TEST_F(RefreshTasksTest, StaticLanguagesAreUnpackedIntoStaticsAndTheirDateIsSentNextTime) {
    OpenLoginPage();
    Run(Manager().packageRefresh().GetStaticLanguages());
    fsys::path statics = app_.dataDir() / "Statics";
    EXPECT_EQ(ReadFile(statics / "en.txt"), "login_title=Guide\n");
    EXPECT_EQ(ReadFile(statics / "fi.txt"), "login_title=Ohje\n");
    std::string date = Pref("lastDate_statics");
    // The slicing below relies on this length: 10 characters of date, one space, 8 of time.
    ASSERT_EQ(date.size(), 19u) << date;  // yyyy-MM-dd HH:mm:ss

    Run(Manager().packageRefresh().GetStaticLanguages());
    auto targets = proxy_->Targets("getStaticLanguages/");
    // One request from each Run, so opening the page must not have sent any of its own.
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(targets[0], Keyed("getStaticLanguages/null/"));
    // Swaps the space at index 10 for %20 and leaves the colons alone: "2024-05-01 12:30:00"
    // becomes "2024-05-01%2012:30:00".
    std::string escaped = date.substr(0, 10) + "%20" + date.substr(11);
    EXPECT_EQ(targets[1], Keyed("getStaticLanguages/" + escaped + "/"));
    EXPECT_TRUE(LogText().find("LANG URL: ") != std::string::npos);
    EXPECT_TRUE(LogText().find(std::string(kTestKey)) == std::string::npos)
        << "the key never reaches the log";
}

TEST_F(RefreshTasksTest, AboutPackageIsUnpackedIntoAbout) {
    OpenLoginPage();
    Run(Manager().packageRefresh().GetAboutPage());
    EXPECT_EQ(ReadFile(app_.dataDir() / "About" / "about.txt"), "Vireon\n");
    EXPECT_NE(Pref("lastDate_about"), "null");
}

TEST_F(RefreshTasksTest, NetworkErrorOnlyLogs) {
    OpenLoginPage();
    // Cut only once the page is open, so just the two refresh tasks meet the error.
    AppServices::Http()->SetNetworkAvailable(false);
    Run(Manager().packageRefresh().GetStaticLanguages());
    Run(Manager().packageRefresh().GetAboutPage());
    AppServices::Http()->SetNetworkAvailable(true);
    // With no date stored, the next request would again send "null".
    EXPECT_EQ(Pref("lastDate_statics"), "null");
    EXPECT_EQ(Pref("lastDate_about"), "null");
    EXPECT_FALSE(fsys::exists(app_.dataDir() / "About" / "about.txt"));
    // One match is enough, so this does not show that both tasks logged the error.
    EXPECT_TRUE(LogText().find("Error: Network unreachable") != std::string::npos);
}

}  // namespace
}  // namespace vireon::test
