/*
 * Decides which content an asset must have and whether a file or text holds it. CheckAssetFile and
 * CheckSubtitleText go as deep as a picture's header or a parsed cue, while StoredAssetUsable
 * reads no more than the first 16 bytes. Both file checks judge a video with the same function,
 * whose answer is a string: empty means accepted, anything else is the reason. Nothing is kept
 * between calls.
 */
#include "cabin/asset_check.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/media/picture_decoder.h"
#include "platform/storage/file_system.h"
#include "video/model/srt_parser.h"
#include "video/model/text_encoding.h"

namespace vireon {

namespace {

// Enough for the longest signature test below: the brand of an ftyp box ends after byte 12, the
// PNG signature after byte 8. The rest gives LooksLike some room to skip blanks.
constexpr std::size_t kLead = 16;

// The first bytes of a file (fewer when it is shorter; none when it cannot be read).
std::string Lead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::array<char, kLead> bytes{};
    in.read(bytes.data(), bytes.size());
    // A short read sets the stream's fail state, and gcount then holds the bytes that did arrive:
    // 5 for a 5-byte file, 0 when the file did not open.
    return std::string(bytes.data(), static_cast<std::size_t>(in ? bytes.size() : in.gcount()));
}

bool Starts(std::string_view bytes, std::string_view magic, std::size_t at = 0) {
    // The length test goes first because substr throws when its start lies past the end.
    return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
}

bool LooksLikePicture(std::string_view lead) {
    return Starts(lead, "\x89PNG\r\n\x1a\n") || Starts(lead, "\xFF\xD8\xFF");
}

// What a body that is not what it should be looks like, for the log.
std::string LooksLike(std::string_view lead) {
    if (lead.empty())
        return "it is empty";
    if (LooksLikePicture(lead))
        return "it is a picture";
    // Markup may follow a byte order mark and blank lines: for EF BB BF 0D 0A 3C the scan starts
    // at 3, stops at 5 and finds the '<'. A lead of blanks alone runs to the end and counts as
    // unknown.
    std::size_t at = Starts(lead, "\xEF\xBB\xBF") ? 3 : 0;
    while (at < lead.size() &&
           (lead[at] == ' ' || lead[at] == '\t' || lead[at] == '\r' || lead[at] == '\n'))
        ++at;
    if (at < lead.size() && lead[at] == '<')
        return "it looks like an HTML page or other markup";
    if (at < lead.size() && (lead[at] == '{' || lead[at] == '['))
        return "it looks like a JSON text";
    return "its format is unknown";
}

// The caller makes sure that four bytes exist from `at` on. The cast through unsigned char keeps a
// byte such as 0x80 from being sign-extended into the upper bits. 00 00 00 18 gives 24.
std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
    auto b = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
    };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

// Empty when the first bytes begin a container the player opens, else why not.
std::string VideoVerdict(std::string_view lead) {
    // Matroska and WebM begin with an EBML header.
    if (Starts(lead, "\x1A\x45\xDF\xA3"))
        return "";
    // MP4 and QuickTime files are a series of boxes: a 32-bit size (1: a 64-bit size follows,
    // 0: to the end of the file) and a four-letter type.
    if (lead.size() >= 8) {
        static constexpr std::string_view kTopBoxes[] = {"ftyp", "moov", "mdat", "free",
                                                         "skip", "wide", "pnot"};
        std::string_view type = lead.substr(4, 4);
        std::uint32_t size = BigEndian32(lead, 0);
        // Sizes 2 to 7 are refused, as a box cannot be smaller than its own 8-byte header.
        bool box = size == 0 || size == 1 || size >= 8;
        for (std::string_view known : kTopBoxes) {
            if (type != known || !box)
                continue;
            // The major brand sits in bytes 8 to 11. A lead shorter than 12 bytes has none to
            // compare and is accepted by its box type alone.
            if (type == "ftyp" && lead.size() >= 12) {
                // HEIF and AVIF pictures are boxes too; their brands are not videos.
                static constexpr std::string_view kPictureBrands[] = {
                    "heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis"};
                for (std::string_view brand : kPictureBrands) {
                    if (lead.substr(8, 4) == brand)
                        return "it looks like a HEIF or AVIF picture";
                }
            }
            return "";
        }
    }
    return LooksLike(lead);
}

// A size that cannot be read counts as 0, so PictureVerdict goes on to the header reader, whose
// answer then decides.
std::uint64_t FileBytes(const std::string& path) {
    auto size = FileSystem::FileSize(path);
    return size ? *size : 0;
}

Status PictureVerdict(const std::string& path) {
    // Tested before the header is read; a file of exactly the limit passes. The shift by 20 turns
    // bytes into the megabytes of the message, here 32.
    if (FileBytes(path) > kMaxPictureAssetBytes)
        return Status::Error("not a picture: larger than " +
                             std::to_string(kMaxPictureAssetBytes >> 20) + " MB");
    auto header = ReadPictureFileHeader(path);
    if (!header)
        return Status::Error("not a picture: " + header.error());
    return Status::Ok();
}

}  // namespace

// Only Cabin and Media go on to the extension; for the other types it is ignored. It is compared
// without a dot and in any letter case, so "SRT" is a subtitle, while ".srt" or an empty one falls
// to PictureOrVideo.
AssetContent ContentOf(DownloadableType type, std::string_view extension) {
    switch (type) {
        case DownloadableType::Image:
        case DownloadableType::Layout:
            return AssetContent::Picture;
        case DownloadableType::Video:
            return AssetContent::Video;
        case DownloadableType::Subtitle:
            return AssetContent::Subtitle;
        case DownloadableType::Cabin:
        case DownloadableType::Media:
            break;
    }
    std::string ext;
    // std::tolower is undefined for negative values other than EOF, and a plain char above 0x7F
    // can be negative.
    for (char c : extension)
        ext += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "srt")
        return AssetContent::Subtitle;
    if (ext == "png" || ext == "jpg" || ext == "jpeg")
        return AssetContent::Picture;
    if (ext == "mp4" || ext == "m4v" || ext == "mov" || ext == "mkv" || ext == "webm")
        return AssetContent::Video;
    return AssetContent::PictureOrVideo;
}

// PictureOrVideo gets the larger video limit, as the kind is open until the bytes are seen.
// CheckAssetFile still holds such a file to the picture limit once its signature says picture.
std::uint64_t MaxAssetBytes(AssetContent content) {
    switch (content) {
        case AssetContent::Picture:
            return kMaxPictureAssetBytes;
        case AssetContent::Subtitle:
            return kMaxSubtitleAssetBytes;
        case AssetContent::Video:
        case AssetContent::PictureOrVideo:
            break;
    }
    return kMaxVideoAssetBytes;
}

const char* ContentName(AssetContent content) {
    switch (content) {
        case AssetContent::Picture:
            return "picture";
        case AssetContent::Video:
            return "video";
        case AssetContent::Subtitle:
            return "subtitle text";
        case AssetContent::PictureOrVideo:
            break;
    }
    return "picture or video";
}

Status CheckAssetFile(AssetContent content, const std::string& path) {
    switch (content) {
        case AssetContent::Picture:
            return PictureVerdict(path);
        case AssetContent::Video: {
            std::string why = VideoVerdict(Lead(path));
            return why.empty() ? Status::Ok() : Status::Error("not a video: " + why);
        }
        case AssetContent::Subtitle: {
            auto text = FileSystem::ReadText(path);
            if (!text)
                return text.status();
            return CheckSubtitleText(*text);
        }
        case AssetContent::PictureOrVideo:
            break;
    }
    std::string lead = Lead(path);
    // The signature settles the kind: a file that starts as a PNG but has a broken header gets the
    // picture reader's error and is not tried as a video.
    if (LooksLikePicture(lead))
        return PictureVerdict(path);
    std::string why = VideoVerdict(lead);
    return why.empty() ? Status::Ok() : Status::Error("neither a picture nor a video: " + why);
}

Status CheckSubtitleText(std::string_view bytes) {
    // Comes before decoding and parsing, so an oversized text costs neither.
    if (bytes.size() > kMaxSubtitleAssetBytes)
        return Status::Error("not a subtitle text: larger than " +
                             std::to_string(kMaxSubtitleAssetBytes >> 20) + " MB");
    SRTParser parser;
    parser.Load(DecodeText(bytes));
    // An empty cue list is the only sign used here that the text is not SRT.
    if (parser.subtitles().empty())
        return Status::Error("not a subtitle text: no cue in it, " +
                             LooksLike(bytes.substr(0, kLead)));
    return Status::Ok();
}

bool StoredAssetUsable(AssetContent content, const std::string& path) {
    std::error_code error;
    // The error_code overload does not throw; a missing file, a folder or a failed lookup all give
    // false.
    if (!std::filesystem::is_regular_file(path, error))
        return false;
    std::string lead = Lead(path);
    switch (content) {
        case AssetContent::Picture:
            return LooksLikePicture(lead);
        case AssetContent::Video:
            return VideoVerdict(lead).empty();
        case AssetContent::Subtitle:
            // SRT has no signature to look for, so one readable byte is enough here.
            return !lead.empty();
        case AssetContent::PictureOrVideo:
            break;
    }
    return LooksLikePicture(lead) || VideoVerdict(lead).empty();
}

}  // namespace vireon
