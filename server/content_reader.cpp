/*
 * Reads the content directory from disk into one ContentSnapshot for the server to answer from.
 * ContentReader::Read runs the part readers one after another, and they fill the same snapshot and
 * append to its shared list of problems. Two kinds of trouble are kept apart throughout: an I/O
 * failure ends the read with an error and yields no snapshot, while a fault in the content becomes
 * a line in the problems and costs only the item concerned. Names are taken in sorted order, so
 * when two items claim the same name or serial, the same one wins on each read.
 */
#include "server/content_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/storage/file_system.h"
#include "platform/text/text_helpers.h"
#include "server/request_path.h"

namespace vireon {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The error number comes in as an argument, so it is copied before the string building here can
// change errno.
std::string Errno(const fs::path& path, int error) {
    return "cannot read " + path.string() + ": " + std::strerror(error);
}

// A JSON object from a file. The outer error is an I/O failure; the inner text, when set, is a
// fault of the content ("missing", "not valid JSON: ...").
struct JsonFile {
    // Meaningful only while `fault` is empty: after a parse error it is still null, and after
    // "expected a JSON object" it holds some other JSON type. Callers test `fault` before they
    // look up members.
    json document;
    std::string fault;
};

// Three outcomes leave here: an error status when the file could not be read, a JsonFile with a
// fault when it is absent or malformed, and a JsonFile with a usable object.
Result<JsonFile> ReadJsonFile(const fs::path& file) {
    Result<std::optional<std::string>> text = FileSystem::ReadTextIfPresent(file);
    if (!text) {
        return text.status();
    }
    JsonFile out;
    // The outer Result is good at this point; it is the inner optional that is empty when there is
    // no file.
    if (!*text) {
        out.fault = "missing";
        return out;
    }
    std::string_view body = **text;
    // Drops a UTF-8 byte order mark, which some editors put at the start of a file. With fewer
    // than three bytes, substr just returns what there is, so short and empty files need no check
    // of their own.
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
    }
    try {
        // An empty file throws here too, so it is reported as invalid JSON and not as missing.
        out.document = json::parse(body.begin(), body.end());
        if (!out.document.is_object()) {
            out.fault = "expected a JSON object";
        }
    } catch (const json::exception& e) {
        out.fault = std::string("not valid JSON: ") + e.what();
    }
    return out;
}

// An absent member and one of another type both give "", so a number such as 12 is not turned into
// "12". Callers that need a value must treat the empty text as a fault.
std::string TextMember(const json& object, const char* member) {
    auto it = object.find(member);
    if (it == object.end() || !it->is_string()) {
        return "";
    }
    return it->get<std::string>();
}

// The visible subdirectories of a directory in name order; none when it does not exist.
Result<std::vector<fs::path>> Subdirectories(const fs::path& directory) {
    using R = Result<std::vector<fs::path>>;
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(directory, ec);
    if (ec) {
        // A part of the content that is not there is an empty part, not a failure; other errors,
        // such as a denied permission, must not pass for emptiness.
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
            return out;
        }
        return R::Error("cannot list " + directory.string() + ": " + ec.message());
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return R::Error("cannot list " + directory.string() + ": " + ec.message());
        }
        if (it->path().filename().string().front() == '.') {
            continue;
        }
        // This follows symbolic links, so a link to a directory is listed like a directory.
        bool isDirectory = it->is_directory(ec);
        if (ec) {
            return R::Error("cannot read " + it->path().string() + ": " + ec.message());
        }
        if (isDirectory) {
            out.push_back(it->path());
        }
    }
    // Directory iteration has no defined order. Sorting settles which of two clashing entries
    // comes first and keeps the order of the reported problems stable.
    std::sort(out.begin(), out.end());
    return out;
}

// Whether a path is a directory; an error when that cannot be told.
Result<bool> IsDirectory(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        // ENOTDIR means that a parent in the path is a plain file, so the directory cannot exist
        // either. Any other error leaves the question open and is passed on.
        if (errno == ENOENT || errno == ENOTDIR) {
            return false;
        }
        return Result<bool>::Error(Errno(path, errno));
    }
    return S_ISDIR(info.st_mode);
}

// Reads a package made of a "tree" directory and a package.json with its date of change. `present`
// depends on the tree alone: with a bad package.json or date the package stays present and
// `changed` keeps its default. The label is only used to name the package in the problems.
Result<ContentDated> ReadDated(const fs::path& directory, const std::string& label,
                               std::vector<std::string>& problems) {
    ContentDated package;
    Result<bool> exists = IsDirectory(directory);
    if (!exists || !*exists) {
        // An absent package directory is returned as a default package without a problem being
        // noted, unlike a directory that lacks its tree.
        return exists ? Result<ContentDated>(package) : exists.status();
    }
    package.tree = directory / "tree";
    Result<bool> tree = IsDirectory(package.tree);
    if (!tree) {
        return tree.status();
    }
    if (!*tree) {
        problems.push_back(label + "/tree: missing; the package is not served");
        return package;
    }
    package.present = true;
    Result<JsonFile> meta = ReadJsonFile(directory / "package.json");
    if (!meta) {
        return meta.status();
    }
    if (!meta->fault.empty()) {
        problems.push_back(label + "/package.json: " + meta->fault +
                           "; the package counts as changed for every date");
        return package;
    }
    std::string changed = TextMember(meta->document, "changed");
    if (!ContentReader::IsDateText(changed)) {
        problems.push_back(label + "/package.json: \"changed\" is not yyyy-MM-dd HH:mm:ss");
        return package;
    }
    package.changed = changed;
    return package;
}

// The app turns the two characters backslash-n into line breaks, so real line breaks of the
// file are sent in that form.
std::string EscapeLineBreaks(const std::string& text) {
    // A pair "\r\n" gives one break because the "\r" is skipped and the "\n" is then written,
    // while a lone "\r" counts as a break itself. So "a\r\nb\rc" is sent as a\nb\nc, with each \n
    // as two characters.
    std::string sent;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (text[i] == '\n' || text[i] == '\r') {
            sent += "\\n";
        } else {
            sent += text[i];
        }
    }
    return sent;
}

// Both members are written even when the entry lacks them, as empty text, and members not named
// here are dropped.
json LanguageEntry(const json& entry) {
    return {{"lang", TextMember(entry, "lang")}, {"short", TextMember(entry, "short")}};
}

json InfoEntry(const json& entry) {
    return {{"lang", TextMember(entry, "lang")},
            {"info", EscapeLineBreaks(TextMember(entry, "info"))},
            {"id", TextMember(entry, "id")}};
}

// The two list files the server answers as they are, after keeping only the members the app
// reads from each entry.
struct ListFile {
    const char* file;
    const char* member;
    // Points to the snapshot's string that receives the finished body, so that one function can
    // fill a different field for each row.
    std::string ContentSnapshot::*body;
    // Turns one entry of the list into the form that is sent; it is called with JSON objects only.
    json (*entry)(const json&);
};

constexpr ListFile kListFiles[] = {
    {"languages.json", "langs", &ContentSnapshot::languagesBody, &LanguageEntry},
    {"infos.json", "infos", &ContentSnapshot::infosBody, &InfoEntry},
};

// Content faults return Ok, so that a broken list does not stop the rest of the read; the body
// then stays as the snapshot had it.
Status ReadListFile(const fs::path& contentDir, const ListFile& list, ContentSnapshot& snapshot) {
    Result<JsonFile> read = ReadJsonFile(contentDir / list.file);
    if (!read) {
        return read.status();
    }
    std::vector<std::string>& problems = snapshot.problems;
    if (!read->fault.empty()) {
        problems.push_back(std::string(list.file) + ": " + read->fault);
        return Status::Ok();
    }
    auto entries = read->document.find(list.member);
    if (entries == read->document.end() || !entries->is_array()) {
        problems.push_back(std::string(list.file) + ": \"" + list.member + "\" is not a list");
        return Status::Ok();
    }
    json kept = json::array();
    for (const json& entry : *entries) {
        if (!entry.is_object()) {
            problems.push_back(std::string(list.file) + ": an entry is not an object; left out");
            continue;
        }
        kept.push_back(list.entry(entry));
    }
    // Wraps the kept entries under the same member name as in the file, for example
    // {"langs":[{"lang":"en","short":"EN"}]}. A list without usable entries still gives a body,
    // with an empty array.
    snapshot.*list.body = json{{list.member, kept}}.dump();
    return Status::Ok();
}

Status ReadGuides(const fs::path& contentDir, ContentSnapshot& snapshot) {
    Result<std::vector<fs::path>> directories = Subdirectories(contentDir / "guides");
    if (!directories) {
        return directories.status();
    }
    // Maps the upper-cased serial to the id of the guide that took it first, across all guides, so
    // serials that differ only in letter case clash.
    std::map<std::string, std::string> owners;
    std::vector<std::string>& problems = snapshot.problems;
    for (const fs::path& directory : *directories) {
        std::string id = directory.filename().string();
        std::string label = "guides/" + id;
        Result<JsonFile> meta = ReadJsonFile(directory / "guide.json");
        if (!meta) {
            return meta.status();
        }
        if (!meta->fault.empty()) {
            problems.push_back(label + "/guide.json: " + meta->fault + "; guide not served");
            continue;
        }
        ContentGuide guide;
        guide.id = id;
        guide.title = TextMember(meta->document, "title");
        guide.tree = directory / "tree";
        Result<bool> tree = IsDirectory(guide.tree);
        if (!tree) {
            return tree.status();
        }
        // The guide is still added to the snapshot with this flag set, provided its serials are a
        // list, and it keeps its claim on those serials against later guides.
        guide.treeMissing = !*tree;
        if (guide.treeMissing) {
            problems.push_back(label + "/tree: missing; guide not served");
        }
        auto serials = meta->document.find("serials");
        if (serials == meta->document.end() || !serials->is_array()) {
            problems.push_back(label + "/guide.json: \"serials\" is not a list; guide not served");
            continue;
        }
        for (const json& serialJson : *serials) {
            // An entry that is not a string becomes "", which WhyBadName then rejects as empty.
            std::string serial = serialJson.is_string() ? serialJson.get<std::string>() : "";
            std::string why = ContentReader::WhyBadName(serial);
            if (!why.empty()) {
                problems.push_back(label + "/guide.json: a serial is " + why + "; left out");
                continue;
            }
            // emplace leaves an existing entry alone, so `owner` points to the first claimant
            // either way. If guide "a" lists "ab1" and guide "b" lists "AB1", "a" keeps it and "b"
            // is reported; a serial repeated within one guide is caught the same way.
            auto [owner, added] = owners.emplace(ToUpperText(serial), id);
            if (!added) {
                problems.push_back(label + "/guide.json: serial " + serial +
                                   " already belongs to guide " + owner->second +
                                   "; left out here");
                continue;
            }
            guide.serials.push_back(serial);
        }
        snapshot.guides.push_back(std::move(guide));
    }
    return Status::Ok();
}

Status ReadGeneral(const fs::path& contentDir, ContentSnapshot& snapshot) {
    Result<std::vector<fs::path>> directories = Subdirectories(contentDir / "general");
    if (!directories) {
        return directories.status();
    }
    // Upper-cased name to the name as first found, which the message below needs in order to name
    // the directory that won.
    std::map<std::string, std::string> seen;
    for (const fs::path& directory : *directories) {
        std::string name = directory.filename().string();
        std::string why = ContentReader::WhyBadName(name);
        if (!why.empty()) {
            snapshot.problems.push_back("general/" + name + ": the name is " + why +
                                        "; not served");
            continue;
        }
        if (!seen.emplace(ToUpperText(name), name).second) {
            snapshot.problems.push_back("general/" + name + ": the same name as general/" +
                                        seen[ToUpperText(name)] +
                                        " but for letter case; not served");
            continue;
        }
        Result<bool> tree = IsDirectory(directory / "tree");
        if (!tree) {
            return tree.status();
        }
        if (!*tree) {
            snapshot.problems.push_back("general/" + name + "/tree: missing; not served");
        }
        // A package without a tree is recorded too, with its last field true, so it can be told
        // from a name that does not exist.
        snapshot.general.push_back({name, directory / "tree", !*tree});
    }
    return Status::Ok();
}

Status ReadCabin(const fs::path& contentDir, ContentSnapshot& snapshot) {
    Result<std::vector<fs::path>> directories = Subdirectories(contentDir / "cabin");
    if (!directories) {
        return directories.status();
    }
    for (const fs::path& directory : *directories) {
        std::string serial = directory.filename().string();
        // This name is reserved for the shared assets read further down, so it is not taken for a
        // serial.
        if (serial == "files") {
            continue;
        }
        struct stat info {};
        fs::path layouts = directory / "layouts.json";
        int found = ::stat(layouts.c_str(), &info);
        // errno means something only after a failed stat. The branches test `found` first, so a
        // stale value is never consulted when layouts.json exists but is not a regular file.
        if (found == 0 && S_ISREG(info.st_mode)) {
            snapshot.cabinLayouts.emplace(ToUpperText(serial), layouts);
        } else if (found == 0 || errno == ENOENT || errno == ENOTDIR) {
            snapshot.problems.push_back("cabin/" + serial + "/layouts.json: missing");
        } else {
            return Status::Error(Errno(layouts, errno));
        }
    }
    // Only regular files directly in the directory are assets; hidden names are litter.
    fs::path files = contentDir / "cabin" / "files";
    std::error_code ec;
    fs::directory_iterator it(files, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) {
            return Status::Ok();
        }
        return Status::Error("cannot list " + files.string() + ": " + ec.message());
    }
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) {
            return Status::Error("cannot list " + files.string() + ": " + ec.message());
        }
        std::string name = it->path().filename().string();
        // symlink_status does not follow links, so a symbolic link is not a regular file here and
        // is passed over without a problem, whereas a linked layouts.json above is accepted.
        fs::file_status status = it->symlink_status(ec);
        if (name.front() == '.' || ec || !fs::is_regular_file(status)) {
            continue;
        }
        if (!RequestPath::WhyUnsafe(name).empty()) {
            snapshot.problems.push_back("cabin/files/" + name +
                                        ": a name no request can ask for; not served");
            continue;
        }
        // The name is the key exactly as spelled on disk, unlike the serials above, which are
        // upper-cased.
        snapshot.cabinFiles.emplace(name, it->path());
    }
    return Status::Ok();
}

}  // namespace

// Compares position by position with the pattern, where "d" stands for a digit and other
// characters must match exactly. Only the shape is tested, not the calendar: "2024-01-31 08:00:00"
// passes, and "2024-1-31 08:00:00" fails on its length.
bool ContentReader::IsDateText(std::string_view text) {
    constexpr std::string_view kForm = "dddd-dd-dd dd:dd:dd";
    if (text.size() != kForm.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) {
            return false;
        }
    }
    return true;
}

// Returns an empty string for a usable name and otherwise the reason as text for a problem line.
// The empty name must be ruled out first, because front() and back() below need at least one
// character.
std::string ContentReader::WhyBadName(std::string_view name) {
    if (name.empty()) {
        return "empty";
    }
    std::string why = RequestPath::WhyUnsafe(name);
    if (!why.empty()) {
        return "holds " + why;
    }
    if (name.front() == ' ' || name.back() == ' ') {
        return "starts or ends with a blank";
    }
    if (name.front() == '.') {
        return "hidden (starts with \".\")";
    }
    return "";
}

// The snapshot is built locally and returned only once every part has been read, so a caller gets
// a whole snapshot or an error. Content faults do not fail the call; the caller finds them in
// `problems`.
Result<ContentSnapshot> ContentReader::Read(const fs::path& contentDir) {
    Result<bool> exists = IsDirectory(contentDir);
    if (!exists) {
        return exists.status();
    }
    if (!*exists) {
        return Result<ContentSnapshot>::Error("the content directory " + contentDir.string() +
                                              " does not exist");
    }
    // Listing the root itself must work, or every part below would read as absent.
    if (Result<std::vector<fs::path>> root = Subdirectories(contentDir); !root) {
        return root.status();
    }
    ContentSnapshot snapshot;
    // The three readers share one signature, so a further part only needs a function of that form
    // in this list. Their order is also the order in which their problems appear.
    for (Status (*read)(const fs::path&, ContentSnapshot&) :
         {&ReadGuides, &ReadGeneral, &ReadCabin}) {
        if (Status status = read(contentDir, snapshot); !status) {
            return status;
        }
    }
    for (const ListFile& list : kListFiles) {
        if (Status status = ReadListFile(contentDir, list, snapshot); !status) {
            return status;
        }
    }
    // Pairs the directory name, which doubles as the label in problems, with the snapshot field to
    // fill. The pointers refer to the local snapshot, so this must finish before it is returned.
    for (auto [name, target] :
         {std::pair{"statics", &snapshot.statics}, std::pair{"about", &snapshot.about}}) {
        Result<ContentDated> dated = ReadDated(contentDir / name, name, snapshot.problems);
        if (!dated) {
            return dated.status();
        }
        *target = std::move(dated).value();
    }
    return snapshot;
}

}  // namespace vireon
