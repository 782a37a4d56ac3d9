// The layout sync of the cabin login screen against the real guide server: what a first sync
// asks and stores, later syncs with their date, another serial with yes and no, no connection,
// server errors, a changed layout, failed assets and a language added on the login screen.
#include <mutex>
#include <regex>
#include <set>

#include "cabin/login_manager.h"
#include "cabin_test.h"
#include "core/static_variables.h"
#include "platform/net/http_client.h"
#include "platform/storage/preferences.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon::test {
namespace {

class LayoutSyncTest : public CabinTest {
protected:
    std::string Root() { return app_.storageRoot(); }
    // The date segment of the last layouts request.
    std::string LastLayoutsTarget() {
        auto targets = Targets("getLayout/");
        return targets.empty() ? "<none>" : targets.back();
    }
    // Opens the login screen again (as after "Sync again") and presses login for serial.
    void Login(const std::string& serial) {
        OpenCabinLogin();
        if (Element* info = app_.Find("infoSection"); info && info->ActiveInHierarchy())
            app_.Tap("CloseInfo");
        app_.Get("serialInput").Get<InputField>()->SetText(serial);
        app_.Tap("LoginButtonClicked");
    }
};

TEST_F(LayoutSyncTest, AFirstSyncAsksForEverythingAndStoresEveryRecord) {
    // The client ports of the asset requests: one port, one connection for all of them.
    auto ports = std::make_shared<std::set<int>>();
    auto portsMutex = std::make_shared<std::mutex>();
    proxy_->SetIntercept([ports, portsMutex](const httplib::Request& request, httplib::Response&) {
        if (request.path.rfind("/api/downloadFile/", 0) == 0) {
            std::lock_guard lock(*portsMutex);
            ports->insert(request.remote_port);
        }
        return false;
    });
    ASSERT_TRUE(FreshSync());
    {
        std::lock_guard lock(*portsMutex);
        EXPECT_EQ(ports->size(), 1u) << "downloads one at a time over one connection";
    }
    // Assets asked for ahead are the ones stored: each is asked for once (b1.png twice: the
    // picture of button 1 and the media file "Chart").
    EXPECT_EQ(Targets("downloadFile/").size(), 11u)
        << ::testing::PrintToString(Targets("downloadFile/"));
    EXPECT_EQ(Targets("getLangs/"), std::vector<std::string>{Keyed("getLangs//")});
    EXPECT_EQ(Targets("getIconInfos/"), std::vector<std::string>{Keyed("getIconInfos/")});
    EXPECT_EQ(Targets("getLayout/"),
              std::vector<std::string>{Keyed("getLayout/null/en:fi/H8A1001/")});

    std::string root = Root();
    const std::pair<const char*, std::string> keys[] = {
        {"lastSerial", "H8A1001"},
        {"notFirstTimeSetup", "1"},
        {"activeLanguage", "en"},
        {"downloadedLanguages_short", "en:fi"},
        {"allLanguages_short", "en:fi:de"},
        {"allLanguages_long", "English:Suomi:Deutsch"},
        {"en_cabin_help", "First line\nSecond line"},
        {"en_Layout101_name", "Cabin"},
        {"fi_Layout101_name", "Ohjaamo"},
        // The cabin picture is not a controller panel: only 102 is a top-level panel.
        {"H8A1001_layouts", "_102"},
        {"H8A1001_cabinBG", root + "LayoutImages/cabview.png"},
        {"H8A1001_cabinButtons", "_241_242"},
        {"Layout101_bgImage", root + "LayoutImages/cabview.png"},
        {"Layout102_bgImage", root + "LayoutImages/left.png"},
        {"Layout102_shown", "true"},
        {"Layout102_sublayouts", "_105"},
        // Button 1 after button 12: membership is by whole ids.
        {"Layout102_buttons", "_12_1"},
        {"Button1_position", "-30.25_10.5"},
        {"Button1_image_width", "480.5"},
        {"Button1_image_height", "360"},
        {"Button1_image", root + "Images/Button1_image.png"},
        {"Button1_video", root + "Videos/Button1_video.mp4"},
        {"en_Button1_subtitle", root + "Subtitles/Button1/EN.txt"},
        {"fi_Button1_subtitle", root + "Subtitles/Button1/FI.txt"},
        {"en_Button1_name", "Lever"},
        {"fi_Button1_name", "Vipu"},
        {"en_Button1_description", "Lever does things"},
        {"en_Button1_shown", "true"},
        {"Button1_layoutButton", "false"},
        {"Button12_layoutButton", "true"},
        {"Button12_targetLayout", "105"},
        // A button without a picture has no picture size and no picture.
        {"Button12_image_width", "<absent>"},
        {"Button12_image", "<absent>"},
        {"Layout102_medias", "_302_303"},
        {"Media302", root + "Medias/Media302.png"},
        {"Media302_type", "image"},
        {"Media303_type", "image"},
        {"Media303", "<absent>"},
        {"Media301", root + "Medias/Media301.mp4"},
        {"en_Media301_sub", root + "Medias/Substitles/Media301/en.srt"},
        {"fi_Media301_sub", root + "Medias/Substitles/Media301/fi.srt"},
        {"en_Media301_name", "clip_en.srt"},
        {"fi_Media301_description", "Aamuisin"},
    };
    for (const auto& [key, value] : keys)
        EXPECT_EQ(Pref(key), value) << key;
    EXPECT_TRUE(
        std::regex_match(Pref("lastUpdateDate"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

    const auto& files = CabinFiles();
    const std::pair<const char*, std::string> stored[] = {
        {"LayoutImages/cabview.png", files.at("cab view.png")},
        {"LayoutImages/sub.png", files.at("sub.png")},
        {"Images/Button1_image.png", files.at("b1.png")},
        {"Videos/Button1_video.mp4", files.at("b1.mp4")},
        {"Subtitles/Button1/FI.txt", files.at("b1_fi.srt").substr(3)},
        {"Medias/Media301.mp4", files.at("clip.mp4")},
        {"Medias/Substitles/Media301/fi.srt", files.at("clip_fi.srt")},
    };
    for (const auto& [path, content] : stored)
        EXPECT_EQ(StoredFile(path), content) << path;
    // One request per asset: those already stored under their name were not fetched twice.
    EXPECT_EQ(Targets("downloadFile/").size(), 11u);
    EXPECT_NE(LogText().find("Media 303 has a file name without an extension"), std::string::npos);
    EXPECT_FALSE(StaticVariables::foundProblem);
}

TEST_F(LayoutSyncTest, TheLineUnderTheBarCountsTheWholeSync) {
    OpenCabinLogin();
    auto& manager = *app_.Get(LoginManager::kElementName).Get<LoginManager>();
    // The answer names 17 assets; hold the sixth request back to look at the line.
    auto held = std::make_shared<std::atomic<bool>>(true);
    proxy_->SetIntercept([held](const httplib::Request& request, httplib::Response&) {
        if (request.path == "/api/downloadFile/b1.png")
            while (*held)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    });
    app_.Tap("CloseInfo");
    app_.Get("serialInput").Get<InputField>()->SetText(kSerial);
    app_.Tap("LoginButtonClicked");
    ASSERT_TRUE(app_.RunUntil([&] { return !Targets("downloadFile/b1.png").empty(); }));
    EXPECT_EQ(manager.layoutSync().assetsTotal(), 17);
    EXPECT_EQ(app_.Get("syncProgressText").Get<Text>()->text, "Downloading 7 of 17");
    EXPECT_EQ(app_.Get("loginButtonText").Get<Text>()->text, "Loading...");
    EXPECT_FALSE(app_.Get("LoginButtonClicked").Get<Button>()->interactable);
    EXPECT_TRUE(app_.Get("loadingIcon").ActiveInHierarchy());
    EXPECT_FALSE(app_.Get("loginIcon").ActiveInHierarchy());
    *held = false;
    EXPECT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
}

TEST_F(LayoutSyncTest, ALaterSyncSendsTheDateAndFetchesOnlyWhatChanged) {
    ASSERT_TRUE(FreshSync());
    std::string date = Pref("lastUpdateDate");
    std::string escapedDate = std::regex_replace(date, std::regex(" "), "%20");

    // Nothing changed on the server since: nothing comes, nothing is fetched.
    ForgetRequests();
    Login(kSerial);
    ASSERT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
    EXPECT_EQ(LastLayoutsTarget(), Keyed("getLayout/" + escapedDate + "/en:fi/H8A1001/"));
    EXPECT_TRUE(Targets("downloadFile/").empty());
    EXPECT_EQ(Pref("en_Button1_name"), "Lever");

    // Every record changed later: each comes again; the assets already stored are not fetched
    // again (the background "cab view.png" is tested as stored, without its blank), only the
    // texts, which are always written.
    WriteMachine("2099-01-01 00:00:00");
    std::string layouts = ReadFile(content_.path() / "cabin/H8A1001/layouts.json");
    layouts = std::regex_replace(layouts, std::regex("\"Lever\""), "\"Crane lever\"");
    WriteLayouts(kSerial, layouts);
    ForgetRequests();
    Login(kSerial);
    ASSERT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
    auto fetched = Targets("downloadFile/");
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, (std::vector<std::string>{
                           "/api/downloadFile/b1_en.srt", "/api/downloadFile/b1_fi.srt",
                           "/api/downloadFile/clip_en.srt", "/api/downloadFile/clip_fi.srt"}));
    EXPECT_EQ(Pref("en_Button1_name"), "Crane lever");
    EXPECT_EQ(Pref("Layout102_buttons"), "_12_1");
    EXPECT_EQ(Pref("H8A1001_layouts"), "_102");
}

TEST_F(LayoutSyncTest, AnotherSerialAsksWhetherToFetchEverything) {
    WriteLayouts("F6 B2", R"({"layouts": [{"unique_id": "7", "lang": "en", "name": "Panel",
        "shown": "true", "background": "", "parent_controller": "", "changed": "2020-01-01 00:00:00",
        "buttons": [], "medias": []}]})");
    struct Case {
        const char* answer;
        bool everything;
    };
    for (const Case& c : {Case{"OnClick_YES", true}, Case{"OnClick_No", false}}) {
        SCOPED_TRACE(c.answer);
        Prefs().DeleteAll();
        ASSERT_TRUE(FreshSync());
        std::string date = std::regex_replace(Pref("lastUpdateDate"), std::regex(" "), "%20");
        ForgetRequests();
        Login("F6 B2");
        ASSERT_TRUE(app_.RunUntil([&] { return app_.Find("Popup#0") != nullptr; }));
        EXPECT_EQ(app_.Get("Popup#0").Find("popupText")->Get<Text>()->text,
                  "Your data for this machine might be outdated. Would you like to download "
                  "updates?");
        EXPECT_TRUE(Targets("getLayout/").empty()) << "nothing asked before the answer";
        app_.Tap(c.answer);
        ASSERT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
        EXPECT_EQ(
            LastLayoutsTarget(),
            Keyed("getLayout/" + (c.everything ? std::string("null") : date) + "/en:fi/F6%20B2/"));
        EXPECT_EQ(Pref("lastSerial"), "F6 B2");
        EXPECT_EQ(Pref("F6 B2_layouts"), c.everything ? "_7" : "");
    }
}

TEST_F(LayoutSyncTest, WithoutAConnectionTheOldDataStays) {
    ASSERT_TRUE(FreshSync());
    std::string date = Pref("lastUpdateDate");
    app_.http()->SetNetworkAvailable(false);
    ForgetRequests();
    Login(kSerial);
    ASSERT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
    EXPECT_EQ(LastToast(), "No Internet connection. Continuing with old data!");
    EXPECT_EQ(Pref("lastUpdateDate"), date);
    EXPECT_EQ(Pref("H8A1001_layouts"), "_102");
    // The language list comes from the store when the server can't be asked.
    ASSERT_TRUE(StaticVariables::languages.has_value());
    EXPECT_EQ(StaticVariables::languages->size(), 3u);
    EXPECT_EQ((*StaticVariables::languages)[2].langShort, "de");
    EXPECT_EQ((*StaticVariables::languages)[2].langLong, "Deutsch");
}

TEST_F(LayoutSyncTest, AFirstStartWithoutAConnectionHasOneEmptyLanguage) {
    app_.http()->SetNetworkAvailable(false);
    OpenCabinLogin();
    ASSERT_EQ(StaticVariables::languages->size(), 1u);
    EXPECT_EQ((*StaticVariables::languages)[0].langShort, "");
    EXPECT_EQ((*StaticVariables::languages)[0].langLong, "");
}

TEST_F(LayoutSyncTest, AServerErrorOrAnUnreadableAnswerKeepsTheOldData) {
    struct Case {
        const char* label;
        int status;
        const char* body;
    };
    const Case cases[] = {
        {"server error", 500, R"({"message": "boom"})"},
        {"not JSON", 200, "<html>maintenance</html>"},
        {"layouts of the wrong kind", 200, R"({"layouts": 5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Prefs().DeleteAll();
        proxy_->SetIntercept([c](const httplib::Request& request, httplib::Response& response) {
            if (request.path.rfind("/api/getLayout/", 0) != 0)
                return false;
            response.status = c.status;
            response.set_content(c.body, "application/json");
            return true;
        });
        ASSERT_TRUE(FreshSync());
        EXPECT_EQ(LastToast(), "Continuing with old data.");
        EXPECT_NE(LogText().find("Problem when connecting to server. Please check your internet "
                                 "connection!"),
                  std::string::npos);
        EXPECT_EQ(Pref("en_Layout101_name"), "<absent>");
        EXPECT_EQ(Pref("lastUpdateDate"), "<absent>");
        EXPECT_EQ(Pref("notFirstTimeSetup"), "<absent>");
    }
}

TEST_F(LayoutSyncTest, AFailedAssetIsReportedAtTheEndAndTheSyncGoesOn) {
    std::filesystem::remove(content_.path() / "cabin/files/b1.mp4");
    WriteLayouts("BARE", R"({"layouts": [{"unique_id": "9", "lang": "en", "name": "Bare",
        "shown": "true", "parent_controller": ""}]})");
    ASSERT_TRUE(FreshSync());
    EXPECT_EQ(LastToast(), "There was error when downloading some of the assets");
    EXPECT_EQ(Pref("Button1_video"), "<absent>");
    EXPECT_EQ(StoredFile("Subtitles/Button1/EN.txt"), CabinFiles().at("b1_en.srt"));
    EXPECT_EQ(Pref("notFirstTimeSetup"), "1");

    // A layout without buttons, media or background is stored as far as it goes.
    Prefs().DeleteAll();
    StaticVariables::foundProblem = false;
    ASSERT_TRUE(FreshSync("BARE"));
    EXPECT_EQ(Pref("en_Layout9_name"), "Bare");
    EXPECT_EQ(Pref("BARE_layouts"), "_9");
    EXPECT_EQ(Pref("Layout9_buttons"), "<absent>");
    EXPECT_NE(LogText().find("Layout 9 has no background"), std::string::npos);
}

TEST_F(LayoutSyncTest, ALanguageAddedOnTheLoginScreenIsFetchedInFullByTheNextSync) {
    ASSERT_TRUE(FreshSync());
    OpenCabinLogin();
    app_.Tap("LanguageButtonOnClick");
    ASSERT_TRUE(app_.Get("languageSelection").ActiveInHierarchy());
    ASSERT_NE(app_.Find("ButtonOnClick#2"), nullptr);
    EXPECT_EQ(app_.Get("ButtonOnClick#2").Find("buttonText")->Get<Text>()->text, "Deutsch");

    // "No" puts the previous language back.
    app_.Tap("ButtonOnClick#2");
    EXPECT_EQ(Pref("activeLanguage"), "de");
    ASSERT_TRUE(app_.Get("downloadPopup").ActiveInHierarchy());
    EXPECT_EQ(app_.Get("popupText").Get<Text>()->text, "Do you wish to download Deutsch?");
    app_.Tap("UserSelect_No");
    app_.Frames(2);
    EXPECT_EQ(Pref("activeLanguage"), "en");
    EXPECT_EQ(Pref("activeLanguageLong"), "English");
    EXPECT_EQ(Pref("downloadedLanguages_short"), "en:fi");

    // "Yes" only adds the code; the next sync asks for everything in the three languages.
    ForgetRequests();
    app_.Tap("ButtonOnClick#2");
    app_.Tap("UserSelect_Yes");
    app_.Frames(2);
    EXPECT_EQ(Pref("downloadedLanguages_short"), "en:fi:de");
    EXPECT_EQ(Pref("activeLanguage"), "de");
    EXPECT_FALSE(app_.Get("languageSelection").ActiveInHierarchy());
    EXPECT_EQ(app_.Get("languageButton").Get<Text>()->text, "Deutsch");
    EXPECT_TRUE(Targets("getLayout/").empty());

    app_.Get("serialInput").Get<InputField>()->SetText(kSerial);
    app_.Tap("LoginButtonClicked");
    ASSERT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
    EXPECT_EQ(LastLayoutsTarget(), Keyed("getLayout/null/en:fi:de/H8A1001/"));
    EXPECT_EQ(Pref("de_Button1_name"), "Hebel");
    EXPECT_EQ(StoredFile("Subtitles/Button1/DE.txt"), CabinFiles().at("b1_de.srt"));
    EXPECT_EQ(StoredFile("Medias/Substitles/Media301/de.srt"), CabinFiles().at("clip_de.srt"));
}

}  // namespace
}  // namespace vireon::test
