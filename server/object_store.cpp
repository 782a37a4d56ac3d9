/*
 * Hands out objects by comparing a file's present identity with the one recorded when its bytes
 * were hashed. Verify records verdicts, Open looks them up for the other methods, and Forget drops
 * one so that the next Verify hashes again. One mutex guards the verdicts, the digests being
 * verified, the mappings and the refusal times. It is not recursive, so Open, Forget and Verify
 * must be called without it, and it is not held while file contents are read or hashed.
 */
#include "server/object_store.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <cerrno>
#include <vector>

#include "core/model/guide_manifest.h"
#include "platform/net/sha256.h"

namespace vireon {

namespace {

// Sets ok only for a regular file, so a directory or device at an object's path is turned down
// like a failed fstat.
struct stat StatOf(int fd, bool& ok) {
    struct stat info {};
    ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    return info;
}

// Widens the seconds to 64 bits before multiplying, so the product cannot overflow a 32-bit type.
// 2 s and 5 ns become 2000000005.
std::int64_t ModifiedNs(const struct stat& info) {
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

}  // namespace

ObjectStore::Opened ObjectStore::Open(std::string_view digest) const {
    Opened opened;
    // Anything not shaped like a digest is reported missing before a path is built from it.
    if (!GuideManifest::IsDigest(digest)) {
        return opened;
    }
    int fd = ::open(repository_.ObjectPath(digest).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return opened;
    }
    bool ok = false;
    struct stat info = StatOf(fd, ok);
    if (!ok) {
        ::close(fd);
        return opened;
    }
    Identity now{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                 static_cast<std::uint64_t>(info.st_size), ModifiedNs(info), false};
    opened.size = now.size;
    opened.verdict = Verdict::kUnchecked;
    {
        std::lock_guard lock(mutex_);
        auto found = verdicts_.find(digest);
        // A recorded verdict counts only for the very file it was made on. After a replacement
        // Same fails and the object falls back to kUnchecked, even if the old file was damaged.
        // Same ignores the good flag, so the false in now does not matter.
        if (found != verdicts_.end() && found->second.Same(now)) {
            opened.verdict = found->second.good ? Verdict::kGood : Verdict::kDamaged;
        }
    }
    if (opened.verdict == Verdict::kDamaged) {
        ::close(fd);
        return opened;
    }
    opened.fd = fd;
    return opened;
}

ObjectStore::Mapping::~Mapping() {
    if (data_ != nullptr) {
        ::munmap(const_cast<void*>(data_), size_);
    }
}

std::shared_ptr<const ObjectStore::Mapping> ObjectStore::Map(std::string_view digest) const {
    Opened opened = Open(digest);
    if (opened.verdict != Verdict::kGood) {
        if (opened.fd >= 0) {
            ::close(opened.fd);
        }
        return nullptr;
    }
    bool ok = false;
    struct stat info = StatOf(opened.fd, ok);
    Identity identity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino),
                      static_cast<std::uint64_t>(info.st_size), ModifiedNs(info), true};
    // Held until the return, so two callers that miss together cannot both map the object: the
    // second finds the first one's mapping.
    std::lock_guard lock(mutex_);
    auto found = mappings_.find(digest);
    if (found != mappings_.end() && found->second.first.Same(identity)) {
        // The map holds weak pointers, so a mapping lives only as long as some answer uses it;
        // lock() yields null once the last one has let go.
        if (std::shared_ptr<const Mapping> mapping = found->second.second.lock()) {
            ::close(opened.fd);
            return mapping;
        }
    }
    void* data = nullptr;
    // mmap refuses a length of zero, so an empty object gets a null pointer and size 0, which the
    // destructor knows not to unmap.
    if (opened.size > 0) {
        data = ::mmap(nullptr, static_cast<std::size_t>(opened.size), PROT_READ, MAP_SHARED,
                      opened.fd, 0);
    }
    ::close(opened.fd);
    // Closing the descriptor first is fine: a mapping stays valid without it.
    if (data == MAP_FAILED) {
        return nullptr;
    }
    auto mapping = std::make_shared<const Mapping>(data, static_cast<std::size_t>(opened.size));
    mappings_[std::string(digest)] = {identity, mapping};
    // Entries whose mappings are gone are dropped now and then, so the map stays small.
    if (mappings_.size() > 4096) {
        std::erase_if(mappings_, [](const auto& entry) { return entry.second.second.expired(); });
    }
    return mapping;
}

ObjectStore::Verdict ObjectStore::Verify(std::string_view digest) {
    {
        std::unique_lock lock(mutex_);
        // A caller that waited here usually finds the verdict in Open below and returns without
        // reading the file again.
        verified_.wait(lock, [&] { return !verifying_.count(digest); });
        verifying_.emplace(digest);
    }
    // Each return after this point must go through done; a digest left in verifying_ would block
    // later calls for it forever.
    auto done = [&](Verdict verdict) {
        std::lock_guard lock(mutex_);
        verifying_.erase(verifying_.find(digest));
        // All waiters share one condition variable whatever their digest, so waking just one could
        // wake the wrong one.
        verified_.notify_all();
        return verdict;
    };
    Opened opened = Open(digest);
    if (opened.verdict != Verdict::kUnchecked) {
        if (opened.fd >= 0) {
            ::close(opened.fd);
        }
        return done(opened.verdict);
    }
    bool ok = false;
    // Taken before the first read and compared with a second fstat after the last, so a verdict is
    // recorded only if the file looked the same throughout.
    struct stat before = StatOf(opened.fd, ok);
    Sha256 sha;
    std::vector<char> buffer(1 << 20);
    std::uint64_t total = 0;
    bool readable = ok;
    while (readable) {
        ssize_t got = ::read(opened.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            readable = false;
            break;
        }
        if (got == 0) {
            break;
        }
        sha.Update(buffer.data(), static_cast<std::size_t>(got));
        total += static_cast<std::uint64_t>(got);
    }
    struct stat after = StatOf(opened.fd, ok);
    ::close(opened.fd);
    Identity identity{static_cast<std::uint64_t>(before.st_dev),
                      static_cast<std::uint64_t>(before.st_ino),
                      static_cast<std::uint64_t>(before.st_size), ModifiedNs(before), false};
    Identity end{static_cast<std::uint64_t>(after.st_dev), static_cast<std::uint64_t>(after.st_ino),
                 static_cast<std::uint64_t>(after.st_size), ModifiedNs(after), false};
    // The byte count catches a read that ended early or ran past the size fstat gave.
    if (!readable || !ok || !identity.Same(end) || total != identity.size) {
        // Changing under us or unreadable: not a verdict on the bytes; ask again later.
        spdlog::error("object {} could not be checked (unreadable or changing); refused",
                      repository_.ObjectPath(digest).string());
        return done(Verdict::kUnchecked);
    }
    identity.good = sha.FinishHex() == digest;
    if (!identity.good) {
        spdlog::error("object {} is damaged: its bytes do not match its name; refused",
                      repository_.ObjectPath(digest).string());
    }
    {
        std::lock_guard lock(mutex_);
        // Stored before done wakes the waiters, so that their Open already sees it.
        verdicts_[std::string(digest)] = identity;
    }
    return done(identity.good ? Verdict::kGood : Verdict::kDamaged);
}

Result<std::string> ObjectStore::ReadChecked(std::string_view digest) {
    Verdict verdict = Verify(digest);
    if (verdict != Verdict::kGood) {
        return Result<std::string>::Error(verdict == Verdict::kMissing
                                              ? "missing object " + std::string(digest)
                                              : "damaged object " + std::string(digest));
    }
    // Verify closed its own descriptor, so the path is opened again and may by now lead to another
    // file; only one that still matches the good verdict is read.
    Opened opened = Open(digest);
    if (opened.verdict != Verdict::kGood) {
        if (opened.fd >= 0) {
            ::close(opened.fd);
        }
        return Result<std::string>::Error("object " + std::string(digest) + " changed");
    }
    std::string bytes(static_cast<std::size_t>(opened.size), '\0');
    std::size_t at = 0;
    // pread may return fewer bytes than asked, so the loop goes on from at. A return of 0 before
    // the end means the file shrank, and the length check below turns that into an error.
    while (at < bytes.size()) {
        ssize_t got =
            ::pread(opened.fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        at += static_cast<std::size_t>(got);
    }
    ::close(opened.fd);
    if (at != bytes.size()) {
        return Result<std::string>::Error("cannot read object " + std::string(digest));
    }
    // Verified by identity before the read; the bytes read are hashed again, since a file
    // rewritten in place between the two could keep size and time.
    Sha256 sha;
    sha.Update(bytes.data(), bytes.size());
    if (sha.FinishHex() != digest) {
        // The identity still matches the good verdict although the bytes do not, so the verdict
        // has to go, or Open would keep reporting the object as good.
        Forget(digest);
        return Result<std::string>::Error("object " + std::string(digest) + " changed");
    }
    return bytes;
}

void ObjectStore::NoteRefusal(std::string_view digest, std::string_view why) const {
    auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        // emplace leaves an existing time alone, and first tells whether this digest is new.
        // Refusals at 0, 30 and 61 seconds log at 0 and 61: the one at 30 returns without moving
        // the time, so steady refusals cannot silence the log.
        auto [at, first] = refusalLogged_.emplace(std::string(digest), now);
        if (!first && now - at->second < std::chrono::minutes(1)) {
            return;
        }
        at->second = now;
    }
    spdlog::error("refused object {}: {}", repository_.ObjectPath(digest).string(), why);
}

// Does nothing for a digest without a verdict. Open then reports the object as kUnchecked until
// Verify has hashed it again.
void ObjectStore::Forget(std::string_view digest) {
    std::lock_guard lock(mutex_);
    auto found = verdicts_.find(digest);
    if (found != verdicts_.end()) {
        verdicts_.erase(found);
    }
}

}  // namespace vireon
