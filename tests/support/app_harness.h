// Drives the app headless in tests: a frame loop over the headless backend with the virtual
// clock, a fresh data directory, the app's session and its screens. Steps frames, finds
// elements by name and presses them as a user would (a pointer down and up on the element).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/app_session.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/device/url_opener.h"
#include "platform/net/http_settings.h"
#include "platform/ui/frame_loop.h"

namespace vireon {
class HttpClient;
}

namespace vireon::testing {

// Where a harness with a network finds the guide server and the connectivity probe.
struct HarnessNetwork {
    std::string urlBase;  // ends in "api/"
    std::string apiKey;
    std::string probeUrl;
    HttpSettings http;
};

class AppHarness {
public:
    // A fresh data directory under the system's temp folder, removed afterwards.
    // `fixedStep`: seconds per frame of the virtual clock.
    explicit AppHarness(bool registerScreens = true, Vec2 size = {1080, 1920},
                        double fixedStep = 1.0 / 60.0);
    ~AppHarness();

    FrameLoop& loop() { return *loop_; }
    AppSession& session() { return *session_; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    std::string storageRoot() const { return dataDir_.string() + "/"; }

    // Gives the app a real HTTP client (AppServices::Http) and the guide server's address, key
    // and probe, as main() does; they stay across Restart. Without it the app has no network.
    void UseNetwork(const HarnessNetwork& network);
    HttpClient* http() { return http_.get(); }
    // The addresses the app opened outside itself, in order.
    const RecordingUrlOpener& openedUrls() const { return urls_; }

    void Frames(int n = 1);
    // Runs frames until `seconds` of app time have passed.
    void RunFor(double seconds);
    // Runs frames until `done` holds, at most `limitSeconds` of wall time; sleeps about 1 ms
    // per frame so that the network and the background worker make progress. True when `done`
    // held.
    bool RunUntil(const std::function<bool()>& done, double limitSeconds = 20);
    void Load(const std::string& screen);
    Element* Find(const std::string& name);
    Element& Get(const std::string& name);  // fails the test when missing
    // A pointer down on the element's centre in one frame, up in the next.
    void Tap(const std::string& name);
    void Tap(Element& e);
    void PressKey(Key key);

    // Closes the session and opens a new one over the same data directory (an app restart).
    void Restart();

private:
    void OpenSession();
    std::filesystem::path dataDir_;
    std::unique_ptr<HeadlessBackend> backend_;
    std::unique_ptr<FrameLoop> loop_;
    std::unique_ptr<AppSession> session_;
    std::unique_ptr<HttpClient> http_;
    HarnessNetwork network_;
    RecordingUrlOpener urls_;
    bool registerScreens_;
    Vec2 size_;
    double fixedStep_;
};

}  // namespace vireon::testing
