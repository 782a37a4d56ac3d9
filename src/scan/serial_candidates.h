// What on a type plate is the machine's serial: the rules that turn the codes and words read
// from one picture (platform/scan/frame_reader.h) into serial candidates, best first.
//
// A serial is 5 to 20 upper-case letters and digits with at least one of each ("H8A1001").
// A plate carries other words and numbers too (the maker, the type, the year, the mass), and
// a type code can look like a serial ("HX840"), so:
//   - a code (QR, Data Matrix, Code 128) that holds a serial wins over any print: its content
//     is checked by the code's own error correction;
//   - in the print, the word beside a serial label ("S/N", "SN", "Serial No.", "Sarjanumero",
//     "Serienummer") is the serial: after the label on its line, at the start of the line that
//     continues it in the next column, or at the start of the line under it;
//   - any other serial-shaped word is only a candidate, for the guide server to confirm.
// A candidate is strong when it can be shown as read without the server's word: a code, or a
// labelled word read alike at two scales, sure of its weakest letter, and free of the letters
// that print alike with digits (O and 0, I and 1, Q and 0). Serial schemes leave those letters
// out for that reason; a serial that holds one is shown once the guide server knows it.
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scan/frame_reader.h"

namespace vireon {

enum class SerialSource : std::uint8_t { Qr = 0, DataMatrix = 1, Code128 = 2, Text = 3 };

// "qr", "datamatrix", "code128", "text".
const char* SerialSourceName(SerialSource source);
bool IsCodeSource(SerialSource source);

struct SerialCandidate {
    std::string serial;
    SerialSource source = SerialSource::Text;
    bool besideLabel = false;
    // The text reader's confidence of the word (0..100); 100 for a code.
    float confidence = 0;
    bool strong = false;
};

// 5 to 20 characters of A-Z and 0-9, holding both letters and digits.
bool IsSerialShape(std::string_view text);
// The serial a printed word holds, without the punctuation a plate puts round it
// ("H8A1001." -> "H8A1001"), or "" when it holds none.
std::string SerialInWord(std::string_view word);
// Whether the serial holds a letter that prints like a digit (O, I, Q).
bool HasLookalikeLetters(std::string_view serial);

// How the app reads frames for serials: `threads` threads, a second look at every line that
// holds a serial-shaped word.
FrameReaderOptions SerialReaderOptions(int threads);

// The label word or words at `index` of a line's words, as the number of words they take
// (0: no label there). Exposed for the tests.
int SerialLabelLength(const std::vector<std::string>& words, std::size_t index);

// The candidates of one picture, best first: codes, then labelled words, then the rest by
// confidence. A serial appears once, with its best source.
std::vector<SerialCandidate> FindSerialCandidates(const FrameReading& reading);

// How sure the text reader must be of a labelled word's weakest letter for the word to count
// as read without the server (Tesseract's 0..100). Tesseract's confidence of a whole word is
// not used: its LSTM engine gives clean, correct words 0 as often as garbage.
inline constexpr float kStrongLetterConfidence = 75;

}  // namespace vireon
