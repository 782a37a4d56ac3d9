// GetDownloadables against the real guide server: where each kind is stored and under which
// key, forced and not forced, and what is not stored (error statuses, empty bodies, hostile
// names, a time-out).
#include "cabin/get_downloadables.h"
#include "cabin/cabin_store.h"
#include "cabin_test.h"
#include "core/static_variables.h"
#include "platform/storage/preferences.h"
#include "platform/ui/frame_loop.h"

namespace vireon::test {
namespace {

class Owner : public Component {};

class GetDownloadablesTest : public CabinTest {
protected:
    GetDownloadablesTest() {
        app_.Load("MainMenu");
        owner_ = &app_.loop().root()->AddChild("Owner").Add<Owner>();
        StaticVariables::targetPath = app_.storageRoot();
    }

    // The caller's contract: set the flag, start the task, wait until the flag is clear.
    void Download(const std::string& item, DownloadableType type, const std::string& id,
                  const std::string& lang = "", const std::string& extension = "",
                  bool force = false) {
        StaticVariables::downloading = true;
        owner_->StartTask(GetDownloadables(item, type, id, lang, extension, force));
        ASSERT_TRUE(app_.RunUntil([] { return !StaticVariables::downloading; }));
    }

    std::vector<std::string> FilesUnder(const std::string& dir) {
        std::vector<std::string> files;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(app_.dataDir() / dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_regular_file())
                files.push_back(it->path().filename().string());
        }
        return files;
    }

    Owner* owner_ = nullptr;
};

TEST_F(GetDownloadablesTest, EachKindIsStoredWithItsKey) {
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
    std::filesystem::create_directories(app_.dataDir() / "LayoutImages");
    for (const Case& c : cases) {
        Download(c.item, c.type, "7", c.lang, c.extension);
        EXPECT_EQ(StoredFile(c.path), c.content) << c.path;
        EXPECT_EQ(Pref(c.key), app_.storageRoot() + c.path);
    }
    EXPECT_EQ(Targets("downloadFile/").size(), 6u);
    EXPECT_FALSE(StaticVariables::foundProblem);
    EXPECT_NE(LogText().find("Media7 has been saved on path: " + app_.storageRoot() +
                             "Medias/Media7.mp4"),
              std::string::npos);
}

TEST_F(GetDownloadablesTest, AnAssetOnDiskIsFetchedAgainOnlyWhenForced) {
    std::filesystem::create_directories(app_.dataDir() / "Images");
    WriteFile(app_.dataDir(), "Images/Button7_image.png", "old");

    Download("b1.png", DownloadableType::Image, "7");
    EXPECT_TRUE(Targets("downloadFile/").empty()) << "tested before the request";
    EXPECT_EQ(StoredFile("Images/Button7_image.png"), "old");
    EXPECT_EQ(Pref("Button7_image"), "<absent>");

    Download("b1.png", DownloadableType::Image, "7", "en", "", true);
    EXPECT_EQ(Targets("downloadFile/"), std::vector<std::string>{"/api/downloadFile/b1.png"});
    EXPECT_EQ(StoredFile("Images/Button7_image.png"), CabinFiles().at("b1.png"));
    EXPECT_EQ(Pref("Button7_image"), app_.storageRoot() + "Images/Button7_image.png");

    // Text kinds are written on every download.
    WriteFile(app_.dataDir(), "Subtitles/Button7/EN.txt", "old");
    Download("b1_en.srt", DownloadableType::Subtitle, "7", "en");
    EXPECT_EQ(StoredFile("Subtitles/Button7/EN.txt"), CabinFiles().at("b1_en.srt"));
}

TEST_F(GetDownloadablesTest, WhatCannotBeStoredWholeStoresNothing) {
    WriteFile(content_.path() / "cabin" / "files", "empty.png", "");
    server_->Republish();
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
        StaticVariables::foundProblem = false;
        ForgetRequests();
        Download(c.item, c.type, c.id, c.lang);
        EXPECT_EQ(Targets("downloadFile/").size(), c.requested ? 1u : 0u);
        EXPECT_TRUE(StaticVariables::foundProblem);
        // Nothing is left in the store's folders, not even a part of a file.
        EXPECT_TRUE(FilesUnder("Images").empty());
        EXPECT_TRUE(FilesUnder("Subtitles").empty());
        EXPECT_EQ(Pref("Button7_image"), "<absent>");
        EXPECT_EQ(Pref(std::string(c.lang) + "_Button7_subtitle"), "<absent>");
    }
    EXPECT_NE(ErrorLogText().find("Run into error when downloading assets from url: " +
                                  proxy_->ApiBase() + "downloadFile/missing.png"),
              std::string::npos);
}

TEST_F(GetDownloadablesTest, ALayoutNameIsLoggedWithoutItsBlanks) {
    Download("no such layout.png", DownloadableType::Layout, "7");
    EXPECT_EQ(Targets("downloadFile/"),
              std::vector<std::string>{"/api/downloadFile/no%20such%20layout.png"});
    EXPECT_NE(ErrorLogText().find("downloadFile/nosuchlayout.png"), std::string::npos);
}

TEST_F(GetDownloadablesTest, AnEmptyItemMakesNoRequest) {
    Download("", DownloadableType::Image, "7");
    EXPECT_TRUE(Targets("downloadFile/").empty());
    EXPECT_FALSE(StaticVariables::foundProblem);
}

TEST_F(GetDownloadablesTest, ATimeOutAfter180SecondsStoresNothing) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    proxy_->SetIntercept([release](const httplib::Request& request, httplib::Response& response) {
        if (request.path != "/api/downloadFile/b1.png")
            return false;
        while (!*release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content(CabinFiles().at("b1.png"), "image/png");
        return true;
    });
    StaticVariables::downloading = true;
    owner_->StartTask(GetDownloadables("b1.png", DownloadableType::Image, "7", "en", "", false));
    // The server holds the answer back; frames start once it has the request.
    for (int i = 0; i < 2000 && Targets("downloadFile/").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(Targets("downloadFile/").size(), 1u);
    // The wait adds one frame of 1/60 s per frame and ends in the first frame in which more
    // than 180 s have been added up.
    int frames = 0;
    while (StaticVariables::downloading && frames < 20000) {
        app_.Frames(1);
        ++frames;
    }
    *release = true;
    EXPECT_EQ(frames, 10801);
    EXPECT_EQ(LastToast(), "Connection timed out! Please check your internet connection.");
    EXPECT_NE(LogText().find("Connection timed out! During button7"), std::string::npos);
    EXPECT_FALSE(StaticVariables::foundProblem);
    app_.RunFor(0.5);
    EXPECT_TRUE(FilesUnder("Images").empty());
}

TEST_F(GetDownloadablesTest, ATaskEndedWithItsScreenClearsTheFlag) {
    proxy_->SetIntercept([](const httplib::Request& request, httplib::Response& response) {
        if (request.path != "/api/downloadFile/b1.png")
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        response.set_content("late", "image/png");
        return true;
    });
    StaticVariables::downloading = true;
    owner_->StartTask(GetDownloadables("b1.png", DownloadableType::Image, "7", "en", "", false));
    app_.Load("CabinLogin");
    EXPECT_FALSE(StaticVariables::downloading);
}

}  // namespace
}  // namespace vireon::test
