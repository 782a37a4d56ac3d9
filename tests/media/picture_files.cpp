/*
 * Paints a four-colour test pattern, encodes pictures as JPEG or PNG files, and reads or writes
 * whole files as strings. The JPEG path compresses in memory and stores the bytes through
 * WriteFile; the PNG path repacks the pixels for the chosen kind, then lets libpng write them to
 * an open file. Both need rgba to hold tightly packed rows, four bytes a pixel.
 */
#include "picture_files.h"

#include <png.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace vireon::testing {

// Halves round down, so with an odd size the right and bottom parts are larger: width 5 puts
// columns 0-1 left and 2-4 right.
Picture Quadrants(int width, int height) {
    Picture p;
    p.width = width;
    p.height = height;
    p.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = &p.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            bool left = x < width / 2, top = y < height / 2;
            static const std::uint8_t kColours[4][3] = {
                {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
            const std::uint8_t* c = kColours[(top ? 0 : 2) + (left ? 0 : 1)];
            px[0] = c[0];
            px[1] = c[1];
            px[2] = c[2];
            px[3] = 255;
        }
    }
    return p;
}

std::string WriteJpeg(const Picture& picture, const std::string& path) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 means rows without padding. With jpeg null and no flags, TurboJPEG allocates
    // the output buffer itself, so tjFree must release it below.
    int failed = tjCompress2(handle, picture.rgba.data(), picture.width, 0, picture.height,
                             TJPF_RGBA, &jpeg, &size, TJSAMP_420, 90, 0);
    std::string out;
    if (failed == 0) {
        WriteFile(path, std::string(reinterpret_cast<char*>(jpeg), size));
        out = path;
    }
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

namespace {

struct Written {
    std::jmp_buf jump;
};

// libpng requires that an error handler does not return, so this jumps back to the setjmp in
// WriteRows, which then returns false.
void OnError(png_structp png, png_const_charp) {
    std::longjmp(static_cast<Written*>(png_get_error_ptr(png))->jump, 1);
}

// Has no local objects with destructors for the error jump to skip. The caller owns the rows, the
// file and the png structs, and releases them on either result.
bool WriteRows(png_structp png, png_infop info, Written& w, std::FILE* file,
               std::vector<png_bytep>& rows, int width, int height, int depth, int colorType,
               int interlace, const png_color* palette, int paletteSize, const png_byte* alpha,
               int alphaSize) {
    if (setjmp(w.jump))
        return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, depth, colorType, interlace,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Both must be set before png_write_info, which writes these chunks. The one alpha entry
    // covers palette index 0, red; PNG treats indexes without an entry as opaque.
    if (palette) {
        png_set_PLTE(png, info, palette, paletteSize);
        png_set_tRNS(png, info, alpha, alphaSize, nullptr);
    }
    png_write_info(png, info);
    // Runs all the Adam7 passes itself when interlacing is set, so the same rows serve either
    // layout.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::string WritePng(const Picture& picture, PngKind kind, const std::string& path) {
    const int w = picture.width, h = picture.height;
    int channels = 4, depth = 8, colorType = PNG_COLOR_TYPE_RGBA;
    int interlace = PNG_INTERLACE_NONE;
    switch (kind) {
        case PngKind::Rgba:
            break;
        case PngKind::Rgb:
            channels = 3, colorType = PNG_COLOR_TYPE_RGB;
            break;
        case PngKind::Gray:
            channels = 1, colorType = PNG_COLOR_TYPE_GRAY;
            break;
        case PngKind::GrayAlpha:
            channels = 2, colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
            break;
        case PngKind::PaletteWithTransparency:
            channels = 1, colorType = PNG_COLOR_TYPE_PALETTE;
            break;
        case PngKind::Rgb16:
            channels = 3, depth = 16, colorType = PNG_COLOR_TYPE_RGB;
            break;
        case PngKind::InterlacedRgb:
            channels = 3, colorType = PNG_COLOR_TYPE_RGB, interlace = PNG_INTERLACE_ADAM7;
            break;
    }
    const png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const png_byte alpha[1] = {0};
    const int bytesPerSample = depth / 8;
    std::vector<png_byte> data(static_cast<std::size_t>(w) * h * channels * bytesPerSample);
    for (int i = 0; i < w * h; ++i) {
        const std::uint8_t* px = &picture.rgba[static_cast<std::size_t>(i) * 4];
        png_byte* out = &data[static_cast<std::size_t>(i) * channels * bytesPerSample];
        if (kind == PngKind::PaletteWithTransparency) {
            // A colour that matches no palette entry becomes index 3, white; the source alpha is
            // not looked at.
            int index = 3;
            for (int k = 0; k < 4; ++k) {
                if (palette[k].red == px[0] && palette[k].green == px[1] &&
                    palette[k].blue == px[2])
                    index = k;
            }
            out[0] = static_cast<png_byte>(index);
            continue;
        }
        for (int c = 0; c < channels; ++c) {
            int source =
                (kind == PngKind::Gray || kind == PngKind::GrayAlpha) ? (c == 0 ? 0 : 3) : c;
            png_byte v = px[source];
            if (bytesPerSample == 2) {
                // Repeating the byte scales 8 bits to 16 exactly, 255 to 65535 and 128 to 32896,
                // and makes the byte order irrelevant.
                out[c * 2] = v;
                out[c * 2 + 1] = v;
            } else {
                out[c] = v;
            }
        }
    }
    // The rows point into data, which must not be resized before WriteRows is done.
    std::vector<png_bytep> rows(h);
    for (int y = 0; y < h; ++y)
        rows[y] = &data[static_cast<std::size_t>(y) * w * channels * bytesPerSample];

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return {};
    Written written;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &written, OnError, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = WriteRows(png, info, written, file, rows, w, h, depth, colorType, interlace,
                        kind == PngKind::PaletteWithTransparency ? palette : nullptr, 4, alpha, 1);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok ? path : std::string();
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of the statement, so the bytes are flushed before the
// function returns.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace vireon::testing
