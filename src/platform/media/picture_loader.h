// Loads pictures (JPEG and PNG) into RGBA pixels at the size they are shown. The decoding itself is
// in picture_decoder.h; this is the interface the app uses.
//
// Load() decodes off the UI thread, on a small pool (one thread per processor the process may
// run on, at most four), and completes its Pending on the UI thread, through the
// MainThreadQueue, so a task can simply co_await it:
//     Pending<Result<PicturePtr>> load = PictureLoader::Load(path, {rowWidth, 0});
//     auto picture = co_await load;
//     if (!picture.ok()) Log::Warn(picture.error());
// Every load asked for is decoded at once, in parallel, as far as memory allows: the loads of
// a whole page start together and complete in the order their decodes finish. The decodes
// running at one time hold no more than the memory budget together (kMaxDecodeBytes unless
// set otherwise), whatever a page asks for; a larger picture waits for smaller ones to end.
//
// A load nobody wants any more is given up: when the task awaiting it has gone with its
// screen, and nobody else holds its Pending, the decode is dropped before it starts or stops
// between rows, and its result (the error "cancelled") reaches nobody. So a page left at once
// does not go on decoding its photos.
//
// A picture is kept once: while anyone holds the picture of a path at a size, loading that
// path at that size again gives the same picture (at once, without decoding), and loads of it
// that overlap share one decode. Pictures from Load() free their pixels once the renderer has
// uploaded them (Picture::freePixelsOnUpload). Failures are not kept: a later load tries again.
//
// LoadNow() decodes on the calling thread, for small built-in resources at start-up; its
// pictures keep their pixels. Errors read "Cannot decode <path>: <reason>"; a missing or damaged
// file is an error, never a crash. Load() may be called from the UI thread only; LoadNow(),
// DecodeBytes() and WritePng() from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/picture.h"
#include "platform/runtime/result.h"
#include "platform/runtime/task.h"

namespace vireon {

class PictureLoader {
public:
    // A file path, or a "file://" address of one. `shownAt` is the box the picture is shown in,
    // in pixels (a side of 0 is free); the picture comes no larger than fits it with its
    // aspect kept, and never larger than the file's own size. {0, 0} decodes at full size.
    static Pending<Result<PicturePtr>> Load(const std::string& pathOrUrl, PictureSize shownAt = {});
    static Result<PicturePtr> LoadNow(const std::string& pathOrUrl, PictureSize shownAt = {});
    // Decodes a picture held in memory (from an archive, say); `name` is for messages.
    static Result<PicturePtr> DecodeBytes(const std::vector<std::uint8_t>& bytes,
                                          const std::string& name, PictureSize shownAt = {});
    // Writes RGBA pixels as a PNG file.
    static Status WritePng(const Picture& picture, const std::string& path);

    // The file path of a "file://" address (percent escapes decoded), or the text itself when
    // it is a plain path; empty for an address of another kind.
    static std::string PathOf(const std::string& pathOrUrl);

    // The number of decoding threads: the processors this process may run on, at most four.
    static int DecodeThreadCount();
    // Decodes started by Load() since the process started (kept pictures are not decoded
    // again), and of those the ones given up because nobody wanted them any more.
    static std::uint64_t DecodeCount();
    static std::uint64_t CancelledCount();

    // The memory that decodes running at one time may hold together; returns the one before.
    // For tests and benchmarks: the app keeps the default.
    static std::size_t SetMemoryBudget(std::size_t bytes);
    // The most that decodes held together since the last call (or the start).
    static std::size_t TakePeakDecodeBytes();
};

}  // namespace vireon
