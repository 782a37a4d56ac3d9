/*
 * Keeps one reading per frame in a queue that is trimmed as new ones arrive, and recounts that
 * queue whenever a leader is asked for, so there is no running tally to keep in step.
 */
#include "scan/serial_vote.h"

#include <map>

namespace vireon {

void SerialVote::Add(double time, const SerialCandidate* best) {
    readings_.push_back({time, best != nullptr, best ? *best : SerialCandidate{}});
    // Older than the window is of no more use.
    while (!readings_.empty() && readings_.front().time <= time - kWindow)
        readings_.pop_front();
}

// Marks the readings as unread instead of erasing them, so they also leave the total that a leader
// needs half of.
void SerialVote::Forget(const std::string& serial) {
    for (Reading& r : readings_) {
        if (r.read && r.best.serial == serial)
            r.read = false;
    }
}

std::optional<VoteLeader> SerialVote::Leader(double now) const {
    struct Tally {
        int frames = 0;
        int strong = 0;
        bool code = false;
        SerialSource source = SerialSource::Text;
    };
    std::map<std::string, Tally> tallies;
    int reading = 0;
    for (const Reading& r : readings_) {
        if (r.time <= now - kWindow || r.time > now || !r.read)
            continue;
        ++reading;
        Tally& t = tallies[r.best.serial];
        ++t.frames;
        t.strong += r.best.strong ? 1 : 0;
        if (IsCodeSource(r.best.source) && !t.code) {
            t.code = true;
            t.source = r.best.source;
        }
    }
    const std::string* leader = nullptr;
    int best = 0, second = 0;
    for (const auto& [serial, t] : tallies) {
        if (t.frames > best) {
            second = best;
            best = t.frames;
            leader = &serial;
        } else if (t.frames > second) {
            second = t.frames;
        }
    }
    // Readings A, A, B name A: best 2, second 1, reading 3. A, A, B, B is a tie, and A, A, B, C, D
    // has 2 of 5, under half, so neither names anyone.
    if (!leader || best < 2 || best == second || 2 * best < reading)
        return std::nullopt;
    const Tally& t = tallies.at(*leader);
    VoteLeader result;
    result.serial = *leader;
    result.source = t.source;
    result.strong = t.strong >= 2;
    result.frames = t.frames;
    return result;
}

}  // namespace vireon
