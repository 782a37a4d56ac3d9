// make_plates: writes pictures of type plates as the tests draw them, to look at them or to
// give the app a plate to read.
//
//   make_plates OUT_DIR [--count N] [--seed S] [--size WxH] [--serial TEXT] [--jpeg]
//               [--layout L] [--code C] [--condition N] [--no-plate]
//
// Each picture is named after its index and serial; "truth.txt" lists file, serial, layout,
// code and the photograph's conditions, one line each.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "plate_maker.h"
#include "plate_set.h"
#include "platform/media/picture_loader.h"

int main(int argc, char** argv) {
    std::string out;
    int count = 20;
    unsigned seed = 1;
    std::string size;
    std::string serial;
    bool jpeg = false;
    bool noPlate = false;
    // Below zero means that the option was not given, and each case then keeps what the set chose
    // for it.
    int layout = -1, code = -1, condition = -1;
    CLI::App cli{"make_plates: pictures of machine type plates"};
    cli.add_option("OUT_DIR", out)->required();
    cli.add_option("--count", count);
    cli.add_option("--seed", seed);
    cli.add_option("--size", size, "every picture at WxH instead of the set's sizes");
    cli.add_option("--serial", serial, "every plate with this serial");
    cli.add_flag("--jpeg", jpeg, "JPEG instead of PNG");
    cli.add_flag("--no-plate", noPlate, "the machine's surface without a plate");
    cli.add_option("--layout", layout, "0 table, 1 label above, 2 compact, 3 Swedish table");
    cli.add_option("--code", code, "0 none, 1 QR, 2 Data Matrix, 3 Code 128");
    cli.add_option("--condition", condition, "every picture taken in this row of the conditions");
    // Returns from main with CLI11's exit code on a bad command line and also after --help, so
    // nothing is created on disk before this point.
    CLI11_PARSE(cli, argc, argv);
    // Needed before truth.txt is opened, as a stream does not create directories; one that already
    // exists is no error.
    std::filesystem::create_directories(out);
    std::ofstream truth(out + "/truth.txt");
    auto cases = vireon::testing::PlateSet(count, seed);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A reference, so the options below change the case itself, and the picture, the file name
        // and the line in truth.txt all come from the same values.
        auto& c = cases[i];
        // "640x480" gives a width of 640 and a height of 480.
        if (!size.empty())
            std::sscanf(size.c_str(), "%dx%d", &c.design.width, &c.design.height);
        if (!serial.empty())
            c.design.serial = serial;
        if (noPlate)
            c.design.withPlate = false;
        // Numbers past the last layout start over: 5 gives layout 1. The code below wraps in the
        // same way, and the condition wraps at the length of its table.
        if (layout >= 0)
            c.design.layout = static_cast<vireon::testing::PlateLayout>(layout % 4);
        if (code >= 0)
            c.design.code = static_cast<vireon::testing::PlateCode>(code % 4);
        if (condition >= 0) {
            const auto& p =
                vireon::testing::PhotoConditions()[condition %
                                                   vireon::testing::PhotoConditions().size()];
            // The pointer goes into the case along with the copied fields, so that its description
            // matches what is drawn. Coming after --size, the condition's own width and height win
            // when both options are given.
            c.condition = &p;
            c.design.width = p.width;
            c.design.height = p.height;
            c.design.rotation = p.rotation;
            c.design.tiltX = p.tiltX;
            c.design.tiltY = p.tiltY;
            c.design.blur = p.blur;
            c.design.noise = p.noise;
            c.design.light = p.light;
            c.design.glare = p.glare;
        }
        auto picture = vireon::testing::MakePlatePicture(c.design);
        // The first failure ends the run with code 1; pictures already written stay, each with its
        // line in truth.txt.
        if (!picture) {
            std::cerr << picture.error() << "\n";
            return 1;
        }
        char name[64];
        // The index keeps the names apart even when --serial gives every plate the same serial;
        // case 7 starts with "plate_007_".
        std::snprintf(name, sizeof name, "plate_%03zu_%s.%s", i, c.design.serial.c_str(),
                      jpeg ? "jpg" : "png");
        std::string path = out + "/" + name;
        vireon::Status written = jpeg ? vireon::testing::WriteJpeg(*picture, path)
                                      : vireon::PictureLoader::WritePng(*picture, path);
        if (!written) {
            std::cerr << written.error() << "\n";
            return 1;
        }
        // Written only once the picture is on disk, so the list names no file that failed.
        truth << name << "\t" << c.design.serial << "\t" << c.Describe() << "\n";
    }
    return 0;
}
