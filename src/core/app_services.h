// The platform services the app's controllers use, set up once by main() (or a test) before
// the first screen loads: the preferences store, the persistent data directory and the folder
// of built-in resources. UI thread only.
#pragma once

#include <string>

namespace vireon {

class Preferences;
class HttpClient;

class AppServices {
public:
    static Preferences& Prefs();
    static void SetPrefs(Preferences* prefs);
    // False before main() (or a test) sets a store; code that may run without one checks.
    static bool HasPrefs() { return prefs_ != nullptr; }
    // The platform's persistent data directory, without a trailing "/".
    static const std::string& DataDirectory() { return dataDirectory_; }
    static void SetDataDirectory(std::string dir);
    // Built-in resources: texts, pictures, icons.
    static const std::string& ResourceDirectory() { return resourceDirectory_; }
    static void SetResourceDirectory(std::string dir) { resourceDirectory_ = std::move(dir); }
    // The HTTP client; null until main() sets one.
    static HttpClient* Http() { return http_; }
    static void SetHttp(HttpClient* http) { http_ = http; }
    static const std::string& ProbeUrl() { return probeUrl_; }
    static void SetProbeUrl(std::string url) { probeUrl_ = std::move(url); }
    // The host of the video-sharing service whose embed addresses online guide videos open
    // (the setting video_host).
    static constexpr const char* kDefaultVideoHost = "www.youtube.com";
    static const std::string& VideoHost() { return videoHost_; }
    static void SetVideoHost(std::string host) {
        videoHost_ = host.empty() ? kDefaultVideoHost : std::move(host);
    }

private:
    static inline Preferences* prefs_ = nullptr;
    static inline HttpClient* http_ = nullptr;
    static inline std::string dataDirectory_;
    static inline std::string resourceDirectory_;
    static inline std::string probeUrl_;
    static inline std::string videoHost_ = kDefaultVideoHost;
};

}  // namespace vireon
