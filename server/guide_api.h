// The guide server's endpoints: what each request path answers, independent of HTTP plumbing.
//
// Every endpoint is a GET whose arguments are path segments below "/api/", with the API key as
// the last segment except for "downloadFile/":
//
//   compareSerialScope/A/B/KEY      {"result": true|false}
//   getGuideSize/SERIAL/MODE/DATE/KEY {"size": "12.5", "title": "..."}
//   release/SERIAL/KEY              the guide's zip, top directory SERIAL as asked
//   release/general/NAME/KEY        the general package's zip, top directory NAME as asked
//   getLangs//KEY                   {"langs": [{"lang": "english", "short": "en"}, ...]}
//   getIconInfos/KEY                {"infos": [{"lang", "info", "id"}, ...]}
//   getLayout/DATE/LANGS/SERIAL/KEY {"layouts": [...]}; "getLayout/null/LANG/SERIAL/KEY" too
//   downloadFile/NAME               an asset's bytes
//   getStaticLanguages/DATE/KEY     zip of the static-string files, empty when unchanged
//   getAboutPage/DATE/KEY           zip of the About package, empty when unchanged
//
// Serials and package names are matched without regard to letter case. Answers that carry
// data but find nothing give {"message": "..."} with a 4xx status; a wrong or missing key gives
// {"message": "Invalid API_KEY"} with 403. A segment that could leave its directory ("..",
// "/" after decoding, a backslash, NUL) is refused with 400 before anything else is looked at.
//
// Thread-safe: Handle runs on every request thread at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/content_store.h"
#include "server/package_cache.h"

namespace vireon {

// A file to send as the body, with what the response headers say about it.
struct ReplyFile {
    std::filesystem::path path;
    std::uintmax_t size = 0;
    std::string contentType;
    // Set for packages: the SHA-256 of the whole file, sent as "X-Content-SHA256".
    std::string sha256;
    // The validator sent as "ETag" and compared with "If-Range".
    std::string etag;
    // True for packages (built zips), false for assets served as they lie.
    bool package = false;
    // The file as opened when it was looked up, so that it cannot vanish before it is sent;
    // empty for files opened by path when sent.
    std::shared_ptr<const OpenFile> opened;

    // A descriptor of the file for the caller to own and close; -1 when it cannot be opened.
    int OpenedOrOpen() const;
};

struct ApiReply {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::optional<ReplyFile> file;
    std::vector<std::pair<std::string, std::string>> headers;
};

class GuideApi {
public:
    static constexpr const char* kInvalidKey = "Invalid API_KEY";
    static constexpr const char* kShaHeader = "X-Content-SHA256";

    GuideApi(ContentStore& store, PackageCache& cache) : store_(store), cache_(cache) {}

    // The answer to a GET (or HEAD) of target, the request target exactly as received.
    ApiReply Handle(std::string_view target);

    // The media type of an asset by its extension.
    static std::string ContentTypeFor(std::string_view name);

private:
    using Segments = std::vector<std::string>;

    ApiReply CompareSerialScope(const ContentSnapshot& content, const Segments& args);
    ApiReply GetGuideSize(const ContentSnapshot& content, const Segments& args);
    ApiReply Release(const ContentSnapshot& content, const std::string& serial);
    ApiReply ReleaseGeneral(const ContentSnapshot& content, const std::string& name);
    ApiReply GetLayout(const ContentSnapshot& content, const Segments& args);
    ApiReply DownloadFile(const ContentSnapshot& content, const std::string& name);
    ApiReply DatedPackageReply(const DatedPackage& package, const std::string& date);
    ApiReply PackageReply(const std::filesystem::path& tree, const std::string& top);

    ContentStore& store_;
    PackageCache& cache_;
};

}  // namespace vireon
