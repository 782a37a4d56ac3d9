/*
 * Builds short byte strings that open like picture files, with the declared size written into the
 * header fields and little or no pixel data behind it. The 16-bit and 32-bit helpers write the
 * big-endian numbers of JPEG and PNG, and PutLittle writes the little-endian ones of GIF, BMP and
 * WebP. Sizes are not checked against their fields, so a number wider than its field loses its
 * high bits.
 */
#include "hostile_pictures.h"

#include <zlib.h>

namespace vireon::testing {

namespace {

void Put16(std::string& out, unsigned value) {
    out += static_cast<char>(value >> 8 & 0xFF);
    out += static_cast<char>(value & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

// Lowest byte first, for at most four bytes: 300 in two bytes becomes 2C 01.
void PutLittle(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// The length counts the data alone, while the checksum covers the type and the data together. The
// type must have at least four characters, since exactly four are read.
void PngChunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    std::string typed = std::string(type, 4) + data;
    out += typed;
    Put32(out, static_cast<std::uint32_t>(
                   ::crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

}  // namespace

std::string JpegHeader(std::uint8_t frameMarker, int width, int height,
                       const std::vector<std::uint8_t>& sampling, int scanComponents) {
    std::string out = "\xFF\xD8";
    // A quantisation table, so the header reads as a camera's would.
    out += "\xFF\xDB";
    // The length counts itself (2), the table's id byte and its 64 entries: 67.
    Put16(out, 2 + 65);
    out += '\0';
    out += std::string(64, '\x01');
    out += '\xFF';
    out += static_cast<char>(frameMarker);
    // Two length bytes, one of precision, four of size and one count make 8, plus three per
    // component: 17 for three components.
    Put16(out, static_cast<unsigned>(8 + 3 * sampling.size()));
    out += '\x08';
    // JPEG stores the height before the width.
    Put16(out, static_cast<unsigned>(height));
    Put16(out, static_cast<unsigned>(width));
    out += static_cast<char>(sampling.size());
    for (std::size_t c = 0; c < sampling.size(); ++c) {
        out += static_cast<char>(c + 1);
        out += static_cast<char>(sampling[c]);
        out += '\0';
    }
    out += "\xFF\xDA";
    Put16(out, static_cast<unsigned>(6 + 2 * scanComponents));
    out += static_cast<char>(scanComponents);
    for (int c = 0; c < scanComponents; ++c) {
        // The scan names the ids given in the frame header, which count from 1, so scanComponents
        // should not exceed the number of sampling entries.
        out += static_cast<char>(c + 1);
        out += '\0';
    }
    const bool progressive = frameMarker == 0xC2;
    out += '\0';
    // Last coefficient of the scan: a progressive first scan holds only the DC value (0 to 0), a
    // baseline one all 64 (0 to 63).
    out += progressive ? '\0' : '\x3F';
    out += '\0';
    out += std::string(16, '\x55');
    out += "\xFF\xD9";
    return out;
}

std::string ProgressiveJpegBomb(int width, int height) {
    // Sampling 2x2 for the first component and 1x1 for the others is 4:2:0. A progressive decoder
    // keeps coefficients for the whole picture between scans, so the declared size costs memory
    // early.
    return JpegHeader(0xC2, width, height, {0x22, 0x11, 0x11}, 1);
}

std::string PngHeader(std::uint32_t width, std::uint32_t height, bool interlaced) {
    std::string out = "\x89PNG\r\n\x1A\n";
    std::string ihdr;
    Put32(ihdr, width);
    Put32(ihdr, height);
    ihdr += '\x08';  // bits per sample
    ihdr += '\x02';  // RGB
    ihdr += '\0';
    ihdr += '\0';
    ihdr += interlaced ? '\x01' : '\0';
    PngChunk(out, "IHDR", ihdr);
    PngChunk(out, "IDAT", "");
    PngChunk(out, "IEND", "");
    return out;
}

std::string GifHeader(int width, int height) {
    std::string out = "GIF89a";
    PutLittle(out, static_cast<std::uint32_t>(width), 2);
    PutLittle(out, static_cast<std::uint32_t>(height), 2);
    // The explicit length keeps the zero bytes, which a plain literal would lose at the first one.
    out += std::string("\x00\x00\x00", 3);
    // One image descriptor as large as the screen, and the trailer.
    out += ',';
    PutLittle(out, 0, 4);
    PutLittle(out, static_cast<std::uint32_t>(width), 2);
    PutLittle(out, static_cast<std::uint32_t>(height), 2);
    out += '\0';
    out += "\x02\x02\x44\x01\x00;";
    return out;
}

std::string BmpHeader(int width, int height) {
    std::string out = "BM";
    PutLittle(out, 54, 4);
    PutLittle(out, 0, 4);
    PutLittle(out, 54, 4);
    PutLittle(out, 40, 4);
    PutLittle(out, static_cast<std::uint32_t>(width), 4);
    PutLittle(out, static_cast<std::uint32_t>(height), 4);
    PutLittle(out, 1, 2);
    PutLittle(out, 24, 2);
    // These zeros complete the 40-byte info header: 30 bytes precede them, so the file ends at
    // byte 54, just where the pixels would begin.
    out += std::string(24, '\0');
    return out;
}

std::string WebpHeader(int width, int height) {
    // The extended form, whose canvas size is 24-bit minus one.
    std::string chunk = "VP8X";
    PutLittle(chunk, 10, 4);
    chunk += std::string(4, '\0');
    // Needs a width of at least 1; 30000 is stored as 29999.
    PutLittle(chunk, static_cast<std::uint32_t>(width - 1), 3);
    PutLittle(chunk, static_cast<std::uint32_t>(height - 1), 3);
    std::string out = "RIFF";
    // Counts the "WEBP" tag (4) and the chunk (8 of header, 10 of payload): 22.
    PutLittle(out, static_cast<std::uint32_t>(4 + chunk.size()), 4);
    return out + "WEBP" + chunk;
}

std::string PnmHeader(int width, int height) {
    return "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
           std::string(12, '\x7F');
}

std::string TiffHeader() {
    // The first directory is at offset 8 and has zero entries; the length of 10 keeps the embedded
    // zero bytes.
    return std::string("II*\0\x08\0\0\0\0\0", 10);
}

std::string TinySvg() {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30000\" height=\"30000\">"
           "<circle cx=\"900\" cy=\"900\" r=\"800\" fill=\"red\"/></svg>\n";
}

}  // namespace vireon::testing
