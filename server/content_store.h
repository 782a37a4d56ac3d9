// What the guide server knows of its content directory: the API key, which serials share which
// guide, the general packages, the cabin layout files, the language list, the info strings and
// the two dated packages (static strings and About). docs/content.md describes the directory.
//
// The store reads the small files (guide.json, languages.json, ...) into an immutable
// snapshot and reads them again when the snapshot is older than the rescan interval, so an
// author's change shows without a restart while a busy server does not touch the disk for
// every request. Package trees themselves are scanned by the package cache.
//
// Faults in the content (an unreadable guide.json, a serial given twice) are logged when they
// first appear and leave the faulty part out; the rest is served.
//
// Thread-safe: Current() may be called from any number of request threads.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/runtime/result.h"

namespace vireon {

struct GuideEntry {
    // The guide's directory name under "guides/".
    std::string id;
    std::string title;
    std::vector<std::string> serials;
    std::filesystem::path tree;
};

struct GeneralEntry {
    // The package name as its directory is named ("VAZIDEDIRI-H8").
    std::string name;
    std::filesystem::path tree;
};

// A package sent only when it changed since the date a client gives.
struct DatedPackage {
    bool present = false;
    // "yyyy-MM-dd HH:mm:ss"; empty when package.json gives no valid date, which makes the
    // package count as changed for every date.
    std::string changed;
    std::filesystem::path tree;
};

struct ContentSnapshot {
    std::string apiKey;
    std::vector<GuideEntry> guides;
    // Keys are serials in upper case; values index `guides`.
    std::unordered_map<std::string, std::size_t> guideBySerial;
    // Keys are package names in upper case.
    std::unordered_map<std::string, GeneralEntry> generalByName;
    // Keys are serials in upper case; values are the serial's layouts.json.
    std::unordered_map<std::string, std::filesystem::path> cabinLayoutsBySerial;
    std::filesystem::path cabinFiles;
    // The ready answers of "getLangs//" and "getIconInfos/"; empty when the content has no
    // readable file for them.
    std::string languagesBody;
    std::string infosBody;
    DatedPackage statics;
    DatedPackage about;
    // Faults found while reading, one line each.
    std::vector<std::string> problems;

    const GuideEntry* GuideForSerial(std::string_view serial) const;
    const GeneralEntry* General(std::string_view name) const;
};

class ContentStore {
public:
    // apiKeyFile empty: the "api-key" file of the content directory.
    ContentStore(std::filesystem::path contentDir, std::filesystem::path apiKeyFile,
                 std::chrono::milliseconds rescanInterval);

    // Reads the content for the first time; fails when the directory or the API key cannot be
    // read, since a server without them can answer nothing.
    Status Load();

    // The current snapshot, read again first when it is older than the rescan interval. A
    // reread that cannot get the API key keeps the previous key.
    std::shared_ptr<const ContentSnapshot> Current();

    const std::filesystem::path& contentDir() const { return contentDir_; }

    // True for "yyyy-MM-dd HH:mm:ss" with digits in their places.
    static bool IsDateText(std::string_view text);

    // How long a tree that vanished stays served, on the guess that it is being replaced.
    static constexpr std::chrono::seconds kReplaceGrace{10};

private:
    Result<std::shared_ptr<const ContentSnapshot>> Read() const;
    // With mutex_ held. True while a tree that was served is missing for less than the grace.
    bool StillBeingReplaced(const std::string& label, bool servedBefore) const;

    std::filesystem::path contentDir_;
    std::filesystem::path apiKeyFile_;
    std::chrono::milliseconds rescanInterval_;

    std::mutex mutex_;
    std::shared_ptr<const ContentSnapshot> current_;
    std::chrono::steady_clock::time_point readAt_;
    std::set<std::string> reportedProblems_;
    // "guides/ID" or "general/NAME" of trees found missing, since when. Guarded by mutex_.
    mutable std::map<std::string, std::chrono::steady_clock::time_point> missingSince_;
};

}  // namespace vireon
