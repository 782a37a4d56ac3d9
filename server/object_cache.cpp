/*
 * Answers from two in-memory maps and goes to the ObjectStore on a miss. Both maps share one mutex
 * and one use counter, so each touch gets a fresh number that orders entries by recency. The mutex
 * is released before any object is read, so a slow disk does not hold up lookups of cached
 * entries. Two threads may therefore load the same digest at once; the later one simply replaces
 * the slot with the same checked content.
 */
#include "server/object_cache.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace vireon {

template <typename T>
void ObjectCache::Trim(std::map<std::string, Slot<T>, std::less<>>& map) {
    // Call with mutex_ held, after the new entry has its lastUse: being the highest number, it
    // survives the cut.
    if (map.size() <= limit_) {
        return;
    }
    // Drop the older half at once, so trimming stays rare.
    std::vector<std::uint64_t> uses;
    for (const auto& [digest, slot] : map) {
        uses.push_back(slot.lastUse);
    }
    // Finds the median without a full sort. With a limit of 4 and uses 1 to 5, the cut is 3:
    // entries 1 and 2 go, 3 to 5 stay.
    std::nth_element(uses.begin(), uses.begin() + uses.size() / 2, uses.end());
    std::uint64_t cut = uses[uses.size() / 2];
    std::erase_if(map, [&](const auto& entry) { return entry.second.lastUse < cut; });
}

std::shared_ptr<const std::string> ObjectCache::CachedText(std::string_view digest) {
    std::lock_guard lock(mutex_);
    auto found = texts_.find(digest);
    if (found == texts_.end()) {
        return nullptr;
    }
    found->second.lastUse = ++uses_;
    // The shared pointer keeps the text alive for the caller even if Trim drops the slot
    // meanwhile.
    return found->second.value;
}

Status ObjectCache::PrepareText(std::string_view digest) {
    if (CachedText(digest)) {
        return Status::Ok();
    }
    Result<std::string> text = objects_.ReadChecked(digest);
    if (!text) {
        return text.status();
    }
    std::lock_guard lock(mutex_);
    Slot<std::string>& slot = texts_[std::string(digest)];
    slot.value = std::make_shared<const std::string>(std::move(text).value());
    slot.lastUse = ++uses_;
    Trim(texts_);
    return Status::Ok();
}

Result<std::shared_ptr<const PackageIndex>> ObjectCache::PrepareIndex(std::string_view digest) {
    using R = Result<std::shared_ptr<const PackageIndex>>;
    std::shared_ptr<const PackageIndex> index;
    {
        std::lock_guard lock(mutex_);
        auto found = indexes_.find(digest);
        if (found != indexes_.end()) {
            found->second.lastUse = ++uses_;
            index = found->second.value;
        }
    }
    if (!index) {
        Result<std::string> text = objects_.ReadChecked(digest);
        if (!text) {
            return R::Error(text.error());
        }
        Result<PackageIndex> parsed = PackageIndex::FromJson(*text);
        if (!parsed) {
            return R::Error("package index " + std::string(digest) + ": " + parsed.error());
        }
        index = std::make_shared<const PackageIndex>(std::move(parsed).value());
        std::lock_guard lock(mutex_);
        Slot<PackageIndex>& slot = indexes_[std::string(digest)];
        slot.value = index;
        slot.lastUse = ++uses_;
        Trim(indexes_);
    }
    // Runs for a cached index too, since data files can change after the index was parsed.
    for (const std::string& data : index->data) {
        if (data.empty()) {
            continue;
        }
        ObjectStore::Opened opened = objects_.Open(data);
        if (opened.fd >= 0) {
            ::close(opened.fd);
        }
        ObjectStore::Verdict verdict = opened.verdict;
        if (verdict == ObjectStore::Verdict::kUnchecked) {
            verdict = objects_.Verify(data);
        }
        if (verdict != ObjectStore::Verdict::kGood) {
            return R::Error((verdict == ObjectStore::Verdict::kMissing ? "missing object "
                                                                       : "damaged object ") +
                            objects_.repository().ObjectPath(data).string());
        }
    }
    return index;
}

}  // namespace vireon
