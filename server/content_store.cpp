/*
 * Reads the content directory into a ContentSnapshot and hands that out to request threads until
 * it is too old. Load makes the first snapshot and has to succeed before Current is used; Current
 * then rereads under mutex_ once the interval has passed and swaps the pointer, while requests
 * still holding the old snapshot go on with it. Read builds each snapshot from scratch and
 * consults the previous one for the API key and for trees that have just vanished. Faults are
 * gathered as text in the snapshot, and Load and Current log them.
 */
#include "server/content_store.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/text/text_helpers.h"
#include "server/api_key.h"
#include "server/request_path.h"

namespace vireon {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Failures come back as short texts without the file's name; the callers put their own label in
// front. An empty file fails in the parser and is reported as invalid JSON.
Result<json> ReadJsonFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return Result<json>::Error("cannot read");
    }
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    // A UTF-8 byte order mark, as some editors write it, is not part of the JSON text.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    try {
        json document = json::parse(text);
        // Callers use find on the result without checking its type again, so a list or a bare
        // value is refused here.
        if (!document.is_object()) {
            return Result<json>::Error("expected a JSON object");
        }
        return document;
    } catch (const json::exception& e) {
        return Result<json>::Error(std::string("not valid JSON: ") + e.what());
    }
}

// A missing member and one of another type both give empty text, so the number 42 as an "id" is
// sent as "".
std::string TextMember(const json& object, const char* member) {
    auto it = object.find(member);
    if (it == object.end() || !it->is_string()) {
        return "";
    }
    return it->get<std::string>();
}

// The subdirectories of a directory in name order; none when it does not exist.
std::vector<fs::path> Subdirectories(const fs::path& directory) {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code forms do not throw: a failure to open or advance ends the loop, and the
    // directories found so far are returned.
    for (fs::directory_iterator it(directory, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        // Names with a leading dot are passed over, so a directory such as ".draft" never becomes
        // a guide or package.
        if (it->is_directory(ec) && it->path().filename().string().front() != '.') {
            out.push_back(it->path());
        }
    }
    // Directory iteration has no fixed order. Sorting makes the same guide win a serial claimed by
    // two guides on every reread.
    std::sort(out.begin(), out.end());
    return out;
}

// A serial or package name has to be usable as a zip's top directory and a path segment.
std::string WhyBadName(std::string_view name) {
    if (name.empty()) {
        return "empty";
    }
    // GuideApi::Handle applies the same check to every incoming segment, so a name refused here
    // could not be requested under that spelling anyway.
    std::string why = RequestPath::WhyUnsafe(name);
    if (!why.empty()) {
        return "holds " + why;
    }
    if (name.front() == ' ' || name.back() == ' ') {
        return "starts or ends with a blank";
    }
    return "";
}

// Fills the package step by step and returns what holds so far. A missing directory is no fault
// and leaves present false without a problem line; a missing tree is reported. Once the tree is
// there the package counts as present, and a fault in package.json only leaves changed empty.
DatedPackage ReadDated(const fs::path& directory, const std::string& label,
                       std::vector<std::string>& problems) {
    DatedPackage package;
    std::error_code ec;
    if (!fs::is_directory(directory, ec)) {
        return package;
    }
    package.tree = directory / "tree";
    if (!fs::is_directory(package.tree, ec)) {
        problems.push_back(label + "/tree: missing; the package is not served");
        return package;
    }
    package.present = true;
    Result<json> meta = ReadJsonFile(directory / "package.json");
    if (!meta) {
        problems.push_back(label + "/package.json: " + meta.error() +
                           "; the package counts as changed for every date");
        return package;
    }
    std::string changed = TextMember(*meta, "changed");
    if (!ContentStore::IsDateText(changed)) {
        problems.push_back(label + "/package.json: \"changed\" is not yyyy-MM-dd HH:mm:ss");
        return package;
    }
    package.changed = changed;
    return package;
}

}  // namespace

// The pointer leads into this snapshot, so the caller must hold the snapshot's shared_ptr for as
// long as it uses the entry.
const GuideEntry* ContentSnapshot::GuideForSerial(std::string_view serial) const {
    auto it = guideBySerial.find(ToUpperText(serial));
    // The map holds positions rather than pointers because the vector moves its entries when it
    // grows during reading.
    return it == guideBySerial.end() ? nullptr : &guides[it->second];
}

const GeneralEntry* ContentSnapshot::General(std::string_view name) const {
    auto it = generalByName.find(ToUpperText(name));
    return it == generalByName.end() ? nullptr : &it->second;
}

// contentDir_ is declared before apiKeyFile_ and thus already set when the default key path is
// built from it; the parameter contentDir has been moved from by then.
ContentStore::ContentStore(fs::path contentDir, fs::path apiKeyFile,
                           std::chrono::milliseconds rescanInterval)
    : contentDir_(std::move(contentDir)),
      apiKeyFile_(apiKeyFile.empty() ? contentDir_ / "api-key" : std::move(apiKeyFile)),
      rescanInterval_(rescanInterval) {}

// Checks the shape, not the calendar. That is enough for comparing dates as text: all fields have
// a fixed width and run from year to second.
bool ContentStore::IsDateText(std::string_view text) {
    constexpr std::string_view kForm = "dddd-dd-dd dd:dd:dd";
    if (text.size() != kForm.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kForm.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // A "d" in the form stands for a digit, any other character for itself.
        // "2024-05-01T10:00:00" has the right length but fails at index 10, where the form has a
        // blank.
        if (kForm[i] == 'd' ? !digit : text[i] != kForm[i]) {
            return false;
        }
    }
    return true;
}

Status ContentStore::Load() {
    std::error_code ec;
    if (!fs::is_directory(contentDir_, ec)) {
        return Status::Error("the content directory " + contentDir_.string() + " does not exist");
    }
    // Read uses current_ and missingSince_, and here it runs without the lock, so Load has to
    // finish before other threads call Current.
    Result<std::shared_ptr<const ContentSnapshot>> snapshot = Read();
    if (!snapshot) {
        return snapshot.status();
    }
    std::lock_guard lock(mutex_);
    current_ = *snapshot;
    readAt_ = std::chrono::steady_clock::now();
    for (const std::string& problem : current_->problems) {
        spdlog::warn("content: {}", problem);
        // Remembered so that the first reread does not log the same faults again.
        reportedProblems_.insert(problem);
    }
    return Status::Ok();
}

std::shared_ptr<const ContentSnapshot> ContentStore::Current() {
    // Held during the reread as well: threads arriving meanwhile wait and then get the new
    // snapshot instead of each reading the disk.
    std::lock_guard lock(mutex_);
    auto now = std::chrono::steady_clock::now();
    if (current_ && now - readAt_ < rescanInterval_) {
        return current_;
    }
    Result<std::shared_ptr<const ContentSnapshot>> snapshot = Read();
    // Set before the outcome is known, so a failed reread is not repeated until the interval has
    // passed again.
    readAt_ = now;
    if (!snapshot) {
        spdlog::error("content: {}; serving what was read before", snapshot.error());
        return current_;
    }
    // Report each fault once while it lasts, not on every reread.
    std::set<std::string> problems((*snapshot)->problems.begin(), (*snapshot)->problems.end());
    for (const std::string& problem : problems) {
        if (!reportedProblems_.count(problem)) {
            spdlog::warn("content: {}", problem);
        }
    }
    // Replaced rather than merged, so a fault that was mended and comes back later is logged
    // again.
    reportedProblems_ = std::move(problems);
    current_ = *snapshot;
    return current_;
}

// The clock starts at the first read that finds the tree missing, not when it vanished. If reads
// find it missing at 0, 6 and 12 seconds, the first two return true and the third false. The entry
// is then out of the snapshot, so servedBefore is false from there on.
bool ContentStore::StillBeingReplaced(const std::string& label, bool servedBefore) const {
    auto now = std::chrono::steady_clock::now();
    auto [it, first] = missingSince_.emplace(label, now);
    // A tree that was not served before gets no grace, so no start time is kept for it.
    if (first && !servedBefore) {
        missingSince_.erase(it);
        return false;
    }
    return servedBefore && now - it->second < kReplaceGrace;
}

// Returns an error only when the key cannot be loaded and there is no earlier snapshot to take it
// from. Every other fault adds a line to problems and drops just the part it concerns.
Result<std::shared_ptr<const ContentSnapshot>> ContentStore::Read() const {
    // Trees found again are no longer being replaced.
    for (auto it = missingSince_.begin(); it != missingSince_.end();) {
        std::error_code ec;
        // The label doubles as a path below contentDir_: "guides/ID" plus "tree". Labels passed to
        // StillBeingReplaced must keep that form, or their entries would not be cleared here and a
        // later replacement would find an old start time.
        it = fs::is_directory(contentDir_ / it->first / "tree", ec) ? missingSince_.erase(it)
                                                                    : std::next(it);
    }
    auto snapshot = std::make_shared<ContentSnapshot>();
    std::vector<std::string>& problems = snapshot->problems;

    Result<std::string> key = ApiKey::Load(apiKeyFile_);
    if (!key) {
        if (!current_) {
            return key.status();
        }
        problems.push_back(key.error() + "; the previous key stays in use");
        snapshot->apiKey = current_->apiKey;
    } else {
        snapshot->apiKey = *key;
        if (!ApiKey::IsUsualForm(*key)) {
            problems.push_back("the API key is not 62 letters and digits");
        }
    }

    for (const fs::path& directory : Subdirectories(contentDir_ / "guides")) {
        std::string id = directory.filename().string();
        std::string label = "guides/" + id;
        // The grace covers the tree alone: a guide whose guide.json cannot be read is dropped at
        // once.
        Result<json> meta = ReadJsonFile(directory / "guide.json");
        if (!meta) {
            problems.push_back(label + "/guide.json: " + meta.error() + "; guide not served");
            continue;
        }
        GuideEntry guide;
        guide.id = id;
        guide.title = TextMember(*meta, "title");
        guide.tree = directory / "tree";
        std::error_code ec;
        // A tree that was there at the last read and is missing now is most likely being
        // replaced by renames (an author publishing a new version): for a few seconds the guide
        // stays served, from its last package, rather than answering "unknown serial".
        bool servedBefore =
            current_ && std::any_of(current_->guides.begin(), current_->guides.end(),
                                    [&](const GuideEntry& e) { return e.id == id; });
        // StillBeingReplaced starts a clock for its label, so it may be asked only after the tree
        // was found missing; the order of the two tests matters.
        if (!fs::is_directory(guide.tree, ec) && !StillBeingReplaced(label, servedBefore)) {
            problems.push_back(label + "/tree: missing; guide not served");
            continue;
        }
        auto serials = meta->find("serials");
        if (serials == meta->end() || !serials->is_array()) {
            problems.push_back(label + "/guide.json: \"serials\" is not a list; guide not served");
            continue;
        }
        // The position this guide takes when it is pushed after the loop. Nothing in between may
        // push to guides or leave the outer loop, or the serials already entered would point to a
        // wrong entry.
        std::size_t index = snapshot->guides.size();
        for (const json& serialJson : *serials) {
            // An entry that is not a string becomes empty text, which WhyBadName then refuses.
            std::string serial = serialJson.is_string() ? serialJson.get<std::string>() : "";
            std::string why = WhyBadName(serial);
            if (!why.empty()) {
                problems.push_back(label + "/guide.json: a serial is " + why + "; left out");
                continue;
            }
            auto [it, added] = snapshot->guideBySerial.emplace(ToUpperText(serial), index);
            if (!added) {
                problems.push_back(label + "/guide.json: serial " + serial +
                                   " already belongs to guide " + snapshot->guides[it->second].id +
                                   "; left out here");
                continue;
            }
            // Keeps the spelling of the file; only the lookup key is in upper case.
            guide.serials.push_back(serial);
        }
        // Pushed even when no serial was accepted: the next guide's index counts on it, and
        // servedBefore finds guides by id.
        snapshot->guides.push_back(std::move(guide));
    }

    // General packages have no description file. The directory's name is the package name, which
    // is why it is checked here like a serial.
    for (const fs::path& directory : Subdirectories(contentDir_ / "general")) {
        std::string name = directory.filename().string();
        std::string why = WhyBadName(name);
        std::error_code ec;
        if (!why.empty()) {
            problems.push_back("general/" + name + ": the name is " + why + "; not served");
        } else if (!fs::is_directory(directory / "tree", ec) &&
                   !StillBeingReplaced("general/" + name, current_ && current_->generalByName.count(
                                                                          ToUpperText(name)))) {
            // As for guides, a tree being replaced stays served for a few seconds.
            problems.push_back("general/" + name + "/tree: missing; not served");
        } else {
            snapshot->generalByName.emplace(ToUpperText(name),
                                            GeneralEntry{name, directory / "tree"});
        }
    }

    // Set whether or not the directory exists; DownloadFile answers 404 for a file it cannot find.
    snapshot->cabinFiles = contentDir_ / "cabin" / "files";
    for (const fs::path& directory : Subdirectories(contentDir_ / "cabin")) {
        std::string serial = directory.filename().string();
        // This directory holds the shared asset files and is not a serial.
        if (serial == "files") {
            continue;
        }
        std::error_code ec;
        // Only the file's presence is noted. GetLayout reads the content for each request, so
        // changes inside it do not wait for a reread.
        if (fs::is_regular_file(directory / "layouts.json", ec)) {
            snapshot->cabinLayoutsBySerial.emplace(ToUpperText(serial), directory / "layouts.json");
        } else {
            problems.push_back("cabin/" + serial + "/layouts.json: missing");
        }
    }

    if (Result<json> languages = ReadJsonFile(contentDir_ / "languages.json"); !languages) {
        problems.push_back("languages.json: " + languages.error());
    } else {
        // Entries are rebuilt from the two known members, so anything else an author adds to the
        // file is not sent.
        json langs = json::array();
        auto list = languages->find("langs");
        if (list == languages->end() || !list->is_array()) {
            problems.push_back("languages.json: \"langs\" is not a list");
        } else {
            for (const json& entry : *list) {
                if (!entry.is_object()) {
                    problems.push_back("languages.json: an entry is not an object; left out");
                    continue;
                }
                langs.push_back(
                    {{"lang", TextMember(entry, "lang")}, {"short", TextMember(entry, "short")}});
            }
            // An empty list still gives a body, {"langs":[]}, and is served; the body stays empty
            // only when the file or its list is unusable, which GuideApi answers with 500.
            snapshot->languagesBody = json{{"langs", langs}}.dump();
        }
    }

    if (Result<json> infos = ReadJsonFile(contentDir_ / "infos.json"); !infos) {
        problems.push_back("infos.json: " + infos.error());
    } else {
        json list = json::array();
        auto entries = infos->find("infos");
        if (entries == infos->end() || !entries->is_array()) {
            problems.push_back("infos.json: \"infos\" is not a list");
        } else {
            for (const json& entry : *entries) {
                if (!entry.is_object()) {
                    problems.push_back("infos.json: an entry is not an object; left out");
                    continue;
                }
                // The app turns the two characters backslash-n into line breaks, so real line
                // breaks of the file are sent in that form.
                std::string text = TextMember(entry, "info");
                std::string sent;
                for (std::size_t i = 0; i < text.size(); ++i) {
                    // A CR before an LF is dropped, so that the pair gives one break and not two.
                    // A lone CR counts as a break too.
                    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                        continue;
                    }
                    if (text[i] == '\n' || text[i] == '\r') {
                        // dump escapes this backslash once more, so the client's JSON parser
                        // returns the two characters and not a line break.
                        sent += "\\n";
                    } else {
                        sent += text[i];
                    }
                }
                list.push_back({{"lang", TextMember(entry, "lang")},
                                {"info", sent},
                                {"id", TextMember(entry, "id")}});
            }
            snapshot->infosBody = json{{"infos", list}}.dump();
        }
    }

    snapshot->statics = ReadDated(contentDir_ / "statics", "statics", problems);
    snapshot->about = ReadDated(contentDir_ / "about", "about", problems);
    // From here on the snapshot is const, which lets request threads read it without a lock.
    return std::shared_ptr<const ContentSnapshot>(std::move(snapshot));
}

}  // namespace vireon
