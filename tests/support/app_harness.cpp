/*
 * Runs the app inside a test process: a headless backend, a frame loop on it and a session over a
 * temporary data directory, built in that order and torn down in reverse. App time moves only when
 * a test steps frames, either directly or through the tap, key and run helpers, which inject input
 * and then run a frame to deliver it. The directory, the network settings and the HTTP client
 * belong to the harness and not to a session, so they outlast a restart.
 */
#include "support/app_harness.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "cabin/get_downloadables.h"
#include "core/app_services.h"
#include "core/static_variables.h"
#include "platform/net/http_client.h"
#include "platform/runtime/background.h"
#include "screens/screens.h"

namespace vireon::testing {

namespace {
std::filesystem::path FreshDirectory() {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() /
               ("vireon-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}
}  // namespace

// ADD_FAILURE in OpenSession records a failed open without throwing, so the constructor still
// completes, with the members not yet built left null.
AppHarness::AppHarness(bool registerScreens, Vec2 size, double fixedStep)
    : dataDir_(FreshDirectory()),
      registerScreens_(registerScreens),
      size_(size),
      fixedStep_(fixedStep) {
    OpenSession();
}

void AppHarness::OpenSession() {
    StaticVariables::ResetForTests();
    ForgetDownloadsAhead();
    HeadlessOptions headless;
    headless.width = static_cast<int>(size_.x);
    headless.height = static_cast<int>(size_.y);
    headless.drawing = false;
    headless.fixedStep = fixedStep_;
    auto backend = HeadlessBackend::Create(headless);
    if (!backend) {
        ADD_FAILURE() << backend.error();
        return;
    }
    backend_ = std::move(*backend);
    loop_ = std::make_unique<FrameLoop>(*backend_);
    if (registerScreens_)
        RegisterScreens(*loop_);
    SessionOptions options;
    options.dataDirectory = dataDir_.string();
    options.resourceDirectory = VIREON_RESOURCE_DIR;
    // Empty on the first open; after UseNetwork and a Restart these carry the same address, key
    // and probe into the new session.
    options.urlBase = network_.urlBase;
    options.apiKey = network_.apiKey;
    options.probeUrl = network_.probeUrl;
    auto session = AppSession::Open(*loop_, options);
    if (!session) {
        ADD_FAILURE() << session.error();
        return;
    }
    session_ = std::move(*session);
    UrlOpener::SetCurrent(&urls_);
}

AppHarness::~AppHarness() {
    // Background jobs of this app life (the login page's harbour installation, an unpacking)
    // end before its data directory goes, and before the process's libraries shut down.
    BackgroundWorker::Instance().Drain();
    // Cleared only while it is still this harness's opener, so one installed later by someone else
    // stays in place.
    if (UrlOpener::Current() == &urls_)
        UrlOpener::SetCurrent(nullptr);
    session_.reset();
    loop_.reset();
    backend_.reset();
    if (http_) {
        // The services hold a raw pointer to the client, so it is withdrawn before the client is
        // destroyed.
        AppServices::SetHttp(nullptr);
        http_.reset();
    }
    std::error_code ec;
    // The error_code overload reports a failed removal instead of throwing out of the destructor.
    std::filesystem::remove_all(dataDir_, ec);
}

void AppHarness::Restart() {
    session_.reset();
    loop_.reset();
    backend_.reset();
    OpenSession();
}

void AppHarness::UseNetwork(const HarnessNetwork& network) {
    network_ = network;
    // A second call keeps the client of the first, and with it the first call's HttpSettings; the
    // address, key and probe do change.
    if (!http_)
        http_ = std::make_unique<HttpClient>(network.http);
    AppServices::SetHttp(http_.get());
    AppServices::SetProbeUrl(network.probeUrl);
    StaticVariables::Configure(network.urlBase, network.apiKey);
}

void AppHarness::Frames(int n) {
    for (int i = 0; i < n; ++i)
        loop_->RunFrame();
}

void AppHarness::RunFor(double seconds) {
    double end = loop_->clock().Now() + seconds;
    // The tolerance absorbs rounding in the summed steps, so that 1.0 s at 1/60 s per frame does
    // not take a 61st frame.
    while (loop_->clock().Now() < end - 1e-9)
        loop_->RunFrame();
}

bool AppHarness::RunUntil(const std::function<bool()>& done, double limitSeconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        loop_->RunFrame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void AppHarness::Load(const std::string& screen) {
    loop_->LoadScreen(screen);
    Frames(1);
}

Element* AppHarness::Find(const std::string& name) {
    return loop_->Find(name);
}

Element& AppHarness::Get(const std::string& name) {
    Element* e = Find(name);
    if (!e) {
        ADD_FAILURE() << "no element " << name;
        // Static so that the returned reference stays valid; the test is already marked failed but
        // runs on.
        static Element missing("missing");
        return missing;
    }
    return *e;
}

void AppHarness::Tap(const std::string& name) {
    Tap(Get(name));
}

void AppHarness::Tap(Element& e) {
    EXPECT_TRUE(e.ActiveInHierarchy()) << e.name() << " is not visible";
    // Taken once before the press, so the release lands on the same point even if the first frame
    // moves the element.
    Vec2 c = e.WorldRect().Center();
    InputEvent ev;
    ev.position = c;
    ev.type = InputEvent::Type::PointerDown;
    loop_->InjectEvent(ev);
    Frames(1);
    ev.type = InputEvent::Type::PointerUp;
    loop_->InjectEvent(ev);
    Frames(1);
}

void AppHarness::PressKey(Key key) {
    InputEvent ev;
    ev.type = InputEvent::Type::KeyDown;
    ev.key = key;
    loop_->InjectEvent(ev);
    Frames(1);
}

}  // namespace vireon::testing
