// Small content directories made for one test, in a temporary directory removed afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vireon::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes text to root / relative, creating the directories on the way.
void WriteFile(const std::filesystem::path& root, std::string_view relative, std::string_view text);
std::string ReadFile(const std::filesystem::path& file);
// SHA-256 of a file's bytes, or of bytes in memory, in lower-case hex.
std::string FileSha256(const std::filesystem::path& file);
std::string BytesSha256(std::string_view bytes);

// Bytes that do not compress, so a test can tell stored from deflated entries.
std::string NoiseBytes(std::size_t size, unsigned seed);

// A guide tree with a start page, one page that links to a visual-navigation page, a picture,
// a video and its subtitles, in the language "fi". check-clean by the authoring tool.
void WriteGuideTree(const std::filesystem::path& tree, std::string_view machineName);

constexpr std::string_view kTestKey =
    "TestKey0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS";

// A content directory with:
//   guides/harvester (H8A1001, H8A1002), guides/forwarder (F6B2001)
//   general/VAZIDEDIRI-H8
//   cabin/H8A1001/layouts.json (layouts in en and fi, two dates), cabin/files/...
//   languages.json, infos.json, statics/, about/
// and the key kTestKey.
void WriteContent(const std::filesystem::path& root);

}  // namespace vireon::test
