// The deployment settings of the app, read from a TOML file: where the guide server is, the
// API key, the connectivity probe, the video host, an extra CA file and the three values of
// the text encryption utility, the first screen and the camera of the serial scan. Command-line
// options override single values through the setters after loading.
//
// Validate() says what is wrong with a set of values. Problems that would send requests or the
// key where they do not belong (a server URL that does not end in "api/", plain HTTP to any
// host but this machine's, which is 127.0.0.0/8 written as an address, [::1] or localhost, a
// user name or password in the server URL, an API key that would change the request's path)
// are errors; no problem message repeats a URL's user information; an API key of an
// unusual form is only a warning, because the server is the judge of keys. No server at all is
// a warning too: the app then works offline, with the guides stored on the device.
//
// Redacted() describes the settings for the log and never contains a secret: the API key and
// the three crypto values appear only as "<set>" or "<not set>", and a user name or password
// inside a URL is replaced by "***".
//
// A plain value type; no threads involved.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

enum class SettingSeverity { Warning = 0, Error = 1 };

struct SettingProblem {
    SettingSeverity severity = SettingSeverity::Warning;
    std::string message;
};

class Settings {
public:
    static constexpr std::size_t kApiKeyLength = 62;

    // Reads and parses a settings file. A missing file, a TOML syntax error or a key of the
    // wrong type is an error; unknown keys are ignored but reported by Validate().
    static Result<Settings> LoadFile(const std::filesystem::path& path);
    // Parses settings text; sourceName names it in messages.
    static Result<Settings> Parse(std::string_view text, std::string_view sourceName = "settings");

    const std::string& ServerUrl() const { return serverUrl_; }
    const std::string& ApiKey() const { return apiKey_; }
    const std::string& ProbeUrl() const { return probeUrl_; }
    const std::string& VideoHost() const { return videoHost_; }
    const std::string& CaFile() const { return caFile_; }
    const std::string& CryptoPassword() const { return cryptoPassword_; }
    const std::string& CryptoSalt() const { return cryptoSalt_; }
    const std::string& CryptoIv() const { return cryptoIv_; }
    // The first screen: "guide" (the login page) or "cabin" (the cabin login); empty is "guide".
    const std::string& Start() const { return start_; }
    // The camera the serial scan uses, by its device path or its name; empty: the first one.
    const std::string& Camera() const { return camera_; }
    // The evening window of the automatic theme as written ("HH:MM"), empty when not set;
    // the display settings read and check them.
    const std::string& DarkFrom() const { return darkFrom_; }
    const std::string& DarkTo() const { return darkTo_; }

    void SetServerUrl(std::string value) { serverUrl_ = std::move(value); }
    void SetApiKey(std::string value) { apiKey_ = std::move(value); }
    void SetProbeUrl(std::string value) { probeUrl_ = std::move(value); }
    void SetVideoHost(std::string value) { videoHost_ = std::move(value); }
    void SetCaFile(std::string value) { caFile_ = std::move(value); }
    void SetCryptoPassword(std::string value) { cryptoPassword_ = std::move(value); }
    void SetCryptoSalt(std::string value) { cryptoSalt_ = std::move(value); }
    void SetCryptoIv(std::string value) { cryptoIv_ = std::move(value); }
    void SetStart(std::string value) { start_ = std::move(value); }
    void SetCamera(std::string value) { camera_ = std::move(value); }

    std::vector<SettingProblem> Validate() const;
    bool HasErrors() const;
    std::string Redacted() const;

private:
    std::string serverUrl_;
    std::string apiKey_;
    std::string probeUrl_;
    std::string videoHost_;
    std::string caFile_;
    std::string cryptoPassword_;
    std::string cryptoSalt_;
    std::string cryptoIv_;
    std::string start_;
    std::string camera_;
    std::string darkFrom_;
    std::string darkTo_;
    std::vector<std::string> unknownKeys_;
};

}  // namespace vireon
