/*
 * Answers the HTTP requests of the guide API. A request path is split, matched against an endpoint
 * table, its key compared, and the arguments handed to one handler, which looks things up in the
 * published state its call carries. Loading a text or package index and checking an object are put
 * off: the reply then carries a `prepare` function, and the handler counts on being run again with
 * the same ApiCall, whose `prepared` count turns a second miss into an error instead of a loop.
 * Packages are assembled while being sent, by PackageBody, from an index and the object store.
 */
#include "server/guide_api.h"

#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/model/guide_manifest.h"
#include "core/model/guide_size.h"
#include "platform/text/text_helpers.h"
#include "server/api_key.h"
#include "server/content_reader.h"
#include "server/request_path.h"

namespace vireon {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kRootPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Vireon guide server</title></head>"
    "<body><h1>Vireon guide server</h1><p>The guide API is served below <code>/api/</code>.</p>"
    "</body></html>\n";

ApiReply Message(int status, std::string_view text) {
    ApiReply reply;
    reply.status = status;
    reply.body = json{{"message", text}}.dump();
    return reply;
}

// Status and content type stay at the defaults of ApiReply. dump() throws on a string that is not
// UTF-8, so every text put into `value` has to be UTF-8.
ApiReply Json(const json& value) {
    ApiReply reply;
    reply.body = value.dump();
    return reply;
}

ApiReply Body(std::string body) {
    ApiReply reply;
    reply.body = std::move(body);
    return reply;
}

ApiReply RootPage() {
    ApiReply page;
    page.contentType = "text/html; charset=utf-8";
    page.body = kRootPage;
    return page;
}

// The four letters "null" stand for a client without a date; the handlers then leave nothing out
// for its age.
bool IsDateOrNull(const std::string& date) {
    return date == "null" || ContentReader::IsDateText(date);
}

}  // namespace

// One endpoint: its name, how many segments follow "api" (the name, the arguments and the key
// when it takes one), and a further rule on their shape where the name alone does not decide.
struct GuideApi::Endpoint {
    const char* name;
    std::size_t count;
    // When true the last segment is the key: Handle compares it and cuts it off, so the handler
    // never sees it.
    bool keyed;
    // Called with the arguments alone, without the endpoint name and the key.
    ApiReply (GuideApi::*handle)(ApiCall&, const Segments&);
    // Null when name and count decide. It runs only after the count matched, so indexing up to
    // count - 1 is within range.
    bool (*fits)(const Segments&);
};

// The first entry that matches wins. The two "release" entries differ in count: release/SERIAL/KEY
// has 3 segments, release/general/NAME/KEY has 4. A handler indexes its arguments without
// checking, so a count changed here must be changed together with the handler.
const GuideApi::Endpoint GuideApi::kEndpoints[] = {
    {"compareSerialScope", 4, true, &GuideApi::CompareSerialScope, nullptr},
    {"getGuideSize", 5, true, &GuideApi::GetGuideSize, nullptr},
    {"release", 3, true, &GuideApi::Release, nullptr},
    {"release", 4, true, &GuideApi::ReleaseGeneral,
     [](const Segments& s) { return s[1] == "general"; }},
    // The path itself ends in two slashes.
    {"getLangs", 3, true, &GuideApi::GetLangs, [](const Segments& s) { return s[1].empty(); }},
    {"getIconInfos", 2, true, &GuideApi::GetIconInfos, nullptr},
    {"getLayout", 5, true, &GuideApi::GetLayout, nullptr},
    {"getStaticLanguages", 3, true, &GuideApi::GetStaticLanguages, nullptr},
    {"getAboutPage", 3, true, &GuideApi::GetAboutPage, nullptr},
    {"getManifest", 3, true, &GuideApi::GetManifest, nullptr},
    {"object", 3, true, &GuideApi::GetObject, nullptr},
    {"downloadFile", 2, false, &GuideApi::DownloadFile, nullptr},
};

// Goes by what follows the last dot, in any case: "a.b.PNG" gives "png" and so image/png. A name
// without a dot, or with an ending not in the table, gets the general binary type. Note that
// ".text" is served as JSON, while ".txt" is plain text.
std::string GuideApi::ContentTypeFor(std::string_view name) {
    std::size_t dot = name.rfind('.');
    std::string extension = dot == std::string_view::npos ? "" : ToLowerText(name.substr(dot + 1));
    static const std::pair<const char*, const char*> kTypes[] = {
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"webm", "video/webm"},
        {"srt", "application/x-subrip; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"text", "application/json; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"zip", "application/zip"},
    };
    for (const auto& [ext, type] : kTypes) {
        if (extension == ext) {
            return type;
        }
    }
    return "application/octet-stream";
}

// Order matters here: the path is checked before it is routed, and the key is compared only once
// an endpoint is found, so an unknown path gets 404 whatever its key. A handler can thus rely on
// its argument count and on segments that passed the check.
ApiReply GuideApi::Handle(ApiCall& call) {
    Result<Segments> split = RequestPath::Split(call.target);
    if (!split) {
        return Message(400, "Invalid path");
    }
    Segments& segments = *split;
    // Covers every segment, the key included, before any of them is used for a lookup.
    for (const std::string& segment : segments) {
        if (!RequestPath::WhyUnsafe(segment).empty()) {
            return Message(400, "Invalid path");
        }
    }
    if (segments.size() == 1 && segments[0].empty()) {
        return RootPage();
    }
    if (segments.size() < 2 || segments[0] != "api") {
        return Message(404, "Not found");
    }
    // With "api" gone the name is segment 0, as the table counts:
    // api/getGuideSize/S/online/null/KEY becomes 5 segments, and the handler later gets S, online
    // and null.
    segments.erase(segments.begin());
    if (segments.size() == 1 && segments[0].empty()) {
        return RootPage();
    }
    const Endpoint* endpoint = nullptr;
    for (const Endpoint& candidate : kEndpoints) {
        if (segments[0] == candidate.name && segments.size() == candidate.count &&
            (candidate.fits == nullptr || candidate.fits(segments))) {
            endpoint = &candidate;
            break;
        }
    }
    if (endpoint == nullptr) {
        return Message(404, "Not found");
    }
    if (endpoint->keyed && !ApiKey::Matches(call.apiKey, segments.back())) {
        return Message(403, kInvalidKey);
    }
    Segments args(segments.begin() + 1, endpoint->keyed ? segments.end() - 1 : segments.end());
    return (this->*endpoint->handle)(call, args);
}

// Two serials match when both lead to the same PublishedGuide object, hence the comparison of
// pointers. The null test keeps two unknown serials from counting as equal; an empty second serial
// gives false.
ApiReply GuideApi::CompareSerialScope(ApiCall& call, const Segments& args) {
    const PublishedGuide* first = call.state->GuideForSerial(args[0]);
    const PublishedGuide* second = args[1].empty() ? nullptr : call.state->GuideForSerial(args[1]);
    return Json({{"result", first != nullptr && first == second}});
}

ApiReply GuideApi::GetGuideSize(ApiCall& call, const Segments& args) {
    // The date of the client's last download does not change the answer: the size is always
    // that of the guide as published now, which the client compares with its copy.
    const PublishedGuide* guide = call.state->GuideForSerial(args[0]);
    if (guide == nullptr) {
        return Message(404, "Unknown serial");
    }
    if (args[1] != "online" && args[1] != "offline") {
        return Message(400, "Unknown mode");
    }
    // The size is that of the tree's content, not of the zip that Release sends.
    return Json({{"size", GuideSize::FormatMegabytes(guide->tree.bytes)}, {"title", guide->title}});
}

ApiReply GuideApi::Release(ApiCall& call, const Segments& args) {
    const PublishedGuide* guide = call.state->GuideForSerial(args[0]);
    if (guide == nullptr) {
        return Message(404, "Unknown serial");
    }
    // The top directory is the serial in its one canonical spelling, upper case, which is how
    // the app asks for it and then opens the unpacked directory. Every spelling a client may
    // send thus gets the same package.
    std::string top = ToUpperText(args[0]);
    // `packages` is keyed by the upper-case serial, since each serial of a guide has a package of
    // its own: the top directory is part of the zip and so of its size and hash.
    auto package = guide->packages.find(top);
    if (package == guide->packages.end()) {
        return Message(404, "Unknown serial");
    }
    return Package(call, guide->tree, package->second, top);
}

ApiReply GuideApi::ReleaseGeneral(ApiCall& call, const Segments& args) {
    // args[0] is the word "general" that selected this endpoint; the package name follows it.
    const PublishedGeneral* general = call.state->General(args[1]);
    if (general == nullptr) {
        return Message(404, "Unknown package");
    }
    return Package(call, general->tree, general->package, ToUpperText(general->name));
}

ApiReply GuideApi::GetLangs(ApiCall& call, const Segments&) {
    const std::string& body = call.state->state.content.languagesBody;
    // An empty body means the content gave no usable file, which is the server's trouble and not
    // the client's, so 500 and not 404.
    return body.empty() ? Message(500, "No language list") : Body(body);
}

ApiReply GuideApi::GetIconInfos(ApiCall& call, const Segments&) {
    const std::string& body = call.state->state.content.infosBody;
    return body.empty() ? Message(500, "No info strings") : Body(body);
}

ApiReply GuideApi::GetStaticLanguages(ApiCall& call, const Segments& args) {
    return DatedPackage(call, call.state->state.content.statics, args[0]);
}

ApiReply GuideApi::GetAboutPage(ApiCall& call, const Segments& args) {
    return DatedPackage(call, call.state->state.content.about, args[0]);
}

// Serves both the static strings and the About package. Equal dates count as changed: with a
// package of "2024-03-01 10:00:00", a client giving that same second gets it again, one giving
// "2024-03-01 10:00:01" does not.
ApiReply GuideApi::DatedPackage(ApiCall& call, const PublishedDated& package,
                                const std::string& date) {
    if (!IsDateOrNull(date)) {
        return Message(400, "Invalid date");
    }
    // Dates of one form compare as text. A package without a valid date of its own is always
    // sent, so that a fault in package.json cannot keep clients on old strings.
    bool changed = date == "null" || package.changed.empty() || package.changed >= date;
    // Nothing new is a normal answer with an empty body in the zip type, not an error; a package
    // that is not present looks the same to the client.
    if (!package.present || !changed) {
        ApiReply empty;
        empty.contentType = "application/zip";
        return empty;
    }
    return Package(call, package.tree, package.package, "");
}

ApiReply GuideApi::GetManifest(ApiCall& call, const Segments& args) {
    const PublishedGuide* guide = call.state->GuideForSerial(args[0]);
    std::string top = ToUpperText(args[0]);
    if (guide == nullptr || !guide->packages.count(top)) {
        return Message(404, "Unknown serial");
    }
    ApiReply reply;
    std::shared_ptr<const std::string> manifest = Text(call, guide->tree.manifest, reply);
    // `reply` already holds either the preparation to run or the error, so it is passed on as it
    // is.
    if (!manifest) {
        return reply;
    }
    const PackageRef& package = guide->packages.at(top);
    return Body(
        ManifestOffer::Compose(guide->tree.manifest, *manifest, package.size, package.sha256));
}

// A null asset name marks a request by digest, which Object may redirect.
ApiReply GuideApi::GetObject(ApiCall& call, const Segments& args) {
    return Object(call, args[0], nullptr);
}

// Takes no key. The name is only looked up among the published files and never made into a path;
// passing it on gives the reply its content type and keeps Object from redirecting.
ApiReply GuideApi::DownloadFile(ApiCall& call, const Segments& args) {
    const auto& files = call.state->state.content.cabinFiles;
    auto found = files.find(args[0]);
    if (found == files.end()) {
        return Message(404, "Not found");
    }
    return Object(call, found->second.sha256, &found->first);
}

// The arguments are date, language codes and serial. The layouts file is filtered by language and
// date on each request, and the layouts kept stay in file order.
ApiReply GuideApi::GetLayout(ApiCall& call, const Segments& args) {
    const std::string& date = args[0];
    if (!IsDateOrNull(date)) {
        return Message(400, "Invalid date");
    }
    // "de:en::de" gives {de, en}. With no code at all the set is empty and no layout passes the
    // filter.
    std::set<std::string> languages;
    std::stringstream codes(args[1]);
    for (std::string code; std::getline(codes, code, ':');) {
        if (!code.empty()) {
            languages.insert(code);
        }
    }
    json layouts = json::array();
    const auto& all = call.state->state.content.layouts;
    auto found = all.find(ToUpperText(args[2]));
    if (found == all.end()) {
        // A machine without cabin content has no layouts; that is an answer, not a fault.
        return Json({{"layouts", layouts}});
    }
    ApiReply reply;
    std::shared_ptr<const std::string> text = Text(call, found->second, reply);
    if (!text) {
        return reply;
    }
    std::string_view body = *text;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
    }
    // The last argument turns exceptions off: broken JSON gives a discarded value, which is not an
    // object and ends in the 500 below.
    json document = json::parse(body.begin(), body.end(), nullptr, false);
    auto list = document.is_object() ? document.find("layouts") : document.end();
    if (!document.is_object() || list == document.end() || !list->is_array()) {
        spdlog::error("the layouts of {} ({}) are not readable", args[2], found->second);
        return Message(500, "Cabin content unreadable");
    }
    // Taken by reference so that kept layouts can be moved out; `document` belongs to this
    // request, so the cached text stays as it was.
    for (json& layout : *list) {
        if (!layout.is_object()) {
            continue;
        }
        auto lang = layout.find("lang");
        if (lang == layout.end() || !lang->is_string() ||
            !languages.count(lang->get<std::string>())) {
            continue;
        }
        auto changed = layout.find("changed");
        // A missing or non-text date becomes "", which is no valid date, so the layout is sent.
        // For a client date of "2024-05-01 00:00:00", a layout of "2024-04-30 23:59:59" is skipped
        // and one of the same second is sent.
        std::string changedText =
            changed != layout.end() && changed->is_string() ? changed->get<std::string>() : "";
        // As with the dated packages, a layout without a valid date counts as changed.
        if (date != "null" && ContentReader::IsDateText(changedText) && changedText < date) {
            continue;
        }
        // The date serves only the filter and is not sent. `changed` points into `layout`, so the
        // erase must come before the move.
        if (changed != layout.end()) {
            layout.erase(changed);
        }
        layouts.push_back(std::move(layout));
    }
    return Json({{"layouts", layouts}});
}

// Returns the cached text and leaves `reply` alone, or returns null with `reply` filled in;
// callers must return that reply at once.
std::shared_ptr<const std::string> GuideApi::Text(ApiCall& call, const std::string& digest,
                                                  ApiReply& reply) {
    if (std::shared_ptr<const std::string> text = cache_.CachedText(digest)) {
        return text;
    }
    // A preparation has already run for this call and the text is still not cached, so asking
    // again could go on without end.
    if (call.prepared > 0) {
        reply = Message(500, "Content unavailable");
        return nullptr;
    }
    ++call.prepared;
    // The digest is copied because the closure runs after this function has returned. A failed
    // load is only logged here; the client learns of it on the next pass, through the 500 above.
    reply.prepare = [this, digest] {
        if (Status read = cache_.PrepareText(digest); !read) {
            spdlog::error("{}", read.error());
        }
    };
    return nullptr;
}

// Runs in two passes. The first finds no call.package, creates it and returns the loading of the
// index as a preparation; the second finds the result there, either an index or a failure text,
// and builds the reply.
ApiReply GuideApi::Package(ApiCall& call, const PublishedTree& tree, const PackageRef& package,
                           const std::string& top) {
    if (!call.package) {
        ++call.prepared;
        // Shared by the call and the closure, so the result written by the preparation is seen on
        // the second pass.
        auto prepared = std::make_shared<PreparedPackage>();
        call.package = prepared;
        ApiReply reply;
        std::string digest = tree.index;
        reply.prepare = [this, prepared, digest] {
            Result<std::shared_ptr<const PackageIndex>> index = cache_.PrepareIndex(digest);
            if (!index) {
                prepared->failure = index.error();
                spdlog::error("a package cannot be sent: {}; refused", index.error());
                return;
            }
            prepared->index = *index;
        };
        return reply;
    }
    if (!call.package->index) {
        // The answer depends on the word "damaged" in the error text of PrepareIndex; rewording
        // that error changes what clients are told.
        return Message(500, call.package->failure.find("damaged") != std::string::npos
                                ? "Damaged content"
                                : "Package unavailable");
    }
    auto body = std::make_shared<PackageBody>(objects_, call.package->index, top);
    // The size and hash in the reply come from the published state, the bytes from the index. If
    // the two disagree on the length, the announced values would not fit what is sent, so nothing
    // is.
    if (body->size() != package.size) {
        spdlog::error("the package below {} of index {} is {} bytes, not the {} its state says",
                      top, tree.index, body->size(), package.size);
        return Message(500, "Package unavailable");
    }
    ApiReply reply;
    // Filled by position, so the order must follow the fields of ReplyBody. The -1 stands where
    // Object puts a file descriptor; here the bytes come from `body`.
    reply.file = ReplyBody{package.size,
                           "application/zip",
                           "\"" + package.sha256 + "\"",
                           package.sha256,
                           false,
                           "",
                           -1,
                           body};
    return reply;
}

// Sends one stored object, asked for by digest (`asset` null) or as a cabin file (`asset` is its
// name). Only the former may be redirected.
ApiReply GuideApi::Object(ApiCall& call, const std::string& digest, const std::string* asset) {
    // GetObject passes on text from the URL, so its form is checked before a file path is made
    // from it.
    if (!GuideManifest::IsDigest(digest)) {
        return Message(404, "Unknown object");
    }
    if (asset == nullptr && !options_.objectsUrl.empty()) {
        struct stat info {};
        // Only existence is tested, so that no client is sent on to an object that is not there;
        // the bytes are not checked on this path.
        if (::stat(objects_.repository().ObjectPath(digest).c_str(), &info) != 0) {
            return Message(404, "Unknown object");
        }
        ApiReply reply;
        reply.status = 302;
        // Nothing is put between the two parts, so objectsUrl must end in whatever separator the
        // address needs.
        reply.headers.emplace_back("Location",
                                   options_.objectsUrl + Repository::ObjectName(digest));
        reply.headers.emplace_back("Cache-Control", "no-store");
        reply.body = json{{"message", "Moved"}}.dump();
        return reply;
    }
    ObjectStore::Opened opened = objects_.Open(digest);
    switch (opened.verdict) {
        case ObjectStore::Verdict::kMissing:
            return Message(404, asset != nullptr ? "Not found" : "Unknown object");
        case ObjectStore::Verdict::kDamaged:
            objects_.NoteRefusal(digest, "its bytes do not match its name");
            return Message(500, "Damaged object");
        // The file has not been checked yet. The descriptor is closed, Verify is left to the
        // preparation, and the next pass opens the object anew; if it is still unchecked then, the
        // request is refused.
        case ObjectStore::Verdict::kUnchecked: {
            ::close(opened.fd);
            if (call.prepared > 0) {
                objects_.NoteRefusal(digest, "it could not be checked");
                return Message(500, "Object unavailable");
            }
            ++call.prepared;
            ApiReply reply;
            reply.prepare = [this, digest] { objects_.Verify(digest); };
            return reply;
        }
        case ObjectStore::Verdict::kGood:
            break;
    }
    ApiReply reply;
    // The descriptor leaves with the reply and is not closed here.
    reply.file = ReplyBody{opened.size,
                           asset != nullptr ? ContentTypeFor(*asset) : "application/octet-stream",
                           "\"" + digest + "\"",
                           digest,
                           asset == nullptr,
                           asset == nullptr ? digest : "",
                           opened.fd,
                           nullptr};
    return reply;
}

// `index` is moved from, so assembly_ is built from index_. Members are initialized in the order
// of their declaration, so index_ must stay declared before assembly_.
PackageBody::PackageBody(ObjectStore& objects, std::shared_ptr<const PackageIndex> index,
                         std::string top)
    : objects_(objects), index_(std::move(index)), assembly_(index_->entries, std::move(top)) {}

PackageBody::~PackageBody() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

// Describes a range of the package as pieces of memory: generated zip bytes kept in headers_,
// object data from mappings kept in mappings_. The spans point into both, so they hold only while
// this body lives. Returns false with `out` empty when any object cannot be mapped in full.
bool PackageBody::Spans(std::uint64_t offset, std::uint64_t length, std::vector<HttpSpan>& out) {
    bool mapped = true;
    ZipAssembly::PieceVisitor visitor;
    visitor.bytes = [&](std::string_view bytes) {
        // Copied so that the span does not depend on the visited view. A short string keeps its
        // bytes inside itself, so headers_ must be a container that leaves earlier elements in
        // place as it grows.
        headers_.emplace_back(bytes);
        out.push_back(HttpSpan{headers_.back().data(), headers_.back().size()});
    };
    visitor.data = [&](std::size_t entry, std::uint64_t at, std::uint64_t size) {
        std::shared_ptr<const ObjectStore::Mapping> mapping = objects_.Map(index_->data[entry]);
        // A mapping shorter than the index expects would put the span past its end: with 100 bytes
        // mapped, 30 bytes from offset 80 would need 110.
        if (!mapping || mapping->size() < at + size) {
            mapped = false;
            return;
        }
        out.push_back(HttpSpan{mapping->data() + at, static_cast<std::size_t>(size)});
        // Holds the mapping for as long as the span may be used; it comes last because the span is
        // built from `mapping` before the move.
        mappings_.push_back(std::move(mapping));
    };
    assembly_.VisitPieces(offset, length, visitor);
    if (!mapped) {
        // An object that is no longer the file checked: Read refuses it as it reaches it.
        out.clear();
        // This also drops what earlier calls stored, so spans they gave must not be used after a
        // call that returns false.
        headers_.clear();
        mappings_.clear();
    }
    return mapped;
}

// Copies a range of the package into `out`, opening objects as the range reaches them. A failure
// is final: every later call returns -1, so no bytes can follow a gap.
ssize_t PackageBody::Read(std::uint64_t offset, char* out, std::size_t length) {
    if (failed_) {
        return -1;
    }
    auto reader = [this](std::size_t entry, std::uint64_t at, char* buffer,
                         std::size_t want) -> ssize_t {
        // One object is kept open at a time, so reading on within an entry costs no new open and
        // check.
        if (entry != openEntry_) {
            if (fd_ >= 0) {
                ::close(fd_);
                // Reset before the next open, which may fail; otherwise the destructor would close
                // the same number a second time.
                fd_ = -1;
            }
            openEntry_ = entry;
            const std::string& digest = index_->data[entry];
            ObjectStore::Opened opened = objects_.Open(digest);
            if (opened.verdict != ObjectStore::Verdict::kGood) {
                // Checked just before this package was started, and no longer the file checked:
                // the rest of it cannot be vouched for.
                if (opened.fd >= 0) {
                    ::close(opened.fd);
                }
                objects_.NoteRefusal(digest,
                                     "it changed while a package holding it was sent; the "
                                     "download was cut");
                return -1;
            }
            fd_ = opened.fd;
        }
        // `at` counts from the start of the object, not of the package; pread takes it directly,
        // so no file position has to be kept.
        return ::pread(fd_, buffer, want, static_cast<off_t>(at));
    };
    ssize_t got = assembly_.Read(offset, out, length, reader);
    if (got < 0) {
        failed_ = true;
    }
    return got;
}

}  // namespace vireon
