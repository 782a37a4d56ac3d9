// The generated set of type-plate photographs that the reading is measured on: a table of the
// conditions a phone's photograph is taken in (turned, slanted, out of focus, grainy, dim, with
// glare, 640x480 to 1920x1080), and plates that vary from case to case (the sample serials and
// random ones, layouts, fonts, with and without a code).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plate_maker.h"

namespace vireon::testing {

// How a photograph is taken.
struct PhotoCondition {
    const char* name;
    int width;
    int height;
    float rotation;
    float tiltX;
    float tiltY;
    float blur;
    float noise;
    float light;
    bool glare;
};

const std::vector<PhotoCondition>& PhotoConditions();

struct PlateCase {
    const PhotoCondition* condition = nullptr;
    PlateDesign design;
    // "turned +20: H8A1001 table qr DejaVuSans-Bold".
    std::string Describe() const;
};

// `count` cases: the conditions in turn, each with a plate of its own drawn from `seed`.
std::vector<PlateCase> PlateSet(int count, std::uint32_t seed);

const char* LayoutName(PlateLayout layout);
const char* CodeName(PlateCode code);

}  // namespace vireon::testing
