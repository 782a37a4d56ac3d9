// What the guide server keeps in memory of a repository's objects: the texts it answers
// (manifests, layouts) and the package indexes it lays packages out from, each read once,
// checked against its name, and kept by digest (so unchanged trees cost nothing when a new
// state arrives). At most `limit` texts and as many indexes are kept; the ones used longest
// ago go first.
//
// CachedText is cheap and never touches the disk: request threads use it and, on a miss, hand
// PrepareText to a preparation thread and ask again afterwards. PrepareIndex belongs on a
// preparation thread too: it also makes sure that every data object of the index is, right
// now, the file whose bytes were checked (a fstat each; a file that changed is read and checked
// again), so that a package is only ever started when all its bytes are known good.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/runtime/result.h"
#include "server/object_store.h"
#include "server/repository.h"

namespace vireon {

class ObjectCache {
public:
    ObjectCache(ObjectStore& objects, std::size_t limit = 4096)
        : objects_(objects), limit_(limit) {}

    std::shared_ptr<const std::string> CachedText(std::string_view digest);
    Status PrepareText(std::string_view digest);

    // The index, once each of its data objects is the file that was checked; fails naming the
    // first damaged or missing one.
    Result<std::shared_ptr<const PackageIndex>> PrepareIndex(std::string_view digest);

private:
    template <typename T>
    struct Slot {
        std::shared_ptr<const T> value;
        std::uint64_t lastUse = 0;
    };
    template <typename T>
    void Trim(std::map<std::string, Slot<T>, std::less<>>& map);

    ObjectStore& objects_;
    std::size_t limit_;
    std::mutex mutex_;
    std::uint64_t uses_ = 0;
    std::map<std::string, Slot<std::string>, std::less<>> texts_;
    std::map<std::string, Slot<PackageIndex>, std::less<>> indexes_;
};

}  // namespace vireon
