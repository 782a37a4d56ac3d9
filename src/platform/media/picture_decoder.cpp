/*
 * Turns the bytes of a compressed picture into a finished Picture no larger than the box it is
 * asked to fit. The two entry points at the end look at the first bytes and hand over to one of
 * three routes, for JPEG, PNG or whatever else SDL_image reads. JPEG and PNG learn the picture's
 * size from its header before any pixel buffer is allocated, so FittedSize can choose the target
 * and oversized pictures can be turned away first. Pixels then pass through one PictureScaler, or
 * skip it when already at the target size, and end in MakePicture. Failures come back as Results;
 * libpng's errors travel by longjmp to the three Read functions, which turn them into false.
 */
#include "platform/media/picture_decoder.h"

#include <SDL.h>
#include <SDL_image.h>
#include <png.h>
#include <turbojpeg.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/media/picture_scaler.h"

namespace vireon {

namespace {

// A picture of more pixels than this is refused rather than decoded (a damaged or hostile
// header can claim any size): 8192 x 8192 RGBA is 256 MiB.
constexpr long long kMaxDecodedPixels = 8192LL * 8192;

Result<PicturePtr> Failure(const std::string& name, const std::string& reason) {
    return Result<PicturePtr>::Error("Cannot decode " + name + ": " + reason);
}

// `rgba` must hold exactly width * height * 4 bytes, rows without padding; nothing here checks it.
// The vector is moved, so the pixels are not copied.
PicturePtr MakePicture(int width, int height, std::vector<std::uint8_t> rgba,
                       const std::string& name) {
    auto picture = std::make_shared<Picture>();
    picture->width = width;
    picture->height = height;
    picture->rgba = std::move(rgba);
    picture->source = name;
    return picture;
}

// Scales a decoded picture held whole to its shown size (or keeps it when it is that size).
PicturePtr ScaledOnce(int width, int height, std::vector<std::uint8_t> rgba, PictureSize target,
                      bool opaque, const std::string& name) {
    // At equal size the buffer itself becomes the picture, so no second buffer is needed and no
    // pixel is altered.
    if (target.width == width && target.height == height)
        return MakePicture(width, height, std::move(rgba), name);
    PictureScaler scaler(width, height, target.width, target.height, opaque);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y)
        scaler.AddRow(rgba.data() + stride * y);
    rgba = {};  // the source goes before the caller gets the target
    return MakePicture(target.width, target.height, scaler.Take(), name);
}

// The start-of-image marker FF D8 and the FF that opens the next marker. The size test comes first
// so that shorter input is never read past its end.
bool IsJpeg(const std::uint8_t* data, std::size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// png_sig_cmp gives 0 on a match and reads all eight bytes, hence the size test before it; a file
// shorter than that is simply not a PNG.
bool IsPng(const std::uint8_t* data, std::size_t size) {
    return size >= 8 && png_sig_cmp(data, 0, 8) == 0;
}

// ---- JPEG ----------------------------------------------------------------------------------

Result<PicturePtr> DecodeJpeg(const std::uint8_t* data, std::size_t size, const std::string& name,
                              PictureSize box) {
    if (size > std::numeric_limits<unsigned long>::max())
        return Failure(name, "too large");
    // The handle closes itself on every return below.
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle)
        return Failure(name, tjGetErrorStr2(nullptr));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) != 0) {
        return Failure(name, tjGetErrorStr2(handle.get()));
    }
    PictureSize target = FittedSize(width, height, box);
    // A 4000 x 3000 photo in a box of {1080, 0} has the target 1080 x 810. An eighth (500 x 375)
    // and a quarter (1000 x 750) are too small, so it is decoded at half, 2000 x 1500, and the
    // scaler does the rest.
    int denominator = JpegScaleDenominator(width, height, target);
    tjscalingfactor factor{1, denominator};
    // TJSCALED rounds up as the library does. tjDecompress2 is not told the factor but derives it
    // from the width and height passed, so these must be the exact scaled sizes, for the choice of
    // scale and for the buffer.
    int scaledWidth = TJSCALED(width, factor);
    int scaledHeight = TJSCALED(height, factor);
    // The limit applies to the scaled size, not the file's: a 10000 x 10000 JPEG decoded at an
    // eighth is only 1250 x 1250 and passes, while at full size it is refused.
    if (static_cast<long long>(scaledWidth) * scaledHeight > kMaxDecodedPixels)
        return Failure(name,
                       "too large (" + std::to_string(width) + "x" + std::to_string(height) + ")");
    // CMYK pictures (from print work) come out as CMYK; they are turned into RGB below.
    bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(scaledWidth) * scaledHeight * 4);
    int failed = tjDecompress2(handle.get(), data, static_cast<unsigned long>(size), pixels.data(),
                               scaledWidth, 0, scaledHeight, cmyk ? TJPF_CMYK : TJPF_RGBA, 0);
    // A warning (a file cut short, stray bytes between markers) still gives a picture, the
    // missing part grey, as other viewers show it; only an error gives none.
    if (failed != 0 && tjGetErrorCode(handle.get()) != TJERR_WARNING)
        return Failure(name, tjGetErrorStr2(handle.get()));
    // The decoder's working memory is released before scaling needs its own.
    handle.reset();
    if (cmyk) {
        // libjpeg writes Adobe's inverted CMYK: each byte is 255 minus the ink.
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            // With inverted values, colour times black over 255 gives RGB directly: a byte of 200
            // with k = 128 becomes 25600 / 255 = 100. k is read first because its byte is then
            // overwritten with full alpha.
            unsigned k = pixels[i + 3];
            pixels[i] = static_cast<std::uint8_t>(pixels[i] * k / 255);
            pixels[i + 1] = static_cast<std::uint8_t>(pixels[i + 1] * k / 255);
            pixels[i + 2] = static_cast<std::uint8_t>(pixels[i + 2] * k / 255);
            pixels[i + 3] = 255;
        }
    }
    return ScaledOnce(scaledWidth, scaledHeight, std::move(pixels), target, true, name);
}

// ---- PNG -----------------------------------------------------------------------------------

// Where libpng reads from: an open file or bytes in memory.
struct PngInput {
    // When set, it is the source and the fields below are ignored. Callers fill this struct by
    // position, so the order of the fields matters.
    std::FILE* file = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t offset = 0;
};

// Shared by PngError, which fills it and jumps, and the functions that call setjmp on it. The jump
// target is valid only while the function that set it is still running, so each Read function sets
// it anew before calling libpng.
struct PngErrors {
    std::jmp_buf jump;
    char message[256] = {};
};

// libpng requires that an error handler never return. The message is copied, cut to 255 characters
// if longer, because it must outlast the jump.
void PngError(png_structp png, png_const_charp message) {
    auto* errors = static_cast<PngErrors*>(png_get_error_ptr(png));
    std::snprintf(errors->message, sizeof errors->message, "%s", message);
    std::longjmp(errors->jump, 1);
}

// Empty on purpose: without a handler libpng prints warnings to stderr. Decoding goes on after a
// warning.
void PngWarning(png_structp, png_const_charp) {}

void PngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* input = static_cast<PngInput*>(png_get_io_ptr(png));
    if (input->file) {
        if (std::fread(out, 1, length, input->file) != length)
            png_error(png, "the file ends early");
        return;
    }
    // offset never exceeds size, so the subtraction cannot wrap, whereas offset + length might.
    // With size 100 and offset 90, a request for 20 fails. png_error does not return, so the copy
    // is not reached.
    if (input->size - input->offset < length)
        png_error(png, "the data ends early");
    std::memcpy(out, input->data + input->offset, length);
    input->offset += length;
}

struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool interlaced = false;
    bool opaque = false;
};

// The header, and libpng told to deliver 8-bit RGBA whatever the file holds. Only plain data
// lives in the functions that call setjmp, so nothing needs destroying when libpng jumps out.
bool ReadPngHeader(png_structp png, png_infop info, PngErrors& errors, PngHeader& header) {
    if (setjmp(errors.jump))
        return false;
    png_read_info(png, info);
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &header.width, &header.height, &bitDepth, &colorType, &interlace,
                 nullptr, nullptr);
    // The conversions must be requested after png_read_info, which supplies the format, and before
    // png_read_update_info, which puts them into effect.
    if (bitDepth == 16)
        png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // Transparency can sit in an alpha channel or in a tRNS chunk, so a picture is opaque only
    // without both. The filler then supplies the fourth byte, 255, that the other pictures get
    // from their own alpha.
    header.opaque = !(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS);
    if (header.opaque)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // The call returns the number of passes, 7 for an interlaced file and 1 otherwise, and makes
    // libpng merge the passes itself.
    header.interlaced = png_set_interlace_handling(png) > 1;
    png_read_update_info(png, info);
    // The callers' buffers are sized at four bytes a pixel, so any other row length would overrun
    // them or shift the pixels.
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(header.width) * 4)
        png_error(png, "unexpected row layout");
    return true;
}

// `row` is one buffer used again for each row, so the scaler must take a row before the next is
// read. On false the scaler has only part of its rows, and the caller drops it.
bool ReadPngRows(png_structp png, PngErrors& errors, png_uint_32 height, std::uint8_t* row,
                 PictureScaler* scaler) {
    if (setjmp(errors.jump))
        return false;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        scaler->AddRow(row);
    }
    return true;
}

// `rows` needs one pointer for each row of the picture, since every pass comes back to rows
// already partly filled.
bool ReadPngImage(png_structp png, PngErrors& errors, png_bytepp rows) {
    if (setjmp(errors.jump))
        return false;
    png_read_image(png, rows);
    return true;
}

Result<PicturePtr> DecodePng(PngInput input, const std::string& name, PictureSize box) {
    PngErrors errors;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, PngError, PngWarning);
    if (!png)
        return Failure(name, "out of memory");
    png_infop info = png_create_info_struct(png);
    // Declared after `errors`, so libpng's structs are destroyed while the error record they point
    // to still exists. It covers every return, including the one where `info` is null.
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_read_struct(png, info, nullptr); }
    } release{&png, &info};
    if (!info)
        return Failure(name, "out of memory");
    png_set_read_fn(png, &input, PngRead);
    // Photos are large; libpng's own limit of a million pixels a side is far above ours.
    png_set_user_limits(png, 65535, 65535);

    PngHeader header;
    if (!ReadPngHeader(png, info, errors, header))
        return Failure(name, errors.message);
    // The user limits set above cap each side at 65535, so the casts to int cannot overflow.
    int width = static_cast<int>(header.width);
    int height = static_cast<int>(header.height);
    PictureSize target = FittedSize(width, height, box);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (header.interlaced) {
        // Interlaced rows arrive in seven passes over the whole picture: it is read whole.
        if (static_cast<long long>(width) * height > kMaxDecodedPixels)
            return Failure(
                name, "too large (" + std::to_string(width) + "x" + std::to_string(height) + ")");
        std::vector<std::uint8_t> pixels(stride * height);
        std::vector<png_bytep> rows(height);
        for (int y = 0; y < height; ++y)
            rows[y] = pixels.data() + stride * y;
        if (!ReadPngImage(png, errors, rows.data()))
            return Failure(name, errors.message);
        return ScaledOnce(width, height, std::move(pixels), target, header.opaque, name);
    }
    // Only the target counts here, as the source is never held whole: a 20000 x 20000 file shown
    // at 1000 x 1000 passes and needs a row buffer of 80,000 bytes. The same file interlaced is
    // refused above.
    if (static_cast<long long>(target.width) * target.height > kMaxDecodedPixels)
        return Failure(name,
                       "too large (" + std::to_string(width) + "x" + std::to_string(height) + ")");
    std::vector<std::uint8_t> row(stride);
    PictureScaler scaler(width, height, target.width, target.height, header.opaque);
    if (!ReadPngRows(png, errors, header.height, row.data(), &scaler))
        return Failure(name, errors.message);
    return MakePicture(target.width, target.height, scaler.Take(), name);
}

// ---- Other formats -------------------------------------------------------------------------

// SDL_image finds its decoders on first use; doing that once up front keeps two threads'
// first uses from racing.
void InitSdlImage() {
    static std::once_flag once;
    std::call_once(once, [] { IMG_Init(IMG_INIT_PNG | IMG_INIT_JPG | IMG_INIT_WEBP); });
}

// Takes over `rw`: the 1 passed to IMG_Load_RW closes it whether or not loading succeeds. A null
// `rw` is reported here, so callers pass on SDL's open calls unchecked.
Result<PicturePtr> DecodeWithSdlImage(SDL_RWops* rw, const std::string& name, PictureSize box) {
    InitSdlImage();
    if (!rw)
        return Failure(name, SDL_GetError());
    SDL_Surface* decoded = IMG_Load_RW(rw, 1);
    if (!decoded)
        return Failure(name, IMG_GetError());
    Uint32 colourKey = 0;
    // Asked of the surface as decoded, because after conversion every surface has an alpha
    // channel. A palette or a colour key may carry transparency, so either rules out opaque;
    // SDL_GetColorKey returns nonzero when there is no key.
    bool opaque = !SDL_ISPIXELFORMAT_ALPHA(decoded->format->format) && !decoded->format->palette &&
                  SDL_GetColorKey(decoded, &colourKey) != 0;
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(decoded);
    if (!rgba)
        return Failure(name, SDL_GetError());
    int width = rgba->w, height = rgba->h;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> pixels(stride * height);
    SDL_LockSurface(rgba);
    // Copied row by row because a surface's pitch may be wider than its pixels, and Picture allows
    // no padding.
    for (int y = 0; y < height; ++y) {
        std::memcpy(pixels.data() + stride * y,
                    static_cast<const std::uint8_t*>(rgba->pixels) + rgba->pitch * y, stride);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return ScaledOnce(width, height, std::move(pixels), FittedSize(width, height, box), opaque,
                      name);
}

}  // namespace

PictureSize FittedSize(int width, int height, PictureSize box) {
    if (width <= 0 || height <= 0)
        return {1, 1};
    long long w = width, h = height;
    // The side that binds is the one whose box is smaller relative to the picture:
    // box.width / width < box.height / height, compared without division.
    bool byWidth = box.width > 0 && box.width < width &&
                   (box.height <= 0 || static_cast<long long>(box.width) * h <=
                                           static_cast<long long>(box.height) * w);
    // If the width has room but the height does not, the height decides: 800 x 600 in {1000, 300}
    // becomes 400 x 300. When neither side binds, the picture keeps its size.
    bool byHeight = !byWidth && box.height > 0 && box.height < height;
    PictureSize size{width, height};
    if (byWidth) {
        size.width = box.width;
        // Adding half the divisor rounds to the nearest pixel: 1000 x 333 in {500, 0} gives
        // (166500 + 500) / 1000 = 167. The products are long long, since two int sides can
        // overflow an int.
        size.height = static_cast<int>((h * box.width + w / 2) / w);
    } else if (byHeight) {
        size.height = box.height;
        size.width = static_cast<int>((w * box.height + h / 2) / h);
    }
    // A very thin picture can round to nothing: 10000 x 10 in {100, 0} gives a height of 0, raised
    // here to 1.
    size.width = std::max(size.width, 1);
    size.height = std::max(size.height, 1);
    return size;
}

int JpegScaleDenominator(int width, int height, PictureSize target) {
    // Tried from the smallest picture up, so the first that covers the target on both sides is the
    // cheapest; the scaler then only has to shrink.
    for (int denominator : {8, 4, 2}) {
        tjscalingfactor factor{1, denominator};
        if (TJSCALED(width, factor) >= target.width && TJSCALED(height, factor) >= target.height)
            return denominator;
    }
    return 1;
}

Result<PicturePtr> DecodePictureBytes(const std::uint8_t* data, std::size_t size,
                                      const std::string& name, PictureSize box) {
    if (size == 0)
        return Failure(name, "no data");
    if (IsJpeg(data, size))
        return DecodeJpeg(data, size, name, box);
    if (IsPng(data, size))
        return DecodePng({nullptr, data, size, 0}, name, box);
    // SDL takes the length as an int. The test follows the JPEG and PNG branches because those
    // accept larger sizes.
    if (size > static_cast<std::size_t>(INT32_MAX))
        return Failure(name, "too large");
    return DecodeWithSdlImage(SDL_RWFromConstMem(data, static_cast<int>(size)), name, box);
}

Result<PicturePtr> DecodePictureFile(const std::string& path, PictureSize box) {
    std::error_code error;
    // The error_code overloads report failure without throwing. Folders are turned away here,
    // since fopen can succeed on one on Linux and only the read would fail.
    if (!std::filesystem::is_regular_file(path, error)) {
        bool exists = std::filesystem::exists(path, error);
        return Failure(path, exists ? "not a file" : "no such file");
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         std::fclose);
    if (!file)
        return Failure(path, std::strerror(errno));
    std::uint8_t magic[8] = {};
    std::size_t got = std::fread(magic, 1, sizeof magic, file.get());
    if (got == 0)
        return Failure(path, "empty file");
    // `got` may be below 8 for a tiny file, and the format tests then look at no more than was
    // read.
    if (IsPng(magic, got)) {
        // Streamed from the file: a large PNG is never held whole, compressed or not.
        std::rewind(file.get());
        // `file` still owns the handle, which stays open until decoding has returned.
        return DecodePng({file.get(), nullptr, 0, 0}, path, box);
    }
    if (IsJpeg(magic, got)) {
        // libturbojpeg decodes from memory; a JPEG file is small next to its pixels.
        std::error_code sizeError;
        auto length = std::filesystem::file_size(path, sizeError);
        if (sizeError)
            return Failure(path, sizeError.message());
        std::vector<std::uint8_t> bytes(length);
        std::rewind(file.get());
        // A file that shrank after its size was taken gives a short read and an error, not a
        // picture padded with zeros.
        if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
            return Failure(path, "cannot read the file");
        file.reset();
        return DecodeJpeg(bytes.data(), bytes.size(), path, box);
    }
    // SDL opens the path again for itself, so this handle is closed first.
    file.reset();
    return DecodeWithSdlImage(SDL_RWFromFile(path.c_str(), "rb"), path, box);
}

}  // namespace vireon
