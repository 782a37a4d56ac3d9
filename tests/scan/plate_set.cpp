/*
 * Builds the plate cases from a fixed table of photo conditions and one seeded generator. The case
 * index alone picks the condition, layout, code and font, so these are spread evenly, while the
 * generator supplies the random serials and the small shifts in angle, size and position. The
 * naming functions turn a case into the one-line text used in reports.
 */
#include "plate_set.h"

#include <filesystem>
#include <random>

namespace vireon::testing {

// The table is built on the first call and lives as long as the process, which keeps the pointers
// PlateSet stores in its cases valid.
const std::vector<PhotoCondition>& PhotoConditions() {
    // name, size, turn, tilt about x and y, blur, noise, light, glare
    static const std::vector<PhotoCondition> kConditions = {
        {"straight", 1280, 720, 0, 0, 0, 0, 2, 1, false},
        {"turned +20", 1280, 720, 20, 0, 0, 0, 3, 1, false},
        {"turned -20", 1280, 720, -20, 0, 0, 0, 3, 1, false},
        {"turned +12 at 640x480", 640, 480, 12, 0, 0, 0, 3, 1, false},
        {"slanted left", 1280, 720, 0, 0, 30, 0, 3, 1, false},
        {"slanted from below", 1280, 720, 0, 30, 0, 0, 3, 1, false},
        {"slanted and turned", 1280, 720, -10, 15, -25, 0, 3, 1, false},
        {"soft focus", 1280, 720, 4, 0, 0, 1.5f, 3, 1, false},
        {"out of focus", 1280, 720, -3, 0, 0, 2.0f, 3, 1, false},
        {"grainy", 1280, 720, 6, 0, 0, 0, 12, 1, false},
        {"very grainy", 1280, 720, -6, 0, 0, 0.6f, 20, 1, false},
        {"dim", 1280, 720, 3, 0, 0, 0.6f, 6, 0.4f, false},
        {"very dim", 1280, 720, -4, 0, 0, 0.8f, 8, 0.28f, false},
        {"glare", 1280, 720, 5, 0, 0, 0, 4, 1, true},
        {"glare in a dim cabin", 1280, 720, -8, 10, 0, 0.8f, 6, 0.6f, true},
        {"640x480", 640, 480, 0, 0, 0, 0, 3, 1, false},
        {"640x480 soft and grainy", 640, 480, -5, 0, 10, 1.2f, 8, 0.8f, false},
        {"1920x1080", 1920, 1080, 0, 0, 0, 0, 3, 1, false},
        {"1920x1080 turned -15 and grainy", 1920, 1080, -15, 0, 0, 0.8f, 10, 1, false},
        {"1920x1080 slanted and dim", 1920, 1080, 8, -20, 20, 0.8f, 6, 0.5f, false},
        {"everything at once", 1280, 720, 12, 10, 12, 1.0f, 8, 0.65f, true},
    };
    return kConditions;
}

const char* LayoutName(PlateLayout layout) {
    switch (layout) {
        case PlateLayout::Table:
            return "table";
        case PlateLayout::LabelAbove:
            return "label-above";
        case PlateLayout::Compact:
            return "compact";
        case PlateLayout::SwedishTable:
            return "swedish";
    }
    // Reached only by a value that is none of the enumerators above.
    return "?";
}

const char* CodeName(PlateCode code) {
    switch (code) {
        case PlateCode::None:
            return "no-code";
        case PlateCode::Qr:
            return "qr";
        case PlateCode::DataMatrix:
            return "datamatrix";
        case PlateCode::Code128:
            return "code128";
    }
    return "?";
}

// A case without a condition is described with "?". Of the font only the file name without folder
// and extension is shown.
std::string PlateCase::Describe() const {
    return std::string(condition ? condition->name : "?") + ": " + design.serial + " " +
           LayoutName(design.layout) + " " + CodeName(design.code) + " " +
           std::filesystem::path(design.font).stem().string() + (design.darkPlate ? " dark" : "");
}

std::vector<PlateCase> PlateSet(int count, std::uint32_t seed) {
    static const char* kSampleSerials[] = {"H8A1001", "H8A1002", "F6B2001"};
    const auto& conditions = PhotoConditions();
    const auto& fonts = PlateFonts();
    // All random values come from this one generator in the order of the statements below, so
    // adding, removing or moving a draw changes the plates that follow.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-1, 1);
    std::vector<PlateCase> cases;
    for (int i = 0; i < count; ++i) {
        PlateCase c;
        // The table repeats after its last row: with 21 conditions, case 21 is "straight" again.
        c.condition = &conditions[i % conditions.size()];
        const PhotoCondition& p = *c.condition;
        PlateDesign& s = c.design;
        s.seed = rng();
        // Cases 0, 3 and 6 take the three sample serials in order and case 9 starts over; the
        // cases between draw a random one, which costs an extra draw.
        s.serial = i % 3 == 0 ? kSampleSerials[(i / 3) % 3] : RandomSerial(rng());
        // Two neighbouring cases share a layout, and the four repeat every eight cases. The cast
        // relies on the enumerators having the values 0 to 3.
        s.layout = static_cast<PlateLayout>((i / 2) % 4);
        // Half the plates carry a code, the three kinds in turn.
        int code = (i / 4) % 6;
        // Steps 0 to 2 give no code and 3 to 5 become enumerators 1 to 3: cases 12 to 15 have step
        // 3, so value 1. Case 24 starts over.
        s.code = code < 3 ? PlateCode::None : static_cast<PlateCode>(code - 2);
        // The check also keeps the modulo from dividing by zero when no font is found.
        s.font = fonts.empty() ? "" : fonts[(i / 3) % fonts.size()];
        s.width = p.width;
        s.height = p.height;
        // Up to 2 degrees either way, so "turned +20" lies between 18 and 22.
        s.rotation = p.rotation + jitter(rng) * 2;
        s.tiltX = p.tiltX;
        s.tiltY = p.tiltY;
        s.blur = p.blur;
        s.noise = p.noise;
        s.light = p.light;
        s.glare = p.glare;
        // Gives a share from 0.52 to 0.72.
        s.plateShare = 0.62f + jitter(rng) * 0.1f;
        s.offsetX = jitter(rng) * 0.05f;
        s.offsetY = jitter(rng) * 0.05f;
        cases.push_back(std::move(c));
    }
    return cases;
}

}  // namespace vireon::testing
