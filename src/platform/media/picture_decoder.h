// Decoding one picture file into RGBA pixels at the size it will be shown, with as little
// memory as the format allows:
//   - JPEG through libturbojpeg, whose scaled decoding (1/2, 1/4, 1/8) skips most of the work
//     for a picture shown much smaller than it is: the file is decoded at the smallest of those
//     scales that still covers the shown size;
//   - PNG through libpng, one row at a time into the scaler, so the full-size picture never
//     exists in memory (interlaced files, which need the whole picture, are the exception);
//   - every other format SDL2_image reads, decoded whole.
// Whatever comes out of the decoder is then scaled once, by area averaging, to the shown size.
// A picture is never made larger than it is.
//
// Formats are told by their first bytes, not by the file name. Errors read
// "Cannot decode <name>: <reason>". Any thread; nothing is shared between calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/media/picture.h"
#include "platform/runtime/result.h"

namespace vireon {

// The size a width x height picture takes inside `box` with its aspect kept, never larger than
// the picture itself; a side of 0 in the box is free, and a box of {0, 0} keeps the picture's
// own size. Neither side of the answer is below 1.
PictureSize FittedSize(int width, int height, PictureSize box);

// The denominator of libturbojpeg's scaled decoding for a width x height JPEG shown at
// `target` (a FittedSize of it): the largest of 8, 4, 2 and 1 whose scaled picture is still at
// least as large as the target on both sides.
int JpegScaleDenominator(int width, int height, PictureSize target);

Result<PicturePtr> DecodePictureFile(const std::string& path, PictureSize box);
Result<PicturePtr> DecodePictureBytes(const std::uint8_t* data, std::size_t size,
                                      const std::string& name, PictureSize box);

}  // namespace vireon
