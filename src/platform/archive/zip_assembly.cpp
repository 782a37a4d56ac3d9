#include "platform/archive/zip_assembly.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vireon {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEnd64Signature = 0x06064b50;
constexpr std::uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kLocalSize = 30;
constexpr std::uint32_t kCentralSize = 46;
constexpr std::uint64_t kMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// Made by Unix, so readers take the file modes from the external attributes.
constexpr std::uint16_t kMadeBy = (3 << 8) | 45;
// 1980-01-01 00:00:00 in DOS form.
constexpr std::uint16_t kDosTime = 0;
constexpr std::uint16_t kDosDate = (1 << 5) | 1;
constexpr std::uint16_t kUtf8Flag = 1 << 11;
constexpr std::uint32_t kFileAttributes = 0100644u << 16;
constexpr std::uint32_t kDirectoryAttributes = (040755u << 16) | 0x10;

void Put16(std::string& out, std::uint16_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

void Put32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

void Put64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

std::uint32_t Clamp32(std::uint64_t value) {
    return value >= kMax32 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(value);
}

bool LocalNeedsZip64(const ZipEntrySpec& spec) {
    return spec.size >= kMax32 || spec.dataSize >= kMax32;
}

std::uint16_t LocalVersion(const ZipEntrySpec& spec) {
    if (LocalNeedsZip64(spec)) {
        return 45;
    }
    return spec.method == ZipEntrySpec::kDeflated || spec.directory ? 20 : 10;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool ZipAssembly::IsPlainTop(std::string_view top) {
    if (top.empty()) {
        return true;
    }
    if (top == "." || top == ".." || top.size() > 255) {
        return false;
    }
    return std::none_of(top.begin(), top.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
    });
}

ZipAssembly::ZipAssembly(std::shared_ptr<const std::vector<ZipEntrySpec>> entries, std::string top)
    : entries_(std::move(entries)), top_(std::move(top)) {
    topEntry_.directory = true;
    items_.reserve(entries_->size() + 1);
    if (!top_.empty()) {
        items_.push_back(Item{&topEntry_, 0, 0});
    }
    for (const ZipEntrySpec& spec : *entries_) {
        items_.push_back(Item{&spec, 0, 0});
    }
    std::uint64_t at = 0;
    for (Item& item : items_) {
        item.headerOffset = at;
        item.headerLength = kLocalSize + static_cast<std::uint32_t>(FullName(item).size()) +
                            (LocalNeedsZip64(*item.spec) ? 20 : 0);
        at += item.headerLength + (item.spec->directory ? 0 : item.spec->dataSize);
    }
    centralOffset_ = at;
    size_ = centralOffset_ + Tail().size();
}

std::string ZipAssembly::FullName(const Item& item) const {
    if (item.spec == &topEntry_) {
        return top_ + "/";
    }
    std::string name = top_.empty() ? item.spec->name : top_ + "/" + item.spec->name;
    if (item.spec->directory) {
        name += '/';
    }
    return name;
}

std::string ZipAssembly::LocalHeader(const Item& item) const {
    const ZipEntrySpec& spec = *item.spec;
    std::string name = FullName(item);
    bool zip64 = LocalNeedsZip64(spec);
    std::uint64_t dataSize = spec.directory ? 0 : spec.dataSize;
    std::uint64_t size = spec.directory ? 0 : spec.size;
    std::string out;
    out.reserve(item.headerLength);
    Put32(out, kLocalSignature);
    Put16(out, LocalVersion(spec));
    Put16(out, IsAscii(name) ? 0 : kUtf8Flag);
    Put16(out, spec.directory ? ZipEntrySpec::kStored : spec.method);
    Put16(out, kDosTime);
    Put16(out, kDosDate);
    Put32(out, spec.directory ? 0 : spec.crc32);
    Put32(out, zip64 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(dataSize));
    Put32(out, zip64 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(size));
    Put16(out, static_cast<std::uint16_t>(name.size()));
    Put16(out, zip64 ? 20 : 0);
    out += name;
    if (zip64) {
        Put16(out, kZip64ExtraId);
        Put16(out, 16);
        Put64(out, size);
        Put64(out, dataSize);
    }
    return out;
}

const std::string& ZipAssembly::Tail() const {
    if (tailMade_) {
        return tail_;
    }
    std::string& out = tail_;
    for (const Item& item : items_) {
        const ZipEntrySpec& spec = *item.spec;
        std::string name = FullName(item);
        std::uint64_t size = spec.directory ? 0 : spec.size;
        std::uint64_t dataSize = spec.directory ? 0 : spec.dataSize;
        std::string extra;
        if (size >= kMax32) {
            Put64(extra, size);
        }
        if (dataSize >= kMax32) {
            Put64(extra, dataSize);
        }
        if (item.headerOffset >= kMax32) {
            Put64(extra, item.headerOffset);
        }
        if (!extra.empty()) {
            std::string field;
            Put16(field, kZip64ExtraId);
            Put16(field, static_cast<std::uint16_t>(extra.size()));
            extra = field + extra;
        }
        std::uint16_t version = extra.empty() ? LocalVersion(spec) : 45;
        Put32(out, kCentralSignature);
        Put16(out, kMadeBy);
        Put16(out, version);
        Put16(out, IsAscii(name) ? 0 : kUtf8Flag);
        Put16(out, spec.directory ? ZipEntrySpec::kStored : spec.method);
        Put16(out, kDosTime);
        Put16(out, kDosDate);
        Put32(out, spec.directory ? 0 : spec.crc32);
        Put32(out, Clamp32(dataSize));
        Put32(out, Clamp32(size));
        Put16(out, static_cast<std::uint16_t>(name.size()));
        Put16(out, static_cast<std::uint16_t>(extra.size()));
        Put16(out, 0);  // comment
        Put16(out, 0);  // disk
        Put16(out, 0);  // internal attributes
        Put32(out, spec.directory ? kDirectoryAttributes : kFileAttributes);
        Put32(out, Clamp32(item.headerOffset));
        out += name;
        out += extra;
    }
    std::uint64_t centralSize = out.size();
    std::uint64_t count = items_.size();
    bool zip64 = count >= 0xFFFF || centralSize >= kMax32 || centralOffset_ >= kMax32;
    if (zip64) {
        std::uint64_t recordOffset = centralOffset_ + centralSize;
        Put32(out, kEnd64Signature);
        Put64(out, 44);
        Put16(out, kMadeBy);
        Put16(out, 45);
        Put32(out, 0);
        Put32(out, 0);
        Put64(out, count);
        Put64(out, count);
        Put64(out, centralSize);
        Put64(out, centralOffset_);
        Put32(out, kEnd64LocatorSignature);
        Put32(out, 0);
        Put64(out, recordOffset);
        Put32(out, 1);
    }
    Put32(out, kEndSignature);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, zip64 ? 0xFFFF : static_cast<std::uint16_t>(count));
    Put16(out, zip64 ? 0xFFFF : static_cast<std::uint16_t>(count));
    Put32(out,
          zip64 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(centralSize));
    Put32(out,
          zip64 ? static_cast<std::uint32_t>(kMax32) : static_cast<std::uint32_t>(centralOffset_));
    Put16(out, 0);
    tailMade_ = true;
    return tail_;
}

ssize_t ZipAssembly::Read(std::uint64_t offset, char* out, std::size_t length,
                          const DataReader& reader) const {
    std::size_t done = 0;
    while (done < length && offset < size_) {
        std::size_t want = length - done;
        if (offset >= centralOffset_) {
            const std::string& tail = Tail();
            std::size_t at = static_cast<std::size_t>(offset - centralOffset_);
            std::size_t take = std::min(want, tail.size() - at);
            std::memcpy(out + done, tail.data() + at, take);
            done += take;
            offset += take;
            continue;
        }
        // The last item whose header starts at or before offset holds it.
        auto found = std::upper_bound(
            items_.begin(), items_.end(), offset,
            [](std::uint64_t at, const Item& item) { return at < item.headerOffset; });
        const Item& item = *std::prev(found);
        std::uint64_t into = offset - item.headerOffset;
        if (into < item.headerLength) {
            std::string header = LocalHeader(item);
            std::size_t take =
                std::min<std::size_t>(want, header.size() - static_cast<std::size_t>(into));
            std::memcpy(out + done, header.data() + into, take);
            done += take;
            offset += take;
            continue;
        }
        std::uint64_t dataOffset = into - item.headerLength;
        std::size_t take = static_cast<std::size_t>(
            std::min<std::uint64_t>(want, item.spec->dataSize - dataOffset));
        std::size_t entry =
            static_cast<std::size_t>(&item - items_.data()) - (top_.empty() ? 0 : 1);
        ssize_t got = reader(entry, dataOffset, out + done, take);
        if (got != static_cast<ssize_t>(take)) {
            return -1;
        }
        done += take;
        offset += take;
    }
    return static_cast<ssize_t>(done);
}

void ZipAssembly::VisitPieces(std::uint64_t offset, std::uint64_t length,
                              const PieceVisitor& visitor) const {
    std::uint64_t end = std::min(size_, offset + length);
    while (offset < end) {
        if (offset >= centralOffset_) {
            const std::string& tail = Tail();
            std::size_t at = static_cast<std::size_t>(offset - centralOffset_);
            std::size_t take =
                static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, tail.size() - at));
            visitor.bytes(std::string_view(tail).substr(at, take));
            offset += take;
            continue;
        }
        auto found = std::upper_bound(
            items_.begin(), items_.end(), offset,
            [](std::uint64_t at, const Item& item) { return at < item.headerOffset; });
        const Item& item = *std::prev(found);
        std::uint64_t into = offset - item.headerOffset;
        if (into < item.headerLength) {
            std::string header = LocalHeader(item);
            std::size_t take = static_cast<std::size_t>(
                std::min<std::uint64_t>(end - offset, header.size() - into));
            visitor.bytes(std::string_view(header).substr(static_cast<std::size_t>(into), take));
            offset += take;
            continue;
        }
        std::uint64_t dataOffset = into - item.headerLength;
        std::uint64_t take =
            std::min<std::uint64_t>(end - offset, item.spec->dataSize - dataOffset);
        std::size_t entry =
            static_cast<std::size_t>(&item - items_.data()) - (top_.empty() ? 0 : 1);
        visitor.data(entry, dataOffset, take);
        offset += take;
    }
}

Status ZipAssembly::WriteTo(int fd, const DataReader& reader) const {
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t at = 0; at < size_;) {
        ssize_t got = Read(at, buffer.data(), buffer.size(), reader);
        if (got <= 0) {
            return Status::Error("cannot read the data of an entry");
        }
        for (ssize_t written = 0; written < got;) {
            ssize_t now =
                ::write(fd, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (now < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return Status::Error(std::string("cannot write the archive: ") +
                                     std::strerror(errno));
            }
            written += now;
        }
        at += static_cast<std::uint64_t>(got);
    }
    return Status::Ok();
}

Result<std::uint32_t> ZipData::Crc32(int fd, std::uint64_t length) {
    std::vector<unsigned char> buffer(1 << 18);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t at = 0;
    while (at < length) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - at));
        ssize_t got = ::pread(fd, buffer.data(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return Result<std::uint32_t>::Error("the file ends before its listed size");
        }
        crc = crc32(crc, buffer.data(), static_cast<uInt>(got));
        at += static_cast<std::uint64_t>(got);
    }
    return static_cast<std::uint32_t>(crc);
}

Result<ZipData::Deflated> ZipData::Deflate(int in, std::uint64_t length, int out) {
    using R = Result<Deflated>;
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
        return R::Error("cannot start deflate");
    }
    struct End {
        z_stream* stream;
        ~End() { deflateEnd(stream); }
    } end{&stream};
    std::vector<unsigned char> input(1 << 18);
    std::vector<unsigned char> output(1 << 18);
    Deflated result;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t at = 0;
    bool finished = false;
    while (!finished) {
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), length - at));
        ssize_t got = 0;
        if (want > 0) {
            got = ::pread(in, input.data(), want, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return R::Error("the file ends before its listed size");
            }
        }
        crc = crc32(crc, input.data(), static_cast<uInt>(got));
        at += static_cast<std::uint64_t>(got);
        int flush = at == length ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = input.data();
        stream.avail_in = static_cast<uInt>(got);
        do {
            stream.next_out = output.data();
            stream.avail_out = static_cast<uInt>(output.size());
            int status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) {
                return R::Error("deflate failed");
            }
            std::size_t produced = output.size() - stream.avail_out;
            for (std::size_t written = 0; written < produced;) {
                ssize_t now = ::write(out, output.data() + written, produced - written);
                if (now < 0 && errno == EINTR) {
                    continue;
                }
                if (now < 0) {
                    return R::Error(std::string("cannot write deflated data: ") +
                                    std::strerror(errno));
                }
                written += static_cast<std::size_t>(now);
            }
            result.dataSize += produced;
            finished = status == Z_STREAM_END;
        } while (stream.avail_out == 0 && !finished);
        if (flush == Z_FINISH && !finished) {
            return R::Error("deflate did not finish");
        }
    }
    // At the listed end the file must end too.
    unsigned char extra;
    if (::pread(in, &extra, 1, static_cast<off_t>(length)) > 0) {
        return R::Error("the file is longer than its listed size");
    }
    result.crc32 = static_cast<std::uint32_t>(crc);
    result.size = length;
    return result;
}

}  // namespace vireon
