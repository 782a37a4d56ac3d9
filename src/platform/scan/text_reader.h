// Reads one line of print with Tesseract's line recogniser (its LSTM engine), word by word,
// each word with its confidence and where it lies in the line.
//
// The engine is told it sees one line (its page layout analysis is skipped: the lines have
// been found and turned level already, see text_lines.h), may use only the characters of
// `allowed`, and reads without dictionaries: serials and type codes are no words, and a
// dictionary would pull "H8A1O01" towards something pronounceable.
//
// A TextReader is one Tesseract engine; it is not thread-safe, so each reading thread has its
// own. Loading one takes some tens of milliseconds (the English model is read from
// tesseract-ocr-eng's tessdata).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/result.h"
#include "platform/scan/luma_image.h"

namespace tesseract {
class TessBaseAPI;
}

namespace vireon {

struct ReadWord {
    std::string text;
    // Tesseract's confidence of the word (0..100) and of its least certain character.
    float confidence = 0;
    float weakestLetter = 0;
    // The word's extent in the line image, pixels.
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct TextReaderOptions {
    // The characters the engine may read.
    std::string allowed = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/.:- ";
    std::string language = "eng";
    // Where the model lies; empty: TESSDATA_PREFIX or Tesseract's own default.
    std::string dataDirectory;
};

class TextReader {
public:
    // Fails with a message naming the package to install when the model is missing.
    static Result<std::unique_ptr<TextReader>> Create(const TextReaderOptions& options = {});
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // The words of one line of dark print on a light ground, left to right.
    std::vector<ReadWord> ReadLine(const LumaImage& line);

private:
    TextReader();
    std::unique_ptr<tesseract::TessBaseAPI> api_;
};

}  // namespace vireon
