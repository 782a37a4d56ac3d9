#include "platform/storage/settings.h"

#include <toml++/toml.h>

#include <algorithm>
#include <sstream>

#include "platform/storage/file_system.h"
#include "platform/text/text_helpers.h"

namespace vireon {

namespace {

bool IsAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Characters that would end the key's path segment or start a query or fragment, so that a
// key holding them would send the request somewhere else than meant.
bool BreaksPathSegment(char c) {
    auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == '?' || c == '#' || c == '%' || c == ' ' || byte < 0x20 ||
           byte == 0x7F;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Where the authority of an http(s) URL lies: after "://" and any further slashes (libcurl
// skips those too, so "https:///user:pw@host/" names the host "host"), up to the path, query
// or fragment. npos when the URL has no "://".
struct AuthorityPlace {
    std::size_t begin = std::string_view::npos;
    std::size_t end = std::string_view::npos;
};

AuthorityPlace FindAuthority(std::string_view url) {
    std::size_t start = url.find("://");
    if (start == std::string_view::npos)
        return {};
    std::size_t begin = url.find_first_not_of('/', start + 3);
    if (begin == std::string_view::npos)
        return {url.size(), url.size()};
    std::size_t end = url.find_first_of("/?#", begin);
    return {begin, end == std::string_view::npos ? url.size() : end};
}

std::string_view AuthorityOf(std::string_view url) {
    AuthorityPlace place = FindAuthority(url);
    if (place.begin == std::string_view::npos)
        return {};
    return url.substr(place.begin, place.end - place.begin);
}

bool HasUserInfo(std::string_view url) {
    return AuthorityOf(url).find('@') != std::string_view::npos;
}

// The host part of an http(s) URL, without user information or port, in lower case.
std::string HostOf(std::string_view url) {
    std::string_view rest = AuthorityOf(url);
    if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        rest = rest.substr(at + 1);
    }
    if (StartsWith(rest, "[")) {
        rest = rest.substr(0, rest.find(']') + 1);
    } else {
        rest = rest.substr(0, rest.find(':'));
    }
    return ToLowerText(rest);
}

// Four decimal parts of at most three digits, each up to 255, the first 127: an address of
// 127.0.0.0/8 written the one plain way. A name that only starts with "127." is another host.
bool IsLoopbackAddress(std::string_view host) {
    int parts = 0;
    std::size_t pos = 0;
    while (pos <= host.size()) {
        std::size_t dot = host.find('.', pos);
        std::string_view part =
            host.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos);
        if (part.empty() || part.size() > 3 ||
            !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        int value = std::stoi(std::string(part));
        if (value > 255 || (parts == 0 && value != 127))
            return false;
        ++parts;
        if (dot == std::string_view::npos)
            break;
        pos = dot + 1;
    }
    return parts == 4;
}

bool IsLoopbackHost(std::string_view host) {
    return host == "localhost" || host == "[::1]" || IsLoopbackAddress(host);
}

// A URL with any "user:password@" part replaced, for the log.
std::string HideUserInfo(std::string_view url) {
    AuthorityPlace place = FindAuthority(url);
    if (place.begin == std::string_view::npos)
        return std::string(url);
    std::string_view authority = url.substr(place.begin, place.end - place.begin);
    std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    std::string out(url.substr(0, place.begin));
    out += "***@";
    out += url.substr(place.begin + at + 1);
    return out;
}

const char* SetOrNot(const std::string& secret) {
    return secret.empty() ? "<not set>" : "<set>";
}

}  // namespace

Result<Settings> Settings::LoadFile(const std::filesystem::path& path) {
    Result<std::string> text = FileSystem::ReadText(path);
    if (!text) {
        return Result<Settings>::Error("Could not read the settings file: " + text.error());
    }
    return Parse(*text, path.string());
}

Result<Settings> Settings::Parse(std::string_view text, std::string_view sourceName) {
    // toml++ reports syntax errors by exception in this build; it stops here, at the edge of
    // the adapter.
    toml::table table;
    try {
        table = toml::parse(text, sourceName);
    } catch (const toml::parse_error& error) {
        std::ostringstream message;
        message << sourceName << ":" << error.source().begin.line << ":"
                << error.source().begin.column << ": " << error.description();
        return Result<Settings>::Error(message.str());
    }

    Settings settings;
    struct Field {
        const char* key;
        std::string Settings::*member;
    };
    static constexpr Field kFields[] = {
        {"server_url", &Settings::serverUrl_},
        {"api_key", &Settings::apiKey_},
        {"probe_url", &Settings::probeUrl_},
        {"video_host", &Settings::videoHost_},
        {"ca_file", &Settings::caFile_},
        {"crypto_password", &Settings::cryptoPassword_},
        {"crypto_salt", &Settings::cryptoSalt_},
        {"crypto_iv", &Settings::cryptoIv_},
        {"start", &Settings::start_},
        {"camera", &Settings::camera_},
    };
    // The evening window of the automatic theme: a bad value costs only that window (the app
    // takes its default and says so), so a value of another type is kept as a text that
    // does not read as a time.
    static constexpr Field kWindowFields[] = {
        {"dark_from", &Settings::darkFrom_},
        {"dark_to", &Settings::darkTo_},
    };
    for (const Field& field : kWindowFields) {
        if (const toml::node* node = table.get(field.key)) {
            const toml::value<std::string>* value = node->as_string();
            settings.*field.member = value ? value->get() : "(not a text in double quotes)";
        }
    }
    for (const Field& field : kFields) {
        const toml::node* node = table.get(field.key);
        if (node == nullptr) {
            continue;
        }
        const toml::value<std::string>* value = node->as_string();
        if (value == nullptr) {
            return Result<Settings>::Error(std::string(sourceName) + ": " + field.key +
                                           " must be a text in double quotes");
        }
        settings.*field.member = value->get();
    }
    for (const auto& [key, node] : table) {
        std::string_view name = key.str();
        auto named = [name](const Field& field) { return name == field.key; };
        bool known = std::any_of(std::begin(kFields), std::end(kFields), named) ||
                     std::any_of(std::begin(kWindowFields), std::end(kWindowFields), named);
        if (!known) {
            settings.unknownKeys_.emplace_back(name);
        }
    }
    return settings;
}

std::vector<SettingProblem> Settings::Validate() const {
    std::vector<SettingProblem> problems;
    auto error = [&](std::string message) {
        problems.push_back({SettingSeverity::Error, std::move(message)});
    };
    auto warn = [&](std::string message) {
        problems.push_back({SettingSeverity::Warning, std::move(message)});
    };

    if (serverUrl_.empty()) {
        // Without a server the app still opens the guides stored on the device.
        warn("server_url is not set; the app works offline with the guides on this device");
    } else {
        if (!EndsWith(serverUrl_, "api/")) {
            error("server_url must end in \"api/\"");
        }
        // A user name or password in the address would travel with every request and end up
        // in logs; the guide server knows the app by its API key only.
        if (HasUserInfo(serverUrl_)) {
            error("server_url must not contain a user name or password");
        }
        if (HostOf(serverUrl_).empty()) {
            error("server_url has no host");
        }
        // The API key travels in the path, so a plain-HTTP server would see it leak to anyone
        // on the way; only a server on this machine is allowed without TLS.
        if (StartsWith(serverUrl_, "http://")) {
            if (IsLoopbackHost(HostOf(serverUrl_))) {
                warn("server_url is not HTTPS; allowed only because the server is on this machine");
            } else {
                error("server_url must be an HTTPS address");
            }
        } else if (!StartsWith(serverUrl_, "https://")) {
            error("server_url must be an HTTPS address");
        }
    }

    if (apiKey_.empty()) {
        warn("api_key is not set");
    } else if (std::any_of(apiKey_.begin(), apiKey_.end(), BreaksPathSegment)) {
        error("api_key contains characters that cannot be part of a request path");
    } else if (apiKey_.size() != kApiKeyLength ||
               !std::all_of(apiKey_.begin(), apiKey_.end(), IsAsciiAlnum)) {
        warn("api_key is not " + std::to_string(kApiKeyLength) +
             " letters and digits; the server may refuse it");
    }

    if (probeUrl_.empty()) {
        warn("probe_url is not set; the app will always count as offline");
    } else if (!StartsWith(probeUrl_, "http://") && !StartsWith(probeUrl_, "https://")) {
        error("probe_url must be an http:// or https:// address");
    }
    if (!videoHost_.empty() && videoHost_.find_first_of("/:?#@ ") != std::string::npos) {
        error("video_host must be a host name only, without scheme or path");
    }
    if (!caFile_.empty() && !FileSystem::Exists(caFile_)) {
        warn("ca_file " + caFile_ + " does not exist");
    }
    if (!start_.empty() && start_ != "guide" && start_ != "cabin") {
        error("start must be \"guide\" or \"cabin\"");
    }
    for (const std::string& key : unknownKeys_) {
        warn("unknown setting \"" + key + "\" is ignored");
    }
    return problems;
}

bool Settings::HasErrors() const {
    std::vector<SettingProblem> problems = Validate();
    return std::any_of(problems.begin(), problems.end(), [](const SettingProblem& problem) {
        return problem.severity == SettingSeverity::Error;
    });
}

std::string Settings::Redacted() const {
    std::string out;
    out += "server_url=" + HideUserInfo(serverUrl_);
    out += " api_key=" + std::string(SetOrNot(apiKey_));
    out += " probe_url=" + HideUserInfo(probeUrl_);
    out += " video_host=" + videoHost_;
    out += " ca_file=" + caFile_;
    out += " crypto_password=" + std::string(SetOrNot(cryptoPassword_));
    out += " crypto_salt=" + std::string(SetOrNot(cryptoSalt_));
    out += " crypto_iv=" + std::string(SetOrNot(cryptoIv_));
    out += " start=" + start_;
    if (!camera_.empty())
        out += " camera=" + camera_;
    if (!darkFrom_.empty())
        out += " dark_from=" + darkFrom_;
    if (!darkTo_.empty())
        out += " dark_to=" + darkTo_;
    return out;
}

}  // namespace vireon
