/*
 * Turns a guide's list of files and directories into canonical text and back, and compares two
 * such lists. Incoming text passes through ParseDocument, which refuses repeated members, and then
 * ReadManifest, which checks each rule while filling the record; the offer reader takes the same
 * path and then recomputes the digest. Outgoing text is put together by hand, because the digest
 * covers its exact bytes. A builder fills the two vectors and calls Normalize before ToJson or
 * Digest, since these write the vectors in the order they stand.
 */
#include "core/model/guide_manifest.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/net/sha256.h"

namespace vireon {

using nlohmann::json;

namespace {

// JSON numbers are doubles to many readers; sizes stay within what a double holds exactly.
constexpr std::uint64_t kMaxSize = (std::uint64_t{1} << 53) - 1;

// Appends text as a JSON string. The escaping is part of the canonical form: a different spelling
// of the same character, such as a short escape for a newline, would change the digest of a
// manifest that holds it.
void AppendQuoted(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            // The two hex digits come from the high and low half of the byte, so a newline (0x0A)
            // is written as u000a after the backslash.
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            // Bytes from 0x80 up are copied as they are, so UTF-8 text stays unescaped; the text
            // is not checked for validity here.
            out += c;
        }
    }
    out += '"';
}

// The length of the UTF-8 sequence starting at text[i], or 0 when it is not valid there.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char first = byte(i);
    // 0xC0 and 0xC1 could only start overlong forms, and 0xF5 and above only code points past the
    // Unicode range, so they count as invalid, as does a continuation byte in first place.
    std::size_t length = first < 0x80                     ? 1
                         : first >= 0xC2 && first <= 0xDF ? 2
                         : first >= 0xE0 && first <= 0xEF ? 3
                         : first >= 0xF0 && first <= 0xF4 ? 4
                                                          : 0;
    // The length must be known to fit before the loop below reads the following bytes; a sequence
    // cut off by the end of the text is refused here.
    if (length == 0 || i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        // A continuation byte has 10 as its top two bits.
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    if ((first == 0xE0 && byte(i + 1) < 0xA0) || (first == 0xED && byte(i + 1) >= 0xA0) ||
        (first == 0xF0 && byte(i + 1) < 0x90) || (first == 0xF4 && byte(i + 1) >= 0x90)) {
        // For example, ED A0 80 would give the surrogate U+D800, and F4 90 80 80 would give
        // U+110000.
        return 0;
    }
    return length;
}

// The member names of an object must be exactly `allowed` (each at most once, as JSON says).
std::string CheckMembers(const json& object, std::initializer_list<const char*> allowed,
                         const std::string& where) {
    // The result is empty when the members are right, otherwise the message for the first fault.
    // Callers rely on this check before they use operator[] on the const object, which must not be
    // asked for a member that is absent.
    if (!object.is_object()) {
        return where + ": expected an object";
    }
    // Unknown names are refused rather than skipped: the digest is computed from the record, so a
    // member that is dropped on reading would go unnoticed.
    for (const auto& [name, value] : object.items()) {
        if (std::none_of(allowed.begin(), allowed.end(),
                         [&](const char* known) { return name == known; })) {
            return where + "." + name + ": unknown member";
        }
    }
    for (const char* name : allowed) {
        if (!object.contains(name)) {
            return where + "." + name + ": missing";
        }
    }
    return "";
}

// Accepts integers only: 12.0 is a floating-point number to the parser and is refused, as is an
// integer too large for 64 bits, which the parser also turns into a double.
Result<std::uint64_t> ReadSize(const json& value, const std::string& where) {
    // The parser stores integers without a minus sign as unsigned; the second test admits a
    // non-negative value that is held as signed.
    if (!value.is_number_unsigned() &&
        !(value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        return Result<std::uint64_t>::Error(where + ": expected a whole number of bytes");
    }
    std::uint64_t size = value.get<std::uint64_t>();
    // 9007199254740991 is the largest size accepted.
    if (size > kMaxSize) {
        return Result<std::uint64_t>::Error(where + ": too large");
    }
    return size;
}

// "pages/fi/info.text" gives "pages/fi", and "pages" gives an empty string, which stands for the
// guide's root.
std::string ParentOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Fills a manifest from parsed JSON and stops at the first fault. `where` is the prefix of the
// messages, so the same checks report "manifest.files[3].size" or "offer.manifest.files[3].size"
// depending on the caller.
Result<GuideManifest> ReadManifest(const json& document, const std::string& where) {
    using R = Result<GuideManifest>;
    if (std::string why = CheckMembers(document, {"directories", "files", "format"}, where);
        !why.empty()) {
        return R::Error(why);
    }
    const json& format = document["format"];
    if (!format.is_number_integer() || format.get<std::int64_t>() != GuideManifest::kFormat) {
        return R::Error(where + ".format: not a format this reader knows");
    }
    GuideManifest manifest;
    const json& directories = document["directories"];
    if (!directories.is_array()) {
        return R::Error(where + ".directories: expected a list");
    }
    for (std::size_t i = 0; i < directories.size(); ++i) {
        std::string at = where + ".directories[" + std::to_string(i) + "]";
        if (!directories[i].is_string()) {
            return R::Error(at + ": expected a path");
        }
        const std::string& path = directories[i].get_ref<const std::string&>();
        if (std::string why = GuideManifest::WhyBadPath(path); !why.empty()) {
            return R::Error(at + ": " + why);
        }
        // Comparing with the previous entry is enough to prove the whole list sorted and free of
        // duplicates. The order is by bytes, so "a-b" comes before "a/b" and a directory's
        // children need not follow it directly.
        if (!manifest.directories.empty() && !(manifest.directories.back() < path)) {
            return R::Error(at + ": not in order, or listed twice");
        }
        manifest.directories.push_back(path);
    }
    const json& files = document["files"];
    if (!files.is_array()) {
        return R::Error(where + ".files: expected a list");
    }
    manifest.files.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string at = where + ".files[" + std::to_string(i) + "]";
        if (std::string why = CheckMembers(files[i], {"path", "sha256", "size"}, at);
            !why.empty()) {
            return R::Error(why);
        }
        ManifestFile file;
        if (!files[i]["path"].is_string()) {
            return R::Error(at + ".path: expected a path");
        }
        file.path = files[i]["path"].get<std::string>();
        if (std::string why = GuideManifest::WhyBadPath(file.path); !why.empty()) {
            return R::Error(at + ".path: " + why);
        }
        // This is the same byte order that Normalize sorts by; a list sorted by locale or without
        // regard to case can fail here.
        if (!manifest.files.empty() && !(manifest.files.back().path < file.path)) {
            return R::Error(at + ".path: not in order, or listed twice");
        }
        Result<std::uint64_t> size = ReadSize(files[i]["size"], at + ".size");
        if (!size) {
            return R::Error(size.error());
        }
        file.size = *size;
        const json& sha = files[i]["sha256"];
        // The type test must come first, because get_ref throws when the value is not a string.
        if (!sha.is_string() || !GuideManifest::IsDigest(sha.get_ref<const std::string&>())) {
            return R::Error(at + ".sha256: expected 64 lower-case hex digits");
        }
        file.sha256 = sha.get<std::string>();
        manifest.files.push_back(std::move(file));
    }
    // The tree must be one: every parent listed, and no name both a file and a directory.
    std::set<std::string_view> known(manifest.directories.begin(), manifest.directories.end());
    // The set holds views of the strings in manifest.directories, so that vector must not change
    // while the set is in use. Checking the direct parent of each directory covers all levels,
    // since the parent is itself in the list and gets the same check.
    for (const std::string& directory : manifest.directories) {
        std::string parent = ParentOf(directory);
        if (!parent.empty() && !known.count(parent)) {
            return R::Error(where + ".directories: the parent of " + directory + " is not listed");
        }
    }
    for (const ManifestFile& file : manifest.files) {
        std::string parent = ParentOf(file.path);
        if (!parent.empty() && !known.count(parent)) {
            return R::Error(where + ".files: the directory of " + file.path + " is not listed");
        }
        // A path can only be one of the two on disk, so "pages" as a file beside "pages" as a
        // directory is refused.
        if (known.count(file.path)) {
            return R::Error(where + ".files: " + file.path + " is also a directory");
        }
    }
    return manifest;
}

// Parses text, refusing an object that names a member twice (a plain parse keeps the last one
// silently, so two readers could disagree about what the text says).
Result<json> ParseDocument(std::string_view text) {
    // One set of names for each object that is open at this point of the parse, the innermost
    // last. The same name may therefore appear in an outer and an inner object, or in two elements
    // of a list, but not twice in one object.
    std::vector<std::set<std::string>> open;
    std::string repeated;
    auto watch = [&](int, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start) {
            open.emplace_back();
        } else if (event == json::parse_event_t::object_end && !open.empty()) {
            open.pop_back();
        } else if (event == json::parse_event_t::key && !open.empty() &&
                   !open.back().insert(parsed.get<std::string>()).second && repeated.empty()) {
            // Only the first repeated name is kept. The parse runs on to its end, so a syntax
            // error later in the text is reported instead of the repetition.
            repeated = parsed.get<std::string>();
        }
        // Returning true keeps the value in the result; the callback only observes.
        return true;
    };
    try {
        json document = json::parse(text.begin(), text.end(), watch);
        if (!repeated.empty()) {
            return Result<json>::Error("the member \"" + repeated + "\" is given twice");
        }
        return document;
    } catch (const json::exception& e) {
        return Result<json>::Error(std::string("not valid JSON: ") + e.what());
    }
}

}  // namespace

// The steps between slashes are checked first, then the bytes of the whole path.
std::string GuideManifest::WhyBadPath(std::string_view path) {
    if (path.empty()) {
        return "empty path";
    }
    std::size_t start = 0;
    while (true) {
        // Without a further slash, find gives npos and min turns it into the end of the path. For
        // "pages/" the second round starts at 6, the path's length, and finds an empty step, which
        // is how a trailing slash is caught.
        std::size_t end = std::min(path.find('/', start), path.size());
        std::string_view step = path.substr(start, end - start);
        if (step.empty()) {
            return "empty step (a leading, trailing or doubled \"/\")";
        }
        if (step == "." || step == "..") {
            return "a \".\" or \"..\" step";
        }
        // front() needs the test for an empty step above. Refusing hidden steps also keeps a
        // guide's files from taking the name kInstalledFileName.
        if (step.front() == '.') {
            return "a hidden step";
        }
        if (end == path.size()) {
            break;
        }
        start = end + 1;
    }
    for (std::size_t i = 0; i < path.size();) {
        auto byte = static_cast<unsigned char>(path[i]);
        if (byte < 0x20 || byte == 0x7F) {
            return "a control character";
        }
        if (path[i] == '\\') {
            return "a backslash";
        }
        std::size_t length = Utf8Length(path, i);
        if (length == 0) {
            return "not valid UTF-8";
        }
        // Moves on by whole characters, so each round starts at the first byte of a sequence.
        i += length;
    }
    return "";
}

// Upper-case digits are refused so that a digest has one spelling and can be compared as plain
// text.
bool GuideManifest::IsDigest(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Any change to the names, their order or the punctuation changes the digest of every manifest, so
// both sides would have to change together, with a new kFormat.
std::string GuideManifest::ToJson() const {
    std::string out;
    // Only an estimate to save reallocations; the text may grow beyond it.
    out.reserve(64 + files.size() * 120 + directories.size() * 24);
    out += "{\"directories\":[";
    for (std::size_t i = 0; i < directories.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        AppendQuoted(out, directories[i]);
    }
    out += "],\"files\":[";
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += "{\"path\":";
        AppendQuoted(out, files[i].path);
        out += ",\"sha256\":";
        AppendQuoted(out, files[i].sha256);
        out += ",\"size\":";
        out += std::to_string(files[i].size);
        out += '}';
    }
    out += "],\"format\":";
    out += std::to_string(kFormat);
    out += '}';
    return out;
}

std::string GuideManifest::Digest() const {
    Sha256 sha;
    std::string text = ToJson();
    sha.Update(text.data(), text.size());
    return sha.FinishHex();
}

std::uint64_t GuideManifest::TotalBytes() const {
    std::uint64_t total = 0;
    for (const ManifestFile& file : files) {
        total += file.size;
    }
    return total;
}

// The text itself need not be canonical: blanks and another order of members are accepted, and
// Digest() of the result is still that of the canonical text.
Result<GuideManifest> GuideManifest::FromJson(std::string_view text) {
    Result<json> document = ParseDocument(text);
    if (!document) {
        return Result<GuideManifest>::Error(document.error());
    }
    return ReadManifest(*document, "manifest");
}

// Files are matched by digest alone, so one that was moved or renamed is reused from its old path,
// and an unchanged one is listed with its own path as the source.
ManifestDelta GuideManifest::CompareWith(const GuideManifest& installed) const {
    std::unordered_map<std::string_view, const std::string*> have;
    for (const ManifestFile& file : installed.files) {
        // emplace keeps the first entry, so when several installed files share a digest the first
        // path is the source. Keys and pointers refer into `installed`, which outlives the map.
        have.emplace(file.sha256, &file.path);
    }
    ManifestDelta delta;
    std::set<std::string_view> asked;
    for (const ManifestFile& file : files) {
        auto found = have.find(file.sha256);
        if (found != have.end()) {
            delta.reused.push_back({file.path, *found->second});
        } else if (asked.insert(file.sha256).second) {
            // Two new files of 500 bytes with the same digest give one entry and add 500 to
            // fetchedBytes. The second path appears in neither list and is found only in this
            // manifest's files.
            delta.fetched.push_back(file);
            delta.fetchedBytes += file.size;
        }
    }
    return delta;
}

void GuideManifest::Normalize() {
    std::sort(files.begin(), files.end(),
              [](const ManifestFile& a, const ManifestFile& b) { return a.path < b.path; });
    // Holds its own copies, because the parents added below are temporary strings, and because
    // directories is still being read while parents are added.
    std::set<std::string> all(directories.begin(), directories.end());
    auto addParents = [&](std::string path) {
        // "pages/fi/info.text" adds "pages/fi" and then "pages"; the empty parent of "pages" ends
        // the loop, so the root is not listed.
        for (path = ParentOf(path); !path.empty(); path = ParentOf(path)) {
            all.insert(path);
        }
    };
    for (const std::string& directory : directories) {
        addParents(directory);
    }
    for (const ManifestFile& file : files) {
        addParents(file.path);
    }
    directories.assign(all.begin(), all.end());
}

std::string ManifestOffer::ToJson() const {
    return Compose(digest, manifest.ToJson(), packageSize, packageSha256);
}

// manifestJson goes in unquoted and unchecked, so it must already be a complete JSON object, and
// `digest` must belong to it or FromJson will refuse the offer.
std::string ManifestOffer::Compose(std::string_view digest, std::string_view manifestJson,
                                   std::uint64_t packageSize, std::string_view packageSha256) {
    std::string out = "{\"digest\":";
    AppendQuoted(out, digest);
    out += ",\"manifest\":";
    out += manifestJson;
    out += ",\"package\":{\"sha256\":";
    AppendQuoted(out, packageSha256);
    out += ",\"size\":";
    out += std::to_string(packageSize);
    out += "}}";
    return out;
}

Result<ManifestOffer> ManifestOffer::FromJson(std::string_view text) {
    using R = Result<ManifestOffer>;
    Result<json> document = ParseDocument(text);
    if (!document) {
        return R::Error(document.error());
    }
    if (std::string why = CheckMembers(*document, {"digest", "manifest", "package"}, "offer");
        !why.empty()) {
        return R::Error(why);
    }
    ManifestOffer offer;
    const json& digest = (*document)["digest"];
    if (!digest.is_string() || !GuideManifest::IsDigest(digest.get_ref<const std::string&>())) {
        return R::Error("offer.digest: expected 64 lower-case hex digits");
    }
    offer.digest = digest.get<std::string>();
    // ParseDocument has already looked for repeated members at every depth, so the nested manifest
    // can be read straight from the parsed value.
    Result<GuideManifest> manifest = ReadManifest((*document)["manifest"], "offer.manifest");
    if (!manifest) {
        return R::Error(manifest.error());
    }
    offer.manifest = std::move(manifest).value();
    // The digest is computed from the record written out again, not from the bytes received, so a
    // difference in layout alone does not matter.
    if (offer.manifest.Digest() != offer.digest) {
        return R::Error("offer.digest: not the digest of the manifest");
    }
    const json& package = (*document)["package"];
    if (std::string why = CheckMembers(package, {"sha256", "size"}, "offer.package");
        !why.empty()) {
        return R::Error(why);
    }
    if (!package["sha256"].is_string() ||
        !GuideManifest::IsDigest(package["sha256"].get_ref<const std::string&>())) {
        return R::Error("offer.package.sha256: expected 64 lower-case hex digits");
    }
    // Only the form of the package's digest is checked here; comparing it with the package's bytes
    // is left to whoever has them.
    offer.packageSha256 = package["sha256"].get<std::string>();
    Result<std::uint64_t> size = ReadSize(package["size"], "offer.package.size");
    if (!size) {
        return R::Error(size.error());
    }
    offer.packageSize = *size;
    return offer;
}

}  // namespace vireon
