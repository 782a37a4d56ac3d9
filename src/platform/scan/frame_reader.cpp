/*
 * Turns one picture into codes and placed words by splitting the work into jobs on a shared queue.
 * Read() queues the code search, finds the lines of print itself, queues one job per line and then
 * helps to empty the queue in Finish(). Only when that returns does it touch what the jobs wrote,
 * queue the second looks and turn the words' places in their crops into picture coordinates. Each
 * job writes to a slot of its own, so the mutex guards just the queue and its counters.
 */
#include "platform/scan/frame_reader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/scan/text_lines.h"

namespace vireon {

namespace {

// The part of the picture that holds the lines of print and a margin round them (where a
// plate's code is), turned level.
LumaImage PrintRegion(const LumaImage& picture, const TextLayout& layout) {
    // u runs along the print and v across it; at angle 0 they are plain x and y. The layout must
    // hold at least one line, or the bounds would keep their 1e9 start values.
    float c = std::cos(layout.angle), s = std::sin(layout.angle);
    float u0 = 1e9f, u1 = -1e9f, v0 = 1e9f, v1 = -1e9f, letter = 0;
    for (const TextLine& line : layout.lines) {
        float u = line.centerX * c + line.centerY * s, v = -line.centerX * s + line.centerY * c;
        u0 = std::min(u0, u - line.length / 2);
        u1 = std::max(u1, u + line.length / 2);
        v0 = std::min(v0, v - line.boxHeight / 2);
        v1 = std::max(v1, v + line.boxHeight / 2);
        letter = std::max(letter, line.letterHeight);
    }
    // Lines spanning 200 by 50 with letters 10 high get margins of 60 + 20 = 80 and 20 + 30 = 50
    // on each side, so the region becomes 360 by 150.
    float marginU = (u1 - u0) * 0.3f + 2 * letter, marginV = (v1 - v0) * 0.4f + 3 * letter;
    u0 -= marginU;
    u1 += marginU;
    v0 -= marginV;
    v1 += marginV;
    float uc = (u0 + u1) / 2, vc = (v0 + v1) / 2;
    // The cap at twice the picture's size bounds the memory and time of the crop when the lines
    // and their margins reach far.
    int w = std::min(int(u1 - u0), 2 * picture.width),
        h = std::min(int(v1 - v0), 2 * picture.height);
    // The centre is turned back from (u, v) to picture x and y; what lies outside the picture is
    // filled with white.
    return TurnedCrop(picture, uc * c - vc * s, uc * s + vc * c, layout.angle, w, h, 255);
}

}  // namespace

// The helper threads and their engines. A frame's jobs go into one queue; the helpers and the
// thread that called Read() take jobs until it is empty.
struct FrameReader::Crew {
    using Job = std::function<void(TextReader*)>;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<Job> jobs;
    // Jobs taken from the queue but not yet done. An empty queue alone does not mean that the
    // results are complete, so Finish() needs this count too.
    int running = 0;
    bool stopping = false;
    std::vector<std::thread> helpers;
    // Used by the thread that calls Read(); null when text is off.
    std::unique_ptr<TextReader> callerEngine;

    void Add(Job job) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            jobs.push_back(std::move(job));
        }
        wake.notify_one();
    }

    // The caller works through the queue, then waits for the helpers' last jobs.
    void Finish(TextReader* engine) {
        std::unique_lock<std::mutex> hold(mutex);
        while (true) {
            if (!jobs.empty()) {
                Job job = std::move(jobs.front());
                jobs.pop_front();
                ++running;
                // The job runs without the lock, so that the helpers can take and finish others at
                // the same time.
                hold.unlock();
                job(engine);
                hold.lock();
                --running;
                continue;
            }
            // Helpers lower the count under this mutex after their job, so seeing 0 here also
            // means that everything they wrote is visible to the caller.
            if (running == 0)
                return;
            finished.wait(hold);
        }
    }

    void Helper(std::unique_ptr<TextReader> engine) {
        std::unique_lock<std::mutex> hold(mutex);
        while (true) {
            wake.wait(hold, [&] { return stopping || !jobs.empty(); });
            // Stopping comes before any jobs still queued: they are left undone.
            if (stopping)
                return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            ++running;
            hold.unlock();
            job(engine.get());
            hold.lock();
            --running;
            finished.notify_all();
        }
    }

    // The helpers use this object's mutex, queue and conditions, so they must have ended before
    // the members are destroyed.
    ~Crew() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (auto& t : helpers)
            t.join();
    }
};

FrameReader::FrameReader(const FrameReaderOptions& options)
    : options_(options), crew_(std::make_unique<Crew>()) {}

FrameReader::~FrameReader() = default;

int FrameReader::threads() const {
    return static_cast<int>(crew_->helpers.size()) + 1;
}

Result<std::unique_ptr<FrameReader>> FrameReader::Create(const FrameReaderOptions& options) {
    using R = Result<std::unique_ptr<FrameReader>>;
    std::unique_ptr<FrameReader> reader(new FrameReader(options));
    // 0 or a negative number becomes 1: no helpers, and the caller does every job in Finish().
    int threads = std::clamp(options.threads, 1, 16);
    if (options.text) {
        auto engine = TextReader::Create(options.textReader);
        if (!engine)
            return R::Error(engine.error());
        reader->crew_->callerEngine = std::move(*engine);
    }
    // Starts at 1 because the caller counts as a thread. If an engine fails here, the return
    // destroys the reader, and ~Crew() stops and joins the helpers already started.
    for (int i = 1; i < threads; ++i) {
        std::unique_ptr<TextReader> engine;
        if (options.text) {
            auto made = TextReader::Create(options.textReader);
            if (!made)
                return R::Error(made.error());
            engine = std::move(*made);
        }
        // The plain pointer stays good: the Crew is on the heap, so moving the reader's pointer
        // does not move it, and it joins its helpers before it goes.
        Crew* crew = reader->crew_.get();
        crew->helpers.emplace_back(
            [crew, e = std::move(engine)]() mutable { crew->Helper(std::move(e)); });
    }
    return R(std::move(reader));
}

FrameReading FrameReader::Read(const LumaImage& picture) {
    auto started = std::chrono::steady_clock::now();
    FrameReading reading;
    if (picture.width < 16 || picture.height < 16)
        return reading;
    Crew& crew = *crew_;

    std::vector<CodeReading> codes;
    // Queued before the search for lines, so a helper can start on it at once. The job writes to a
    // local by reference, which is why Read() must not return before Finish().
    crew.Add([&](TextReader*) { codes = ReadCodes(picture); });
    TextLayout layout;
    if (options_.text) {
        layout = FindTextLines(picture);
        reading.angle = layout.angle;
    }

    // Each line's words, read by whichever thread takes the line.
    std::vector<std::vector<ReadWord>> lineWords(layout.lines.size());
    // Both vectors get their full size before the first job is queued: the jobs write into them
    // from several threads, and growing them would move the elements away.
    std::vector<LineCrop> crops(layout.lines.size());
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        crew.Add([&, i](TextReader* engine) {
            if (!engine)
                return;
            crops[i] = CropLine(picture, layout.lines[i], options_.letterHeight);
            lineWords[i] = engine->ReadLine(crops[i].image);
        });
    }
    crew.Finish(crew.callerEngine.get());

    // The second look at the lines that hold a word worth it.
    std::size_t looks = options_.otherLetterHeights.size();
    std::vector<std::vector<ReadWord>> again(layout.lines.size() * looks);
    std::vector<LineCrop> againCrops(layout.lines.size() * looks);
    if (options_.secondLook) {
        for (std::size_t i = 0; i < layout.lines.size(); ++i) {
            std::vector<std::string> texts;
            for (const ReadWord& w : lineWords[i])
                texts.push_back(w.text);
            // Called on the caller's thread, possibly while helpers already reread earlier lines;
            // lineWords is complete and no longer changes by then.
            if (!options_.secondLook(texts))
                continue;
            for (std::size_t k = 0; k < looks; ++k) {
                crew.Add([&, i, k](TextReader* engine) {
                    if (!engine)
                        return;
                    LineCrop& crop = againCrops[i * looks + k];
                    crop = CropLine(picture, layout.lines[i], options_.otherLetterHeights[k]);
                    again[i * looks + k] = engine->ReadLine(crop.image);
                });
            }
        }
        crew.Finish(crew.callerEngine.get());
    }

    if (codes.empty() && !layout.lines.empty()) {
        // A second look at the print's part of the picture, turned level: a Code 128 on a
        // turned plate has its bars across the rows again, and without the machine round it
        // each row's light and dark are the plate's own.
        codes = ReadCodes(PrintRegion(picture, layout));
    }
    reading.codes = std::move(codes);

    float c = std::cos(layout.angle), s = std::sin(layout.angle);
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
        const TextLine& line = layout.lines[i];
        for (std::size_t look = 0; look <= looks; ++look) {
            const std::vector<ReadWord>& words =
                look == 0 ? lineWords[i] : again[i * looks + look - 1];
            const LineCrop* crop = look == 0 ? &crops[i] : &againCrops[i * looks + look - 1];
            for (const ReadWord& w : words) {
                float midY = (w.top + w.bottom) / 2.f;
                PicturePoint a = CropToPicture(line, *crop, float(w.left), midY);
                PicturePoint b = CropToPicture(line, *crop, float(w.right), midY);
                SeenWord seen;
                seen.text = w.text;
                seen.confidence = w.confidence;
                seen.weakestLetter = w.weakestLetter;
                seen.line = static_cast<int>(i);
                // Projects both ends onto the print's direction, the same axis for all lines even
                // where a line's own crop differs. At angle 0 these are the points' x.
                seen.start = a.x * c + a.y * s;
                seen.end = b.x * c + b.y * s;
                // Taken from the line's centre, not the word's, so all words of a line get the
                // same value at every look.
                seen.across = -line.centerX * s + line.centerY * c;
                seen.letterHeight = line.letterHeight;
                seen.look = static_cast<int>(look);
                reading.words.push_back(std::move(seen));
            }
        }
    }
    reading.lines = static_cast<int>(layout.lines.size());
    reading.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return reading;
}

}  // namespace vireon
