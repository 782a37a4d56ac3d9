// Draws photographs of machine type plates for the tests and the benchmark: a plate with the
// maker's name, the type, the serial beside a label, the year and the mass, in one of several
// layouts and fonts, with or without a code that holds the serial; laid on a painted machine
// surface and photographed as a hand-held phone would: turned, seen at a slant, out of focus,
// grainy, dim, with a glare spot, at 640x480 to 1920x1080.
//
// Everything is drawn here from a plate's design (PlateDesign): fonts from Debian's
// fonts-dejavu-core and fonts-noto-core through SDL2_ttf, codes by ZXing-cpp's writer. The same
// design and seed always give the same picture.
//
// Not thread-safe: SDL2_ttf keeps global state. One thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/picture.h"
#include "platform/runtime/result.h"

namespace vireon::testing {

enum class PlateLayout : std::uint8_t {
    // Rows of "label  value" under the maker's name, English and Finnish labels.
    Table = 0,
    // The serial large under its label, the other values in a row below.
    LabelAbove = 1,
    // A compact plate: "S/N" and the serial, a type designation that looks like a serial too.
    Compact = 2,
    // Rows with Swedish and English labels ("Serienummer").
    SwedishTable = 3,
};

enum class PlateCode : std::uint8_t { None = 0, Qr = 1, DataMatrix = 2, Code128 = 3 };

struct PlateDesign {
    std::string serial = "H8A1001";
    PlateLayout layout = PlateLayout::Table;
    PlateCode code = PlateCode::None;
    // A font file; empty: DejaVu Sans Bold.
    std::string font;
    int width = 1280;
    int height = 720;
    // The plate's width as a share of the picture's width before it is turned or tilted.
    float plateShare = 0.62f;
    // The plate's centre from the picture's centre, as shares of the width and height.
    float offsetX = 0;
    float offsetY = 0;
    // Turned in the picture's plane, degrees (positive: clockwise).
    float rotation = 0;
    // Seen at a slant: the plate turned about its horizontal and vertical axes, degrees.
    float tiltX = 0;
    float tiltY = 0;
    // Out of focus: a Gaussian blur of this many pixels (sigma) at 1280 pixels of width, scaled
    // with the picture.
    float blur = 0;
    // Sensor grain: Gaussian noise of this standard deviation (0..255).
    float noise = 0;
    // Light: 1 is a well-lit picture, 0.35 a dim one (darker and flatter).
    float light = 1;
    // A bright reflection on the plate.
    bool glare = false;
    // False: only the machine's surface, no plate at all.
    bool withPlate = true;
    // Dark plate with light letters.
    bool darkPlate = false;
    std::uint32_t seed = 1;
};

// The picture the design describes, RGBA.
Result<Picture> MakePlatePicture(const PlateDesign& design);

// The fonts the plates are drawn in (files that exist on this machine).
const std::vector<std::string>& PlateFonts();

// A random serial of one of the schemes makers use: model letter and digit, a series letter
// and a running number (H8A1001), a longer series code (TK24C00517) or a 17-character vehicle
// identification number. Letters exclude I, O and Q, which such schemes leave out because they
// read as 1 and 0.
std::string RandomSerial(std::uint32_t seed);

// Adds sensor grain: Gaussian noise of standard deviation `sigma` (0..255), the same for
// the same seed. A camera's frames of one plate differ by this.
void AddGrain(Picture& picture, float sigma, std::uint32_t seed);

// Writes a picture as a JPEG of the given quality.
Status WriteJpeg(const Picture& picture, const std::string& path, int quality = 90);

}  // namespace vireon::testing
