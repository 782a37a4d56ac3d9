// The size of a guide as the guide server and the app exchange it: megabytes of 1024 x 1024
// bytes, rounded to six decimals with halves going to the even neighbour.
//
// The server writes the size of a package's tree into its "getGuideSize/" answer, and the app
// measures its installed copy of the same tree (`CheckLocalSize`) and compares the two numbers
// exactly. Both sides therefore use this one function: the rounding is done on whole numbers of
// micro-megabytes, so it does not depend on how a double happens to round, and the text the
// server writes reads back (with strtod or std::from_chars) to the very double that
// `Megabytes` returns.
//
// Stateless; safe on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/runtime/result.h"

namespace vireon {

class GuideSize {
public:
    // The byte total of a tree: the lengths of all regular files in it and in all its
    // subdirectories, except the manifest an installed guide keeps at its root (the device's
    // own record, which the server's tree does not have). Symbolic links are neither followed
    // nor counted (a package never holds any). Fails when the directory does not exist or
    // cannot be listed.
    static Result<std::uintmax_t> TreeBytes(const std::filesystem::path& directory);

    // bytes / 1024 / 1024 in millionths, rounded to the nearest whole millionth, halves to
    // even: 8192 bytes are 0.0078125 MB exactly and give 7812.
    static std::uint64_t MicroMegabytes(std::uintmax_t bytes);

    // The size in megabytes as the app compares it: MicroMegabytes / 1e6.
    static double Megabytes(std::uintmax_t bytes);

    // The size as the server writes it: a decimal point, no exponent, no trailing zeros
    // ("12.5", "3", "0.000005").
    static std::string FormatMegabytes(std::uintmax_t bytes);

    // TreeBytes followed by Megabytes: the measurement of an installed guide.
    static Result<double> MeasureTree(const std::filesystem::path& directory);
};

}  // namespace vireon
