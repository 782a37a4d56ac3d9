// Reads one picture (a camera frame or a photo) completely: its codes and the words of every
// line of print, each word with its confidence and its place on the picture, ready for the app
// to look for a serial among them.
//
// The work of a frame is shared by `threads` threads (the caller's among them): one reads the
// codes while the caller finds the lines of print (text_lines.h), then the lines are read by
// all of them, each thread with its own Tesseract engine. A Code 128 that the first look
// misses because the plate is turned is looked for again on the picture turned level by the
// print's angle.
//
// Read() blocks its caller until the frame is read; it is meant for a worker thread
// (reading_worker.h) or a command-line tool, never the UI thread. One Read() at a time per
// FrameReader; the helpers and engines live as long as it does.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/result.h"
#include "platform/scan/code_reader.h"
#include "platform/scan/luma_image.h"
#include "platform/scan/text_reader.h"

namespace vireon {

// One word of print as read on a picture.
struct SeenWord {
    std::string text;
    float confidence = 0;     // 0..100
    float weakestLetter = 0;  // 0..100
    // The line it belongs to (an index; words of a line share it, left to right).
    int line = 0;
    // Its place along the print's direction (left and right end) and across it (the centre of
    // its line), in picture pixels measured in the frame turned by the print's angle, and the
    // height of its line's letters. Words of different lines compare in these coordinates.
    float start = 0;
    float end = 0;
    float across = 0;
    float letterHeight = 0;
    // 0 for the first look at the line; 1, 2, ... for the looks at the other letter heights.
    int look = 0;
};

struct FrameReading {
    std::vector<CodeReading> codes;
    std::vector<SeenWord> words;
    int lines = 0;
    // The print's angle, radians (positive: clockwise).
    float angle = 0;
    // How long the reading took, seconds of wall time.
    double seconds = 0;
};

struct FrameReaderOptions {
    int threads = 2;
    // Read the printed text (false: codes only).
    bool text = true;
    TextReaderOptions textReader;
    // Lines are read with their letters scaled to this height, in pixels.
    float letterHeight = 26;
    // A line whose words this says are worth it is read again with its letters at each of
    // the other heights, and the words of those looks are added with their `look`. A reader's
    // slip depends on the scale it reads at, so a word read alike at two scales is rarely a
    // slip. Empty: no second looks.
    std::function<bool(const std::vector<std::string>& lineWords)> secondLook;
    std::vector<float> otherLetterHeights = {36, 20};
};

class FrameReader {
public:
    // Loads one text engine per thread; fails when Tesseract has no model.
    static Result<std::unique_ptr<FrameReader>> Create(const FrameReaderOptions& options);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    FrameReading Read(const LumaImage& picture);
    int threads() const;

private:
    struct Crew;
    explicit FrameReader(const FrameReaderOptions& options);
    FrameReaderOptions options_;
    std::unique_ptr<Crew> crew_;
};

}  // namespace vireon
