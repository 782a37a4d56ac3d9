// Publishing a content directory into a guide repository (repository.h).
//
// A publish reads the content (ContentReader), stores every file of every tree as an object
// named by its SHA-256 (one copy however many trees share it; text files also in the deflated
// form their package entries hold), writes each tree's manifest and package index, works out
// the size and SHA-256 of every package a state answers (each serial's, each general
// package's, the two dated ones), and finally replaces REPO/state.json with one rename. So a
// publish is all or nothing: until that rename, servers go on with the state before, and a
// publish that fails (a fault in strict mode, a file that cannot be read, a full disk) leaves
// the published state exactly as it was. Objects it wrote before failing are unreferenced and
// harmless; `vireon-guide gc` removes them later. Content equal to the published state's
// writes nothing at all.
//
// What was already done is not done again: a file whose identity (device, inode, size,
// modification time) is as noted in REPO/cache.json is not read, an object already present is
// not written, and a package whose tree and top are unchanged keeps its SHA-256 from the state
// before.
//
// A tree must be published as one version of itself: each file must still be the one listed
// (same identity) after it was read, or the tree is listed and read again (six tries). A lenient
// publish that still fails keeps the tree's previous version; so does one that finds a tree
// missing for less than `replaceGrace` (between the two renames of an author swapping trees).
//
// Only one publish runs in a repository at a time (REPO/publish.lock); a second one fails.
// Blocking; Publish may be called again on the same object (the server's content mode does),
// but from one thread at a time.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/result.h"
#include "server/repository.h"

namespace vireon {

struct PublishOptions {
    // Every fault of the content refuses the publish; otherwise faulty parts are left out.
    bool strict = false;
    // Servers switch to the new state this long after it is written.
    std::chrono::milliseconds activateAfter{0};
    // Hashing threads; 0: the CPUs of the process.
    std::size_t threads = 0;
    // Keep the note of file digests in REPO/cache.json between publishes (it is kept in memory
    // either way).
    bool persistCache = true;
    // How long a tree that disappeared keeps its previous version (lenient publishes only).
    std::chrono::seconds replaceGrace{10};
    // Objects and the state reach the disk before the state is replaced; off for a repository
    // nothing outlives (the server's own for a content directory).
    bool durable = true;
};

struct PublishResult {
    // A new state was written (false: the content equals the published state).
    bool changed = false;
    // The digest of the state file now published (empty when none).
    std::string stateDigest;
    // Faults of the content, one line each (a lenient publish left these parts out).
    std::vector<std::string> problems;
    std::size_t files = 0;
    std::size_t filesRead = 0;
    std::size_t objectsWritten = 0;
    std::uint64_t bytesWritten = 0;
    std::size_t packagesHashed = 0;
};

class Publisher {
public:
    Publisher(std::filesystem::path contentDir, std::filesystem::path repoDir,
              PublishOptions options);
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    Result<PublishResult> Publish();

    const Repository& repository() const { return repo_; }

private:
    struct Run;
    struct CachedFile {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::string sha256;
        std::uint32_t crc32 = 0;
        // The deflated form's object and length; empty for stored kinds.
        std::string packed;
        std::uint64_t packedSize = 0;
    };

    void LoadCache();
    Status SaveCache() const;

    std::filesystem::path contentDir_;
    Repository repo_;
    PublishOptions options_;
    // By the file's path.
    std::map<std::string, CachedFile> cache_;
    // The deflated form of each raw object noted so far: its object and length.
    std::map<std::string, std::pair<std::string, std::uint64_t>> packedOf_;
    bool cacheLoaded_ = false;
    std::string savedCache_;
    // Trees found missing, since when ("guides/ID", "general/NAME").
    std::map<std::string, std::chrono::steady_clock::time_point> missingSince_;
};

}  // namespace vireon
