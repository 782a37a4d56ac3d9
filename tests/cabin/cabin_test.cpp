/*
 * Builds a small guide for one machine on disk, puts a server and a recording proxy in front of
 * it, and drives the headless app through login and sync against them. The constructor writes the
 * content before it starts the server, then gives the app the proxy's address, so the app's
 * requests pass through the proxy and can be inspected afterwards. The login helpers drive the
 * screen, while the readers look at what the app left behind: preferences, stored files, logs and
 * the toast. Targets and ForgetRequests share one mark into the proxy's growing list.
 */
#include "cabin_test.h"

#include "core/app_services.h"
#include "core/static_variables.h"
#include "core/toast.h"
#include "platform/media/picture_loader.h"
#include "platform/net/http_client.h"
#include "platform/runtime/log.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "platform/ui/widgets.h"

namespace vireon::test {

namespace {

// One layout record; buttons and medias are JSON arrays.
std::string Layout(const std::string& id, const std::string& lang, const std::string& name,
                   const std::string& background, const std::string& parent,
                   const std::string& changed, const std::string& buttons,
                   const std::string& medias) {
    // The arguments are pasted in without escaping, so a quote or backslash in one would break the
    // JSON. The buttons and medias go in unquoted and must be complete arrays, "[]" when there are
    // none.
    return R"({"unique_id": ")" + id + R"(", "lang": ")" + lang + R"(", "name": ")" + name +
           R"(", "shown": "true", "background": ")" + background + R"(", "parent_controller": ")" +
           parent + R"(", "ar": "false", "ar_picture": "",)" + R"( "changed": ")" + changed +
           R"(", "buttons": )" + buttons + R"(, "medias": )" + medias + "}";
}

// xy is a raw JSON fragment holding both coordinates, such as "x": 400, "y": -250, and so it is
// not quoted again. layoutButton follows from target: "102" gives the string "true", an empty
// target gives "false".
std::string Button(const std::string& id, const std::string& lang, const std::string& name,
                   const std::string& image, const std::string& video, const std::string& subtitles,
                   const std::string& xy, const std::string& target) {
    return R"({"unique_id": ")" + id + R"(", "name": ")" + name + R"(", "description": ")" + name +
           R"( does things", "shown": "true", "lang": ")" + lang + R"(", "image": ")" + image +
           R"(", "video": ")" + video + R"(", "subtitles": ")" + subtitles +
           R"(", "width": 480.5, "heigth": 360, )" + xy + R"(, "layoutButton": ")" +
           (target.empty() ? "false" : "true") + R"(", "targetLayout": ")" + target + R"("})";
}

}  // namespace

// Makes an opaque picture, has PictureLoader write it to a temporary directory and returns the
// file's bytes. rgb is 0xRRGGBB.
std::string PngBytes(int width, int height, unsigned rgb) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    // Widening before the multiplication keeps the product out of int arithmetic; 1200 x 540 needs
    // 2,592,000 bytes.
    picture.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
        // The cast keeps the low eight bits: for 0x8899aa the shifts leave 0x88 and 0x8899, stored
        // as 0x88 and 0x99.
        picture.rgba[i] = static_cast<std::uint8_t>(rgb >> 16);
        picture.rgba[i + 1] = static_cast<std::uint8_t>(rgb >> 8);
        picture.rgba[i + 2] = static_cast<std::uint8_t>(rgb);
        picture.rgba[i + 3] = 255;
    }
    TempDir dir;
    std::string file = (dir.path() / "picture.png").string();
    if (auto written = PictureLoader::WritePng(picture, file); !written)
        ADD_FAILURE() << written.error();
    // The bytes are read before dir goes out of scope and takes its directory with it.
    return ReadFile(file);
}

CabinTest::CabinTest() {
    WriteContent(content_.path());
    WriteFile(content_.path(), "languages.json",
              R"({"langs": [{"lang": "english", "short": "en"}, {"lang": "suomi", "short": "fi"},
                            {"lang": "deutsch", "short": "de"}]})");
    // Clears whatever cabin content WriteContent may have left, so that only this fixture's assets
    // and layouts are served. It has to come before the writes below.
    std::filesystem::remove_all(content_.path() / "cabin");
    for (const auto& [name, bytes] : CabinFiles())
        WriteFile(content_.path() / "cabin" / "files", name, bytes);
    // server_ is still null here, so WriteLayouts only writes the file and the server starts with
    // it already in place.
    WriteMachine();
    server_ = std::make_unique<ServerFixture>(content_.path());
    std::string api = server_->server().BaseUrls().front();
    // Cuts the last five characters, the length of "/api/", to give the proxy the server's root.
    proxy_ = std::make_unique<GuideProxy>(api.substr(0, api.size() - 5));

    vireon::testing::HarnessNetwork network;
    network.urlBase = proxy_->ApiBase();
    network.apiKey = std::string(kTestKey);
    network.probeUrl = proxy_->Root();
    network.http.connectTimeoutMs = 3000;
    network.http.stallSeconds = 5;
    app_.UseNetwork(network);
    // A constructor cannot use ASSERT macros, so a failed start of the log is recorded as a test
    // failure and construction goes on.
    if (auto status = Log::Init(app_.dataDir()); !status)
        ADD_FAILURE() << status.error();
}

CabinTest::~CabinTest() {
    // Runs before the members are destroyed, so the log is closed while app_, which owns the data
    // directory, still exists.
    Log::Shutdown();
}

// The records differ by language on purpose: layout 101 has two buttons in en, one in fi and none
// in de, and 105, a child of 102, exists only in en. Absent values appear both as "null" and as an
// empty string, one parent is a single space and one target is "10 5".
void CabinTest::WriteMachine(const std::string& changed) {
    const std::string& c = changed;
    std::string cabinMedia =
        R"([{"unique_id": "301", "mediaName": "clip_en.srt", "fileName": "clip.mp4",
             "description": "Every morning", "type": "video", "shown": "true"}])";
    std::string json =
        "{\"layouts\": [" +
        Layout(
            "101", "en", "Cabin", "cab view.png", "", c,
            "[" +
                Button("241", "en", "Left stick", "null", "null", "null", R"("x": -500, "y": -300)",
                       "102") +
                ", " +
                Button("242", "en", "Horn", "null", "null", "null", R"("x": 400, "y": -250)", "") +
                "]",
            cabinMedia) +
        ",\n" +
        Layout("101", "fi", "Ohjaamo", "cab view.png", "", c,
               "[" +
                   Button("241", "fi", "Vasen ohjain", "null", "null", "null",
                          R"("x": -500, "y": -300)", "102") +
                   "]",
               R"([{"unique_id": "301", "mediaName": "clip_fi.srt", "fileName": "clip.mp4",
                    "description": "Aamuisin", "type": "video", "shown": "true"}])") +
        ",\n" +
        Layout("101", "de", "Cabin", "cab view.png", "", c, "[]",
               R"([{"unique_id": "301", "mediaName": "clip_de.srt", "fileName": "clip.mp4",
                    "description": "Morgens", "type": "video", "shown": "true"}])") +
        ",\n" +
        Layout("102", "en", "Left stick", "left.png", " ", c,
               "[" + Button("12", "en", "Tilt", "null", "", "null", R"("x": 5, "y": 6)", "10 5") +
                   ", " +
                   Button("1", "en", "Lever", "b1.png", "b1.mp4", "b1_en.srt",
                          R"("x": -30.25, "y": 10.5)", "") +
                   "]",
               R"([{"unique_id": "302", "mediaName": "Chart", "fileName": "b1.png",
                    "description": "Grease points", "type": "image", "shown": "true"},
                   {"unique_id": "303", "mediaName": "Plain", "fileName": "noextension",
                    "description": "No extension", "type": "image", "shown": "true"}])") +
        ",\n" +
        Layout("102", "fi", "Vasen ohjain", "left.png", "", c,
               "[" +
                   Button("1", "fi", "Vipu", "b1.png", "b1.mp4", "b1_fi.srt",
                          R"("x": -30.25, "y": 10.5)", "") +
                   "]",
               "[]") +
        ",\n" +
        Layout("102", "de", "Linker Hebel", "left.png", "", c,
               "[" +
                   Button("1", "de", "Hebel", "b1.png", "b1.mp4", "b1_de.srt",
                          R"("x": -30.25, "y": 10.5)", "") +
                   "]",
               "[]") +
        ",\n" +
        Layout("105", "en", "Sub", "sub.png", "102", c,
               "[" + Button("51", "en", "Light", "null", "null", "null", R"("x": 0, "y": 0)", "") +
                   "]",
               "[]") +
        "]}";
    WriteLayouts(kSerial, json);
}

void CabinTest::WriteLayouts(const std::string& serial, const std::string& json) {
    WriteFile(content_.path() / "cabin" / serial, "layouts.json", json);
    // The server publishes content changes on its own; the test's next request must see this.
    if (server_)
        server_->Republish();
}

void CabinTest::OpenCabinLogin() {
    // The screen sets the list when the languages request ends.
    StaticVariables::languages.reset();
    // The list is static and may survive from an earlier test; without the reset before loading,
    // the wait below could end at once.
    app_.Load("CabinLogin");
    ASSERT_TRUE(app_.RunUntil([] { return StaticVariables::languages.has_value(); }));
    // The language list has arrived; the info strings may still be on their way.
    app_.RunUntil([&] { return !Pref("en_cabin_help").empty(); }, 5);
}

// Needs the login screen to be open already. A timeout only returns false, so the caller must
// check the result.
bool CabinTest::SyncAndWait(const std::string& serial) {
    // A first start greets the user with the info section first.
    if (Element* info = app_.Find("infoSection"); info && info->ActiveInHierarchy())
        app_.Tap("CloseInfo");
    app_.Get("serialInput").Get<InputField>()->SetText(serial);
    app_.Tap("LoginButtonClicked");
    return app_.RunUntil([&] { return OnScreen("MainMenu"); });
}

bool CabinTest::FreshSync(const std::string& serial) {
    OpenCabinLogin();
    return SyncAndWait(serial);
}

Preferences& CabinTest::Prefs() {
    return AppServices::Prefs();
}

// The marker tells a missing key from one stored with an empty value.
std::string CabinTest::Pref(const std::string& key) {
    return Prefs().GetAsText(key).value_or("<absent>");
}

std::string CabinTest::StoredFile(const std::string& relative) {
    std::filesystem::path file = app_.dataDir() / relative;
    if (!std::filesystem::exists(file))
        return "<no file>";
    return ReadFile(file);
}

bool CabinTest::OnScreen(const std::string& screen) {
    return app_.loop().CurrentScreenName() == screen;
}

std::string CabinTest::LastToast() {
    return app_.session().toast().lastMessage();
}

std::string CabinTest::LogText() {
    // Flushed first so that lines still held in memory are in the file when it is read.
    Log::Flush();
    return ReadFile(app_.dataDir() / Log::kDiagnosticFileName);
}

std::string CabinTest::ErrorLogText() {
    Log::Flush();
    return ReadFile(app_.dataDir() / Log::kErrorFileName);
}

// Matches by prefix, so "getLang" would also find "getLangs". The mark is not moved: with
// requestsSeen_ at 3 and five requests recorded, entries 3 and 4 are examined, and a second call
// examines them again.
std::vector<std::string> CabinTest::Targets(std::string_view endpoint) {
    std::vector<std::string> out;
    auto requests = proxy_->Requests();
    for (std::size_t i = requestsSeen_; i < requests.size(); ++i) {
        if (requests[i].target.find("/api/" + std::string(endpoint)) == 0)
            out.push_back(requests[i].target);
    }
    return out;
}

void CabinTest::ForgetRequests() {
    // Nothing is erased from the proxy; the mark moves to the current end, and a request recorded
    // later still counts.
    requestsSeen_ = proxy_->Requests().size();
}

}  // namespace vireon::test
