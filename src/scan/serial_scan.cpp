/*
 * Settles on one serial from the readings of many frames. AddFrame gives the vote its best
 * candidate not refused by the server, and Decide judges the vote's leader; a printed serial
 * without a verdict becomes a question, which PendingQuestion hands out and Answer resolves by
 * running Decide again. Once read_ is set, it stays as it is until Restart.
 */
#include "scan/serial_scan.h"

namespace vireon {

void SerialScan::AddFrame(double now, const FrameReading& reading) {
    if (read_)
        return;
    ++frames_;
    std::vector<SerialCandidate> candidates = FindSerialCandidates(reading);
    const SerialCandidate* best = nullptr;
    lastUnknown_.clear();
    for (const SerialCandidate& c : candidates) {
        auto verdict = verdicts_.find(c.serial);
        if (verdict != verdicts_.end() && verdict->second == ServerVerdict::Unknown) {
            // Candidates come best first, so the first refused one is kept for the note.
            if (lastUnknown_.empty())
                lastUnknown_ = c.serial;
            continue;
        }
        best = &c;
        break;
    }
    // A frame without a usable candidate still goes to the vote, as null.
    vote_.Add(now, best);
    lastBest_ = best ? best->serial : "";
    Decide(now);
}

void SerialScan::Decide(double now) {
    if (read_)
        return;
    // Dropped on each decision, so a question not yet fetched never outlives its serial's lead.
    question_.reset();
    std::optional<VoteLeader> leader = vote_.Leader(now);
    if (leader) {
        auto verdict = verdicts_.find(leader->serial);
        if (verdict != verdicts_.end() && verdict->second == ServerVerdict::Unknown)
            leader.reset();
    }
    if (!leader) {
        bool unknownOnly = lastBest_.empty() && !lastUnknown_.empty();
        candidate_ = unknownOnly ? lastUnknown_ : lastBest_;
        note_ = unknownOnly ? Note::NotKnown : Note::None;
        return;
    }
    candidate_ = leader->serial;
    if (IsCodeSource(leader->source)) {
        read_ = ScanRead{leader->serial, leader->source};
        return;
    }
    auto verdict = verdicts_.find(leader->serial);
    if (verdict == verdicts_.end()) {
        note_ = Note::Checking;
        // While an answer is awaited the note stays at Checking, but the serial is not asked about
        // twice.
        if (!asked_.count(leader->serial))
            question_ = leader->serial;
        return;
    }
    if (verdict->second == ServerVerdict::Known) {
        read_ = ScanRead{leader->serial, leader->source};
        return;
    }
    // No server to ask: a strong reading of a serial the device knows is read.
    if (leader->strong && storedOnDevice && storedOnDevice(leader->serial)) {
        read_ = ScanRead{leader->serial, leader->source};
        return;
    }
    note_ = Note::CannotCheck;
}

std::optional<std::string> SerialScan::PendingQuestion() {
    if (!question_)
        return std::nullopt;
    std::string serial = *question_;
    question_.reset();
    asked_.insert(serial);
    return serial;
}

void SerialScan::Answer(const std::string& serial, ServerVerdict verdict, double now) {
    verdicts_[serial] = verdict;
    // Votes already cast for a refused serial must not keep it in the lead.
    if (verdict == ServerVerdict::Unknown)
        vote_.Forget(serial);
    Decide(now);
}

void SerialScan::Restart() {
    read_.reset();
    vote_.Clear();
    candidate_.clear();
    lastBest_.clear();
    lastUnknown_.clear();
    note_ = Note::None;
    question_.reset();
    frames_ = 0;
    // A serial the server could not be asked about is asked again on the next scan.
    for (auto it = verdicts_.begin(); it != verdicts_.end();) {
        if (it->second == ServerVerdict::Unreachable) {
            // Both entries must go: with asked_ left, the serial would stay at Checking and never
            // be asked about. Known and Unknown verdicts outlast the restart.
            asked_.erase(it->first);
            it = verdicts_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace vireon
