// Decoding one picture file into RGBA pixels at the size it will be shown, with as little
// memory as the format allows:
//   - JPEG through libturbojpeg, whose scaled decoding (1/2, 1/4, 1/8) skips most of the work
//     for a picture shown much smaller than it is: the file is decoded at the smallest of those
//     scales that still covers the shown size;
//   - PNG through libpng, one row at a time into the scaler, so the full-size picture never
//     exists in memory (interlaced files, which need the whole picture, are the exception).
// Whatever comes out of the decoder is then scaled once, by area averaging, to the shown size.
// A picture is never made larger than it is.
//
// Only those two formats are decoded, and they are told by their first bytes, never by the
// file name: a file of any other kind (GIF, BMP, WebP, SVG, TIFF, text...) is refused with what
// it looks like, so no other decoder ever sees a guide's bytes.
//
// A picture file is outside input and may lie about itself. Before any decoder runs, its header
// is read by our own code: the size it declares must be at most kMaxPictureSide on each side
// and kMaxPicturePixels in all, and the memory its decode would hold at its peak (PictureHeader::
// DecodeBytes: the file for a JPEG, the whole picture's coefficients or pixels where the format
// needs them at once, the output) at most kMaxDecodeBytes. A few bytes declaring 30000 x 30000
// are refused before anything is allocated for them. The decoders then check the same figures
// again from their own reading of the header.
//
// Errors read "Cannot decode <name>: <reason>". Any thread; nothing is shared between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/media/picture.h"
#include "platform/runtime/result.h"

namespace vireon {

// Pictures larger than these are refused unread: no guide needs them, and a damaged or hostile
// header can claim any size.
inline constexpr int kMaxPictureSide = 8192;
inline constexpr long long kMaxPicturePixels = 40'000'000;
// The most memory one decode may hold at its peak: a 40-megapixel interlaced PNG fits, a
// 40-megapixel progressive JPEG without chroma subsampling (240 MB of coefficients) does not.
inline constexpr std::size_t kMaxDecodeBytes = 160u << 20;
// Larger files are refused before they are read.
inline constexpr std::uint64_t kMaxPictureFileBytes = 256u << 20;

enum class PictureFormat : std::uint8_t { Jpeg = 1, Png = 2 };

// What a picture file says about itself, read without decoding it.
struct PictureHeader {
    PictureFormat format = PictureFormat::Jpeg;
    int width = 0;
    int height = 0;
    // The decoder needs the whole picture at once: a progressive JPEG, or one whose colour
    // components come in separate scans, keeps every coefficient; an interlaced PNG every pixel.
    bool whole = false;
    // JPEG: the 8x8 coefficient blocks of all its components, each 128 bytes when kept.
    std::uint64_t blocks = 0;
    std::uint64_t fileBytes = 0;

    // The memory a decode of it shown in `box` holds at its peak, an estimate on the high side.
    std::size_t DecodeBytes(PictureSize box) const;
};

// Reads the header of a picture held in memory, or refuses it: not a JPEG or PNG, a header
// that is damaged or cut short, a declared size over the limits. `name` is for messages.
Result<PictureHeader> ReadPictureHeader(const std::uint8_t* data, std::size_t size,
                                        const std::string& name);
// The same for a file, reading only as far as its header goes (and refusing a file larger than
// kMaxPictureFileBytes unread): whether a stored file is a picture the decoders would take.
Result<PictureHeader> ReadPictureFileHeader(const std::string& path);

// The size a width x height picture takes inside `box` with its aspect kept, never larger than
// the picture itself; a side of 0 in the box is free, and a box of {0, 0} keeps the picture's
// own size. Neither side of the answer is below 1.
PictureSize FittedSize(int width, int height, PictureSize box);

// The denominator of libturbojpeg's scaled decoding for a width x height JPEG shown at
// `target` (a FittedSize of it): the largest of 8, 4, 2 and 1 whose scaled picture is still at
// least as large as the target on both sides.
int JpegScaleDenominator(int width, int height, PictureSize target);

// How a decode is run by its caller (the loader's pool); both are optional.
struct DecodeControl {
    // Called once the header has passed the limits, with its PictureHeader::DecodeBytes, before
    // the decoder allocates anything for the picture; the decode goes on only when it returns
    // true (it may wait until that much memory is free).
    std::function<bool(std::size_t bytes)> admit;
    // Asked on the decoding thread whether nobody wants the picture any more: true stops the
    // decode as soon as it can (before it starts, while it waits to be admitted, and between a
    // PNG's rows) with the error "cancelled".
    std::function<bool()> cancelled;
};

Result<PicturePtr> DecodePictureFile(const std::string& path, PictureSize box,
                                     const DecodeControl& control = {});
Result<PicturePtr> DecodePictureBytes(const std::uint8_t* data, std::size_t size,
                                      const std::string& name, PictureSize box,
                                      const DecodeControl& control = {});

}  // namespace vireon
