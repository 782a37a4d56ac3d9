/*
 * Makes picture files for benchmarks: synthetic photos drawn from a seed, and for each hostile
 * kind one original file with many symbolic links to it. The encoders leave their output under a
 * name ending in ".part", and the two public makers rename it only after a successful write. A
 * file under its final name therefore counts as complete and is reused by later runs. Because
 * reuse goes by name alone, a change to the drawing or encoding shows only after the old files are
 * deleted.
 */
#include "bench_photos.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "hostile_pictures.h"

namespace vireon::bench {

namespace {

namespace fs = std::filesystem;

// Colour fields interpolated across a coarse grid of random colours, plus per-pixel grain.
std::vector<std::uint8_t> Photo(int width, int height, std::uint32_t seed) {
    constexpr int kGrid = 24;
    // A linear congruential generator modulo 2^32. The shift drops the low bits, which repeat with
    // short periods. The state is the by-value parameter, so the same seed and size always give
    // the same pixels, provided the order of the draws stays as it is.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // One more node than cells in each direction, so that the x0 + 1 and y0 + 1 lookups stay
    // inside the array: the last pixel falls in cell 23 and reads node 24.
    float grid[kGrid + 1][kGrid + 1][3];
    for (auto& row : grid)
        for (auto& cell : row)
            for (float& c : cell)
                c = 40.0f + static_cast<float>(next() % 176);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        float gy = static_cast<float>(y) * kGrid / height;
        int y0 = static_cast<int>(gy);
        float fy = gy - y0;
        for (int x = 0; x < width; ++x) {
            // Pixel position in grid units. With a width of 8000, x = 500 gives gx = 1.5, so x0 =
            // 1 and fx = 0.5: the colour is halfway between nodes 1 and 2.
            float gx = static_cast<float>(x) * kGrid / width;
            int x0 = static_cast<int>(gx);
            float fx = gx - x0;
            std::uint8_t* px = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // Between -8 and 8, drawn once per pixel and added to all three channels, so the grain
            // changes brightness and not hue. It also gives the encoders fine detail that a smooth
            // gradient would lack.
            int grain = static_cast<int>(next() % 17) - 8;
            for (int c = 0; c < 3; ++c) {
                float top = grid[y0][x0][c] * (1 - fx) + grid[y0][x0 + 1][c] * fx;
                float bottom = grid[y0 + 1][x0][c] * (1 - fx) + grid[y0 + 1][x0 + 1][c] * fx;
                int v = static_cast<int>(top * (1 - fy) + bottom * fy) + grain;
                px[c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
        }
    }
    return rgb;
}

bool WriteJpeg(const std::vector<std::uint8_t>& rgb, int width, int height,
               const std::string& path) {
    tjhandle handle = tjInitCompress();
    // Starting from null makes tjCompress2 allocate the buffer, which must then be released with
    // tjFree. That call accepts null, so the cleanup below also holds when compression fails
    // early.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    bool ok = tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                          90, 0) == 0;
    if (ok) {
        std::ofstream out(path + ".part", std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
        ok = static_cast<bool>(out);
    }
    tjFree(jpeg);
    tjDestroy(handle);
    return ok;
}

bool WritePng(const std::vector<std::uint8_t>& rgb, int width, int height,
              const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The zero row stride means tightly packed rows, and the zero before the pixels means they are
    // already 8-bit.
    bool ok =
        png_image_write_to_file(&image, (path + ".part").c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// An interlaced RGB PNG (the simplified libpng API writes none).
bool WriteInterlacedPng(const std::vector<std::uint8_t>& rgb, int width, int height,
                        const std::string& path) {
    std::FILE* file = std::fopen((path + ".part").c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // libpng reports an error by jumping back here with a nonzero value, which leads to the else
    // branch. The cleanup after it runs in either case.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_bytep> rows(static_cast<std::size_t>(height));
        for (int y = 0; y < height; ++y)
            rows[y] = const_cast<png_bytep>(rgb.data()) + static_cast<std::size_t>(y) * width * 3;
        // Adam7 goes over the picture in seven passes, so libpng needs pointers to all rows at
        // once instead of one row after another.
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
    } else {
        ok = false;
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return ok;
}

bool WriteProgressiveJpeg(const std::vector<std::uint8_t>& rgb, int width, int height,
                          const std::string& path) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // Same settings as WriteJpeg except for the progressive flag, which spreads the coefficients
    // over several scans, so a decoder has to hold them for the whole picture.
    bool ok = tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                          90, TJFLAG_PROGRESSIVE) == 0;
    if (ok) {
        std::ofstream out(path + ".part", std::ios::binary);
        out.write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
        ok = static_cast<bool>(out);
    }
    tjFree(jpeg);
    tjDestroy(handle);
    return ok;
}

// Each kind: the file name's ending, and the file's bytes (small kinds) or a writer of one
// large file (the others).
struct HostileKind {
    const char* extension;
    // Each entry fills either this or write and leaves the other empty; MakeHostilePictures tests
    // write first.
    std::function<std::string()> bytes;
    std::function<bool(const std::string&)> write;
};

const std::map<std::string, HostileKind>& HostileTable() {
    using namespace vireon::testing;
    // 40 million pixels, so Photo returns a buffer of 120 MB for each of the two large kinds. They
    // are drawn only when the writer is called, not when the table is built.
    constexpr int kLargeWidth = 8000, kLargeHeight = 5000;
    static const std::map<std::string, HostileKind> table = {
        {"svg-named-png", {".png", TinySvg, nullptr}},
        {"progressive-jpeg-bomb", {".jpg", [] { return ProgressiveJpegBomb(30000, 30000); }, {}}},
        {"png-bomb", {".png", [] { return PngHeader(16000, 16000); }, {}}},
        {"gif-bomb", {".png", [] { return GifHeader(30000, 30000); }, {}}},
        {"bmp-bomb", {".jpg", [] { return BmpHeader(30000, 30000); }, {}}},
        {"webp-bomb", {".png", [] { return WebpHeader(16000, 16000); }, {}}},
        {"pnm-bomb", {".png", [] { return PnmHeader(30000, 30000); }, {}}},
        {"progressive-jpeg-40mp",
         {".jpg",
          {},
          [](const std::string& path) {
              return WriteProgressiveJpeg(Photo(kLargeWidth, kLargeHeight, 7), kLargeWidth,
                                          kLargeHeight, path);
          }}},
        {"interlaced-png-40mp",
         {".png",
          {},
          [](const std::string& path) {
              return WriteInterlacedPng(Photo(kLargeWidth, kLargeHeight, 8), kLargeWidth,
                                        kLargeHeight, path);
          }}},
    };
    return table;
}

}  // namespace

const std::vector<std::string>& HostileKinds() {
    // Built once, in the map's sorted order: "bmp-bomb" comes first and "webp-bomb" last, whatever
    // the order in the table.
    static const std::vector<std::string> kinds = [] {
        std::vector<std::string> names;
        for (const auto& [name, kind] : HostileTable())
            names.push_back(name);
        return names;
    }();
    return kinds;
}

// Returns count paths that all lead to the same bytes, so the costly original is made once however
// many files are asked for. An unknown kind or a failed write gives an empty list.
std::vector<std::string> MakeHostilePictures(const std::string& dir, const std::string& kind,
                                             int count) {
    auto found = HostileTable().find(kind);
    if (found == HostileTable().end())
        return {};
    const HostileKind& made = found->second;
    fs::path folder = fs::path(dir) / ("hostile-" + kind);
    fs::create_directories(folder);
    std::string original = (folder / ("original" + std::string(made.extension))).string();
    if (!fs::exists(original)) {
        bool ok = true;
        if (made.write) {
            ok = made.write(original);
        } else {
            std::ofstream out(original + ".part", std::ios::binary);
            out << made.bytes();
            ok = static_cast<bool>(out);
        }
        if (!ok) {
            std::fprintf(stderr, "cannot write %s\n", original.c_str());
            return {};
        }
        fs::rename(original + ".part", original);
    }
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        fs::path link = folder / (kind + "-" + std::to_string(i) + made.extension);
        std::error_code error;
        if (!fs::exists(link))
            fs::create_symlink(original, link, error);
        files.push_back(link.string());
    }
    return files;
}

BenchPhotos MakeBenchPhotos(const std::string& dir, int count, int width, int height) {
    fs::create_directories(dir);
    BenchPhotos photos;
    std::vector<std::string> all;
    for (int i = 0; i < count; ++i) {
        // Even indices become JPEG and odd ones PNG: a count of 5 gives 3 JPEGs and 2 PNGs. The
        // lists are complete before any thread starts, so the workers only read the paths.
        bool png = i % 2 == 1;
        std::string name = "photo-" + std::to_string(width) + "x" + std::to_string(height) + "-" +
                           std::to_string(i) + (png ? ".png" : ".jpg");
        std::string path = (fs::path(dir) / name).string();
        (png ? photos.pngs : photos.jpegs).push_back(path);
        all.push_back(path);
    }
    std::atomic<std::size_t> nextIndex{0};
    auto work = [&] {
        // The atomic increment hands each index to exactly one thread. A thread ends when it draws
        // an index past the last path.
        for (std::size_t i; (i = nextIndex++) < all.size();) {
            const std::string& path = all[i];
            if (fs::exists(path))
                continue;
            // The seed comes from the index, not the thread, so a photo looks the same however the
            // work is divided.
            auto rgb = Photo(width, height, static_cast<std::uint32_t>(1000 + i));
            bool png = path.ends_with(".png");
            bool ok =
                png ? WritePng(rgb, width, height, path) : WriteJpeg(rgb, width, height, path);
            // A failed photo is only reported; its path stays in the returned lists.
            if (ok)
                fs::rename(path + ".part", path);
            else
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
        }
    };
    std::vector<std::thread> threads;
    // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
    // The cap of 8 also bounds how many photos are held in memory at once.
    unsigned n = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < n; ++t)
        threads.emplace_back(work);
    for (auto& t : threads)
        t.join();
    return photos;
}

}  // namespace vireon::bench
