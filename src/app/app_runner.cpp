#include "app/app_runner.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/flow_runner.h"
#include "core/app_services.h"
#include "core/app_session.h"
#include "core/display_settings.h"
#include "core/string_encryption.h"
#include "core/toast.h"
#include "platform/backends/headless/headless_backend.h"
#include "platform/backends/sdl/sdl_backend.h"
#include "platform/backends/sdl/sdl_url_opener.h"
#include "platform/device/url_opener.h"
#include "platform/net/http_client.h"
#include "platform/runtime/background.h"
#include "platform/runtime/log.h"
#include "platform/scan/device_camera.h"
#include "platform/scan/finishing_threads.h"
#include "platform/scan/scan_source.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"
#include "platform/storage/settings.h"
#include "platform/ui/frame_loop.h"
#include "screens/screens.h"
#include "screens/ui_kit.h"

namespace vireon {

namespace {

// Each side must lie in 1 to 16384, so "0x1920" and "20000x100" are both refused. The outputs may
// already be overwritten when this returns false, so a caller must not use them then.
bool ParseSize(const std::string& text, int& width, int& height) {
    return std::sscanf(text.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0 &&
           width <= 16384 && height <= 16384;
}

// Later sources win: built-in defaults, then the settings file, then the command line. The
// overrides are not judged here; RunApp validates the merged result, so a bad server URL is caught
// wherever it came from.
Result<Settings> LoadSettings(const RunOptions& options) {
    Settings settings;
    if (!options.settingsFile.empty()) {
        auto loaded = Settings::LoadFile(options.settingsFile);
        if (!loaded)
            return loaded;
        settings = *loaded;
    }
    if (!options.serverUrl.empty())
        settings.SetServerUrl(options.serverUrl);
    if (!options.start.empty())
        settings.SetStart(options.start);
    return settings;
}

// The settings of the run, checked: settings that would send the key where it does not belong
// (plain HTTP to another host, a key that changes the request path) are an error; the rest are
// warnings. The text encryption values are checked here, once: a wrong form only disables the
// utility, which then says why instead of working with a wrong key.
Result<Settings> CheckedSettings(const RunOptions& options) {
    auto settings = LoadSettings(options);
    if (!settings)
        return settings;
    bool refused = false;
    for (const auto& problem : settings->Validate()) {
        if (problem.severity == SettingSeverity::Error) {
            Log::Error("Settings: " + problem.message);
            refused = true;
        } else {
            Log::Warn(problem.message);
        }
    }
    if (refused)
        return Result<Settings>::Error("The settings are refused: the app does not start");
    Log::Info("Settings: " + settings->Redacted());
    if (auto crypto = StringEncryption::Configure(settings->CryptoPassword(),
                                                  settings->CryptoSalt(), settings->CryptoIv());
        !crypto) {
        bool anySet = !settings->CryptoPassword().empty() || !settings->CryptoSalt().empty() ||
                      !settings->CryptoIv().empty();
        if (anySet)
            Log::Warn(crypto.error());
        else
            Log::Info("Text encryption is not configured");
    }
    return settings;
}

// The virtual clock for a flow run headless, else a window.
Result<std::unique_ptr<Backend>> OpenBackend(const RunOptions& options, bool headless, int width,
                                             int height) {
    if (headless) {
        HeadlessOptions headlessOptions;
        headlessOptions.width = width;
        headlessOptions.height = height;
        headlessOptions.fixedStep = options.fixedStep > 0 ? options.fixedStep : 1.0 / 60.0;
        auto made = HeadlessBackend::Create(headlessOptions);
        if (!made)
            return Result<std::unique_ptr<Backend>>::Error(made.error());
        return std::unique_ptr<Backend>(std::move(*made));
    }
    SdlBackendOptions windowOptions;
    if (options.size != RunOptions{}.size) {
        windowOptions.width = width;
        windowOptions.height = height;
    }
    auto made = SdlBackend::Create(windowOptions);
    if (!made) {
        return Result<std::unique_ptr<Backend>>::Error(
            "No window can be opened (" + made.error() +
            "). Run a flow headless with --flow FILE instead.");
    }
    return std::unique_ptr<Backend>(std::move(*made));
}

// What the flow runner reads of the app besides its screens.
FlowHooks HooksOf(AppSession& app, const RecordingUrlOpener& recorder, HttpClient& http,
                  const std::string& dataDir) {
    FlowHooks hooks;
    hooks.lastToast = [&app] { return app.toast().lastMessage(); };
    hooks.lastOpenedUrl = [&recorder] { return recorder.last(); };
    hooks.prefAsText = [&app](const std::string& key) -> std::optional<std::string> {
        return app.prefs().GetAsText(key);
    };
    hooks.setNetwork = [&http](bool on) { http.SetNetworkAvailable(on); };
    hooks.setTextSize = [&app](int percent) {
        app.display().SetTextSize(percent);
        return app.display().textSizePercent() == percent;
    };
    hooks.setNetworkRate = [&http](std::int64_t rate) { http.SetReceiveRate(rate); };
    hooks.storageRoot = dataDir + "/";
    // A flow's picture reaches the serial scan as the camera's next frames.
    hooks.cameraImage = [](const std::string& path) {
        if (ScanSource* source = ScanSource::Current())
            source->ShowPicture(path);
    };
    return hooks;
}

// The session over the backend: frames until the app quits, or the flow to its end. Returns
// the exit status.
int RunSession(const RunOptions& options, const Settings& settings, const std::string& dataDir,
               Backend& backend, const RecordingUrlOpener& recorder, HttpClient& http) {
    FrameLoop loop(backend);
    RegisterScreens(loop);
    SessionOptions session;
    session.dataDirectory = dataDir;
    session.resourceDirectory = FindResourceDirectory(options.resourceDir, options.executable);
    session.urlBase = settings.ServerUrl();
    session.apiKey = settings.ApiKey();
    session.probeUrl = settings.ProbeUrl();
    session.darkFrom = settings.DarkFrom();
    session.darkTo = settings.DarkTo();
    auto opened = AppSession::Open(loop, session);
    if (!opened) {
        Log::Error(opened.error());
        return 2;
    }
    if (options.textSize > 0) {
        (*opened)->display().SetTextSize(options.textSize);
        if ((*opened)->display().textSizePercent() != options.textSize) {
            Log::Error("--text-size must be 100, 125, 150 or 200");
            return 2;
        }
    }
    loop.LoadScreen(FirstScreen(settings.Start()));
    if (options.flowFile.empty()) {
        loop.Run();
        return 0;
    }
    FlowOptions flowOptions;
    flowOptions.outputDirectory = options.flowOutput;
    flowOptions.verbose = options.verbose;
    flowOptions.largeTextSize = 24 * ui::kUnitsPerDp;  // large text: 24 dp and more
    FlowRunner runner(loop, HooksOf(**opened, recorder, http, dataDir), flowOptions);
    int status = runner.RunFile(options.flowFile);
    if (status != 0) {
        std::cerr << options.flowFile << ": " << runner.failure() << "\n";
    } else {
        std::cout << options.flowFile << ": passed\n";
    }
    return status;
}

}  // namespace

std::string AbsoluteDirectory(const std::string& dir) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(dir, error);
    if (error) {
        std::cerr << "Cannot make " << dir << " absolute: " << error.message() << "\n";
        return dir;
    }
    std::string normal = absolute.lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

int RunApp(const RunOptions& options) {
    std::string dataDir =
        options.dataDir.empty() ? FileSystem::DefaultDataDirectory().string() : options.dataDir;
    auto level = Log::ParseLevel(options.logLevel);
    if (!level) {
        std::cerr << "Unknown log level: " << options.logLevel << "\n";
        return 2;
    }
    if (auto status = FileSystem::CreateDirectories(dataDir); !status) {
        std::cerr << "Cannot create the data directory " << dataDir << ": " << status.error()
                  << "\n";
        return 2;
    }
    // Every path of the app starts here, also the file addresses pictures are loaded from: a
    // directory given relative to the working directory is made absolute once, now.
    dataDir = AbsoluteDirectory(dataDir);
    if (auto status = Log::Init(dataDir, *level); !status)
        Log::Warn(status.error());
    Log::Info("Data directory: " + dataDir);

    auto settings = CheckedSettings(options);
    if (!settings) {
        Log::Error(settings.error());
        return 2;
    }
    int width = 1080, height = 1920;
    if (!ParseSize(options.size, width, height)) {
        Log::Error("--size must read WxH, such as 1080x1920: " + options.size);
        return 2;
    }
    bool headless = !options.flowFile.empty() && !options.window;
    auto backend = OpenBackend(options, headless, width, height);
    if (!backend) {
        Log::Error(backend.error());
        return headless ? 2 : 3;
    }

    // Headless, an address opened outside the app is only recorded, for the flow to check.
    RecordingUrlOpener recorder;
    SdlUrlOpener browser;
    UrlOpener::SetCurrent(headless ? static_cast<UrlOpener*>(&recorder) : &browser);
    AppServices::SetVideoHost(settings->VideoHost());

    // The serial scan's camera: headless there is none (flows give it pictures), in a window
    // the device's first camera or the one the settings name.
    std::unique_ptr<Camera> camera;
    if (!headless) {
        CameraChoice choice = ChooseCamera(ListCameras(), settings->Camera());
        if (choice.camera) {
            camera = std::make_unique<DeviceCamera>(*choice.camera);
            Log::Info("Serial scan camera: " + camera->name());
        } else {
            Log::Info(choice.message + ": the serial scan reads photos only");
        }
    }
    ScanSource scanSource(std::move(camera));
    ScanSource::SetCurrent(&scanSource);
    if (!options.scanImage.empty())
        scanSource.ShowPicture(options.scanImage);

    HttpSettings httpSettings;
    httpSettings.caFile = settings->CaFile();
    HttpClient http(httpSettings);
    AppServices::SetHttp(&http);

    int status = RunSession(options, *settings, dataDir, **backend, recorder, http);
    UrlOpener::SetCurrent(nullptr);
    AppServices::SetHttp(nullptr);
    ScanSource::SetCurrent(nullptr);
    scanSource.StopCamera();
    // A background job still running (the harbour installation) finishes before the logs and
    // the libraries it uses shut down; a search index being built gives up (the next opening of
    // the guide builds it), so that closing the app right after a guide opened takes no longer.
    BackgroundWorker::Instance().DrainForExit();
    // The serial scan's reader and camera threads end with their last frame.
    FinishingThreads::JoinAll();
    Log::Shutdown();
    return status;
}

}  // namespace vireon
