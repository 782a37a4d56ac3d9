// The objects of a repository as the guide server hands them out: never one whose bytes do not
// match its name.
//
// An object's digest is checked (the whole file read and hashed) before this process first
// serves it, and again whenever the file is no longer the one checked (another device, inode,
// size or modification time). The verdict is kept per file identity, so checking costs one
// fstat per use after the first. A damaged object is refused with an error in the log that
// names the file; refusals of the same object are logged again at most once a minute.
//
// Open is cheap (open and fstat) and meant for the request threads: it tells whether the bytes
// were checked. Verify reads the whole object and belongs on a preparation thread.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/runtime/result.h"
#include "server/repository.h"

namespace vireon {

class ObjectStore {
public:
    enum class Verdict : int {
        kGood = 0,
        // Present, but these bytes were not checked yet (or changed since).
        kUnchecked = 1,
        kDamaged = 2,
        kMissing = 3,
    };

    struct Opened {
        // Owned by the caller; -1 unless the verdict is kGood or kUnchecked.
        int fd = -1;
        Verdict verdict = Verdict::kMissing;
        std::uint64_t size = 0;
    };

    // An object's bytes mapped into memory, for sending without copying them first.
    class Mapping {
    public:
        Mapping(const void* data, std::size_t size) : data_(data), size_(size) {}
        ~Mapping();
        Mapping(const Mapping&) = delete;
        Mapping& operator=(const Mapping&) = delete;
        const char* data() const { return static_cast<const char*>(data_); }
        std::size_t size() const { return size_; }

    private:
        const void* data_;
        std::size_t size_;
    };

    explicit ObjectStore(Repository repository) : repository_(std::move(repository)) {}

    const Repository& repository() const { return repository_; }

    Opened Open(std::string_view digest) const;

    // The bytes of an object whose verdict is good and whose file is still the one checked,
    // mapped (shared by every answer that maps it at once); nullptr otherwise. Cheap after the
    // first mapping: an open and a fstat.
    std::shared_ptr<const Mapping> Map(std::string_view digest) const;

    // Reads and hashes the object (blocking), remembers the verdict and returns it.
    Verdict Verify(std::string_view digest);

    // A small object's bytes, checked against its name (blocking).
    Result<std::string> ReadChecked(std::string_view digest);

    // Logs that a damaged or changed object was refused to a client, at most once a minute per
    // object.
    void NoteRefusal(std::string_view digest, std::string_view why) const;

    // Forgets the verdict for an object found changed while it was sent.
    void Forget(std::string_view digest);

private:
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        bool good = false;

        bool Same(const Identity& other) const {
            return device == other.device && inode == other.inode && size == other.size &&
                   modifiedNs == other.modifiedNs;
        }
    };

    Repository repository_;
    mutable std::mutex mutex_;
    std::condition_variable verified_;
    std::map<std::string, Identity, std::less<>> verdicts_;
    // Objects being verified right now; a second Verify of one waits for the first.
    std::set<std::string, std::less<>> verifying_;
    mutable std::map<std::string, std::chrono::steady_clock::time_point, std::less<>>
        refusalLogged_;
    // Mappings in use, by digest, with the identity of the file mapped.
    mutable std::map<std::string, std::pair<Identity, std::weak_ptr<const Mapping>>, std::less<>>
        mappings_;
};

}  // namespace vireon
