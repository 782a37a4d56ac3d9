#include "login/package_refresh.h"

#include "core/app_services.h"
#include "core/preference_keys.h"
#include "core/static_variables.h"
#include "login/login_page_manager.h"
#include "platform/net/guide_server_url.h"
#include "platform/net/http_client.h"
#include "platform/runtime/background.h"
#include "platform/runtime/log.h"
#include "platform/storage/file_system.h"
#include "platform/storage/preferences.h"

namespace vireon {

namespace {

struct RefreshTarget {
    const char* endpoint;   // "getStaticLanguages/"
    const char* dateName;   // "statics": the date is kept under "lastDate_statics"
    const char* logPrefix;  // "LANG URL: "
    const char* archive;    // "StaticLanguages.zip"
    const char* directory;  // "Statics"
    bool skipEmptyBody;
};

constexpr RefreshTarget kStatics{"getStaticLanguages/",
                                 guide_keys::kStaticsPackage,
                                 "LANG URL: ",
                                 "StaticLanguages.zip",
                                 "Statics",
                                 true};
constexpr RefreshTarget kAbout{
    "getAboutPage/", guide_keys::kAboutPackage, "URL: ", "About.zip", "About/", false};

}  // namespace

// One refresh; both tasks differ only in their target.
static Task<> Refresh(LoginPageManager& manager, RefreshTarget target) {
    HttpClient* http = AppServices::Http();
    if (!http)
        co_return;
    auto& prefs = AppServices::Prefs();
    std::string date = prefs.GetString(guide_keys::LastDate(target.dateName), "null");
    std::string url =
        UrlFor(StaticVariables::UrlBase(), target.endpoint, {date}, StaticVariables::ApiKey());
    Log::Info(target.logPrefix + UrlForLog(url));
    Pending<HttpResponse> request = http->WebRequest(url);
    HttpResponse response = co_await request;
    if (response.transportError) {
        Log::Error("Error: " + response.error);
        co_return;
    }
    if (target.skipEmptyBody && response.body.empty())
        co_return;

    std::string archive = manager.storagePath + "Downloads/" + target.archive;
    std::string output = manager.storagePath + target.directory;
    Status status = FileSystem::WriteText(archive, response.body);
    if (status) {
        zipit zipper = manager.zipper ? *manager.zipper : zipit();
        Pending<Status> unpacking = RunInBackground<Status>(
            [zipper, archive, output] { return zipper.ExtractZipFile(archive, "", output); });
        status = co_await unpacking;
    }
    if (!status)
        Log::Error(std::string("Error unzipping ") + target.archive + ": " + status.error());
    prefs.SetString(guide_keys::LastDate(target.dateName), UtcDateTextNow());
}

PackageRefresh::PackageRefresh(LoginPageManager& page) : page_(page) {}

Task<> PackageRefresh::GetStaticLanguages() {
    return Refresh(page_, kStatics);
}

Task<> PackageRefresh::GetAboutPage() {
    return Refresh(page_, kAbout);
}

}  // namespace vireon
