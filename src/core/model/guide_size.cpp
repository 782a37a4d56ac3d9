/*
 * Measures a guide's tree in bytes and converts the total to megabytes as a number or as text.
 * Both forms start from the whole count that MicroMegabytes returns, so they cannot round
 * differently.
 */
#include "core/model/guide_size.h"

#include "core/model/guide_manifest.h"
#include "platform/storage/file_system.h"

#include <system_error>

namespace vireon {

namespace fs = std::filesystem;

Result<std::uintmax_t> GuideSize::TreeBytes(const fs::path& directory) {
    Result<std::uintmax_t> bytes = FileSystem::DirectorySizeBytes(directory);
    if (!bytes)
        return bytes;
    std::error_code ec;
    fs::path manifest = directory / GuideManifest::kInstalledFileName;
    // symlink_status does not follow links: a link under the manifest's name was not counted in
    // the total, so nothing may be taken off for it.
    fs::file_status status = fs::symlink_status(manifest, ec);
    if (!ec && fs::is_regular_file(status)) {
        std::uintmax_t size = fs::file_size(manifest, ec);
        // The comparison keeps the unsigned subtraction from wrapping; if the manifest cannot be
        // measured, the total stays as it is.
        if (!ec && size <= *bytes)
            return *bytes - size;
    }
    return bytes;
}

std::uint64_t GuideSize::MicroMegabytes(std::uintmax_t bytes) {
    // bytes * 10^6 / 2^20 exactly, in 128 bits so that no realistic size overflows.
    constexpr unsigned __int128 kDivisor = 1024 * 1024;
    unsigned __int128 scaled = static_cast<unsigned __int128>(bytes) * 1000000u;
    unsigned __int128 quotient = scaled / kDivisor;
    unsigned __int128 remainder = scaled % kDivisor;
    unsigned __int128 twice = remainder * 2;
    // 8192 bytes leave exactly half, and 7812 is even, so it stays; 24576 bytes give 23437.5,
    // which goes up to 23438.
    if (twice > kDivisor || (twice == kDivisor && (quotient & 1) != 0)) {
        ++quotient;
    }
    return static_cast<std::uint64_t>(quotient);
}

double GuideSize::Megabytes(std::uintmax_t bytes) {
    // One correctly rounded division: the nearest double to the decimal that FormatMegabytes
    // writes, which is what reading that text gives as well.
    return static_cast<double>(MicroMegabytes(bytes)) / 1e6;
}

std::string GuideSize::FormatMegabytes(std::uintmax_t bytes) {
    std::uint64_t micro = MicroMegabytes(bytes);
    std::string text = std::to_string(micro / 1000000);
    std::uint64_t fraction = micro % 1000000;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction);
        // Restores the leading zeros: 5 becomes "000005".
        digits.insert(0, 6 - digits.size(), '0');
        // Ends before the string is empty, since fraction is not zero.
        while (digits.back() == '0') {
            digits.pop_back();
        }
        text += "." + digits;
    }
    return text;
}

Result<double> GuideSize::MeasureTree(const fs::path& directory) {
    Result<std::uintmax_t> bytes = TreeBytes(directory);
    if (!bytes) {
        return bytes.status();
    }
    return Megabytes(*bytes);
}

}  // namespace vireon
