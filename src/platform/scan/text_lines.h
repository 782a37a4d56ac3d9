// Finds the lines of print in a photograph, so that the text reader is given one straight line
// at a time instead of the whole picture.
//
// Why our own: a type plate is photographed by hand, turned by up to 20 degrees and seen at a
// slant, and a page reader's own layout analysis (Tesseract's) expects a scanned page, nearly
// level, and costs several times as much on a camera frame as reading the few lines of a plate.
// Finding the lines is cheap and reliable with the shape of print itself:
//   1. The picture is made dark-on-light marks by a local threshold (Sauvola's: a pixel is ink
//      when it is clearly darker than the mean round it, by a margin that grows with the local
//      contrast), so that dim corners, a glare spot and a dark machine round the plate do not
//      move the threshold of the print.
//   2. Connected marks of a letter's size are collected.
//   3. The picture's angle is the one at which the marks' centres pile up in the fewest rows
//      (the sharpest projection profile), searched over +-30 degrees.
//   4. Each mark is chained to the nearest mark to its right along that angle, of a similar
//      height, no farther than about a letter: a chain is one line (a label and the value in the
//      next column are two lines). A line's own angle is fitted through its marks, so that the
//      lines of a plate seen at a slant, which are not parallel, each come out level.
// Light letters on a dark plate are found the same way on the inverted picture.
//
// Pure functions; any thread; nothing is shared between calls.
#pragma once

#include <vector>

#include "platform/scan/luma_image.h"

namespace vireon {

struct TextLine {
    // The centre of the line's box in the picture's pixels, the direction along the line
    // (radians; 0 is left to right, positive turns clockwise on the screen), the box's length
    // along it and its height across it.
    float centerX = 0;
    float centerY = 0;
    float angle = 0;
    float length = 0;
    float boxHeight = 0;
    // The median height of its marks (about the capitals' height, or the small letters' for a
    // line mostly of them).
    float letterHeight = 0;
    int marks = 0;
    // Light letters on a dark ground.
    bool lightText = false;
};

struct TextLayout {
    std::vector<TextLine> lines;
    // The angle of the print as a whole (radians, as TextLine::angle).
    float angle = 0;
};

struct TextLineOptions {
    // At most this many lines, the largest first.
    int maxLines = 24;
    // Also look for light letters on a dark ground.
    bool lightText = true;
};

TextLayout FindTextLines(const LumaImage& image, const TextLineOptions& options = {});

// A line cut out of the picture and turned level, dark letters on a light ground, scaled so its
// letters are `letterHeight` pixels high, with a margin round it.
struct LineCrop {
    LumaImage image;
    // Crop pixels per picture pixel.
    float scale = 1;
};
LineCrop CropLine(const LumaImage& image, const TextLine& line, float letterHeight = 32);

// The picture point of a crop pixel (x, y) of CropLine(image, line, letterHeight).
struct PicturePoint {
    float x = 0;
    float y = 0;
};
PicturePoint CropToPicture(const TextLine& line, const LineCrop& crop, float x, float y);

}  // namespace vireon
