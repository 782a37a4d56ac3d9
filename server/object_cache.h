// What the guide server keeps in memory of a repository's objects: the texts it answers
// (manifests, layouts) and the package indexes it lays packages out from, each read once,
// checked against its name, and kept by digest (so unchanged trees cost nothing when a new
// state arrives). It also notes which package indexes have had every data object checked, so
// that a package is only sent once all its bytes are known good.
//
// The Cached* look-ups are cheap and never touch the disk: request threads use them and, on a
// miss, hand the matching Prepare* to a preparation thread and ask again afterwards. At most
// `limit` texts and as many indexes are kept; the ones used longest ago go first.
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

    // The index, only once each of its data objects has been checked.
    std::shared_ptr<const PackageIndex> CachedVerifiedIndex(std::string_view digest);
    // Reads the index and checks every data object it names. Fails naming the first damaged or
    // missing one.
    Status PrepareVerifiedIndex(std::string_view digest);
    // An object of the index turned out changed while it was sent: check all again next time.
    void Unverify(std::string_view digest);

private:
    template <typename T>
    struct Slot {
        std::shared_ptr<const T> value;
        bool verified = false;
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
