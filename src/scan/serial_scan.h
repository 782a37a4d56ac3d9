// What the scan screen makes of the frames it reads: the candidates of each frame (see
// serial_candidates.h), the vote over the last second (serial_vote.h), and whether the vote's
// leader may be called read.
//
//   - A serial from a code is read as soon as it leads the vote: a code's content is checked
//     by its own error correction.
//   - A serial from print is read only once something that knows the machines confirms it:
//     the guide server (its size answer for that serial), or, when the server cannot be
//     reached, the device itself for a strong reading (a guide or cabin data of that serial
//     is stored here). A misread serial is unknown to both, so it never shows as read; it
//     stays a candidate while frames come, and a serial the server does not know is left out
//     of the vote so that the next candidate can lead.
// The server is asked about each leader once; the caller asks it (PendingQuestion) and hands
// the answer back (Answer). Once a serial is read, frames change nothing until Restart().
//
// UI thread (a plain value type; the caller runs the requests).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "scan/serial_candidates.h"
#include "scan/serial_vote.h"

namespace vireon {

enum class ServerVerdict : std::uint8_t { Known = 0, Unknown = 1, Unreachable = 2 };

struct ScanRead {
    std::string serial;
    SerialSource source = SerialSource::Text;
};

class SerialScan {
public:
    // What the candidate line says about the serial being read.
    enum class Note : std::uint8_t {
        None = 0,
        Checking = 1,     // the guide server is being asked
        CannotCheck = 2,  // no server to ask, and the device does not know the serial
        NotKnown = 3,     // the guide server does not know it (and nothing else is read)
    };

    // Whether the device holds a guide or cabin data of the serial (the offline check).
    std::function<bool(const std::string&)> storedOnDevice;

    void AddFrame(double now, const FrameReading& reading);
    // The serial the guide server should now be asked about; each serial is asked once.
    std::optional<std::string> PendingQuestion();
    void Answer(const std::string& serial, ServerVerdict verdict, double now);

    const std::optional<ScanRead>& read() const { return read_; }
    // The serial being read but not (yet) read, "" for none, and what to say of it.
    const std::string& candidate() const { return candidate_; }
    Note note() const { return note_; }
    // Frames read since the last Restart().
    int frames() const { return frames_; }

    // Scan again: forgets the read serial and the vote, keeps what the server said.
    void Restart();

private:
    void Decide(double now);

    SerialVote vote_;
    std::map<std::string, ServerVerdict> verdicts_;
    std::set<std::string> asked_;
    std::optional<std::string> question_;
    std::optional<ScanRead> read_;
    std::string candidate_;
    Note note_ = Note::None;
    int frames_ = 0;
    // The best candidate of the last frame, shown while no serial leads, and the serial the
    // server does not know that the frame read, shown when it read nothing else.
    std::string lastBest_;
    std::string lastUnknown_;
};

}  // namespace vireon
