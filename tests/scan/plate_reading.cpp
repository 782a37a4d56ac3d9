/*
 * Draws a case's plate once, then for each frame adds fresh grain to a copy, reads it and hands
 * the one reading to two SerialScans. The first has its questions answered by the caller's server,
 * the second hears only Unreachable and counts each serial as stored on the device. Both scans
 * thus judge the same frames at the same times.
 */
#include "plate_reading.h"

#include "platform/scan/luma_image.h"

namespace vireon::testing {

PlateOutcome ReadPlate(FrameReader& reader, const PlateCase& plate, int maxFrames,
                       const ServerAnswer& server,
                       const std::function<bool(const std::string&)>& storedOnDevice,
                       std::ostream* trace) {
    PlateOutcome outcome;
    PlateDesign clean = plate.design;
    // Grain is added to each frame's own copy in the loop, so the shared picture is drawn without
    // it.
    clean.noise = 0;
    auto picture = MakePlatePicture(clean);
    // A plate that cannot be drawn gives the default outcome: no serial and 0 frames.
    if (!picture)
        return outcome;
    SerialScan scan;
    scan.storedOnDevice = storedOnDevice;
    SerialScan offline;
    offline.storedOnDevice = [](const std::string&) { return true; };
    double total = 0;
    int frames = 0;
    // Goes on until both scans have read, so the frame count is that of the slower one.
    for (; frames < maxFrames && (!scan.read() || !offline.read()); ++frames) {
        Picture frame = *picture;
        // The grain is repeatable yet differs by frame: seed 2 gives 62 for frame 0 and 63 for
        // frame 1.
        AddGrain(frame, plate.design.noise,
                 plate.design.seed * 31u + static_cast<unsigned>(frames));
        FrameReading reading = reader.Read(LumaFromPicture(frame));
        total += reading.seconds;
        double now = frames * 0.2;
        scan.AddFrame(now, reading);
        offline.AddFrame(now, reading);
        if (auto question = offline.PendingQuestion())
            offline.Answer(*question, ServerVerdict::Unreachable, now);
        if (trace) {
            *trace << "frame " << frames << ":";
            for (const auto& c : FindSerialCandidates(reading))
                *trace << " " << c.serial << (c.strong ? "(strong" : "(weak")
                       << (c.besideLabel ? " labelled" : "") << " " << SerialSourceName(c.source)
                       << ")";
            *trace << "\n";
        }
        if (auto question = scan.PendingQuestion()) {
            ServerVerdict verdict = server(*question);
            if (trace)
                *trace << "  asked " << *question << ": " << int(verdict) << "\n";
            scan.Answer(*question, verdict, now);
        }
    }
    if (scan.read()) {
        outcome.shown = scan.read()->serial;
        outcome.source = SerialSourceName(scan.read()->source);
    }
    if (offline.read())
        outcome.shownOffline = offline.read()->serial;
    outcome.candidate = scan.candidate();
    outcome.frames = frames;
    // With maxFrames 0 the loop never runs, and this avoids dividing by zero.
    outcome.secondsPerFrame = frames > 0 ? total / frames : 0;
    return outcome;
}

}  // namespace vireon::testing
