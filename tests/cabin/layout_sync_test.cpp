// The layout sync of the cabin login screen against the real guide server: what a first sync
// asks and stores, later syncs with their date, another serial with yes and no, no connection,
// server errors, a changed layout, failed assets and a language added on the login screen.
#include <algorithm>
#include <functional>
#include <mutex>
#include <regex>
#include <set>

#include "cabin/layout_sync.h"
#include "cabin/login_manager.h"
#include "cabin_test.h"
#include "core/static_variables.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
#include "platform/storage/preferences.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon::test {
namespace {

// Runs the login screen's sync from the press of the button to the main menu and checks the
// preferences, the stored files and the requests made on the way. A test first changes the
// server's files, the connection or the proxy's answers, then logs in and runs frames until the
// sync is over. The stored lastUpdateDate links one sync to the next: a successful one writes it
// and a later one sends it. Preferences last across logins within a test, so a test that needs
// another first sync deletes them.
class LayoutSyncTest : public CabinTest {
protected:
    std::string Root() { return app_.storageRoot(); }
    // The date segment of the last layouts request.
    std::string LastLayoutsTarget() {
        // Gives the whole target with date, languages and serial. The placeholder avoids back() on
        // an empty list and makes a failed comparison readable.
        auto targets = Targets("getLayout/");
        return targets.empty() ? "<none>" : targets.back();
    }
    // Opens the login screen again (as after "Sync again") and presses login for serial.
    void Login(const std::string& serial) {
        OpenCabinLogin();
        // The info section is not open each time the screen appears, so it is closed only when it
        // is showing.
        if (Element* info = app_.Find("infoSection"); info && info->ActiveInHierarchy())
            app_.Tap("CloseInfo");
        app_.Get("serialInput").Get<InputField>()->SetText(serial);
        // Returns right after the tap with the sync just begun; the caller has to run frames until
        // it sees the result it waits for.
        app_.Tap("LoginButtonClicked");
    }
};

TEST_F(LayoutSyncTest, AFirstSyncAsksForEverythingAndStoresEveryRecord) {
    // The client ports of the asset requests: one port, one connection for all of them.
    auto ports = std::make_shared<std::set<int>>();
    // The handler runs on the server's side while the test reads the set, so both take the lock.
    // Shared ownership lets the handler outlive this test body.
    auto portsMutex = std::make_shared<std::mutex>();
    proxy_->SetIntercept([ports, portsMutex](const httplib::Request& request, httplib::Response&) {
        // Only notes the port and returns false below, so the real server still answers.
        if (request.path.rfind("/api/downloadFile/", 0) == 0) {
            std::lock_guard lock(*portsMutex);
            ports->insert(request.remote_port);
        }
        return false;
    });
    ASSERT_TRUE(FreshSync());
    {
        // The braces end the lock here, before the remaining checks.
        std::lock_guard lock(*portsMutex);
        // A connection keeps its client port, so a second port in the set would mean a parallel or
        // a reopened connection.
        EXPECT_EQ(ports->size(), 1u) << "downloads one at a time over one connection";
    }
    // Assets asked for ahead are the ones stored: each is asked for once (b1.png twice: the
    // picture of button 1 and the media file "Chart").
    EXPECT_EQ(Targets("downloadFile/").size(), 11u)
        << ::testing::PrintToString(Targets("downloadFile/"));
    EXPECT_EQ(Targets("getLangs/"), std::vector<std::string>{Keyed("getLangs//")});
    EXPECT_EQ(Targets("getIconInfos/"), std::vector<std::string>{Keyed("getIconInfos/")});
    // Nothing has been synced yet, so the date segment is null. Both languages go into one
    // request, joined by a colon.
    EXPECT_EQ(Targets("getLayout/"),
              std::vector<std::string>{Keyed("getLayout/null/en:fi/H8A1001/")});

    std::string root = Root();
    // Id lists have an underscore before each id, as in _12_1, language lists are joined by
    // colons, and a position is x and y joined by an underscore. Texts carry the language code in
    // front of the key, while pictures and sizes have one key for all languages. The value
    // <absent> stands for a key that does not exist.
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
    // The value depends on when the test runs, so only its form is checked. It has a blank between
    // day and time, which has to be escaped when the date is sent.
    EXPECT_TRUE(
        std::regex_match(Pref("lastUpdateDate"), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));

    const auto& files = CabinFiles();
    // The Finnish subtitle is expected without the first three bytes of the server's file, its
    // byte-order mark; the other files are expected unchanged.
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
    // A media file without an extension is logged and skipped. Its type is still stored, but
    // Media303 gets no path, and the sync does not count it as a problem.
    EXPECT_NE(LogText().find("Media 303 has a file name without an extension"), std::string::npos);
    EXPECT_FALSE(StaticVariables::foundProblem);
}

TEST(SyncProgressLine, CountsTheWholeSyncAndTellsTheTimeLeftAtThePaceSoFar) {
    struct Case {
        int done, total;
        double elapsed;
        const char* line;
    };
    const Case cases[] = {
        {0, 0, 10, ""},
        {0, 17, 0, "Downloading 0 of 17"},
        // One asset done, or under three seconds, is too little to tell the pace.
        {1, 17, 10, "Downloading 1 of 17"},
        {7, 17, 2.9, "Downloading 7 of 17"},
        // 7 in 3 s: 10 more take 4.3 s, told as 5.
        {7, 17, 3, "Downloading 7 of 17 · about 5 s left"},
        {7, 17, 21, "Downloading 7 of 17 · about 30 s left"},
        {7, 17, 21.01, "Downloading 7 of 17 · about 35 s left"},
        // From a minute on, in minutes.
        {7, 17, 41.5, "Downloading 7 of 17 · about 1 min left"},
        {10, 17, 300, "Downloading 10 of 17 · about 4 min left"},
        {17, 17, 50, "Downloading 17 of 17"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SyncProgressLine(c.done, c.total, c.elapsed), c.line)
            << c.done << " of " << c.total << " in " << c.elapsed;
}

TEST(SyncChanges, SayWhatWasAddedAndUpdatedOrThatNothingChanged) {
    struct Case {
        SyncChanges changes;
        const char* text;
    };
    const Case cases[] = {
        {{}, "Nothing has changed since the last sync."},
        {{1, 0, 4, 0, 6, 0}, "Added: 1 layout, 4 buttons and 6 files."},
        {{0, 0, 0, 2, 0, 0}, "Updated: 2 buttons."},
        {{2, 0, 0, 0, 3, 0}, "Added: 2 layouts and 3 files."},
        {{0, 1, 0, 0, 1, 1}, "Added: 1 file. Updated: 1 layout and 1 file."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.changes.Describe(), c.text);
}

TEST_F(LayoutSyncTest, TheBarAndTheLineAreOneCountOfTheWholeSync) {
    OpenCabinLogin();
    auto& manager = *app_.Get(LoginManager::kElementName).Get<LoginManager>();
    // The answer names 17 assets; hold the first button picture back to look at the progress.
    auto held = std::make_shared<std::atomic<bool>>(true);
    proxy_->SetIntercept([held](const httplib::Request& request, httplib::Response&) {
        if (request.path == "/api/downloadFile/b1.png")
            while (*held)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return false;
    });
    app_.Tap("CloseInfo");
    app_.Get("serialInput").Get<InputField>()->SetText(kSerial);
    EXPECT_FALSE(app_.Get("CancelSyncClicked").ActiveInHierarchy());
    app_.Tap("LoginButtonClicked");
    ASSERT_TRUE(app_.RunUntil([&] { return !Targets("downloadFile/b1.png").empty(); }));
    EXPECT_EQ(manager.layoutSync().assetsTotal(), 17);
    Slider& bar = *app_.Get("loadingBar").Get<Slider>();
    EXPECT_TRUE(bar.element().ActiveInHierarchy());
    EXPECT_EQ(bar.maxValue, 17.f);
    EXPECT_EQ(bar.value(), 7.f);
    EXPECT_EQ(app_.Get("syncProgressText").Get<Text>()->text.rfind("Downloading 7 of 17", 0), 0u);
    EXPECT_TRUE(app_.Get("CancelSyncClicked").ActiveInHierarchy());
    EXPECT_EQ(app_.Get("loginButtonText").Get<Text>()->text, "Loading...");
    EXPECT_FALSE(app_.Get("LoginButtonClicked").Get<Button>()->interactable);
    EXPECT_TRUE(app_.Get("loadingIcon").ActiveInHierarchy());
    EXPECT_FALSE(app_.Get("loginIcon").ActiveInHierarchy());
    // While one asset takes long, the time left is told and moves on.
    app_.RunFor(4);
    EXPECT_NE(app_.Get("syncProgressText").Get<Text>()->text.find(" left"), std::string::npos);
    *held = false;
    EXPECT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
}

TEST_F(LayoutSyncTest, ALaterSyncSendsTheDateAndFetchesOnlyWhatChanged) {
    ASSERT_TRUE(FreshSync());
    // What follows needs every asset of the first sync stored; one that was not is named in
    // the error log (and a later sync asks for it again).
    ASSERT_EQ(Pref("lastSyncSummary"), "Added: 3 layouts, 5 buttons and 11 files.")
        << ErrorLogText();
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
    // The serial has a blank, which has to be escaped in the request but stays in the preference
    // keys. The record's change date lies before the first sync, so only a request without a date
    // brings it.
    WriteLayouts("F6 B2", R"({"layouts": [{"unique_id": "7", "lang": "en", "name": "Panel",
        "shown": "true", "background": "", "parent_controller": "", "changed": "2020-01-01 00:00:00",
        "buttons": [], "medias": []}]})");
    struct Case {
        const char* answer;
        bool everything;
    };
    for (const Case& c : {Case{"OnClick_YES", true}, Case{"OnClick_No", false}}) {
        SCOPED_TRACE(c.answer);
        // Each answer needs a store last synced with the other serial. Without this, the second
        // round would begin with the keys the first one left.
        Prefs().DeleteAll();
        ASSERT_TRUE(FreshSync());
        std::string date = std::regex_replace(Pref("lastUpdateDate"), std::regex(" "), "%20");
        ForgetRequests();
        Login("F6 B2");
        ASSERT_TRUE(app_.RunUntil([&] { return app_.Find("Popup#0") != nullptr; }));
        EXPECT_EQ(app_.Get("Popup#0").Find("popupText")->Get<Text>()->text,
                  "Your data for this machine might be outdated. Would you like to download "
                  "updates?");
        // The answer decides the date segment, so the request cannot go out before it.
        EXPECT_TRUE(Targets("getLayout/").empty()) << "nothing asked before the answer";
        app_.Tap(c.answer);
        ASSERT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
        // Yes sends null and brings everything; no sends the stored date and brings only later
        // changes.
        EXPECT_EQ(
            LastLayoutsTarget(),
            Keyed("getLayout/" + (c.everything ? std::string("null") : date) + "/en:fi/F6%20B2/"));
        EXPECT_EQ(Pref("lastSerial"), "F6 B2");
        // After "no" the server has nothing newer to send, and the list is stored empty rather
        // than left absent. After "yes" it holds layout 7.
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
    // The date must not move on without an answer: the next sync would then ask only for changes
    // after it and miss those made in between.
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
    // With neither the server nor the store to give a list, there is still one entry, so code that
    // reads the first language finds one.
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
    // Three ways to fail: an error status with readable JSON, a good status with a body that is no
    // JSON, and valid JSON in which layouts is a number instead of a list.
    const Case cases[] = {
        {"server error", 500, R"({"message": "boom"})"},
        {"not JSON", 200, "<html>maintenance</html>"},
        {"layouts of the wrong kind", 200, R"({"layouts": 5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each row starts from an empty store, so the absent keys below show that this answer
        // wrote nothing.
        Prefs().DeleteAll();
        // The row is captured by value, since the proxy keeps the handler and a reference would
        // point to a loop variable that is gone.
        proxy_->SetIntercept([c](const httplib::Request& request, httplib::Response& response) {
            if (request.path.rfind("/api/getLayout/", 0) != 0)
                return false;
            response.status = c.status;
            response.set_content(c.body, "application/json");
            return true;
        });
        // Has to succeed in spite of the bad answer: the failure is told to the user but does not
        // stop the login.
        ASSERT_TRUE(FreshSync());
        EXPECT_EQ(LastToast(), "Continuing with old data.");
        EXPECT_NE(LogText().find("Problem when connecting to server. Please check your internet "
                                 "connection!"),
                  std::string::npos);
        EXPECT_EQ(Pref("en_Layout101_name"), "<absent>");
        // Without a date the next sync asks with null again and so gets everything this one could
        // not store.
        EXPECT_EQ(Pref("lastUpdateDate"), "<absent>");
        EXPECT_EQ(Pref("notFirstTimeSetup"), "<absent>");
    }
}

TEST_F(LayoutSyncTest, AFailedAssetIsReportedAtTheEndAndTheSyncGoesOn) {
    // The server no longer has the video, although the layouts still name it, so one download
    // fails amid good ones.
    std::filesystem::remove(content_.path() / "cabin/files/b1.mp4");
    WriteLayouts("BARE", R"({"layouts": [{"unique_id": "9", "lang": "en", "name": "Bare",
        "shown": "true", "parent_controller": ""}]})");
    ASSERT_TRUE(FreshSync());
    EXPECT_EQ(LastToast(), "There was error when downloading some of the assets");
    EXPECT_EQ(Pref("Button1_video"), "<absent>");
    EXPECT_EQ(StoredFile("Subtitles/Button1/EN.txt"), CabinFiles().at("b1_en.srt"));
    // One failed asset does not undo the sync; it still counts as a finished first setup.
    EXPECT_EQ(Pref("notFirstTimeSetup"), "1");

    // A layout without buttons, media or background is stored as far as it goes.
    Prefs().DeleteAll();
    // Static and still set from the failed video above, so it is cleared before the second sync.
    StaticVariables::foundProblem = false;
    ASSERT_TRUE(FreshSync("BARE"));
    EXPECT_EQ(Pref("en_Layout9_name"), "Bare");
    EXPECT_EQ(Pref("BARE_layouts"), "_9");
    // The record has no list of buttons at all, and the key is then not written.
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

    // The question gives the size once it has asked the server (the German layouts and two
    // subtitles of the fixture come to under a kilobyte).
    auto sizeShown = [&] {
        Text& size = *app_.Get("popupSizeText").Get<Text>();
        EXPECT_TRUE(app_.RunUntil([&] { return size.text != "Download size: \u2026"; }));
        return size.text;
    };

    // "No" puts the previous language back.
    app_.Tap("ButtonOnClick#2");
    EXPECT_EQ(Pref("activeLanguage"), "de");
    ASSERT_TRUE(app_.Get("downloadPopup").ActiveInHierarchy());
    EXPECT_EQ(app_.Get("popupText").Get<Text>()->text, "Do you wish to download Deutsch?");
    EXPECT_EQ(sizeShown(), "Download size: 1 KB");
    app_.Tap("UserSelect_No");
    app_.Frames(2);
    EXPECT_EQ(Pref("activeLanguage"), "en");
    EXPECT_EQ(Pref("activeLanguageLong"), "English");
    EXPECT_EQ(Pref("downloadedLanguages_short"), "en:fi");

    // "Yes" only adds the code; the next sync asks for everything in the three languages.
    ForgetRequests();
    app_.Tap("ButtonOnClick#2");
    EXPECT_EQ(sizeShown(), "Download size: 1 KB");
    app_.Tap("UserSelect_Yes");
    app_.Frames(2);
    EXPECT_EQ(Pref("downloadedLanguages_short"), "en:fi:de");
    EXPECT_EQ(Pref("activeLanguage"), "de");
    EXPECT_FALSE(app_.Get("languageSelection").ActiveInHierarchy());
    EXPECT_EQ(app_.Get("languageButton").Get<Text>()->text, "Deutsch");
    // Nothing is fetched before the sync: the only layouts asked for are the German ones
    // whose size the question gave.
    EXPECT_EQ(Targets("getLayout/"), std::vector<std::string>{Keyed("getLayout/null/de/H8A1001/")});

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

namespace vireon::test {
namespace {

// Every file under the data directory whose name ends in ".part".
std::vector<std::string> PartsUnder(const std::filesystem::path& dir) {
    std::vector<std::string> parts;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->path().extension() == ".part")
            parts.push_back(it->path().string());
    }
    return parts;
}

// Holds the answers to the named assets back: each sends a byte now and then until released,
// as a server on a dying link would.
class TricklingSyncTest : public LayoutSyncTest {
protected:
    void Trickle(std::set<std::string> items) {
        proxy_->SetIntercept([items = std::move(items), released = released_](
                                 const httplib::Request& request, httplib::Response& response) {
            std::string prefix = "/api/downloadFile/";
            if (request.path.rfind(prefix, 0) != 0 ||
                !items.contains(request.path.substr(prefix.size())))
                return false;
            response.set_content_provider(
                1 << 20, "application/octet-stream",
                [released](std::size_t, std::size_t, httplib::DataSink& sink) {
                    while (!*released) {
                        if (!sink.write("x", 1))
                            return false;
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    return false;
                });
            return true;
        });
    }
    ~TricklingSyncTest() override { *released_ = true; }
    // Types the serial and presses login; gives the frame the sync started in.
    std::uint64_t StartSync() {
        OpenCabinLogin();
        app_.Tap("CloseInfo");
        app_.Get("serialInput").Get<InputField>()->SetText(kSerial);
        app_.Tap("LoginButtonClicked");
        return app_.loop().clock().FrameCount();
    }
    std::shared_ptr<std::atomic<bool>> released_ = std::make_shared<std::atomic<bool>>(false);
};

TEST_F(TricklingSyncTest, CancelStopsTheSyncAtOnceAndKeepsWhatIsComplete) {
    // The first button picture trickles; what came before it is complete.
    Trickle({"b1.png"});
    StartSync();
    ASSERT_TRUE(app_.RunUntil([&] { return !Targets("downloadFile/b1.png").empty(); }));
    app_.Tap("CancelSyncClicked");
    ASSERT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }, 5));
    EXPECT_EQ(LastToast(), "Sync cancelled. What was complete is kept; sync again for the rest.");
    const auto& files = CabinFiles();
    EXPECT_EQ(StoredFile("LayoutImages/cabview.png"), files.at("cab view.png"));
    EXPECT_EQ(StoredFile("LayoutImages/left.png"), files.at("left.png"));
    EXPECT_EQ(StoredFile("Medias/Media301.mp4"), files.at("clip.mp4"));
    EXPECT_EQ(Pref("Layout102_bgImage"), Root() + "LayoutImages/left.png");
    // The picture under way, and the assets asked for after it, are not there, not even in part.
    EXPECT_EQ(StoredFile("Images/Button1_image.png"), "<no file>");
    EXPECT_EQ(Pref("Button1_image"), "<absent>");
    EXPECT_TRUE(PartsUnder(app_.dataDir()).empty()) << PartsUnder(app_.dataDir()).front();
    EXPECT_EQ(Pref("H8A1001_layouts"), "_102");
    // Not a complete sync: no date, and the first sync is still to be made.
    EXPECT_EQ(Pref("lastUpdateDate"), "<absent>");
    EXPECT_EQ(Pref("notFirstTimeSetup"), "<absent>");
    EXPECT_EQ(Pref("lastSyncSummary").rfind("Sync cancelled. Added: 2 layouts, ", 0), 0u)
        << Pref("lastSyncSummary");

    // The next sync asks for everything again and fetches only what is missing.
    *released_ = true;
    proxy_->SetIntercept(nullptr);
    ForgetRequests();
    Login(kSerial);
    ASSERT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
    EXPECT_EQ(LastLayoutsTarget(), Keyed("getLayout/null/en:fi/H8A1001/"));
    auto fetched = Targets("downloadFile/");
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "/api/downloadFile/cab%20view.png"), 0);
    EXPECT_EQ(std::count(fetched.begin(), fetched.end(), "/api/downloadFile/b1.png"), 2)
        << "the button picture and the media picture";
    EXPECT_EQ(StoredFile("Images/Button1_image.png"), files.at("b1.png"));
    EXPECT_EQ(Pref("notFirstTimeSetup"), "1");
    EXPECT_NE(Pref("lastUpdateDate"), "<absent>");
}

TEST_F(TricklingSyncTest, ASyncLongerThanItsLimitStopsInTheFrameItIsReached) {
    // Every asset after the first layout's trickles: each times out after 180 s, and the
    // sync's own limit of 600 s stops the fourth of them.
    Trickle({"b1.png", "b1.mp4", "b1_en.srt", "b1_fi.srt", "sub.png"});
    std::uint64_t started = StartSync();
    ASSERT_TRUE(app_.RunUntil([&] { return !Targets("downloadFile/b1.png").empty(); }));
    Element& cancel = app_.Get("CancelSyncClicked");
    while (cancel.ActiveInHierarchy() && app_.loop().clock().FrameCount() < started + 40000)
        app_.Frames(1);
    // 600 s at 60 frames a second.
    EXPECT_EQ(app_.loop().clock().FrameCount(), started + 36000);
    ASSERT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }, 5));
    EXPECT_EQ(LastToast(),
              "The sync took longer than 10 minutes and was stopped. What was complete is kept; "
              "sync again for the rest.");
    std::string log = LogText();
    std::size_t timeOuts = 0;
    for (std::size_t at = log.find("Connection timed out! During button"); at != std::string::npos;
         at = log.find("Connection timed out! During button", at + 1))
        ++timeOuts;
    EXPECT_EQ(timeOuts, 3u);
    EXPECT_EQ(StoredFile("LayoutImages/left.png"), CabinFiles().at("left.png"));
    EXPECT_EQ(StoredFile("Images/Button1_image.png"), "<no file>");
    EXPECT_TRUE(PartsUnder(app_.dataDir()).empty());
    EXPECT_EQ(Pref("lastUpdateDate"), "<absent>");
    EXPECT_EQ(Pref("lastSyncSummary").rfind("The sync took longer than 10 minutes", 0), 0u);
}

TEST_F(LayoutSyncTest, ASyncThatMissedAnAssetKeepsTheDateSoTheNextOneBringsIt) {
    ASSERT_TRUE(FreshSync());
    std::string date = Pref("lastUpdateDate");
    // Every record changes in the second of the last sync, so each sync from that date on gets
    // it again; one from a later second would not. The video cannot be fetched at first.
    WriteMachine(date);
    while (UtcDateTextNow() == date)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::filesystem::remove(Root() + "Videos/Button1_video.mp4");
    proxy_->SetIntercept([](const httplib::Request& request, httplib::Response& response) {
        if (request.path != "/api/downloadFile/b1.mp4")
            return false;
        response.status = 503;
        return true;
    });
    Login(kSerial);
    ASSERT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
    EXPECT_EQ(LastToast(), "There was error when downloading some of the assets");
    EXPECT_EQ(Pref("lastUpdateDate"), date);
    EXPECT_EQ(Pref("lastSyncSummary"),
              "Nothing has changed since the last sync. Some files could not be downloaded; the "
              "next sync tries them again.");

    // Next time the server answers: the records since the last complete sync come again, and
    // the video with them.
    proxy_->SetIntercept(nullptr);
    ForgetRequests();
    Login(kSerial);
    ASSERT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
    EXPECT_EQ(
        LastLayoutsTarget(),
        Keyed("getLayout/" + std::regex_replace(date, std::regex(" "), "%20") + "/en:fi/H8A1001/"));
    EXPECT_EQ(StoredFile("Videos/Button1_video.mp4"), CabinFiles().at("b1.mp4"));
    EXPECT_EQ(LastToast(), "Added: 1 file.");
    EXPECT_NE(Pref("lastUpdateDate"), date);
}

TEST_F(LayoutSyncTest, AfterEachSyncTheMenuSaysWhatChanged) {
    ASSERT_TRUE(FreshSync());
    const char* first = "Added: 3 layouts, 5 buttons and 11 files.";
    EXPECT_EQ(LastToast(), first);
    EXPECT_EQ(app_.Get("syncSummaryText").Get<Text>()->text, first);
    EXPECT_TRUE(app_.Get("syncSummary").ActiveInHierarchy());

    struct Step {
        const char* label;
        std::function<void()> change;
        const char* said;
    };
    const Step steps[] = {
        {"nothing", [] {}, "Nothing has changed since the last sync."},
        // Every record comes again with a later date; only what differs counts.
        {"every record again, one name changed",
         [&] {
             WriteMachine("2099-01-01 00:00:00");
             std::string layouts = ReadFile(content_.path() / "cabin/H8A1001/layouts.json");
             WriteLayouts(kSerial,
                          std::regex_replace(layouts, std::regex("\"Lever\""), "\"Crane lever\""));
         },
         "Updated: 1 button."},
        {"a new subtitle text",
         [&] {
             WriteFile(content_.path() / "cabin/files", "b1_en.srt",
                       "1\n00:00:00,000 --> 00:00:01,000\nCrane lever\n");
             WriteMachine("2099-01-02 00:00:00");
         },
         // The name goes back to "Lever" with the machine written again.
         "Updated: 1 button and 1 file."},
        {"a button added to the sub-layout",
         [&] {
             std::string layouts = ReadFile(content_.path() / "cabin/H8A1001/layouts.json");
             WriteLayouts(
                 kSerial,
                 std::regex_replace(
                     layouts, std::regex(R"(\[\{"unique_id": "51")"),
                     R"([{"unique_id": "52", "name": "Beacon", "lang": "en", "shown": "true", "x": 1, "y": 1}, {"unique_id": "51")"));
         },
         "Added: 1 button. Updated: 1 layout."},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        s.change();
        Login(kSerial);
        ASSERT_TRUE(app_.RunUntil([&] { return OnScreen("MainMenu"); }));
        EXPECT_EQ(LastToast(), s.said);
        EXPECT_EQ(app_.Get("syncSummaryText").Get<Text>()->text, s.said);
    }
}

}  // namespace
}  // namespace vireon::test
