// GetDownloadables against the real guide server: where each kind is stored and under which
// key, forced and not forced, and what is not stored (error statuses, empty bodies, hostile
// names, a time-out), and what answers the kind of an asset refuses (an error page, a picture
// bomb, a body larger than its kind allows) with the good stored file kept.
#include "cabin/get_downloadables.h"

#include <atomic>
#include <map>

#include "cabin/asset_check.h"
#include "cabin/cabin_store.h"
#include "cabin_test.h"
#include "core/static_variables.h"
#include "platform/storage/preferences.h"
#include "platform/ui/frame_loop.h"

namespace vireon::test {
namespace {

// An empty component that exists only to have tasks started on it. Its element hangs under the
// root of the loaded screen, so a task started here ends when another screen is loaded.
class Owner : public Component {};

// Each test calls Download, then compares what the proxy saw, the files, the preferences, the logs
// and foundProblem. The id is nearly always "7", so the expected file names and keys can be
// written out by hand.
class GetDownloadablesTest : public CabinTest {
protected:
    // MainMenu is loaded first, because the owner needs a root to hang under. targetPath is the
    // folder the downloads are stored in; the tests expect each stored preference to begin with
    // this same root.
    GetDownloadablesTest() {
        app_.Load("MainMenu");
        owner_ = &app_.loop().root()->AddChild("Owner").Add<Owner>();
        StaticVariables::targetPath = app_.storageRoot();
    }

    // The caller's contract: set the flag, start the task, wait until the flag is clear.
    void Download(const std::string& item, DownloadableType type, const std::string& id,
                  const std::string& lang = "", const std::string& extension = "",
                  bool force = false) {
        // The flag must be up before the task starts. StartTask already runs the task's first
        // part, so a task that ends at once, as for an empty item, clears the flag there; setting
        // it afterwards would leave the wait below without an end to see.
        StaticVariables::downloading = true;
        owner_->StartTask(GetDownloadables(item, type, id, lang, extension, force));
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // with its own checks.
        ASSERT_TRUE(app_.RunUntil([] { return !StaticVariables::downloading; }));
    }

    // Returns bare file names from the whole tree below dir, without their folders and in no fixed
    // order. Directories are passed over, so empty folders do not count as something stored.
    std::vector<std::string> FilesUnder(const std::string& dir) {
        std::vector<std::string> files;
        std::error_code ec;
        // With the error code a missing folder throws nothing: the iterator starts at its end and
        // the list comes back empty. Tests that expect nothing stored rely on this, as the folder
        // may never have been made.
        for (auto it = std::filesystem::recursive_directory_iterator(app_.dataDir() / dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file())
                files.push_back(it->path().filename().string());
        }
        return files;
    }

    // Not owned here; the component belongs to the element tree. Do not use it after loading
    // another screen.
    Owner* owner_ = nullptr;
};

// The rules for names differ by kind. Button pictures and videos take the id and a fixed
// extension; a layout picture keeps the server's name without its blanks, while its key uses the
// id; media take the extension passed in. A button subtitle's file has the language in capitals,
// but its key has it in small letters.
TEST_F(GetDownloadablesTest, EachKindIsStoredWithItsKey) {
    // The path is relative to the storage root. The content is what must be on disk afterwards,
    // which for the Finnish subtitle is the server's file less its first three bytes, the UTF-8
    // byte-order mark.
    struct Case {
        DownloadableType type;
        const char* item;
        const char* lang;
        const char* extension;
        const char* path;
        const char* key;
        std::string content;
    };
    const auto& files = CabinFiles();
    const Case cases[] = {
        {DownloadableType::Image, "b1.png", "en", "", "Images/Button7_image.png", "Button7_image",
         files.at("b1.png")},
        {DownloadableType::Video, "b1.mp4", "en", "", "Videos/Button7_video.mp4", "Button7_video",
         files.at("b1.mp4")},
        // The byte-order mark of the server's text is not written.
        {DownloadableType::Subtitle, "b1_fi.srt", "fi", "", "Subtitles/Button7/FI.txt",
         "fi_Button7_subtitle", files.at("b1_fi.srt").substr(3)},
        {DownloadableType::Layout, "cab view.png", "", "", "LayoutImages/cabview.png",
         "Layout7_bgImage", files.at("cab view.png")},
        {DownloadableType::Media, "clip.mp4", "", "mp4", "Medias/Media7.mp4", "Media7",
         files.at("clip.mp4")},
        {DownloadableType::Media, "clip_en.srt", "en", "srt", "Medias/Substitles/Media7/en.srt",
         "en_Media7_sub", files.at("clip_en.srt")},
    };
    // Of the target folders this test makes only LayoutImages itself; it downloads into the others
    // without preparing them.
    std::filesystem::create_directories(app_.dataDir() / "LayoutImages");
    for (const Case& c : cases) {
        Download(c.item, c.type, "7", c.lang, c.extension);
        EXPECT_EQ(StoredFile(c.path), c.content) << c.path;
        // The preference holds the full path, not the relative one.
        EXPECT_EQ(Pref(c.key), app_.storageRoot() + c.path);
    }
    // One request for each of the six cases: their targets all differ, so no case finds its file
    // already there.
    EXPECT_EQ(Targets("downloadFile/").size(), 6u);
    EXPECT_FALSE(StaticVariables::foundProblem);
    EXPECT_NE(LogText().find("Media7 has been saved on path: " + app_.storageRoot() +
                             "Medias/Media7.mp4"),
              std::string::npos);
}

TEST_F(GetDownloadablesTest, AnAssetOnDiskIsFetchedAgainOnlyWhenForced) {
    // This has to be a real picture that differs from b1.png. A stored file that is not a picture
    // would be fetched again even without force, and equal bytes would not show which of the two
    // is on disk.
    const std::string older = PngBytes(4, 4, 0x102030);
    std::filesystem::create_directories(app_.dataDir() / "Images");
    WriteFile(app_.dataDir(), "Images/Button7_image.png", older);

    Download("b1.png", DownloadableType::Image, "7");
    EXPECT_TRUE(Targets("downloadFile/").empty()) << "tested before the request";
    EXPECT_EQ(StoredFile("Images/Button7_image.png"), older);
    // The older file was put there directly, without a key. A skipped download does not add one,
    // so the preference is not repaired by finding the file.
    EXPECT_EQ(Pref("Button7_image"), "<absent>");

    // Same item and same file on disk as before; only force differs. Now there is one request, the
    // bytes are replaced and the key is written.
    Download("b1.png", DownloadableType::Image, "7", "en", "", true);
    EXPECT_EQ(Targets("downloadFile/"), std::vector<std::string>{"/api/downloadFile/b1.png"});
    EXPECT_EQ(StoredFile("Images/Button7_image.png"), CabinFiles().at("b1.png"));
    EXPECT_EQ(Pref("Button7_image"), app_.storageRoot() + "Images/Button7_image.png");

    // Text kinds are written on every download.
    WriteFile(app_.dataDir(), "Subtitles/Button7/EN.txt",
              "1\n00:00:00,000 --> 00:00:01,000\nOld\n");
    // Force is left at false and the old text is a well-formed subtitle, so neither force nor a
    // bad stored file explains the new request.
    Download("b1_en.srt", DownloadableType::Subtitle, "7", "en");
    EXPECT_EQ(StoredFile("Subtitles/Button7/EN.txt"), CabinFiles().at("b1_en.srt"));
}

TEST_F(GetDownloadablesTest, WhatCannotBeStoredWholeStoresNothing) {
    WriteFile(content_.path() / "cabin" / "files", "empty.png", "");
    server_->Republish();
    // Returning true makes the response filled in here the answer; returning false lets the
    // request go on to the guide server. Only broken.png is answered here.
    proxy_->SetIntercept([](const httplib::Request& request, httplib::Response& response) {
        if (request.path != "/api/downloadFile/broken.png")
            return false;
        response.status = 500;
        response.set_content("Server error page", "text/html");
        return true;
    });
    struct Case {
        const char* label;
        DownloadableType type;
        const char* item;
        const char* id;
        const char* lang;
        // Whether the request is expected to go out. Names with a path separator, ".." or a
        // control character are refused before that, so their cases expect no request at all.
        bool requested;
    };
    const Case cases[] = {
        {"404", DownloadableType::Image, "missing.png", "7", "en", true},
        {"500 with a body", DownloadableType::Image, "broken.png", "7", "en", true},
        {"empty body", DownloadableType::Image, "empty.png", "7", "en", true},
        {"subtitle 404", DownloadableType::Subtitle, "missing.srt", "7", "en", true},
        {"item with ..", DownloadableType::Image, "../b1.png", "7", "en", false},
        {"id with /", DownloadableType::Image, "b1.png", "../7", "en", false},
        {"id with a control character", DownloadableType::Image, "b1.png", "7\x01", "en", false},
        {"lang with \\", DownloadableType::Subtitle, "b1_en.srt", "7", "f\\i", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The flag is static and would still be true from the case before, which would make the
        // check below pass by itself. The request list is emptied for the same reason, so that the
        // count is for this case only.
        StaticVariables::foundProblem = false;
        ForgetRequests();
        Download(c.item, c.type, c.id, c.lang);
        EXPECT_EQ(Targets("downloadFile/").size(), c.requested ? 1u : 0u);
        EXPECT_TRUE(StaticVariables::foundProblem);
        // Nothing is left in the store's folders, not even a part of a file.
        EXPECT_TRUE(FilesUnder("Images").empty());
        EXPECT_TRUE(FilesUnder("Subtitles").empty());
        EXPECT_EQ(Pref("Button7_image"), "<absent>");
        // The key is built from the case's own language: "fi" would give fi_Button7_subtitle, and
        // the last case looks for one with the backslash in it.
        EXPECT_EQ(Pref(std::string(c.lang) + "_Button7_subtitle"), "<absent>");
    }
    // Checked once after the loop: the entry of the first case is still in the log, since nothing
    // in the loop empties it.
    EXPECT_NE(ErrorLogText().find("Run into error when downloading assets from url: " +
                                  proxy_->ApiBase() + "downloadFile/missing.png"),
              std::string::npos);
}

// The request and the log differ on purpose here: blanks are sent as %20 but dropped from the
// logged address. Whoever searches the log for a layout must leave them out, as in
// "nosuchlayout.png".
TEST_F(GetDownloadablesTest, ALayoutNameIsLoggedWithoutItsBlanks) {
    Download("no such layout.png", DownloadableType::Layout, "7");
    EXPECT_EQ(Targets("downloadFile/"),
              std::vector<std::string>{"/api/downloadFile/no%20such%20layout.png"});
    EXPECT_NE(ErrorLogText().find("downloadFile/nosuchlayout.png"), std::string::npos);
}

// An empty item counts as nothing to do, not as a problem, unlike the refused names above, which
// set foundProblem. The flag is still cleared, or Download would not return.
TEST_F(GetDownloadablesTest, AnEmptyItemMakesNoRequest) {
    Download("", DownloadableType::Image, "7");
    EXPECT_TRUE(Targets("downloadFile/").empty());
    EXPECT_FALSE(StaticVariables::foundProblem);
}

TEST_F(GetDownloadablesTest, ATimeOutAfter180SecondsStoresNothing) {
    // Shared and atomic because the handler runs on a server thread while the test sets the value
    // on its own; the handler's copy of the pointer keeps the value alive.
    auto release = std::make_shared<std::atomic<bool>>(false);
    proxy_->SetIntercept([release](const httplib::Request& request, httplib::Response& response) {
        if (request.path != "/api/downloadFile/b1.png")
            return false;
        // Holds the server thread until the test sets release, after the frames have been counted.
        // Removing that later step would leave this loop running.
        while (!*release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content(CabinFiles().at("b1.png"), "image/png");
        return true;
    });
    // Download is not used here, because its wait would run the frames that this test has to
    // count.
    StaticVariables::downloading = true;
    // The request goes out from StartTask itself, before any frame. The loop below therefore only
    // sleeps, for about two seconds at most, and adds nothing to the time-out.
    owner_->StartTask(GetDownloadables("b1.png", DownloadableType::Image, "7", "en", "", false));
    // The server holds the answer back; frames start once it has the request.
    for (int i = 0; i < 2000 && Targets("downloadFile/").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Targets("downloadFile/").size(), 1u);
    // The wait adds one frame of 1/60 s per frame and ends in the first frame in which more
    // than 180 s have been added up.
    int frames = 0;
    // The upper bound ends the loop if the flag is never cleared; the count below then fails
    // instead of the test hanging.
    while (StaticVariables::downloading && frames < 20000) {
        app_.Frames(1);
        ++frames;
    }
    *release = true;
    // 180 s at 60 frames a second are 10800 frames. At that point the sum is 180 s but not more,
    // so the wait ends one frame later, in frame 10801.
    EXPECT_EQ(frames, 10801);
    EXPECT_EQ(LastToast(), "Connection timed out! Please check your internet connection.");
    EXPECT_NE(LogText().find("Connection timed out! During button7"), std::string::npos);
    // A time-out is reported by the toast and the log only. Code that looks at foundProblem alone
    // does not learn of it.
    EXPECT_FALSE(StaticVariables::foundProblem);
    // The server has been let go just before, so its late answer gets half a second of frames to
    // arrive. It must not be stored after the task has given up.
    app_.RunFor(0.5);
    EXPECT_TRUE(FilesUnder("Images").empty());
}

TEST_F(GetDownloadablesTest, ATaskEndedWithItsScreenClearsTheFlag) {
    proxy_->SetIntercept([](const httplib::Request& request, httplib::Response& response) {
        if (request.path != "/api/downloadFile/b1.png")
            return false;
        // Keeps the answer back long enough for the screen to be replaced while the download is
        // still under way.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        response.set_content("late", "image/png");
        return true;
    });
    StaticVariables::downloading = true;
    owner_->StartTask(GetDownloadables("b1.png", DownloadableType::Image, "7", "en", "", false));
    app_.Load("CabinLogin");
    // No frame runs between Load and this check, so the flag must be cleared while the old screen
    // is taken down. Otherwise a caller waiting for it would wait for good.
    EXPECT_FALSE(StaticVariables::downloading);
}

}  // namespace
}  // namespace vireon::test

namespace vireon::test {
namespace {

// A server that answers 200 with what is not the asset: an error page, a captive portal's
// login page, a picture that is something else, a header that lies about its size.
class HostileAssetTest : public GetDownloadablesTest {
protected:
    HostileAssetTest() {
        // Set up once for the whole test. The handler shares the map and looks into it at each
        // request, so answers added later count too, as long as Answer is called before the
        // Download that needs them.
        proxy_->SetIntercept(
            [bodies = bodies_](const httplib::Request& request, httplib::Response& response) {
                auto found = bodies->find(request.path);
                // A path without an entry goes on to the guide server, so a test can still fetch a
                // real file such as b1.png.
                if (found == bodies->end())
                    return false;
                // The status says success and the content type says nothing about the kind, which
                // leaves only the body to tell that the answer is wrong.
                response.status = 200;
                response.set_content(found->second, "application/octet-stream");
                return true;
            });
    }
    // The answer to "downloadFile/" + item.
    void Answer(const std::string& item, const std::string& body) {
        (*bodies_)["/api/downloadFile/" + item] = body;
    }
    // Members are initialised before the constructor's body runs, so the handler set up there
    // already gets a valid pointer although this line stands below it.
    std::shared_ptr<std::map<std::string, std::string>> bodies_ =
        std::make_shared<std::map<std::string, std::string>>();
};

// Serves both as a wrong answer from the server and, in a later test, as a bad file already on
// disk.
constexpr const char* kPortal =
    "<!DOCTYPE html><html><head><title>Sign in to Forest-WiFi</title></head>"
    "<body><form>Accept the terms</form></body></html>";

TEST_F(HostileAssetTest, AnAnswerThatIsNotWhatItsKindExpectsIsRefusedAndTheStoredFileStays) {
    const std::string goodPicture = PngBytes(8, 8, 0x336699);
    const std::string goodText = "1\n00:00:00,000 --> 00:00:01,000\nStored\n";
    // A PNG header declaring 30000 x 30000: a few bytes that would need gigabytes.
    std::string bomb = PngBytes(1, 1, 0);
    // In a PNG the width is in bytes 16 to 19 and the height in bytes 20 to 23, highest byte
    // first. 0x7530 is 30000, so both sides become 30000. The rest of the file stays that of a 1 x
    // 1 picture.
    bomb[16] = 0, bomb[17] = 0, bomb[18] = 0x75, bomb[19] = 0x30;
    bomb[20] = 0, bomb[21] = 0, bomb[22] = 0x75, bomb[23] = 0x30;
    struct Case {
        const char* label;
        DownloadableType type;
        const char* item;
        const char* lang;
        const char* extension;
        bool force;
        std::string body;
        const char* path;    // where the asset is stored
        std::string stored;  // what is there before ("" for nothing)
        const char* key;
        const char* refusal;  // the reason in the error log
    };
    // A case with a stored file must either force the download or be of a kind that is always
    // written. Otherwise the good file would be kept without a request, and the check for one
    // request would fail.
    const Case cases[] = {
        {"a portal for a layout picture, which is always written", DownloadableType::Layout,
         "portal.png", "", "", false, kPortal, "LayoutImages/portal.png", goodPicture,
         "Layout7_bgImage", "not a picture"},
        {"a portal for a forced button picture", DownloadableType::Image, "portal.png", "en", "",
         true, kPortal, "Images/Button7_image.png", goodPicture, "Button7_image", "not a picture"},
        {"an SVG named .png", DownloadableType::Image, "drawing.png", "en", "", false,
         "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect width=\"9\" height=\"9\"/></svg>",
         "Images/Button7_image.png", "", "Button7_image", "SVG or other markup"},
        {"a picture bomb", DownloadableType::Image, "bomb.png", "en", "", false, bomb,
         "Images/Button7_image.png", "", "Button7_image", "too large (30000x30000)"},
        {"a portal for a video", DownloadableType::Video, "portal.mp4", "en", "", false, kPortal,
         "Videos/Button7_video.mp4", "", "Button7_video", "not a video"},
        {"a picture for a video", DownloadableType::Video, "still.mp4", "en", "", false,
         goodPicture, "Videos/Button7_video.mp4", "", "Button7_video", "it is a picture"},
        {"a portal for a subtitle, which is always written", DownloadableType::Subtitle,
         "portal.srt", "en", "", false, kPortal, "Subtitles/Button7/EN.txt", goodText,
         "en_Button7_subtitle", "not a subtitle text"},
        {"a JSON error for a media subtitle", DownloadableType::Media, "error.srt", "en", "srt",
         true, "{\"message\": \"Not found\"}", "Medias/Substitles/Media7/en.srt", goodText,
         "en_Media7_sub", "it looks like a JSON text"},
        {"a portal for a media video", DownloadableType::Media, "portal.mp4", "", "mp4", false,
         kPortal, "Medias/Media7.mp4", "", "Media7", "not a video"},
        {"a video for a media picture", DownloadableType::Media, "clip.jpg", "", "jpg", false,
         VideoBytes(100, 3), "Medias/Media7.jpg", "", "Media7", "not a picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Answer(c.item, c.body);
        StaticVariables::foundProblem = false;
        // Several cases share a key, such as Button7_image, so a value left by one would hide that
        // the next has none.
        Prefs().DeleteAll();
        std::filesystem::path file = app_.dataDir() / c.path;
        // Removes the top folder of the path, for example all of Medias for
        // Medias/Substitles/Media7/en.srt. Without this the good picture of the forced case would
        // still be there for the SVG case, which is not forced and would then make no request.
        std::filesystem::remove_all(app_.dataDir() /
                                    std::filesystem::path(c.path).begin()->string());
        std::filesystem::create_directories(file.parent_path());
        // Sets up file and key together, as a successful download leaves them, so that the checks
        // below can tell whether a refusal touches either.
        if (!c.stored.empty()) {
            WriteFile(file.parent_path(), file.filename().string(), c.stored);
            Prefs().SetString(c.key, file.string());
        }
        ForgetRequests();
        Download(c.item, c.type, "7", c.lang, c.extension, c.force);
        EXPECT_EQ(Targets("downloadFile/").size(), 1u);
        EXPECT_TRUE(StaticVariables::foundProblem);
        EXPECT_EQ(StoredFile(c.path), c.stored.empty() ? "<no file>" : c.stored);
        EXPECT_EQ(Pref(c.key), c.stored.empty() ? "<absent>" : file.string());
        // The refused body must not stay beside the target under its temporary name.
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
        std::string log = ErrorLogText();
        std::string line = "downloadFile/" + std::string(c.item) + " (refused: ";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        // Items such as portal.png occur in more than one case and the log keeps growing. The
        // search therefore starts at the last entry for this item, so that a reason logged for an
        // earlier case is not taken for this one.
        EXPECT_NE(log.find(c.refusal, log.rfind(line)), std::string::npos) << log;
    }
}

TEST_F(HostileAssetTest, EachContainerThePlayerOpensIsTakenForAVideo) {
    // The lengths, 16 and 9, are given because a literal alone ends at its first zero byte; the
    // quicktime one starts with a zero and would come out empty.
    const std::pair<const char*, std::string> cases[] = {
        {"mp4", VideoBytes(64, 1)},
        {"quicktime", std::string("\0\0\0\x08wide\0\0\0\x10mdat", 16) + NoiseBytes(32, 2)},
        {"webm", std::string("\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01", 9) + NoiseBytes(32, 3)},
    };
    for (const auto& [label, body] : cases) {
        SCOPED_TRACE(label);
        // All cases are stored under the same name and none is forced. With the video of the case
        // before still there, the next one would not be fetched.
        std::filesystem::remove_all(app_.dataDir() / "Videos");
        Answer(std::string(label) + ".bin", body);
        // The item ends in .bin, so its name does not help to recognise a video. The stored name
        // ends in .mp4 whatever the container is.
        Download(std::string(label) + ".bin", DownloadableType::Video, "7", "en");
        EXPECT_EQ(StoredFile("Videos/Button7_video.mp4"), body);
    }
    EXPECT_FALSE(StaticVariables::foundProblem);
}

TEST_F(HostileAssetTest, AFileStoredBadlyBeforeIsFetchedAgainAndReplaced) {
    // An error page kept under a picture's name by an earlier version of the app.
    WriteFile(app_.dataDir() / "Images", "Button7_image.png", kPortal);
    // Not forced, and a file is there, yet it is fetched: a file on disk spares the request only
    // if it passes as its kind. No answer was set for b1.png, so the real one comes from the guide
    // server.
    Download("b1.png", DownloadableType::Image, "7", "en");
    EXPECT_EQ(Targets("downloadFile/"), std::vector<std::string>{"/api/downloadFile/b1.png"});
    EXPECT_EQ(StoredFile("Images/Button7_image.png"), CabinFiles().at("b1.png"));
    EXPECT_EQ(Pref("Button7_image"), app_.storageRoot() + "Images/Button7_image.png");
}

TEST_F(GetDownloadablesTest, AnAssetLargerThanItsKindAllowsIsCutOffAndNotStored) {
    // Bodies of exactly one byte over the limit of their kind, sent as slowly as they are
    // read; the count of bytes sent shows where the download was cut off.
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    struct Case {
        const char* label;
        DownloadableType type;
        const char* item;
        // The whole length of the body, one byte more than the limit; the limit itself is
        // therefore size - 1, which the checks below use.
        std::uint64_t size;
        bool announced;  // with a Content-Length, or chunked
        const char* path;
    };
    const Case cases[] = {
        {"a picture, announced", DownloadableType::Image, "huge.png", kMaxPictureAssetBytes + 1,
         true, "Images/Button7_image.png"},
        {"a video, announced", DownloadableType::Video, "huge.mp4", kMaxVideoAssetBytes + 1, true,
         "Videos/Button7_video.mp4"},
        {"a picture, chunked", DownloadableType::Image, "chunked.png", kMaxPictureAssetBytes + 1,
         false, "Images/Button7_image.png"},
        {"a subtitle, chunked", DownloadableType::Subtitle, "huge.srt", kMaxSubtitleAssetBytes + 1,
         false, "Subtitles/Button7/EN.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        *sent = 0;
        // Replaces the handler of the case before. The case is captured by value, since the
        // handler runs on a server thread and should not depend on the loop's variable.
        proxy_->SetIntercept(
            [c, sent](const httplib::Request& request, httplib::Response& response) {
                if (request.path != "/api/downloadFile/" + std::string(c.item))
                    return false;
                // A picture's or a subtitle's start, then filler.
                std::string start = c.type == DownloadableType::Subtitle
                                        ? std::string("1\n00:00:00,000 --> 00:00:01,000\n")
                                        : PngBytes(2, 2, 0);
                // Writes one block for the given offset. The first block looks like the right
                // kind, so that the size is the only thing wrong with the body.
                auto chunk = [c, sent, start](std::size_t offset, httplib::DataSink& sink) {
                    std::string block = offset == 0 ? start : std::string(64 * 1024, 'a');
                    // Cuts the last block to what is left: with 100 bytes to go, 100 are sent and
                    // not 65536. The body so ends exactly one byte over the limit.
                    std::size_t n = std::min<std::uint64_t>(block.size(), c.size - offset);
                    // Counts what is handed to the connection, not what the client has read. For
                    // an announced body this must stay below 8 MiB, or 8388608 bytes, since
                    // buffers may take some before the refusal.
                    sent->fetch_add(n);
                    sink.write(block.data(), n);
                    return true;
                };
                if (c.announced) {
                    response.set_content_provider(
                        c.size, "application/octet-stream",
                        [chunk](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                            return chunk(offset, sink);
                        });
                } else {
                    // Without a Content-Length the client cannot know the size beforehand and has
                    // to count while it reads. The end must be marked with done() once the offset
                    // reaches the size.
                    response.set_chunked_content_provider(
                        "application/octet-stream",
                        [chunk, c](std::size_t offset, httplib::DataSink& sink) {
                            if (offset >= c.size) {
                                sink.done();
                                return true;
                            }
                            return chunk(offset, sink);
                        });
                }
                return true;
            });
        StaticVariables::foundProblem = false;
        Download(c.item, c.type, "7", "en");
        EXPECT_TRUE(StaticVariables::foundProblem);
        EXPECT_EQ(StoredFile(c.path), "<no file>");
        EXPECT_FALSE(std::filesystem::exists(app_.dataDir() / (std::string(c.path) + ".part")));
        // The message names the limit and not the size of the body, hence size - 1.
        EXPECT_NE(ErrorLogText().find("downloadFile/" + std::string(c.item) +
                                      " (The answer is larger than " + std::to_string(c.size - 1) +
                                      " bytes)"),
                  std::string::npos);
        // An announced body is refused before it is read; a chunked one a little after the
        // limit (what is on the way when it is reached).
        EXPECT_LT(sent->load(), c.announced ? 8u << 20 : c.size - 1 + (8u << 20));
    }
}

}  // namespace
}  // namespace vireon::test
