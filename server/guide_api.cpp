/*
 * Answers one request target with an ApiReply holding either a body or a file to send. Handle
 * splits and checks the path, takes the current snapshot from store_, matches endpoint and segment
 * count, checks the key and passes the remaining arguments to the endpoint's method. Those methods
 * look entries up in the snapshot and get package files from cache_ or build JSON. Failures become
 * a status with a short JSON message, while paths and causes of server faults go to the log only.
 */
#include "server/guide_api.h"

#include <fcntl.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/model/guide_size.h"
#include "platform/text/text_helpers.h"
#include "server/api_key.h"
#include "server/request_path.h"

namespace vireon {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Sent for "/" and for "/api/", both without a key.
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

// Leaves status and content type at the defaults of ApiReply.
ApiReply Json(const json& value) {
    ApiReply reply;
    reply.body = value.dump();
    return reply;
}

}  // namespace

// Goes by the last extension, whatever its case: "Photo.PNG" gives image/png. A name without a dot
// or ending in one has an empty extension, which matches no entry and falls to the generic type.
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

// Returns a new descriptor that the caller has to close, or a negative value when open fails.
// Packages arrive with their file already opened; files from DownloadFile have none and are opened
// by path here.
int ReplyFile::OpenedOrOpen() const {
    if (opened) {
        return opened->Duplicate();
    }
    // O_CLOEXEC keeps the descriptor from being inherited by programs the process starts.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

ApiReply GuideApi::Handle(std::string_view target) {
    Result<Segments> split = RequestPath::Split(target);
    if (!split) {
        return Message(400, "Invalid path");
    }
    Segments& segments = *split;
    // All segments are checked before one is used, because later code joins a segment to a
    // directory or makes it a package's top directory.
    for (const std::string& segment : segments) {
        if (!RequestPath::WhyUnsafe(segment).empty()) {
            return Message(400, "Invalid path");
        }
    }
    // The target "/" splits into a single empty segment.
    if (segments.size() == 1 && segments[0].empty()) {
        ApiReply page;
        page.contentType = "text/html; charset=utf-8";
        page.body = kRootPage;
        return page;
    }
    if (segments.size() < 2 || segments[0] != "api") {
        return Message(404, "Not found");
    }
    // After this the endpoint is at index 0 and the key, where there is one, is last. The
    // reference below is taken only now, since erasing shifts the strings.
    segments.erase(segments.begin());
    const std::string& endpoint = segments[0];
    // Counts the endpoint and the key too: "release/SERIAL/KEY" is 3.
    std::size_t count = segments.size();
    // This shared_ptr keeps the snapshot alive for the whole request. The methods below hold
    // references and pointers into it, even if another thread swaps in a newer one meanwhile.
    std::shared_ptr<const ContentSnapshot> content = store_.Current();

    // Takes no key and is therefore answered before the key check. With another count it falls
    // through to the table, which does not list it, and ends as 404.
    if (endpoint == "downloadFile" && count == 2) {
        return DownloadFile(*content, segments[1]);
    }

    // Every other endpoint takes the key last; the arguments lie between.
    struct Route {
        const char* name;
        std::size_t count;
    };
    static constexpr Route kKeyed[] = {
        {"compareSerialScope", 4}, {"getGuideSize", 5}, {"release", 3},   {"release", 4},
        {"getLangs", 3},           {"getIconInfos", 2}, {"getLayout", 5}, {"getStaticLanguages", 3},
        {"getAboutPage", 3},
    };
    bool known = std::any_of(std::begin(kKeyed), std::end(kKeyed), [&](const Route& route) {
        return endpoint == route.name && count == route.count;
    });
    // With four segments only "release/general/NAME/KEY" exists; with three, the middle one is a
    // serial.
    if (endpoint == "release" && count == 4 && segments[1] != "general") {
        known = false;
    }
    if (endpoint == "getLangs" && !segments[1].empty()) {
        known = false;
    }
    if (!known) {
        // "/api/" leaves one empty segment here and shows the same page as "/".
        if (segments.size() == 1 && endpoint.empty()) {
            ApiReply page;
            page.contentType = "text/html; charset=utf-8";
            page.body = kRootPage;
            return page;
        }
        return Message(404, "Not found");
    }
    // Comes before the arguments are looked at, so a client with a wrong key gets 403 whether or
    // not its serial exists.
    if (!ApiKey::Matches(content->apiKey, segments.back())) {
        return Message(403, kInvalidKey);
    }
    // Without endpoint and key, getGuideSize is left with serial, mode and date as args[0] to
    // args[2]. The methods index args without checking its size and rely on the counts in kKeyed,
    // so the two must be changed together.
    Segments args(segments.begin() + 1, segments.end() - 1);

    if (endpoint == "compareSerialScope") {
        return CompareSerialScope(*content, args);
    }
    if (endpoint == "getGuideSize") {
        return GetGuideSize(*content, args);
    }
    if (endpoint == "release") {
        return count == 3 ? Release(*content, args[0]) : ReleaseGeneral(*content, args[1]);
    }
    if (endpoint == "getLangs") {
        if (content->languagesBody.empty()) {
            return Message(500, "No language list");
        }
        ApiReply reply;
        reply.body = content->languagesBody;
        return reply;
    }
    if (endpoint == "getIconInfos") {
        if (content->infosBody.empty()) {
            return Message(500, "No info strings");
        }
        ApiReply reply;
        reply.body = content->infosBody;
        return reply;
    }
    if (endpoint == "getLayout") {
        return GetLayout(*content, args);
    }
    if (endpoint == "getStaticLanguages") {
        return DatedPackageReply(content->statics, args[0]);
    }
    // Only getAboutPage is left at this point. A new row in kKeyed needs its own branch above, or
    // it would be answered with the About package.
    return DatedPackageReply(content->about, args[0]);
}

ApiReply GuideApi::CompareSerialScope(const ContentSnapshot& content, const Segments& args) {
    const GuideEntry* first = content.GuideForSerial(args[0]);
    // An empty second serial counts as unknown.
    const GuideEntry* second = args[1].empty() ? nullptr : content.GuideForSerial(args[1]);
    // Both pointers come from the same snapshot, so equal addresses mean the same guide. The null
    // test keeps two unknown serials from counting as a match.
    return Json({{"result", first != nullptr && first == second}});
}

ApiReply GuideApi::GetGuideSize(const ContentSnapshot& content, const Segments& args) {
    // The date of the client's last download does not change the answer: the size is always
    // that of the package as it is now, which the client compares with its copy.
    const GuideEntry* guide = content.GuideForSerial(args[0]);
    if (guide == nullptr) {
        return Message(404, "Unknown serial");
    }
    // The mode is only checked; both modes get the same size.
    if (args[1] != "online" && args[1] != "offline") {
        return Message(400, "Unknown mode");
    }
    Result<std::shared_ptr<const TreeScan>> scan = cache_.Scan(guide->tree);
    if (!scan) {
        // The log gets the path and the cause, the client just a general message.
        spdlog::error("cannot scan {}: {}", guide->tree.string(), scan.error());
        return Message(500, "Guide unavailable");
    }
    return Json({{"size", GuideSize::FormatMegabytes((*scan)->listing.totalBytes)},
                 {"title", guide->title}});
}

ApiReply GuideApi::Release(const ContentSnapshot& content, const std::string& serial) {
    const GuideEntry* guide = content.GuideForSerial(serial);
    if (guide == nullptr) {
        return Message(404, "Unknown serial");
    }
    // The top directory is the serial in its one canonical spelling, upper case, which is how
    // the app asks for it and then opens the unpacked directory. Every spelling a client may
    // send thus shares one package, and no client can make the server build one per spelling.
    return PackageReply(guide->tree, ToUpperText(serial));
}

ApiReply GuideApi::ReleaseGeneral(const ContentSnapshot& content, const std::string& name) {
    const GeneralEntry* general = content.General(name);
    if (general == nullptr) {
        return Message(404, "Unknown package");
    }
    return PackageReply(general->tree, ToUpperText(name));
}

// Serials of one guide share a tree but ask with different tops, and so get packages that differ
// in their top directory.
ApiReply GuideApi::PackageReply(const fs::path& tree, const std::string& top) {
    Result<PackageFile> package = cache_.Get(tree, top);
    if (!package) {
        spdlog::error("{}", package.error());
        return Message(500, "Package unavailable");
    }
    ApiReply reply;
    // The quotes belong to the entity tag itself. Handing on opened lets OpenedOrOpen duplicate
    // that handle instead of opening the path again.
    reply.file = ReplyFile{package->path,
                           package->size,
                           "application/zip",
                           package->sha256,
                           "\"" + package->sha256 + "\"",
                           true,
                           package->opened};
    return reply;
}

// The date "null" asks for the package regardless of age. Otherwise an equal date still counts as
// changed: a package of "2024-05-01 10:00:00" is sent for that same date, but not for "2024-05-01
// 10:00:01".
ApiReply GuideApi::DatedPackageReply(const DatedPackage& package, const std::string& date) {
    if (date != "null" && !ContentStore::IsDateText(date)) {
        return Message(400, "Invalid date");
    }
    // Dates of one form compare as text. A package without a valid date of its own is always
    // sent, so that a fault in package.json cannot keep clients on old strings.
    bool changed = date == "null" || package.changed.empty() || package.changed >= date;
    // An absent package and an unchanged one get the same answer, an empty body of type zip and no
    // error status.
    if (!package.present || !changed) {
        ApiReply empty;
        empty.contentType = "application/zip";
        return empty;
    }
    // Unlike the release packages, these are requested with an empty top.
    return PackageReply(package.tree, "");
}

// Takes date, language codes and serial, in that order, and returns the serial's layouts in those
// languages that are not older than the date, in the order of the file.
ApiReply GuideApi::GetLayout(const ContentSnapshot& content, const Segments& args) {
    const std::string& date = args[0];
    if (date != "null" && !ContentStore::IsDateText(date)) {
        return Message(400, "Invalid date");
    }
    std::set<std::string> languages;
    std::stringstream codes(args[1]);
    // "de::en" gives de and en, as empty pieces are skipped. If no code is left, no layout matches
    // and the list is empty.
    for (std::string code; std::getline(codes, code, ':');) {
        if (!code.empty()) {
            languages.insert(code);
        }
    }
    json layouts = json::array();
    auto found = content.cabinLayoutsBySerial.find(ToUpperText(args[2]));
    if (found == content.cabinLayoutsBySerial.end()) {
        // A machine without cabin content has no layouts; that is an answer, not a fault.
        return Json({{"layouts", layouts}});
    }
    std::ifstream in(found->second, std::ios::binary);
    std::ostringstream text;
    // If the file cannot be opened, the text stays empty, the parser refuses it and the answer is
    // 500.
    text << in.rdbuf();
    std::string body = text.str();
    if (body.rfind("\xEF\xBB\xBF", 0) == 0) {
        body.erase(0, 3);
    }
    json document;
    try {
        document = json::parse(body);
    } catch (const json::exception& e) {
        spdlog::error("{}: {}", found->second.string(), e.what());
        return Message(500, "Cabin content unreadable");
    }
    auto list = document.is_object() ? document.find("layouts") : document.end();
    if (!document.is_object() || list == document.end() || !list->is_array()) {
        spdlog::error("{}: no \"layouts\" list", found->second.string());
        return Message(500, "Cabin content unreadable");
    }
    for (json& layout : *list) {
        // One faulty entry is skipped without a log line; the other layouts are still sent.
        if (!layout.is_object()) {
            continue;
        }
        auto lang = layout.find("lang");
        if (lang == layout.end() || !lang->is_string() ||
            !languages.count(lang->get<std::string>())) {
            continue;
        }
        auto changed = layout.find("changed");
        std::string changedText =
            changed != layout.end() && changed->is_string() ? changed->get<std::string>() : "";
        // As with the dated packages, a layout without a valid date counts as changed.
        if (date != "null" && ContentStore::IsDateText(changedText) && changedText < date) {
            continue;
        }
        // The date serves this choice only and is not sent. It was copied to changedText before,
        // so removing it here is harmless.
        if (changed != layout.end()) {
            layout.erase(changed);
        }
        // Moving is fine because document is local and this entry is not read again.
        layouts.push_back(std::move(layout));
    }
    return Json({{"layouts", layouts}});
}

ApiReply GuideApi::DownloadFile(const ContentSnapshot& content, const std::string& name) {
    // The segment is already known to hold no "/", "..", backslash or NUL, so the path stays
    // in the assets directory; hidden files and anything but a regular file are not served.
    if (name.empty() || name.front() == '.') {
        return Message(404, "Not found");
    }
    fs::path path = content.cabinFiles / name;
    std::error_code ec;
    // Does not follow symbolic links, so a link is not a regular file here and gets 404, even if
    // it points to one.
    fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::is_regular_file(status)) {
        return Message(404, "Not found");
    }
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        return Message(404, "Not found");
    }
    auto modified = fs::last_write_time(path, ec).time_since_epoch().count();
    ApiReply reply;
    // No checksum is computed for these files. The tag joins size and modification time, so 5000
    // bytes with time count 17 give "5000-17" in quotes, and a change of either gives a new tag
    // without reading the content.
    reply.file = ReplyFile{path,
                           size,
                           ContentTypeFor(name),
                           "",
                           "\"" + std::to_string(size) + "-" + std::to_string(modified) + "\"",
                           false,
                           nullptr};
    return reply;
}

}  // namespace vireon
