// The published state a guide server answers from, read from REPO/state.json off the request
// path.
//
// A thread looks at the file every `poll` interval (a stat; the file is read only when it is
// another file or has changed) and parses a new state there, so requests never wait for a large
// state to be read. A state is served from its activation time on: one that arrives early waits
// beside the current one, and Current() switches at that moment. Instances over one repository
// therefore switch together, and every request takes one state and keeps it to its end (a size
// and the package it describes always belong together). A server started while a state waits
// for its time serves the state it replaces (from REPO/states/) until then.
//
// When the file cannot be read (no permission, an I/O error, gone), the state read before stays
// served and an error naming the path is logged at once and then once a minute while it lasts.
//
// Thread-safe; Start and Stop belong to the owner.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/runtime/result.h"
#include "server/repository.h"

namespace vireon {

// A state as served, with its look-ups.
struct ServedState {
    PublishedState state;
    // SHA-256 of the state file.
    std::string digest;
    // By serial and by general package name, in upper case.
    std::unordered_map<std::string, std::size_t> guideBySerial;
    std::unordered_map<std::string, std::size_t> generalByName;

    const PublishedGuide* GuideForSerial(std::string_view serial) const;
    const PublishedGeneral* General(std::string_view name) const;

    static std::shared_ptr<const ServedState> Make(PublishedState state, std::string digest);
};

// Logs an error at once and then at most once per interval while it lasts; a different message
// counts as new.
class RepeatedError {
public:
    explicit RepeatedError(std::chrono::milliseconds interval) : interval_(interval) {}
    void Report(const std::string& message);
    void Clear();

private:
    std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::string last_;
    std::chrono::steady_clock::time_point loggedAt_;
};

class StateSource {
public:
    using Clock = std::function<std::int64_t()>;

    // now: milliseconds since the epoch (the system clock unless a test gives its own).
    StateSource(Repository repository, std::chrono::milliseconds poll,
                std::chrono::milliseconds errorInterval, Clock now = {});
    ~StateSource();
    StateSource(const StateSource&) = delete;
    StateSource& operator=(const StateSource&) = delete;

    // Reads the state for the first time and starts watching; fails when there is none to
    // serve.
    Status Start();
    void Stop();

    std::shared_ptr<const ServedState> Current();

    // Looks at the file now (blocking); for a server that has just published.
    void Refresh();

private:
    struct Loaded {
        std::shared_ptr<const ServedState> state;
        std::int64_t activatesMs = 0;
    };
    Result<std::shared_ptr<const ServedState>> ReadState(const std::filesystem::path& file) const;
    // With refreshMutex_ held.
    void Look();
    // With mutex_ held.
    void Replace(std::shared_ptr<const ServedState> state);
    void Watch();

    Repository repository_;
    std::chrono::milliseconds poll_;
    RepeatedError unreadable_;
    Clock now_;

    std::mutex mutex_;
    std::shared_ptr<const ServedState> current_;
    // States waiting for their time, earliest first.
    std::vector<Loaded> pending_;
    // States no longer current, held until no request holds them, so that the last one to let
    // go of a large state is the watcher (at its low priority), never a request thread.
    std::vector<std::shared_ptr<const ServedState>> retired_;

    // Serialises reads of the file; the identity of the file last read.
    std::mutex refreshMutex_;
    std::optional<std::tuple<std::uint64_t, std::uint64_t, std::int64_t, std::int64_t>> seen_;

    std::mutex wakeMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread watcher_;
};

}  // namespace vireon
