/*
 * Builds the whole path a login test runs through: content on disk, a guide server publishing it,
 * a proxy in front of that server, and the app with its requests and its connection probe aimed at
 * the proxy. Tests drive the app by loading screens and tapping, then wait by running the app
 * until a condition on its elements holds. Expected values come from the server's own client,
 * which bypasses the proxy, so the proxy's recorded targets show the app's traffic alone. Device
 * state is compared through maps of paths and sizes.
 */
#include "login_test.h"

#include "core/app_services.h"
#include "core/model/guide_manifest.h"
#include "core/static_variables.h"
#include "login/login_page_manager.h"
#include "platform/net/http_client.h"
#include "platform/runtime/log.h"
#include "platform/storage/preferences.h"
#include "platform/ui/element.h"
#include "platform/ui/graphics.h"
#include "platform/ui/widgets.h"

namespace vireon::test {

namespace fsys = std::filesystem;

LoginTest::LoginTest() {
    WriteContent(content_.path());
    // Written before the server starts, so the first published harvester guide already has its
    // English start page.
    WriteFile(GuideTree("harvester"), "pages/en/info.text",
              R"({"name": "Tervak H8 harvester", "icon": "harvester_h8",
                  "button1_name": "Fast guide", "button1_link": "fast",
                  "button2_name": "Safety", "button2_link": "",
                  "button3_name": "User manual", "button3_link": "fast",
                  "button4_name": "Maintenance", "button4_link": "fast"})");
    server_ = std::make_unique<ServerFixture>(content_.path());
    std::string api = server_->server().BaseUrls().front();
    // Cuts the base URL's ending by length, not by content: an ending that is not five characters
    // long would give the proxy a wrong upstream address.
    proxy_ = std::make_unique<GuideProxy>(api.substr(0, api.size() - 5));

    vireon::testing::HarnessNetwork network;
    network.urlBase = proxy_->ApiBase();
    network.apiKey = std::string(kTestKey);
    network.probeUrl = proxy_->Root();
    // A fault must end a request soon instead of leaving the test waiting.
    network.http.connectTimeoutMs = 3000;
    network.http.stallSeconds = 5;
    app_.UseNetwork(network);
    // A constructor cannot use the ASSERT macros, so a failed log start is recorded and the setup
    // goes on.
    if (auto status = Log::Init(app_.dataDir()); !status)
        ADD_FAILURE() << status.error();
    AppServices::Prefs().SetString("activeLanguage", "en");
}

// The body runs before any member is destroyed, so the log closes while app_ still exists. Members
// then go in reverse order of declaration: the app before the proxy it calls, the proxy before the
// server behind it.
LoginTest::~LoginTest() {
    Log::Shutdown();
}

fsys::path LoginTest::GuideTree(std::string_view guideId) const {
    return content_.path() / "guides" / std::string(guideId) / "tree";
}

void LoginTest::AddThirdGuide() {
    WriteFile(content_.path(), "guides/forwarder4/guide.json",
              R"({"title": "Tervak F4 forwarder", "serials": ["F4C3001"]})");
    WriteGuideTree(GuideTree("forwarder4"), "Tervak F4");
    // Comes after both writes, so that the description and the tree are published together.
    server_->Republish();
}

fsys::path LoginTest::Area(std::string_view area) const {
    return app_.dataDir() / std::string(area);
}

// Copying onto an installed guide merges: files of the same name are overwritten, files found only
// in the target stay.
void LoginTest::StoreGuide(std::string_view area, std::string_view serial, const fsys::path& tree) {
    fsys::path target = Area(area) / std::string(serial);
    fsys::create_directories(target);
    fsys::copy(tree, target,
               fsys::copy_options::recursive | fsys::copy_options::overwrite_existing);
}

void LoginTest::OpenLoginPage() {
    app_.Load("LoginPage");
    app_.Frames(1);
}

void LoginTest::AskForGuide(const std::string& serial) {
    app_.Get("serialInput").Get<InputField>()->SetText(serial);
    app_.Tap("GetGuideButtonClicked");
}

void LoginTest::CutConnection() {
    // Only the probe address changes. The app's API address still leads to the proxy, so a request
    // sent despite being offline would be recorded there.
    AppServices::SetProbeUrl("http://127.0.0.1:1/");
}

bool LoginTest::WaitForScreen(const std::string& screen) {
    return app_.RunUntil([&] { return OnScreen(screen); });
}

bool LoginTest::WaitForNotification(std::string_view text) {
    return app_.RunUntil([&] { return Notification() == text; });
}

bool LoginTest::WaitForSelectionBox() {
    return app_.RunUntil([&] {
        // A choice shows "…" until its size has arrived.
        auto arrived = [&](const std::string& name) {
            std::string text = TextOf(name);
            return !text.empty() && text.find("…") == std::string::npos;
        };
        return Visible("onlineOfflineSelectionBox") && arrived("offlineToggleText") &&
               arrived("onlineToggleText");
    });
}

bool LoginTest::OnScreen(const std::string& screen) {
    return app_.loop().CurrentScreenName() == screen;
}

// A hidden box reads as "", so a text left over from an earlier notification does not match.
std::string LoginTest::Notification() {
    Element* box = app_.Find("NotificationBox");
    if (!box || !box->activeSelf() || !box->Child(0))
        return "";
    Text* label = box->Child(0)->Get<Text>();
    return label ? label->text : "";
}

std::string LoginTest::TextOf(const std::string& name) {
    Element* element = app_.Find(name);
    Text* label = element ? element->Get<Text>() : nullptr;
    // The placeholder puts the missing element's name into the failure message. Text of a hidden
    // element is still returned; use Visible for that.
    return label ? label->text : "<no text " + name + ">";
}

// False for a hidden parent and also for an element that does not exist, so a negative check does
// not prove the element is there.
bool LoginTest::Visible(const std::string& name) {
    Element* element = app_.Find(name);
    return element && element->ActiveInHierarchy();
}

LoginPageManager& LoginTest::Manager() {
    return *app_.Get("LoginPageManager").Get<LoginPageManager>();
}

std::string LoginTest::LogText() {
    // Lines still buffered would be absent from the file read next.
    Log::Flush();
    return ReadFile(app_.dataDir() / Log::kDiagnosticFileName);
}

std::string LoginTest::ServerSize(std::string_view serial) {
    auto answer = server_->client().Get(
        ServerFixture::Keyed("getGuideSize/" + std::string(serial) + "/offline/null/").c_str());
    if (!answer || answer->status != 200) {
        ADD_FAILURE() << "no size for " << serial;
        return "";
    }
    std::string body = answer->body;  // {"size": "N", "title": "..."}
    auto start = body.find("\"size\"");
    // For {"size": "12.5", ...} the colon is at 7 and the opening quote at 9, so start becomes 10;
    // the closing quote at 14 gives four characters, 12.5. The value must be a quoted string.
    start = body.find('"', body.find(':', start)) + 1;
    return body.substr(start, body.find('"', start) - start);
}

std::string LoginTest::ServerPackage(std::string_view serial) {
    auto answer =
        server_->client().Get(ServerFixture::Keyed("release/" + std::string(serial) + "/").c_str());
    if (!answer || answer->status != 200) {
        ADD_FAILURE() << "no package for " << serial;
        return "";
    }
    return answer->body;
}

std::string LoginTest::ServerManifest(std::string_view serial) {
    auto answer = server_->client().Get(
        ServerFixture::Keyed("getManifest/" + std::string(serial) + "/").c_str());
    // A failed request or status becomes an error result, so the one branch below reports it
    // together with an unreadable answer.
    auto offer = answer && answer->status == 200 ? ManifestOffer::FromJson(answer->body)
                                                 : Result<ManifestOffer>::Error("no answer");
    if (!offer) {
        ADD_FAILURE() << "no manifest for " << serial << ": " << offer.error();
        return "";
    }
    return offer->manifest.ToJson();
}

std::string LoginTest::Keyed(std::string_view endpointAndArgs) {
    return ServerFixture::Keyed(endpointAndArgs);
}

// A missing directory gives an empty map. Directories end in "/" with size 0, so empty ones count
// too. Contents are not read: a change that keeps a file's size goes unnoticed.
std::map<std::string, std::uintmax_t> LoginTest::Snapshot(const fsys::path& dir) {
    std::map<std::string, std::uintmax_t> entries;
    std::error_code ec;
    for (auto it = fsys::recursive_directory_iterator(dir, ec);
         !ec && it != fsys::recursive_directory_iterator(); it.increment(ec)) {
        std::string name = fsys::relative(it->path(), dir).generic_string();
        if (it->is_directory())
            entries[name + "/"] = 0;
        else
            entries[name] = it->file_size();
    }
    return entries;
}

std::map<std::string, std::uintmax_t> LoginTest::DeviceGuides() const {
    std::map<std::string, std::uintmax_t> all;
    for (const char* area : {"offline", "online", "Downloads"}) {
        // The area prefix keeps copies of one serial apart, as in "offline/H8A1001/" and
        // "online/H8A1001/".
        for (const auto& [name, size] : Snapshot(app_.dataDir() / area))
            all[std::string(area) + "/" + name] = size;
    }
    return all;
}

}  // namespace vireon::test
