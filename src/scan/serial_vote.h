// Which serial the scan screen shows: a camera sends frames all the time, and a reading that
// changes from frame to frame is not yet a reading. The vote keeps what each frame read over the
// last second (kWindow) and names a leader only when one serial was read
//   - in at least two frames,
//   - more often than any other serial, and
//   - in at least half of the frames that read anything.
// A serial that a code carried counts as from the code (a code wins over print); the leader is
// strong when at least two of its frames read it strongly (serial_candidates.h).
//
// Times are the app clock's seconds. UI thread (a plain value type).
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "scan/serial_candidates.h"

namespace vireon {

struct VoteLeader {
    std::string serial;
    SerialSource source = SerialSource::Text;
    bool strong = false;
    int frames = 0;
};

class SerialVote {
public:
    static constexpr double kWindow = 1.0;

    // What one frame read: its best candidate, or null when it read none.
    void Add(double time, const SerialCandidate* best);
    std::optional<VoteLeader> Leader(double now) const;
    void Clear() { readings_.clear(); }
    // Takes a serial's readings out (the guide server does not know it).
    void Forget(const std::string& serial);

private:
    struct Reading {
        double time;
        bool read;
        SerialCandidate best;
    };
    std::deque<Reading> readings_;
};

}  // namespace vireon
