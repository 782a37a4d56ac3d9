// What a cabin asset must be before the store keeps it. The guide server's answer is outside
// input: an error page or a captive portal's login page can come with the status 200, and a
// server can send any number of bytes. So each asset kind has a content it must have and a
// largest size:
//   - pictures (button pictures, layout backgrounds): a JPEG or PNG whose header the pictures'
//     own reader accepts (the same rules as when it is shown: sizes, memory);
//   - videos: an MP4/QuickTime or Matroska/WebM container, the ones the player opens;
//   - subtitles: a text that reads as SRT with at least one cue;
//   - media files: a picture or a video, the one their extension names when it names one.
// A body that is not what its kind expects is refused with what it looks like instead, and the
// store keeps the file it had.
//
// Plain functions over files and text; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "cabin/cabin_store.h"
#include "platform/runtime/result.h"

namespace vireon {

enum class AssetContent : std::uint8_t { Picture = 0, Video = 1, Subtitle = 2, PictureOrVideo = 3 };

// The largest asset stored of each content: far above what a cabin needs, far below what would
// fill a phone.
inline constexpr std::uint64_t kMaxPictureAssetBytes = 32ull << 20;
inline constexpr std::uint64_t kMaxVideoAssetBytes = 200ull << 20;
inline constexpr std::uint64_t kMaxSubtitleAssetBytes = 1ull << 20;

// The content an asset of this kind must have. `extension` is a media file's (Media only).
AssetContent ContentOf(DownloadableType type, std::string_view extension);
std::uint64_t MaxAssetBytes(AssetContent content);
const char* ContentName(AssetContent content);

// Whether the file at `path` (a download, not yet in its place) holds what `content` expects;
// the error says what it looks like instead.
Status CheckAssetFile(AssetContent content, const std::string& path);
// Whether a text answer is a subtitle text (SRT with at least one cue), read as the players
// read subtitle files.
Status CheckSubtitleText(std::string_view bytes);
// Whether a file the store already holds can stand for its asset: present, and its first
// bytes those of its content. A quick test (a few bytes read) for every sync, so that a file
// stored before these checks existed (an error page under a picture's name) is fetched again.
bool StoredAssetUsable(AssetContent content, const std::string& path);

}  // namespace vireon
