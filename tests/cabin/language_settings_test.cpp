// The language settings panel on the main menu, where no cabin login controller is: a chosen
// language that is not on the device is downloaded by the panel itself.
#include "cabin_test.h"
#include "core/static_variables.h"
#include "languages/language_settings_script.h"
#include "platform/net/http_client.h"
#include "platform/storage/preferences.h"
#include "platform/ui/graphics.h"

namespace vireon::test {
namespace {

// Fixture for the panel's tests. Call OpenLanguages() first in each test: the other helpers look
// up elements of the opened panel by name.
class LanguageSettingsTest : public CabinTest {
protected:
    // Syncs first, so that "en" and "fi" are on the device and "de" is known but not downloaded.
    // Forgetting the requests at the end lets Targets() report only what the test itself causes.
    void OpenLanguages() {
        ASSERT_TRUE(FreshSync());
        app_.Frames(2);
        app_.Tap("LanguageButtonOnClick");
        ASSERT_TRUE(app_.Get("languageSelection").ActiveInHierarchy());
        ForgetRequests();
    }
    LanguageSettingsScript& Panel() {
        return *app_.Get("languageSelection").Get<LanguageSettingsScript>();
    }
    Color LabelColor(const std::string& button) {
        return app_.Get(button).Find("buttonText")->Get<Text>()->color;
    }
};

TEST_F(LanguageSettingsTest, YesDownloadsTheLanguagesTextsAndSubtitlesAtOnce) {
    OpenLanguages();
    // Buttons are numbered from 0 in the order of the language list, en:fi:de, so #2 is Deutsch.
    app_.Tap("ButtonOnClick#2");
    ASSERT_TRUE(app_.Get("downloadPopup").ActiveInHierarchy());
    app_.Tap("UserSelect_Yes");
    ASSERT_TRUE(
        app_.RunUntil([&] { return LastToast() == "Language has been changed to Deutsch"; }));
    // One layouts request serves both the question and the download. Its date segment is "null",
    // and it names only the new language, not en:fi:de.
    EXPECT_EQ(Targets("getLayout/"), std::vector<std::string>{Keyed("getLayout/null/de/H8A1001/")});
    EXPECT_EQ(Pref("downloadedLanguages_short"), "en:fi:de");
    EXPECT_EQ(Pref("activeLanguage"), "de");
    EXPECT_EQ(Pref("de_Button1_name"), "Hebel");
    EXPECT_EQ(Pref("de_Layout102_name"), "Linker Hebel");
    // A button's subtitle is stored under the upper-case code as .txt, a media subtitle under the
    // lower-case code as .srt.
    EXPECT_EQ(StoredFile("Subtitles/Button1/DE.txt"), CabinFiles().at("b1_de.srt"));
    EXPECT_EQ(StoredFile("Medias/Substitles/Media301/de.srt"), CabinFiles().at("clip_de.srt"));
    // The media name without its extension.
    EXPECT_EQ(Pref("de_Media301_name"), "clip_de");
    EXPECT_EQ(Pref("H8A1001_101_medias"), "_301");

    // A second download of the language does not double the media list.
    Panel().StartTask(Panel().FirstTimeDownloadForLanguage({"de", "Deutsch"}));
    ASSERT_TRUE(app_.RunUntil([&] { return !Panel().busy(); }));
    // The list is a string of "_" plus id, so adding the id again without a check would give
    // "_301_301".
    EXPECT_EQ(Pref("H8A1001_101_medias"), "_301");
}

TEST_F(LanguageSettingsTest, TheActiveLanguageIsHighlightedAndADownloadedOneAsksNothing) {
    OpenLanguages();
    auto* setupEn = app_.Get("ButtonOnClick#0").Get<LanguageButtonSetup>();
    auto* setupFi = app_.Get("ButtonOnClick#1").Get<LanguageButtonSetup>();
    EXPECT_EQ(LabelColor("ButtonOnClick#0"), Resolve(setupEn->selectedColor));
    EXPECT_EQ(LabelColor("ButtonOnClick#1"), Resolve(setupFi->notSelectedColor));
    app_.Tap("ButtonOnClick#1");
    // Gives a wrongly opened popup time to appear before its absence is checked.
    app_.Frames(2);
    EXPECT_FALSE(app_.Get("downloadPopup").ActiveInHierarchy());
    EXPECT_EQ(Pref("activeLanguage"), "fi");
    EXPECT_EQ(Pref("activeLanguageLong"), "Suomi");
    EXPECT_EQ(LabelColor("ButtonOnClick#0"), Resolve(setupEn->notSelectedColor));
    EXPECT_EQ(LabelColor("ButtonOnClick#1"), Resolve(setupFi->selectedColor));
    // The Finnish texts came with the first sync, so switching needs no request.
    EXPECT_TRUE(Targets("getLayout/").empty());
}

TEST_F(LanguageSettingsTest, AFailedDownloadAddsNoLanguage) {
    OpenLanguages();
    struct Case {
        const char* label;
        bool network;
        const char* toast;
    };
    const Case cases[] = {
        {"server error", true, "Could not download data for Deutsch"},
        {"no network", false, "No Internet connection. Please try again later."},
    };
    // Set only after OpenLanguages(), whose own sync needs real layouts. Returning false lets a
    // request through to the server; returning true answers it with the response filled in here.
    proxy_->SetIntercept([](const httplib::Request& request, httplib::Response& response) {
        if (request.path.rfind("/api/getLayout/", 0) != 0)
            return false;
        response.status = 503;
        return true;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        app_.http()->SetNetworkAvailable(c.network);
        Panel().StartTask(Panel().FirstTimeDownloadForLanguage({"de", "Deutsch"}));
        // Waits for the task to end, not for a toast, so the checks below see what the failed
        // download left behind.
        ASSERT_TRUE(app_.RunUntil([&] { return !Panel().busy(); }));
        EXPECT_EQ(LastToast(), c.toast);
        EXPECT_EQ(Pref("downloadedLanguages_short"), "en:fi");
        EXPECT_EQ(Pref("de_Button1_name"), "<absent>");
    }
}

// Kilobytes round up and are never below 1; megabytes round to the nearest hundredth and drop
// trailing zeros.
TEST(DownloadSizeTextTest, KilobytesRoundUpAndMegabytesKeepTwoDecimalsAtMost) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    };
    // The unit changes at 1048576 bytes; one byte less still reads "1024 KB". 1578106 / 1048576 is
    // just under 1.505 and gives 1.5, while one byte more is just over and gives 1.51. There is no
    // larger unit than MB.
    const Case cases[] = {
        {0, "1 KB"},          {1, "1 KB"},          {1024, "1 KB"},      {1025, "2 KB"},
        {1048575, "1024 KB"}, {1048576, "1 MB"},    {1468006, "1.4 MB"}, {1101005, "1.05 MB"},
        {1578106, "1.5 MB"},  {1578107, "1.51 MB"}, {10485760, "10 MB"}, {5ull << 30, "5120 MB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DownloadSizeText(c.bytes), c.text) << c.bytes;
}

TEST_F(LanguageSettingsTest, TheQuestionGivesTheSizeOfTheLayoutsAnswerAndItsSubtitles) {
    OpenLanguages();
    HttpClient& http = *app_.http();
    // The same request the panel makes for German, sent here to learn the size of the answer.
    std::string url =
        StaticVariables::UrlBase() + "getLayout/null/de/H8A1001/" + StaticVariables::ApiKey();
    Pending<HttpResponse> answer = http.SimpleDownload(url);
    ASSERT_TRUE(app_.RunUntil([&] { return answer.Done(); }));
    ASSERT_EQ(answer.Value().error, "");
    // The answer and the two German subtitles it names come to 600 KB and one byte: leaving out
    // any of the three, even the 47 bytes of the clip's, reads "600 KB".
    std::size_t layouts = answer.Value().body.size();
    std::size_t clip = CabinFiles().at("clip_de.srt").size();
    std::string cue = "1\n00:00:00,000 --> 00:00:01,000\n";
    // Fills the total up to 614401 bytes; the last 1 taken off is the closing newline. With an
    // answer of 1000 bytes and a clip of 47, the 32-byte cue leaves 613321 letters, and the sum,
    // one byte over 600 KB, rounds up to 601.
    std::string big =
        cue + std::string(600 * 1024 + 1 - layouts - clip - cue.size() - 1, 'H') + "\n";
    WriteFile(content_.path() / "cabin" / "files", "b1_de.srt", big);
    server_->Republish();
    // Drops the measuring request above, which would otherwise count as a second one in the check
    // after "Yes".
    ForgetRequests();

    app_.Tap("ButtonOnClick#2");
    Text& size = *app_.Get("popupSizeText").Get<Text>();
    // This text stands while the size is being worked out. Waiting for any other text lets a wrong
    // size fail in the comparison below, with its value shown.
    ASSERT_TRUE(app_.RunUntil([&] { return size.text != "Download size: …"; }));
    EXPECT_EQ(size.text, "Download size: 601 KB");

    // "Yes" downloads what was measured, from the answer already there.
    app_.Tap("UserSelect_Yes");
    ASSERT_TRUE(
        app_.RunUntil([&] { return LastToast() == "Language has been changed to Deutsch"; }));
    EXPECT_EQ(Targets("getLayout/"), std::vector<std::string>{Keyed("getLayout/null/de/H8A1001/")});
    EXPECT_EQ(StoredFile("Subtitles/Button1/DE.txt"), big);
}

TEST_F(LanguageSettingsTest, ASizeThatCannotBeKnownIsSaid) {
    OpenLanguages();
    struct Case {
        const char* label;
        bool network;
        // Null when offline, as no request gets an answer then.
        const char* html;  // the layouts answer, when the server gives one
        const char* text;
    };
    const Case cases[] = {
        {"offline", false, nullptr, "Download size not known without a connection"},
        {"an HTML page", true, "<html><body>Sign in to the network</body></html>",
         "Download size not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        app_.http()->SetNetworkAvailable(c.network);
        // A null html becomes an empty string, since std::string cannot be built from a null
        // pointer. The lambda keeps its own copy.
        proxy_->SetIntercept([html = std::string(c.html ? c.html : "")](
                                 const httplib::Request& request, httplib::Response& response) {
            if (html.empty() || request.path.rfind("/api/getLayout/", 0) != 0)
                return false;
            // No error status is set, so it is the body that cannot be used as layouts.
            response.set_content(html, "text/html");
            return true;
        });
        app_.Tap("ButtonOnClick#2");
        Text& size = *app_.Get("popupSizeText").Get<Text>();
        ASSERT_TRUE(app_.RunUntil([&] { return size.text != "Download size: …"; }));
        EXPECT_EQ(size.text, c.text);
        // Answers the question so that the next case can ask it again from the same button.
        app_.Tap("UserSelect_No");
        app_.Frames(2);
        EXPECT_EQ(Pref("downloadedLanguages_short"), "en:fi");
    }
}

}  // namespace
}  // namespace vireon::test
