// Picture files as an attacker or a broken tool makes them, built byte by byte: headers that
// declare sizes far beyond what their few bytes hold (decompression bombs), and files of kinds
// the app does not decode dressed up with a picture's name. Shared by the decoder's tests, the
// page tests and the pictures benchmark's hostile pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vireon::testing {

// The markers of a JPEG up to and including its first scan header, and a few bytes of scan
// data: SOI, a frame header of `frameMarker` (0xC0 baseline, 0xC2 progressive) declaring
// width x height with one component per entry of `sampling` (each horizontal << 4 | vertical),
// and a scan of the first `scanComponents` of them.
std::string JpegHeader(std::uint8_t frameMarker, int width, int height,
                       const std::vector<std::uint8_t>& sampling, int scanComponents);
// A progressive 4:2:0 JPEG header, the usual bomb.
std::string ProgressiveJpegBomb(int width, int height);

// The PNG signature, an IHDR chunk (8-bit RGB, its checksum right) declaring width x height,
// and an empty IDAT and IEND.
std::string PngHeader(std::uint32_t width, std::uint32_t height, bool interlaced = false);

// Headers of other formats declaring width x height (with little or no pixel data).
std::string GifHeader(int width, int height);
std::string BmpHeader(int width, int height);
std::string WebpHeader(int width, int height);
std::string PnmHeader(int width, int height);
std::string TiffHeader();
// A tiny SVG (122 bytes) of a huge canvas, as it would be named ".png" in a guide.
std::string TinySvg();

}  // namespace vireon::testing
