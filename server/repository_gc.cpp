/*
 * Removes what the kept states of a repository no longer need. Under the publish lock it walks
 * from state.json back through the previous digests, collecting the kept states and the objects
 * they name, directly or through manifests and package indexes. Then it sweeps objects/, states/
 * and tmp/, deleting what was not collected and is older than the grace time. Deletion starts
 * after the whole walk has succeeded, so an unreadable state, index or manifest ends the run with
 * nothing removed.
 */
#include "server/repository_gc.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <system_error>

#include "core/model/guide_manifest.h"
#include "platform/net/sha256.h"

namespace vireon {

namespace fs = std::filesystem;

namespace {

// Opened as binary because callers hash the bytes. An empty file gives an empty string and no
// error: inserting nothing sets the fail flag of the output stream, not of the input.
Result<std::string> ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return Result<std::string>::Error("cannot read " + file.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!in && !in.eof()) {
        return Result<std::string>::Error("cannot read " + file.string());
    }
    return text.str();
}

// An object's text, checked against its name: a damaged index must not decide what is deleted.
Result<std::string> ReadObject(const Repository& repository, const std::string& digest) {
    Result<std::string> text = ReadText(repository.ObjectPath(digest));
    if (!text) {
        return text;
    }
    Sha256 sha;
    sha.Update(text->data(), text->size());
    if (sha.FinishHex() != digest) {
        return Result<std::string>::Error("damaged object " +
                                          repository.ObjectPath(digest).string());
    }
    return text;
}

// A file that cannot be examined counts as young, so doubt keeps it. A modification time in the
// future gives a negative age and also counts as young.
bool YoungerThan(const fs::path& path, std::chrono::seconds grace) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return true;
    }
    auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
    return std::chrono::system_clock::now() - modified < grace;
}

}  // namespace

Result<GcResult> CollectGarbage(const Repository& repository, GcOptions options) {
    using R = Result<GcResult>;
    int lock = ::open(repository.LockFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Does not wait for the lock. A publish writes objects before state.json names them, so a
    // sweep during one could take them for garbage.
    if (lock < 0 || ::flock(lock, LOCK_EX | LOCK_NB) != 0) {
        if (lock >= 0) {
            ::close(lock);
        }
        return R::Error("a publish into " + repository.root().string() +
                        " is running; nothing was removed");
    }
    // Closing the descriptor releases the lock on every return below.
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{lock};

    Result<std::string> text = ReadText(repository.StateFile());
    if (!text) {
        return R::Error(text.error() + "; nothing was removed");
    }
    std::set<std::string> keptStates;
    std::set<std::string> named;
    // At least one, so that keep 0 still leaves the served state.
    const std::size_t keep = std::max<std::size_t>(1, options.keep);
    std::string digest;
    {
        // state.json does not carry its own digest; the hash of its bytes is the name of its copy
        // in states/.
        Sha256 sha;
        sha.Update(text->data(), text->size());
        digest = sha.FinishHex();
    }
    auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    std::int64_t graceMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(options.grace).count();
    // When the state after the one looked at became the served one; a state replaced less than
    // the grace time ago may still be what a lagging server or a running download uses.
    std::int64_t replacedAt = std::numeric_limits<std::int64_t>::max();
    for (std::size_t kept = 0; !digest.empty(); ++kept) {
        Result<PublishedState> state = PublishedState::FromJson(*text);
        if (!state) {
            return R::Error(state.error() + "; nothing was removed");
        }
        // A state is dropped when enough are kept and its successor took over at least the grace
        // time ago. With keep 1 and a grace of 60 minutes, a state.json activated 20 minutes ago
        // still holds its predecessor; if that one was activated 3 hours ago, the walk stops at
        // the next. An activation still to come holds the predecessor too.
        if (kept >= keep && replacedAt <= nowMs - graceMs) {
            break;
        }
        keptStates.insert(digest);
        replacedAt = state->activatesMs;
        for (const std::string& object : state->NamedObjects()) {
            named.insert(object);
        }
        auto trees = std::vector<const PublishedTree*>();
        for (const PublishedGuide& guide : state->content.guides) {
            trees.push_back(&guide.tree);
        }
        for (const PublishedGeneral& general : state->content.general) {
            trees.push_back(&general.tree);
        }
        for (const PublishedDated* dated : {&state->content.statics, &state->content.about}) {
            if (dated->present) {
                trees.push_back(&dated->tree);
            }
        }
        for (const PublishedTree* tree : trees) {
            Result<std::string> index = ReadObject(repository, tree->index);
            // A failed read is passed on as a failed parse, so one check below covers both.
            Result<PackageIndex> parsedIndex =
                index ? PackageIndex::FromJson(*index) : Result<PackageIndex>(index.status());
            Result<std::string> manifest = ReadObject(repository, tree->manifest);
            Result<GuideManifest> parsedManifest = manifest
                                                       ? GuideManifest::FromJson(*manifest)
                                                       : Result<GuideManifest>(manifest.status());
            if (!parsedIndex || !parsedManifest) {
                return R::Error((!parsedIndex ? parsedIndex.error() : parsedManifest.error()) +
                                "; nothing was removed");
            }
            // Index and manifest are both needed: for a deflated text file the index names the
            // deflated object and the manifest the raw one. Directories have empty data.
            for (const std::string& data : parsedIndex->data) {
                if (!data.empty()) {
                    named.insert(data);
                }
            }
            for (const ManifestFile& file : parsedManifest->files) {
                named.insert(file.sha256);
            }
        }
        digest = state->previous;
        if (digest.empty()) {
            break;
        }
        text = ReadText(repository.StateCopy(digest));
        if (!text) {
            // Older states are gone already.
            break;
        }
    }

    GcResult result;
    result.statesKept = keptStates.size();
    // The size is taken before unlinking, as it cannot be read afterwards. A file that cannot be
    // removed is left out of the counts and does not stop the sweep.
    auto remove = [&](const fs::path& path, bool object) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && ::unlink(path.c_str()) == 0) {
            result.bytesFreed += static_cast<std::uint64_t>(info.st_size);
            ++(object ? result.objectsRemoved : result.filesRemoved);
        }
    };
    std::error_code ec;
    // With the error code, a missing directory means an empty sweep instead of an exception.
    for (fs::recursive_directory_iterator it(repository.ObjectsDir(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Passes over the two-character directories themselves; the iterator still descends into
        // them.
        if (!it->is_regular_file(ec)) {
            continue;
        }
        std::string name = it->path().filename().string();
        // Unreferenced objects within the grace time stay, such as those of a publish that has
        // just failed, and count as kept.
        if (named.count(name) || YoungerThan(it->path(), options.grace)) {
            ++result.objectsKept;
            continue;
        }
        remove(it->path(), true);
    }
    for (const fs::path& directory : {repository.StatesDir(), repository.TempDir()}) {
        for (fs::directory_iterator it(directory, ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            // For DIGEST.json the stem is the digest, as held in keptStates. Files in tmp/ are
            // judged by age alone.
            std::string stem = it->path().stem().string();
            if ((directory == repository.StatesDir() && keptStates.count(stem)) ||
                YoungerThan(it->path(), options.grace)) {
                continue;
            }
            remove(it->path(), false);
        }
    }
    return result;
}

}  // namespace vireon
