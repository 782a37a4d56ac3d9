#include "platform/scan/code_reader.h"

#include <ReadBarcode.h>

#include <mutex>

namespace vireon {

namespace {

std::mutex& ReadLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

const char* CodeKindName(CodeKind kind) {
    switch (kind) {
        case CodeKind::Qr:
            return "qr";
        case CodeKind::DataMatrix:
            return "datamatrix";
        case CodeKind::Code128:
            return "code128";
    }
    return "?";
}

std::vector<CodeReading> ReadCodes(const LumaImage& image, bool linearOnly) {
    std::vector<CodeReading> codes;
    if (image.width < 8 || image.height < 8)
        return codes;
    ZXing::DecodeHints hints;
    hints.setFormats(linearOnly ? ZXing::BarcodeFormat::Code128
                                : ZXing::BarcodeFormat::QRCode | ZXing::BarcodeFormat::DataMatrix |
                                      ZXing::BarcodeFormat::Code128);
    hints.setTryHarder(true);
    // A plate's codes are never upside down, and matrix codes are found at any angle anyway.
    hints.setTryRotate(false);
    // Debian's ZXing-cpp 1.4 is built with its assertions, and one of them fails on good
    // pictures when the results of its own downscaled passes are merged (a Code 128 read on
    // several rows at two scales): the process would abort. Callers that want a smaller scale
    // ask again with a smaller picture.
    hints.setTryDownscale(false);
    ZXing::ImageView view(image.pixels.data(), image.width, image.height, ZXing::ImageFormat::Lum);
    ZXing::Results results;
    {
        std::lock_guard<std::mutex> hold(ReadLock());
        try {
            results = ZXing::ReadBarcodes(view, hints);
        } catch (...) {
            // A damaged picture must not take the reader down; it simply holds no code.
            return codes;
        }
    }
    for (const ZXing::Result& r : results) {
        if (!r.isValid())
            continue;
        CodeReading code;
        switch (r.format()) {
            case ZXing::BarcodeFormat::QRCode:
                code.kind = CodeKind::Qr;
                break;
            case ZXing::BarcodeFormat::DataMatrix:
                code.kind = CodeKind::DataMatrix;
                break;
            case ZXing::BarcodeFormat::Code128:
                code.kind = CodeKind::Code128;
                break;
            default:
                continue;
        }
        code.text = r.text();
        auto p = r.position();
        code.centerX = (p[0].x + p[1].x + p[2].x + p[3].x) / 4.f;
        code.centerY = (p[0].y + p[1].y + p[2].y + p[3].y) / 4.f;
        codes.push_back(std::move(code));
    }
    return codes;
}

}  // namespace vireon
