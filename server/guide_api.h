// The guide server's endpoints: what each request path answers from a published state,
// independent of HTTP plumbing.
//
// Every endpoint is a GET whose arguments are path segments below "/api/", with the API key as
// the last segment except for "downloadFile/":
//
//   compareSerialScope/A/B/KEY      {"result": true|false}
//   getGuideSize/SERIAL/MODE/DATE/KEY {"size": "12.5", "title": "..."}
//   release/SERIAL/KEY              the guide's zip, top directory SERIAL in upper case
//   release/general/NAME/KEY        the general package's zip, top directory NAME in upper case
//   getLangs//KEY                   {"langs": [{"lang": "english", "short": "en"}, ...]}
//   getIconInfos/KEY                {"infos": [{"lang", "info", "id"}, ...]}
//   getLayout/DATE/LANGS/SERIAL/KEY {"layouts": [...]}; "getLayout/null/LANG/SERIAL/KEY" too
//   downloadFile/NAME               an asset's bytes
//   getStaticLanguages/DATE/KEY     zip of the static-string files, empty when unchanged
//   getAboutPage/DATE/KEY           zip of the About package, empty when unchanged
//   getManifest/SERIAL/KEY          the guide's manifest with its digest and the serial's
//                                   package size and SHA-256 (ManifestOffer)
//   object/DIGEST/KEY               an object's bytes: a file of a guide tree by its SHA-256
//
// Serials and package names are matched without regard to letter case. Answers that carry
// data but find nothing give {"message": "..."} with a 4xx status; a wrong or missing key gives
// {"message": "Invalid API_KEY"} with 403. A segment that could leave its directory ("..",
// "/" after decoding, a backslash, NUL) is refused with 400 before anything else is looked at.
//
// A request is answered from the one state it started with (ApiCall::state), also when it
// first needs a preparation: reading a manifest or a package index and checking the objects a
// package is made of happen off the request threads (ApiReply::prepare), and the call is then
// handled again. Packages are laid out per request from their tree's package index; before
// each one is answered, a preparation makes sure that every object it is made of is the file
// whose bytes were checked, so a damaged object refuses the package before anything is sent.
//
// Thread-safe: Handle runs on every request thread at once.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/http_listener.h"
#include "server/object_cache.h"
#include "server/object_store.h"
#include "server/state_source.h"

namespace vireon {

// A body to send, with what the response headers say about it.
struct ReplyBody {
    std::uint64_t size = 0;
    std::string contentType;
    // The validator sent as "ETag" and compared with "If-Range".
    std::string etag;
    // Sent as "X-Content-SHA256" when set.
    std::string sha256;
    // True for objects: their bytes never change, so any cache may keep them for ever.
    bool immutable = false;
    // The object a front server may send itself (X-Accel-Redirect), or empty.
    std::string object;
    // Exactly one of these: an open file (owned here until handed on) or a source.
    int fd = -1;
    std::shared_ptr<HttpBodySource> source;
};

struct ApiReply {
    int status = 200;
    std::string contentType = "application/json; charset=utf-8";
    std::string body;
    std::optional<ReplyBody> file;
    std::vector<std::pair<std::string, std::string>> headers;
    // Set instead of an answer: run it off the request threads, then handle the call again.
    std::function<void()> prepare;
};

// What a preparation found for a package: its index, or why it cannot be sent.
struct PreparedPackage {
    std::shared_ptr<const PackageIndex> index;
    std::string failure;
};

// One request as the API sees it across its calls.
struct ApiCall {
    std::string target;
    // The state the request is answered from, taken at its first call.
    std::shared_ptr<const ServedState> state;
    std::string apiKey;
    // How many times the call was prepared.
    int prepared = 0;
    // Filled by the preparation of a package answer.
    std::shared_ptr<PreparedPackage> package;
};

struct GuideApiOptions {
    // Non-empty: object requests are answered with a redirect to this + the object's name
    // ("ab/abcdef…"), for objects served by a CDN or an object store.
    std::string objectsUrl;
};

class GuideApi {
public:
    static constexpr const char* kInvalidKey = "Invalid API_KEY";
    static constexpr const char* kShaHeader = "X-Content-SHA256";

    GuideApi(ObjectStore& objects, ObjectCache& cache, GuideApiOptions options)
        : objects_(objects), cache_(cache), options_(std::move(options)) {}

    // The answer to a GET (or HEAD) of call.target, the request target exactly as received.
    ApiReply Handle(ApiCall& call);

    // The media type of an asset by its extension.
    static std::string ContentTypeFor(std::string_view name);

private:
    using Segments = std::vector<std::string>;
    struct Endpoint;
    static const Endpoint kEndpoints[];

    ApiReply CompareSerialScope(ApiCall& call, const Segments& args);
    ApiReply GetGuideSize(ApiCall& call, const Segments& args);
    ApiReply Release(ApiCall& call, const Segments& args);
    ApiReply ReleaseGeneral(ApiCall& call, const Segments& args);
    ApiReply GetLangs(ApiCall& call, const Segments& args);
    ApiReply GetIconInfos(ApiCall& call, const Segments& args);
    ApiReply GetLayout(ApiCall& call, const Segments& args);
    ApiReply GetStaticLanguages(ApiCall& call, const Segments& args);
    ApiReply GetAboutPage(ApiCall& call, const Segments& args);
    ApiReply GetManifest(ApiCall& call, const Segments& args);
    ApiReply GetObject(ApiCall& call, const Segments& args);
    ApiReply DownloadFile(ApiCall& call, const Segments& args);

    ApiReply DatedPackage(ApiCall& call, const PublishedDated& package, const std::string& date);
    // The package of a tree below top, once its index and objects are checked.
    ApiReply Package(ApiCall& call, const PublishedTree& tree, const PackageRef& package,
                     const std::string& top);
    // An object's bytes once checked; `asset` names it for downloadFile/ (no caching for ever,
    // the type by the name).
    ApiReply Object(ApiCall& call, const std::string& digest, const std::string* asset);
    // A text object (manifest, layouts) once read and checked; nullptr with `reply` set when it
    // is not ready.
    std::shared_ptr<const std::string> Text(ApiCall& call, const std::string& digest,
                                            ApiReply& reply);

    ObjectStore& objects_;
    ObjectCache& cache_;
    GuideApiOptions options_;
};

// A package as it is sent: laid out from its tree's index below one top, its entries' data read
// from the objects, each checked for being the file that was verified.
class PackageBody : public HttpBodySource {
public:
    PackageBody(ObjectStore& objects, std::shared_ptr<const PackageIndex> index, std::string top);
    ~PackageBody() override;

    std::uint64_t size() const { return assembly_.size(); }
    ssize_t Read(std::uint64_t offset, char* out, std::size_t length) override;
    // Header bytes kept here, entry data mapped from the objects.
    bool Spans(std::uint64_t offset, std::uint64_t length, std::vector<HttpSpan>& out) override;

private:
    ObjectStore& objects_;
    std::shared_ptr<const PackageIndex> index_;
    ZipAssembly assembly_;
    std::size_t openEntry_ = static_cast<std::size_t>(-1);
    int fd_ = -1;
    bool failed_ = false;
    // What Spans hands out lives here as long as the body.
    std::deque<std::string> headers_;
    std::vector<std::shared_ptr<const ObjectStore::Mapping>> mappings_;
};

}  // namespace vireon
