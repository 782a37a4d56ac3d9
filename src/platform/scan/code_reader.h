// Reads the codes in a picture with ZXing-cpp: QR codes, Data Matrix and Code 128, the kinds a
// type plate carries. Matrix codes are found at any angle; a Code 128 only when its bars run
// roughly across the picture's rows, so a caller that knows the print's angle can also ask on
// the picture turned level (code_reader reads what it is given).
//
// Debian's ZXing-cpp 1.4 is built with assertions enabled; the one pass known to trip one on
// good pictures (merging the results of its downscaled copies) is left out.
//
// ZXing-cpp 1.4 keeps some scratch buffers in static storage (its build leaves
// ZX_THREAD_LOCAL empty), so reads are serialised by a lock inside: any thread, one read at a
// time in the whole process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/scan/luma_image.h"

namespace vireon {

enum class CodeKind : std::uint8_t { Qr = 0, DataMatrix = 1, Code128 = 2 };

// "qr", "datamatrix", "code128".
const char* CodeKindName(CodeKind kind);

struct CodeReading {
    CodeKind kind = CodeKind::Qr;
    // The code's content as UTF-8.
    std::string text;
    // The centre of the code in the picture.
    float centerX = 0;
    float centerY = 0;
};

// Every readable code of the three kinds. `linearOnly` looks for Code 128 alone (for a second
// look at a turned picture).
std::vector<CodeReading> ReadCodes(const LumaImage& image, bool linearOnly = false);

}  // namespace vireon
