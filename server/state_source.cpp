/*
 * Keeps a parsed repository state ready for requests and swaps it for a newer one when that one's
 * activation time comes. Start loads the first state and launches the watcher thread, which calls
 * Refresh after each poll wait; Look then parses a changed file and makes it current or queues it.
 * Current promotes queued states that are due and never touches the file. mutex_ guards current_,
 * pending_ and retired_, and Look takes it only after parsing, so requests are not held up. Where
 * both are needed, refreshMutex_ is taken before mutex_.
 */
#include "server/state_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/net/sha256.h"
#include "platform/runtime/parallel.h"
#include "platform/storage/file_system.h"
#include "platform/text/text_helpers.h"

namespace vireon {

namespace fs = std::filesystem;

// The pointer leads into this state's own content, so it is valid only while the caller holds the
// ServedState.
const PublishedGuide* ServedState::GuideForSerial(std::string_view serial) const {
    auto found = guideBySerial.find(ToUpperText(serial));
    return found == guideBySerial.end() ? nullptr : &state.content.guides[found->second];
}

const PublishedGeneral* ServedState::General(std::string_view name) const {
    auto found = generalByName.find(ToUpperText(name));
    return found == generalByName.end() ? nullptr : &state.content.general[found->second];
}

std::shared_ptr<const ServedState> ServedState::Make(PublishedState state, std::string digest) {
    auto served = std::make_shared<ServedState>();
    served->state = std::move(state);
    served->digest = std::move(digest);
    // Refers to the moved-in copy, since the parameter is empty of use after the move. The maps
    // store indices into its vectors.
    const StateContent& content = served->state.content;
    for (std::size_t i = 0; i < content.guides.size(); ++i) {
        for (const std::string& serial : content.guides[i].serials) {
            // emplace keeps the first entry: a serial listed by guides 0 and 3 resolves to guide
            // 0.
            served->guideBySerial.emplace(ToUpperText(serial), i);
        }
    }
    for (std::size_t i = 0; i < content.general.size(); ++i) {
        served->generalByName.emplace(ToUpperText(content.general[i].name), i);
    }
    return served;
}

void RepeatedError::Report(const std::string& message) {
    auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        // loggedAt_ does not advance on a suppressed repeat, so the interval runs from the last
        // logged line. With 60 s, a message logged at 0 s is dropped at 59 s and logged again at
        // 60 s.
        if (message == last_ && now - loggedAt_ < interval_) {
            return;
        }
        last_ = message;
        loggedAt_ = now;
    }
    spdlog::error("{}", message);
}

void RepeatedError::Clear() {
    std::lock_guard lock(mutex_);
    // Forgetting the message lets the same error be logged at once if it returns after a recovery.
    last_.clear();
}

StateSource::StateSource(Repository repository, std::chrono::milliseconds poll,
                         std::chrono::milliseconds errorInterval, Clock now)
    : repository_(std::move(repository)),
      poll_(poll),
      unreadable_(errorInterval),
      now_(now ? std::move(now) : Clock([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
              .count();
      })) {}

StateSource::~StateSource() {
    // Destroying a std::thread that is still joinable would terminate the process.
    Stop();
}

Result<std::shared_ptr<const ServedState>> StateSource::ReadState(const fs::path& file) const {
    using R = Result<std::shared_ptr<const ServedState>>;
    Result<std::optional<std::string>> read = FileSystem::ReadTextIfPresent(file);
    if (!read || !*read) {
        // A missing file is no error to the read itself, so it is turned into one here.
        return R::Error(read ? "cannot read " + file.string() + ": it is gone" : read.error());
    }
    const std::string& text = **read;
    Result<PublishedState> parsed = PublishedState::FromJson(text);
    if (!parsed) {
        return R::Error(file.string() + ": " + parsed.error());
    }
    Sha256 sha;
    // Hashes the raw bytes, so two files count as the same state only when they are identical.
    sha.Update(text.data(), text.size());
    return ServedState::Make(std::move(parsed).value(), sha.FinishHex());
}

Status StateSource::Start() {
    Result<std::shared_ptr<const ServedState>> first = ReadState(repository_.StateFile());
    if (!first) {
        return Status::Error(first.error() + " (nothing to serve: publish into " +
                             repository_.root().string() + " first)");
    }
    struct stat info {};
    // If this fails, seen_ stays empty and the first Look reads the file again; the digest check
    // there keeps the state from being queued twice.
    if (::stat(repository_.StateFile().c_str(), &info) == 0) {
        seen_ = {
            static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    }
    std::shared_ptr<const ServedState> state = *first;
    {
        std::lock_guard lock(mutex_);
        current_ = state;
        // With activation at 5000 and the clock at 3000, the previous state is served and this one
        // waits. Without a previous state it is served early.
        if (state->state.activatesMs > now_() && !state->state.previous.empty()) {
            // The other instances still serve the state this one replaces.
            Result<std::shared_ptr<const ServedState>> before =
                ReadState(repository_.StateCopy(state->state.previous));
            if (before) {
                current_ = *before;
                pending_.push_back({state, state->state.activatesMs});
            } else {
                spdlog::warn("{}; serving the newer state at once", before.error());
            }
        }
    }
    // Started last, because seen_ is written above without refreshMutex_.
    watcher_ = std::thread([this] { Watch(); });
    return Status::Ok();
}

void StateSource::Stop() {
    {
        std::lock_guard lock(wakeMutex_);
        // Set under wakeMutex_, so the watcher cannot miss the wake-up between testing the flag
        // and going to sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    if (watcher_.joinable()) {
        watcher_.join();
    }
}

void StateSource::Replace(std::shared_ptr<const ServedState> state) {
    if (current_) {
        retired_.push_back(std::move(current_));
    }
    current_ = std::move(state);
}

std::shared_ptr<const ServedState> StateSource::Current() {
    std::lock_guard lock(mutex_);
    if (!pending_.empty()) {
        std::int64_t now = now_();
        // Several states may be due: with 1000 and 2000 waiting at 2500, both are promoted in
        // order and the later one stays current.
        while (!pending_.empty() && pending_.front().activatesMs <= now) {
            Replace(pending_.front().state);
            pending_.erase(pending_.begin());
        }
    }
    return current_;
}

void StateSource::Refresh() {
    std::lock_guard lock(refreshMutex_);
    Look();
    // Retired states no request holds any more end here, outside the lock.
    std::vector<std::shared_ptr<const ServedState>> ending;
    {
        std::lock_guard state(mutex_);
        // A count of 1 means only retired_ holds the state, and no new holder can appear, since
        // Current no longer hands it out.
        auto unused = std::partition(retired_.begin(), retired_.end(),
                                     [](const auto& retired) { return retired.use_count() > 1; });
        ending.assign(std::make_move_iterator(unused), std::make_move_iterator(retired_.end()));
        retired_.erase(unused, retired_.end());
    }
}

void StateSource::Look() {
    fs::path file = repository_.StateFile();
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        unreadable_.Report("cannot read " + file.string() + ": " + std::strerror(errno) +
                           "; serving the state read before");
        return;
    }
    std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t> identity{
        static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
        static_cast<std::int64_t>(info.st_size),
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
    if (seen_ && *seen_ == identity) {
        // Also a file that was unreadable a moment ago and is readable again without change
        // must not stay reported as unreadable.
        if (::access(file.c_str(), R_OK) == 0) {
            unreadable_.Clear();
            return;
        }
    }
    // An unchanged file that access() refuses also gets here, so that the failed read supplies the
    // error to report.
    Result<std::shared_ptr<const ServedState>> read = ReadState(file);
    if (!read) {
        unreadable_.Report(read.error() + "; serving the state read before");
        return;
    }
    unreadable_.Clear();
    // Recorded only after a successful read, so a file that fails to parse is tried again at the
    // next poll. The identity was taken before reading: a file replaced in between looks different
    // next time.
    seen_ = identity;
    std::shared_ptr<const ServedState> state = *read;
    std::lock_guard lock(mutex_);
    // A file rewritten with the same bytes has a new identity but changes nothing here.
    if (current_ && current_->digest == state->digest) {
        return;
    }
    for (const Loaded& waiting : pending_) {
        if (waiting.state->digest == state->digest) {
            return;
        }
    }
    if (state->state.activatesMs <= now_()) {
        Replace(state);
        // A state already due overrides whatever was waiting, even for a later time: one due at
        // 4000, read at 5000, drops one waiting for 9000.
        for (Loaded& waiting : pending_) {
            retired_.push_back(std::move(waiting.state));
        }
        pending_.clear();
        return;
    }
    pending_.push_back({state, state->state.activatesMs});
    // Current examines only the front, so the earliest activation must come first.
    std::sort(pending_.begin(), pending_.end(),
              [](const Loaded& a, const Loaded& b) { return a.activatesMs < b.activatesMs; });
}

void StateSource::Watch() {
    // Reading a large state must not hold up the requests answered meanwhile.
    YieldToRequestThreads();
    std::unique_lock lock(wakeMutex_);
    while (!stopping_) {
        wake_.wait_for(lock, poll_, [this] { return stopping_; });
        if (stopping_) {
            return;
        }
        // Released during the read so that Stop can set its flag meanwhile; its join still waits
        // for this Refresh to end.
        lock.unlock();
        Refresh();
        lock.lock();
    }
}

}  // namespace vireon
