/*
 * Fills a directory with a package tree of a requested size, so installers can be timed on it.
 * Make runs in a fixed order: an optional base tree, then the page files, then videos and images
 * that take up the remaining bytes. Every file goes through one running tally, and the size of the
 * media part is worked out from that tally, so the earlier steps must be counted before it. One
 * generator and one buffer serve all media files in turn, which makes each file's bytes depend on
 * the files written before it.
 */
#include "bench_package_tree.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace vireon::bench {

namespace fsys = std::filesystem;

namespace {

// Media file sizes: a video of a few minutes of a phone-sized H.264 stream, a photo.
constexpr std::uintmax_t kVideoBytes = 8ull << 20;
constexpr std::uintmax_t kImageBytes = 256ull << 10;
// The share of the media bytes that are videos.
constexpr double kVideoShare = 0.85;
// Keep this a multiple of 8: Fill writes whole 8-byte words only and would leave a shorter tail
// unchanged from chunk to chunk.
constexpr std::size_t kChunkBytes = 1 << 20;
constexpr std::array<const char*, 3> kLanguages = {"fi", "sv", "en"};

// xoshiro256**: fast enough that writing, not generating, is what the set-up waits for.
class RandomBytes {
public:
    // Spreads one seed over four state words with splitmix64. Its four outputs differ, so the
    // state cannot become all zero, from which xoshiro would never leave zero.
    explicit RandomBytes(std::uint64_t seed) {
        for (auto& s : state_) {
            seed += 0x9e3779b97f4a7c15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
            s = z ^ (z >> 31);
        }
    }
    std::uint64_t Next() {
        std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
        // Taken before the steps below overwrite state_[1]; the order of these updates is part of
        // the algorithm.
        std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = Rotl(state_[3], 45);
        return result;
    }
    void Fill(std::vector<char>& buffer) {
        for (std::size_t i = 0; i + 8 <= buffer.size(); i += 8) {
            std::uint64_t v = Next();
            std::copy_n(reinterpret_cast<const char*>(&v), 8, buffer.data() + i);
        }
    }

private:
    // k must be 1 to 63, as a shift by 64 is undefined; the callers pass 7 and 45.
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> state_{};
};

// The buffer must not be empty, or the loop would never advance. Zero bytes gives an empty file.
Status WriteRandomFile(const fsys::path& path, std::uintmax_t bytes, RandomBytes& random,
                       std::vector<char>& buffer) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return Status::Error("cannot write " + path.string());
    std::uintmax_t left = bytes;
    while (left > 0) {
        // Refills the whole buffer even for a short piece, so a 256 KB image uses up 1 MB of the
        // random sequence.
        random.Fill(buffer);
        std::size_t n = static_cast<std::size_t>(std::min<std::uintmax_t>(left, buffer.size()));
        if (std::fwrite(buffer.data(), 1, n, file) != n) {
            std::fclose(file);
            return Status::Error("cannot write " + path.string() + " (disk full?)");
        }
        left -= n;
    }
    // Buffered data may reach the disk only here, so a failed close counts as a failed write.
    return std::fclose(file) == 0 ? Status::Ok() : Status::Error("cannot write " + path.string());
}

// A DynamicPage of a few rows of text: JSON that deflates to about a third, as real pages do.
std::string PageJson(int index) {
    static constexpr std::array<const char*, 6> kSentences = {
        "Tarkista nosturin letkut ja liitokset ennen työvuoron alkua.",
        "Kontrollera kranens slangar och kopplingar före skiftets början.",
        "Check the crane's hoses and couplings before the shift starts.",
        "Voitele hakkuulaitteen nivelet 50 käyttötunnin välein.",
        "Byt hydrauloljefiltret efter 500 drifttimmar.",
        "Keep the cabin door closed while the crane is moving.",
    };
    std::string json = "{\"title\": \"Page " + std::to_string(index) + "\", \"rows\": [";
    // 4 to 12 rows, cycling with the index: page 10 gets 4 + 1 = 5.
    int rows = 4 + index % 9;
    for (int r = 0; r < rows; ++r) {
        if (r > 0)
            json += ", ";
        json += "{\"margin\": \"\", \"components\": [{\"component_type\": \"image_text\", ";
        json += "\"content\": \"" + std::to_string(index) + "." + std::to_string(r) + " " +
                kSentences[(index + r) % kSentences.size()] + " " +
                kSentences[(index * 7 + r) % kSentences.size()] + "\", ";
        // Names repeat after 97 and follow the pattern of the generated images: page 96, row 2
        // gives 98 % 97, bench_1.jpg.
        json += "\"settings\": {\"imagename\": \"bench_" + std::to_string((index + r) % 97) +
                ".jpg\", \"width\": \"" + std::to_string(200 + r * 10) +
                ".5\", \"height\": \"120\"}}]}";
    }
    return json + "]}\n";
}

// Media files go into both the overall and the media figures, so the media figures are a subset.
void Count(BenchPackageTreeFigures& figures, std::uintmax_t bytes, bool media) {
    ++figures.files;
    figures.bytes += bytes;
    if (media) {
        ++figures.mediaFiles;
        figures.mediaBytes += bytes;
    }
}

}  // namespace

Result<BenchPackageTreeFigures> BenchPackageTree::Make(const fsys::path& root,
                                                       const BenchPackageTreeOptions& options) {
    BenchPackageTreeFigures figures;
    std::error_code ec;
    fsys::create_directories(root, ec);
    if (!options.baseTree.empty()) {
        fsys::copy(options.baseTree, root, fsys::copy_options::recursive, ec);
        if (ec)
            return Result<BenchPackageTreeFigures>::Error(
                "cannot copy " + options.baseTree.string() + ": " + ec.message());
        // Walks root after the copy, so files that were already there are counted as well.
        for (const auto& entry : fsys::recursive_directory_iterator(root))
            if (entry.is_regular_file())
                Count(figures, entry.file_size(), false);
    }
    for (const char* dir : {"videos", "images"})
        fsys::create_directories(root / dir, ec);
    for (const char* lang : kLanguages)
        fsys::create_directories(root / "pages" / lang, ec);
    if (ec)
        return Result<BenchPackageTreeFigures>::Error("cannot make directories under " +
                                                      root.string() + ": " + ec.message());

    // The pages first, so the media fill what is left of the total.
    for (int i = 0; i < options.smallFiles; ++i) {
        std::string json = PageJson(i);
        // Pages rotate through the languages: 0 to fi, 1 to sv, 2 to en, 3 to fi again.
        auto path = root / "pages" / kLanguages[i % kLanguages.size()] /
                    ("bench_page_" + std::to_string(i) + ".text");
        std::ofstream out(path, std::ios::binary);
        out << json;
        if (!out)
            return Result<BenchPackageTreeFigures>::Error("cannot write " + path.string());
        Count(figures, json.size(), false);
    }

    // The comparison keeps the unsigned subtraction from wrapping; when the earlier files already
    // reach the total, no media are written. With 500 MB asked for and 20 MB present, 480 MB
    // remain: 408 MB of video in 51 files and 72 MB of images in 288.
    std::uintmax_t media =
        options.totalBytes > figures.bytes ? options.totalBytes - figures.bytes : 0;
    std::uintmax_t videoBytes = static_cast<std::uintmax_t>(media * kVideoShare);
    std::uintmax_t imageBytes = media - videoBytes;
    RandomBytes random(20261130);
    std::vector<char> buffer(kChunkBytes);
    auto writeMedia = [&](const char* dir, const char* extension, std::uintmax_t total,
                          std::uintmax_t each) -> Status {
        // The last file takes the remainder: 20 MB in pieces of 8 becomes 8, 8 and 4.
        for (int i = 0; total > 0; ++i) {
            std::uintmax_t bytes = std::min(total, each);
            auto path = root / dir / ("bench_" + std::to_string(i) + extension);
            if (Status s = WriteRandomFile(path, bytes, random, buffer); !s)
                return s;
            Count(figures, bytes, true);
            total -= bytes;
        }
        return Status::Ok();
    };
    if (Status s = writeMedia("videos", ".mp4", videoBytes, kVideoBytes); !s)
        return s;
    if (Status s = writeMedia("images", ".jpg", imageBytes, kImageBytes); !s)
        return s;
    return figures;
}

}  // namespace vireon::bench
