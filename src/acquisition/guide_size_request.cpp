/*
 * Asks the guide server whether it can be reached and how large a guide is, and turns each answer
 * into a value a screen can use. Failures travel as values too: RequestGuideSize runs the body
 * through ReadSizeResponse and CommaToPoint and gives "-1" or "-2" when a step fails, and
 * ParseGuideSize reads those texts as the numbers -1 and -2. One check on the number therefore
 * covers both.
 */
#include "acquisition/guide_size_request.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "core/app_services.h"
#include "core/preference_keys.h"
#include "core/static_variables.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
#include "platform/runtime/log.h"
#include "platform/storage/preferences.h"

namespace vireon {

std::optional<SizeResponse> ReadSizeResponse(const std::string& body, bool needTitle) {
    // With exceptions off, a body that is no JSON comes back as a discarded value.
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    auto size = json.find("size");
    auto title = json.find("title");
    bool hasTitle = title != json.end() && title->is_string();
    if (size == json.end() || !size->is_string() || (needTitle && !hasTitle))
        return std::nullopt;
    return SizeResponse{size->get<std::string>(), hasTitle ? title->get<std::string>() : ""};
}

std::string CommaToPoint(std::string text) {
    for (char& c : text) {
        if (c == ',')
            c = '.';
    }
    return text;
}

double ParseGuideSize(const std::string& text) {
    char* end = nullptr;
    // strtod reads the leading number and leaves the rest: "12.5 MB" gives 12.5. When nothing can
    // be read, as for "" or "abc", end stays at the start of the text.
    double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str())
        return -2;
    return value;
}

Task<bool> ProbeGuideServer() {
    HttpClient* http = AppServices::Http();
    // Without a guide server to ask, the device counts as offline whatever the probe says.
    if (!http || StaticVariables::UrlBase().empty()) {
        if (http)
            Log::Info("No guide server is set: working offline");
        co_return false;
    }
    Pending<bool> probe = http->CheckConnection(AppServices::ProbeUrl());
    bool connected = co_await probe;
    co_return connected;
}

// The texts are taken by value because the task goes on after a suspension, when the caller's
// strings may be gone.
Task<std::string> RequestGuideSize(std::string serial, std::string mode) {
    co_await NextFrame();
    HttpClient* http = AppServices::Http();
    if (!http)
        co_return "-1";
    std::string date = AppServices::Prefs().GetString(guide_keys::LastDate(serial), "null");
    std::string url = UrlFor(StaticVariables::UrlBase(), "getGuideSize/", {serial, mode, date},
                             StaticVariables::ApiKey());
    Pending<HttpResponse> request = http->WebRequest(url);
    HttpResponse response = co_await request;
    if (response.transportError) {
        Log::Error("Error: " + response.error);
        co_return "-1";
    }
    auto parsed = ReadSizeResponse(response.body, false);
    co_return parsed ? CommaToPoint(parsed->size) : "-2";
}

}  // namespace vireon
