#include "platform/media/picture_decoder.h"

#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include "platform/media/picture_scaler.h"

namespace vireon {

namespace {

// What a decode holds besides the pictures: the libraries' own state, Huffman and colour
// tables, zlib's window.
constexpr std::size_t kDecoderOverheadBytes = 1u << 20;
// Markers and segments before a JPEG's first scan (Exif, colour profiles, thumbnails) are
// tens of kilobytes; a header longer than this is not a picture anyone made.
constexpr std::uint64_t kMaxJpegHeaderBytes = 4u << 20;
// libpng's limit on one ancillary chunk it keeps (text, colour profile), decompressed.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;

Result<PicturePtr> Failure(const std::string& name, const std::string& reason) {
    return Result<PicturePtr>::Error("Cannot decode " + name + ": " + reason);
}

Result<PictureHeader> HeaderFailure(const std::string& name, const std::string& reason) {
    return Result<PictureHeader>::Error("Cannot decode " + name + ": " + reason);
}

std::string SizeText(long long width, long long height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

bool Cancelled(const DecodeControl& control) {
    return control.cancelled && control.cancelled();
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

// What a PictureScaler from sourceWidth to width pixels across holds besides its target.
std::uint64_t ScalerBytes(std::uint64_t sourceWidth, std::uint64_t width) {
    return sourceWidth * 8 + (width + 1) * 16 * 4;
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

// For the message that refuses a file: what its first bytes make it look like.
std::string LooksLike(const std::uint8_t* data, std::size_t size) {
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return size >= at + magic.size() && std::memcmp(data + at, magic.data(), magic.size()) == 0;
    };
    if (starts("GIF87a") || starts("GIF89a"))
        return "it looks like GIF";
    if (starts("BM"))
        return "it looks like BMP";
    if (starts("RIFF") && starts("WEBP", 8))
        return "it looks like WebP";
    if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4)))
        return "it looks like TIFF";
    if (starts("ftyp", 4))
        return "it looks like HEIF or AVIF";
    if (starts("8BPS"))
        return "it looks like a Photoshop file";
    if (size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7' &&
        (data[2] == ' ' || data[2] == '\n' || data[2] == '\r' || data[2] == '\t'))
        return "it looks like PNM";
    std::size_t at = starts("\xEF\xBB\xBF") ? 3 : 0;
    while (at < size &&
           (data[at] == ' ' || data[at] == '\t' || data[at] == '\r' || data[at] == '\n'))
        ++at;
    if (at < size && data[at] == '<')
        return "it looks like SVG or other markup";
    return "its format is unknown";
}

// ---- Headers -------------------------------------------------------------------------------

// The bytes a header is read from: a file or memory.
class HeaderInput {
public:
    virtual ~HeaderInput() = default;
    // Exactly n bytes, or false at the end.
    virtual bool Read(std::uint8_t* out, std::size_t n) = 0;
    virtual bool Skip(std::size_t n) = 0;
    std::uint64_t offset() const { return offset_; }

protected:
    std::uint64_t offset_ = 0;
};

class MemoryInput : public HeaderInput {
public:
    MemoryInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Read(std::uint8_t* out, std::size_t n) override {
        if (size_ - offset_ < n)
            return false;
        std::memcpy(out, data_ + offset_, n);
        offset_ += n;
        return true;
    }
    bool Skip(std::size_t n) override {
        if (size_ - offset_ < n)
            return false;
        offset_ += n;
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

class FileInput : public HeaderInput {
public:
    explicit FileInput(std::FILE* file) : file_(file) {}
    bool Read(std::uint8_t* out, std::size_t n) override {
        if (std::fread(out, 1, n, file_) != n)
            return false;
        offset_ += n;
        return true;
    }
    bool Skip(std::size_t n) override {
        if (std::fseek(file_, static_cast<long>(n), SEEK_CUR) != 0)
            return false;
        offset_ += n;
        return true;
    }

private:
    std::FILE* file_;
};

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint32_t BigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

Status CheckSize(long long width, long long height) {
    if (width <= 0 || height <= 0)
        return Status::Error("no size in its header");
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels)
        return Status::Error("too large (" + SizeText(width, height) + ")");
    return Status::Ok();
}

// The 8-byte signature and the IHDR chunk, which a PNG must begin with. Its checksum is left
// to libpng, which reads it again.
Result<PictureHeader> ReadPngHeader(HeaderInput& in, const std::string& name) {
    std::uint8_t bytes[8 + 8 + 13];
    if (!in.Read(bytes, sizeof bytes))
        return HeaderFailure(name, "the header is cut short");
    if (BigEndian32(bytes + 8) != 13 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return HeaderFailure(name, "damaged header (no IHDR chunk first)");
    PictureHeader header;
    header.format = PictureFormat::Png;
    // Stored as 32-bit numbers of which PNG allows 31 bits; larger ones are refused as well.
    long long width = BigEndian32(bytes + 16), height = BigEndian32(bytes + 20);
    if (Status fits = CheckSize(width, height); !fits)
        return HeaderFailure(name, fits.error());
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);
    header.whole = bytes[28] != 0;
    return header;
}

// A JPEG's markers up to its first scan: the frame header gives the size and each component's
// sampling, the scan header whether the components come together.
Result<PictureHeader> ReadJpegHeader(HeaderInput& in, const std::string& name) {
    std::uint8_t soi[2];
    if (!in.Read(soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8)
        return HeaderFailure(name, "damaged header");
    PictureHeader header;
    header.format = PictureFormat::Jpeg;
    bool haveFrame = false;
    int components = 0;
    std::uint8_t byte = 0;
    for (;;) {
        if (in.offset() > kMaxJpegHeaderBytes)
            return HeaderFailure(name, "damaged header (no picture data in its first 4 MB)");
        // A marker is 0xFF and a code; libjpeg skips stray bytes before it, and so does this.
        if (!in.Read(&byte, 1))
            return HeaderFailure(name, "the header is cut short");
        if (byte != 0xFF)
            continue;
        do {
            if (!in.Read(&byte, 1))
                return HeaderFailure(name, "the header is cut short");
        } while (byte == 0xFF);
        const std::uint8_t marker = byte;
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;  // a stuffed byte, TEM or a restart: no segment follows
        if (marker == 0xD8 || marker == 0xD9)
            return HeaderFailure(name, "damaged header (no picture data)");
        std::uint8_t lengthBytes[2];
        if (!in.Read(lengthBytes, 2))
            return HeaderFailure(name, "the header is cut short");
        const std::uint32_t length = BigEndian16(lengthBytes);
        if (length < 2)
            return HeaderFailure(name, "damaged header");
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (haveFrame)
                return HeaderFailure(name, "damaged header (two frame headers)");
            // Baseline, extended and progressive, Huffman or arithmetic coded; libjpeg-turbo
            // decodes no lossless or hierarchical JPEG.
            if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2 && marker != 0xC9 &&
                marker != 0xCA)
                return HeaderFailure(name,
                                     "a kind of JPEG that is not shown (lossless or "
                                     "hierarchical)");
            std::uint8_t segment[6 + 3 * 4];
            if (length < 2 + 6 || !in.Read(segment, 6))
                return HeaderFailure(name, "damaged header");
            components = segment[5];
            if (components < 1 || components > 4 ||
                length != static_cast<std::uint32_t>(2 + 6 + 3 * components) ||
                !in.Read(segment + 6, static_cast<std::size_t>(3 * components)))
                return HeaderFailure(name, "damaged header");
            long long height = BigEndian16(segment + 1), width = BigEndian16(segment + 3);
            if (Status fits = CheckSize(width, height); !fits)
                return HeaderFailure(name, fits.error());
            header.width = static_cast<int>(width);
            header.height = static_cast<int>(height);
            header.whole = marker == 0xC2 || marker == 0xCA;
            int maxH = 1, maxV = 1;
            for (int c = 0; c < components; ++c) {
                int h = segment[7 + 3 * c] >> 4, v = segment[7 + 3 * c] & 15;
                if (h < 1 || h > 4 || v < 1 || v > 4)
                    return HeaderFailure(name, "damaged header");
                maxH = std::max(maxH, h);
                maxV = std::max(maxV, v);
            }
            // Each component's blocks, rounded up to whole MCUs as libjpeg allocates them.
            const std::uint64_t mcuColumns = (width + 8ull * maxH - 1) / (8ull * maxH);
            const std::uint64_t mcuRows = (height + 8ull * maxV - 1) / (8ull * maxV);
            for (int c = 0; c < components; ++c) {
                int h = segment[7 + 3 * c] >> 4, v = segment[7 + 3 * c] & 15;
                header.blocks += mcuColumns * h * mcuRows * v;
            }
            haveFrame = true;
            continue;
        }
        if (marker == 0xDA) {
            std::uint8_t scanComponents = 0;
            if (!haveFrame || !in.Read(&scanComponents, 1))
                return HeaderFailure(name, "damaged header (a scan before the frame header)");
            // A sequential JPEG whose first scan has only some of the components keeps every
            // coefficient until the last scan, as a progressive one does.
            if (scanComponents < components)
                header.whole = true;
            return header;
        }
        if (!in.Skip(length - 2))
            return HeaderFailure(name, "the header is cut short");
    }
}

// The format by the first bytes, then its header.
Result<PictureHeader> ReadHeader(HeaderInput& in, const std::uint8_t* first, std::size_t got,
                                 const std::string& name) {
    if (got == 0)
        return HeaderFailure(name, "empty file");
    if (IsPng(first, got))
        return ReadPngHeader(in, name);
    if (IsJpeg(first, got))
        return ReadJpegHeader(in, name);
    return HeaderFailure(name, "not a JPEG or PNG picture (" + LooksLike(first, got) + ")");
}

Status Admit(const PictureHeader& header, PictureSize box, const DecodeControl& control) {
    std::size_t bytes = header.DecodeBytes(box);
    if (bytes > kMaxDecodeBytes) {
        return Status::Error("too large to decode (" + SizeText(header.width, header.height) +
                             " would need " + std::to_string(bytes >> 20) + " MB)");
    }
    if (Cancelled(control) || (control.admit && !control.admit(bytes)) || Cancelled(control))
        return Status::Error("cancelled");
    return Status::Ok();
}

// ---- JPEG ----------------------------------------------------------------------------------

Result<PicturePtr> DecodeJpeg(const std::uint8_t* data, std::size_t size,
                              const PictureHeader& header, const std::string& name,
                              PictureSize box) {
    if (size > std::numeric_limits<unsigned long>::max())
        return Failure(name, "too large");
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    if (!handle)
        return Failure(name, tjGetErrorStr2(nullptr));
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(handle.get(), data, static_cast<unsigned long>(size), &width, &height,
                            &subsampling, &colorspace) != 0) {
        return Failure(name, tjGetErrorStr2(handle.get()));
    }
    // The limits were checked on our reading of the header; libjpeg must have read the same.
    if (width != header.width || height != header.height)
        return Failure(name, "damaged header (it declares two sizes)");
    PictureSize target = FittedSize(width, height, box);
    int denominator = JpegScaleDenominator(width, height, target);
    tjscalingfactor factor{1, denominator};
    int scaledWidth = TJSCALED(width, factor);
    int scaledHeight = TJSCALED(height, factor);
    // CMYK pictures (from print work) come out as CMYK; they are turned into RGB below.
    bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(scaledWidth) * scaledHeight * 4);
    // A progressive file of thousands of tiny scans would take minutes: libjpeg-turbo stops
    // after 500.
    int failed = tjDecompress2(handle.get(), data, static_cast<unsigned long>(size), pixels.data(),
                               scaledWidth, 0, scaledHeight, cmyk ? TJPF_CMYK : TJPF_RGBA,
                               TJFLAG_LIMITSCANS);
    // A warning (a file cut short, stray bytes between markers) still gives a picture, the
    // missing part grey, as other viewers show it; only an error gives none.
    if (failed != 0 && tjGetErrorCode(handle.get()) != TJERR_WARNING)
        return Failure(name, tjGetErrorStr2(handle.get()));
    handle.reset();
    if (cmyk) {
        // libjpeg writes Adobe's inverted CMYK: each byte is 255 minus the ink.
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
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

struct PngLayout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int passes = 1;
    bool opaque = false;
};

// libpng's reading of the header, and libpng told to deliver 8-bit RGBA whatever the file
// holds. Only plain data lives in the functions that call setjmp, so nothing needs destroying
// when libpng jumps out.
bool ReadPngLayout(png_structp png, png_infop info, PngErrors& errors, PngLayout& layout) {
    if (setjmp(errors.jump))
        return false;
    png_read_info(png, info);
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &layout.width, &layout.height, &bitDepth, &colorType, &interlace,
                 nullptr, nullptr);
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
    layout.opaque = !(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS);
    if (layout.opaque)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    layout.passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<png_size_t>(layout.width) * 4)
        png_error(png, "unexpected row layout");
    return true;
}

// Rows in order into the scaler, stopping between rows when the decode is cancelled.
bool ReadPngRows(png_structp png, PngErrors& errors, png_uint_32 height, std::uint8_t* row,
                 PictureScaler* scaler, const DecodeControl& control) {
    if (setjmp(errors.jump))
        return false;
    for (png_uint_32 y = 0; y < height; ++y) {
        if (Cancelled(control)) {
            std::snprintf(errors.message, sizeof errors.message, "cancelled");
            return false;
        }
        png_read_row(png, row, nullptr);
        scaler->AddRow(row);
    }
    return true;
}

// An interlaced picture pass by pass over the whole picture, each pass filling in more of it.
bool ReadPngPasses(png_structp png, PngErrors& errors, int passes, png_uint_32 height,
                   png_bytepp rows, const DecodeControl& control) {
    if (setjmp(errors.jump))
        return false;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) {
            if (Cancelled(control)) {
                std::snprintf(errors.message, sizeof errors.message, "cancelled");
                return false;
            }
            png_read_row(png, rows[y], nullptr);
        }
    }
    return true;
}

Result<PicturePtr> DecodePng(PngInput input, const PictureHeader& header, const std::string& name,
                             PictureSize box, const DecodeControl& control) {
    PngErrors errors;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &errors, PngError, PngWarning);
    if (!png)
        return Failure(name, "out of memory");
    png_infop info = png_create_info_struct(png);
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_read_struct(png, info, nullptr); }
    } release{&png, &info};
    if (!info)
        return Failure(name, "out of memory");
    png_set_read_fn(png, &input, PngRead);
    png_set_user_limits(png, kMaxPictureSide, kMaxPictureSide);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);

    PngLayout layout;
    if (!ReadPngLayout(png, info, errors, layout))
        return Failure(name, errors.message);
    if (layout.width != static_cast<png_uint_32>(header.width) ||
        layout.height != static_cast<png_uint_32>(header.height) ||
        (layout.passes > 1) != header.whole)
        return Failure(name, "damaged header (read two ways)");
    int width = static_cast<int>(layout.width);
    int height = static_cast<int>(layout.height);
    PictureSize target = FittedSize(width, height, box);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    if (layout.passes > 1) {
        // Interlaced rows arrive in seven passes over the whole picture: it is read whole.
        std::vector<std::uint8_t> pixels(stride * height);
        std::vector<png_bytep> rows(height);
        for (int y = 0; y < height; ++y)
            rows[y] = pixels.data() + stride * y;
        if (!ReadPngPasses(png, errors, layout.passes, layout.height, rows.data(), control))
            return Failure(name, errors.message);
        return ScaledOnce(width, height, std::move(pixels), target, layout.opaque, name);
    }
    std::vector<std::uint8_t> row(stride);
    PictureScaler scaler(width, height, target.width, target.height, layout.opaque);
    if (!ReadPngRows(png, errors, layout.height, row.data(), &scaler, control))
        return Failure(name, errors.message);
    return MakePicture(target.width, target.height, scaler.Take(), name);
}

}  // namespace

std::size_t PictureHeader::DecodeBytes(PictureSize box) const {
    const PictureSize target = FittedSize(width, height, box);
    const std::uint64_t out = static_cast<std::uint64_t>(target.width) * target.height * 4;
    std::uint64_t bytes = kDecoderOverheadBytes;
    if (format == PictureFormat::Jpeg) {
        tjscalingfactor factor{1, JpegScaleDenominator(width, height, target)};
        const std::uint64_t scaledWidth = TJSCALED(width, factor);
        const std::uint64_t scaledHeight = TJSCALED(height, factor);
        // The file, the decoded picture, libjpeg's rows of up to 16 lines, then the scaling.
        bytes += fileBytes + scaledWidth * scaledHeight * 4 + scaledWidth * 4 * 16 * 2;
        if (scaledWidth != static_cast<std::uint64_t>(target.width) ||
            scaledHeight != static_cast<std::uint64_t>(target.height))
            bytes += out + ScalerBytes(scaledWidth, target.width);
        if (whole)
            bytes += blocks * 128;
    } else {
        // libpng's row and the previous one at up to 8 bytes a pixel, ours in RGBA.
        bytes += static_cast<std::uint64_t>(width) * (8 * 2 + 4);
        bytes += out + ScalerBytes(width, target.width);
        if (whole)
            bytes += static_cast<std::uint64_t>(width) * height * 4;
    }
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(bytes, std::numeric_limits<std::size_t>::max()));
}

Result<PictureHeader> ReadPictureHeader(const std::uint8_t* data, std::size_t size,
                                        const std::string& name) {
    MemoryInput in(data, size);
    auto header = ReadHeader(in, data, size, name);
    if (header)
        header->fileBytes = size;
    return header;
}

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
                                      const std::string& name, PictureSize box,
                                      const DecodeControl& control) {
    auto header = ReadPictureHeader(data, size, name);
    if (!header)
        return header.status();
    if (Status admitted = Admit(*header, box, control); !admitted)
        return Failure(name, admitted.error());
    if (header->format == PictureFormat::Jpeg)
        return DecodeJpeg(data, size, *header, name, box);
    return DecodePng({nullptr, data, size, 0}, *header, name, box, control);
}

namespace {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Opens a picture file and reads its header by the same rules as one held in memory, with the
// file's size kept; the file is left open at its start for the decoder.
Result<PictureHeader> OpenPictureFile(const std::string& path, FilePtr& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        bool exists = std::filesystem::exists(path, error);
        return HeaderFailure(path, exists ? "not a file" : "no such file");
    }
    file = FilePtr(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file)
        return HeaderFailure(path, std::strerror(errno));
    struct stat info {};
    if (::fstat(::fileno(file.get()), &info) != 0)
        return HeaderFailure(path, std::strerror(errno));
    const auto fileBytes = static_cast<std::uint64_t>(info.st_size);
    if (fileBytes > kMaxPictureFileBytes)
        return HeaderFailure(path, "too large a file (" + std::to_string(fileBytes >> 20) + " MB)");
    std::uint8_t magic[16] = {};
    std::size_t got = std::fread(magic, 1, sizeof magic, file.get());
    std::rewind(file.get());
    FileInput in(file.get());
    auto header = ReadHeader(in, magic, got, path);
    if (!header)
        return header.status();
    header->fileBytes = fileBytes;
    std::rewind(file.get());
    return header;
}

}  // namespace

Result<PictureHeader> ReadPictureFileHeader(const std::string& path) {
    FilePtr file(nullptr, std::fclose);
    return OpenPictureFile(path, file);
}

Result<PicturePtr> DecodePictureFile(const std::string& path, PictureSize box,
                                     const DecodeControl& control) {
    if (Cancelled(control))
        return Failure(path, "cancelled");
    FilePtr file(nullptr, std::fclose);
    auto header = OpenPictureFile(path, file);
    if (!header)
        return header.status();
    const std::uint64_t fileBytes = header->fileBytes;
    if (Status admitted = Admit(*header, box, control); !admitted)
        return Failure(path, admitted.error());
    if (header->format == PictureFormat::Png) {
        // Streamed from the file: a large PNG is never held whole, compressed or not.
        return DecodePng({file.get(), nullptr, 0, 0}, *header, path, box, control);
    }
    // libturbojpeg decodes from memory; a JPEG file is small next to its pixels, and its size
    // is part of what was admitted.
    std::vector<std::uint8_t> bytes(fileBytes);
    if (std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return Failure(path, "cannot read the file");
    file.reset();
    return DecodeJpeg(bytes.data(), bytes.size(), *header, path, box);
}

}  // namespace vireon
