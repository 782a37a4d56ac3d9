/*
 * Runs a subtitle file through SRTParser and turns the parser's notes into report entries, then
 * offers the parsed cues as JSON. Check decodes the bytes, loads the text once, and walks the
 * notes in order, comparing each cue with the one before it. The JSON functions take cues that are
 * already parsed and share one object layout.
 */
#include "tools/srt_check.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace vireon {

namespace {

std::string LineField(int line) {
    return "line " + std::to_string(line);
}

nlohmann::ordered_json CueObject(const SubtitleBlock& cue) {
    return {{"index", cue.Index}, {"from", cue.From}, {"to", cue.To}, {"text", cue.Text}};
}

}  // namespace

int SrtCheck::Check(std::string_view bytes, const std::string& file, CheckReport& report) {
    TextEncoding encoding = TextEncoding::Utf8;
    std::string text = DecodeText(bytes, &encoding);
    // Only a warning: the decoded text is still parsed and checked below.
    if (encoding == TextEncoding::Windows1252) {
        report.Warning(file, "", "not UTF-8: the app reads it as Windows-1252");
    }
    SRTParser parser;
    std::vector<SrtNote> notes;
    parser.Load(text, &notes);
    std::size_t cue = 0;
    const SubtitleBlock* previous = nullptr;
    for (const SrtNote& note : notes) {
        switch (note.kind) {
            case SrtNote::Kind::StrayLine:
                report.Problem(
                    file, LineField(note.line),
                    "expected a cue number, found \"" + note.text + "\"; the app skips it");
                break;
            case SrtNote::Kind::BadTimeLine:
                report.Problem(file, LineField(note.line),
                               "expected a time line HH:MM:SS,mmm --> HH:MM:SS,mmm, found \"" +
                                   note.text + "\"; the app takes the next good time line for it");
                break;
            case SrtNote::Kind::Cue: {
                // The nth Cue note belongs to the nth subtitle, so the index advances only in this
                // case.
                const SubtitleBlock& block = parser.subtitles()[cue++];
                if (block.To < block.From) {
                    report.Problem(file, LineField(note.line),
                                   "the cue ends before it starts; the app never shows it");
                }
                // After a cue from 5.0 to 8.0, a start at 4.0 is a problem, 6.0 a warning, and 8.0
                // passes because both comparisons are strict.
                if (previous && block.From < previous->From) {
                    report.Problem(file, LineField(note.line),
                                   "cues out of order: this one starts before the cue above it");
                } else if (previous && block.From < previous->To) {
                    report.Warning(
                        file, LineField(note.line),
                        "the cue overlaps the one above it, which the app shows instead");
                }
                if (block.Text.empty()) {
                    report.Warning(file, LineField(note.line), "the cue has no text");
                }
                // Set even for a cue just reported, so the next one is compared with its direct
                // neighbour.
                previous = &block;
                break;
            }
        }
    }
    if (parser.subtitles().empty()) {
        report.Problem(file, "", "no subtitle cue in the file");
    }
    return static_cast<int>(parser.subtitles().size());
}

std::string SrtCuesJson(const SRTParser& parser) {
    // Starting from an explicit array makes an empty cue list print as [] rather than null.
    nlohmann::ordered_json cues = nlohmann::ordered_json::array();
    for (const auto& cue : parser.subtitles())
        cues.push_back(CueObject(cue));
    return cues.dump(2);
}

std::string SrtCueJson(const SubtitleBlock* cue) {
    return cue ? CueObject(*cue).dump(2) : "null";
}

}  // namespace vireon
