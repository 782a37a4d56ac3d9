// A guide repository: what `vireon-guide publish` writes and the guide servers serve, read-only.
//
//   REPO/state.json            the served state; replaced by one rename, so readers see the
//                              old state or the new one, never a mix
//   REPO/states/DIGEST.json    every state published, kept for gc and for servers that start
//                              while a new state waits for its activation time
//   REPO/objects/AB/DIGEST     immutable files named by the SHA-256 of their bytes ("AB" is the
//                              digest's first two hex digits): every file of every tree once,
//                              however many trees or serials share it; the deflated form of
//                              text files (the data of a package's deflated entries); each
//                              tree's manifest and package index; cabin layouts and assets
//   REPO/tmp/                  files being written; renamed into objects/ when complete
//   REPO/cache.json            the publisher's note of which content file had which digest,
//                              so that an unchanged file is not read again (never served)
//   REPO/publish.lock          held while a publish runs
//
// A state says which serials, general packages, layouts, languages and info texts exist, and
// for each tree its manifest, its package index and the size and SHA-256 of each package it
// answers. The package of a serial is laid out from the tree's package index (ZipAssembly): its
// entries' data are objects, so serials of one guide share every byte but their headers.
//
// A state carries the time from which servers serve it ("activates", milliseconds since the
// epoch). Servers read a new state.json as soon as they see it but switch to it only at that
// time, all at the same moment, so that several instances never answer from different states.
//
// The records here are plain data with their JSON form; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archive/zip_assembly.h"
#include "platform/runtime/result.h"

namespace vireon {

class Repository {
public:
    explicit Repository(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path StateFile() const { return root_ / "state.json"; }
    std::filesystem::path StatesDir() const { return root_ / "states"; }
    std::filesystem::path StateCopy(std::string_view digest) const;
    std::filesystem::path ObjectsDir() const { return root_ / "objects"; }
    std::filesystem::path ObjectPath(std::string_view digest) const;
    std::filesystem::path TempDir() const { return root_ / "tmp"; }
    std::filesystem::path CacheFile() const { return root_ / "cache.json"; }
    std::filesystem::path LockFile() const { return root_ / "publish.lock"; }

    // "ab/abcdef…": where an object lies below objects/, the path a static server or a CDN
    // serves it under.
    static std::string ObjectName(std::string_view digest);

private:
    std::filesystem::path root_;
};

// A package as the state announces it.
struct PackageRef {
    std::uint64_t size = 0;
    std::string sha256;
};

// A published tree: its manifest and package index (both objects) and the total of its files.
struct PublishedTree {
    std::string manifest;
    std::string index;
    std::uint64_t bytes = 0;
};

struct PublishedGuide {
    // The guide's directory name in the content; for logs.
    std::string id;
    std::string title;
    // As written in guide.json.
    std::vector<std::string> serials;
    PublishedTree tree;
    // By serial in upper case, the package's top directory.
    std::map<std::string, PackageRef> packages;
};

struct PublishedGeneral {
    // As its directory is named; the package's top is the name in upper case.
    std::string name;
    PublishedTree tree;
    PackageRef package;
};

// The static-strings or About package: sent when changed since a client's date.
struct PublishedDated {
    bool present = false;
    // "yyyy-MM-dd HH:mm:ss", or empty when the content gives no valid date (always sent).
    std::string changed;
    PublishedTree tree;
    PackageRef package;
};

struct PublishedAsset {
    std::string sha256;
    std::uint64_t size = 0;
};

// Everything a state serves; equal content gives equal JSON.
struct StateContent {
    std::vector<PublishedGuide> guides;
    std::vector<PublishedGeneral> general;
    // By serial in upper case: the object holding the serial's layouts.json.
    std::map<std::string, std::string> layouts;
    // By exact file name.
    std::map<std::string, PublishedAsset> cabinFiles;
    // The ready answers of "getLangs//" and "getIconInfos/"; empty when the content has none.
    std::string languagesBody;
    std::string infosBody;
    PublishedDated statics;
    PublishedDated about;
};

struct PublishedState {
    static constexpr int kFormat = 1;

    StateContent content;
    // Milliseconds since the epoch.
    std::int64_t publishedMs = 0;
    std::int64_t activatesMs = 0;
    // The digest of the state file this one replaced, or empty.
    std::string previous;

    std::string ToJson() const;
    static Result<PublishedState> FromJson(std::string_view text);
    // SHA-256 of the canonical JSON of `content` alone: equal for equal content whatever the
    // times.
    static std::string ContentDigest(const StateContent& content);
    // Every object the state names directly (manifests, indexes, layouts, assets); the data
    // objects of packages are named by the indexes.
    std::vector<std::string> NamedObjects() const;
};

// How a tree's packages are laid out: one entry per directory and file, in archive order, each
// file with the object that holds its data as the archive stores it.
struct PackageIndex {
    static constexpr int kFormat = 1;

    std::shared_ptr<const std::vector<ZipEntrySpec>> entries;
    // Parallel to entries: the data object of a file entry, empty for a directory.
    std::vector<std::string> data;

    std::string ToJson() const;
    static Result<PackageIndex> FromJson(std::string_view text);
};

}  // namespace vireon
