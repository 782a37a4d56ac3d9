// The download's hash on its own thread gives the digest of the bytes in their order, across
// block boundaries, after a reset and after a resumed file's prefix; the file it writes on that
// thread holds the bytes in their order, and a failed write is told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/net/sha256.h"
#include "platform/net/stream_hasher.h"

namespace vireon {
namespace {

std::vector<unsigned char> Bytes(std::size_t count, unsigned seed) {
    std::vector<unsigned char> bytes(count);
    unsigned x = seed;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<unsigned char>(x >> 16);
    }
    return bytes;
}

std::string Direct(const std::vector<unsigned char>& bytes, std::size_t from = 0) {
    Sha256 sha;
    sha.Update(bytes.data() + from, bytes.size() - from);
    return sha.FinishHex();
}

// Feeds bytes[from..] in pieces of `piece` bytes.
void Feed(StreamHasher& hasher, const std::vector<unsigned char>& bytes, std::size_t piece,
          std::size_t from = 0) {
    for (std::size_t at = from; at < bytes.size(); at += piece)
        hasher.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
}

TEST(StreamHasherTest, DigestOfTheStreamInItsOrder) {
    const std::size_t block = StreamHasher::kBlockBytes;
    // Short (never handed over), exactly one block, and many blocks with a tail, so that the
    // hashing thread falls behind and the receipt waits for it.
    for (std::size_t total : {std::size_t{1000}, block, 9 * block + 12345}) {
        auto bytes = Bytes(total, static_cast<unsigned>(total));
        for (std::size_t piece : {std::size_t{7777}, block + 1}) {
            StreamHasher hasher;
            Feed(hasher, bytes, piece);
            EXPECT_EQ(hasher.FinishHex(), Direct(bytes)) << total << " bytes by " << piece;
            // It starts over after the digest.
            Feed(hasher, bytes, piece);
            EXPECT_EQ(hasher.FinishHex(), Direct(bytes)) << "again: " << total;
        }
    }
}

TEST(StreamHasherTest, ResetForgetsWhatWasAddedAlsoWhatStillWaits) {
    auto first = Bytes(6 * StreamHasher::kBlockBytes, 1);
    auto second = Bytes(3 * StreamHasher::kBlockBytes + 5, 2);
    StreamHasher hasher;
    Feed(hasher, first, 65536);
    hasher.Reset();
    Feed(hasher, second, 65536);
    EXPECT_EQ(hasher.FinishHex(), Direct(second));
}

TEST(StreamHasherTest, AResumedFilesPrefixComesBeforeTheRest) {
    auto bytes = Bytes(3 * StreamHasher::kBlockBytes + 99, 3);
    const std::size_t prefix = 2 * StreamHasher::kBlockBytes + 17;
    // Of this process: test runs of other checkouts may share the temporary directory.
    auto file = std::filesystem::temp_directory_path() /
                ("vireon-stream-hasher-test-" + std::to_string(::getpid()) + ".part");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(prefix));
    StreamHasher hasher;
    ASSERT_TRUE(hasher.UpdateFromFile(file, prefix).ok());
    Feed(hasher, bytes, 10000, prefix);
    EXPECT_EQ(hasher.FinishHex(), Direct(bytes));
    EXPECT_FALSE(hasher.UpdateFromFile(file, prefix + 1).ok()) << "shorter than asked";
    std::filesystem::remove(file);
}

std::vector<unsigned char> ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(StreamHasherTest, TheFileGetsTheBytesInTheirOrderWithOrWithoutTheHash) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("vireon-stream-writer-test-" + std::to_string(::getpid()) + ".part");
    const std::size_t block = StreamHasher::kBlockBytes;
    for (bool hashing : {true, false}) {
        for (std::size_t total : {std::size_t{1000}, 7 * block + 321}) {
            SCOPED_TRACE(std::to_string(total) + (hashing ? " hashed" : " not hashed"));
            auto bytes = Bytes(total, static_cast<unsigned>(total) + hashing);
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            StreamHasher writer;
            writer.SetHashing(hashing);
            writer.SetOutput(fd);
            Feed(writer, bytes, 100000);
            EXPECT_TRUE(writer.Drain().ok());
            writer.SetOutput(-1);
            ::close(fd);
            EXPECT_TRUE(ReadAll(file) == bytes);
            if (hashing) {
                EXPECT_EQ(writer.FinishHex(), Direct(bytes));
            }
        }
    }
    // A reset drops what still waits, unwritten: after it the file gets only the new bytes.
    auto first = Bytes(5 * block, 4);
    auto second = Bytes(block + 3, 5);
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    StreamHasher writer;
    writer.SetOutput(fd);
    Feed(writer, first, 65536);
    writer.Reset();
    ASSERT_EQ(::ftruncate(fd, 0), 0);
    ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
    Feed(writer, second, 65536);
    EXPECT_TRUE(writer.Drain().ok());
    ::close(fd);
    EXPECT_TRUE(ReadAll(file) == second);
    EXPECT_EQ(writer.FinishHex(), Direct(second));
    std::filesystem::remove(file);
}

TEST(StreamHasherTest, AFailedWriteIsToldAndStaysUntilAReset) {
    int fd = ::open("/dev/full", O_WRONLY);
    if (fd < 0)
        GTEST_SKIP() << "no /dev/full";
    auto bytes = Bytes(3 * StreamHasher::kBlockBytes, 6);
    StreamHasher writer;
    writer.SetOutput(fd);
    bool accepted = true;
    for (std::size_t at = 0; at < bytes.size() && accepted; at += 65536)
        accepted = writer.Update(bytes.data() + at, 65536);
    Status drained = writer.Drain();
    EXPECT_FALSE(drained.ok());
    EXPECT_NE(drained.error().find(std::strerror(ENOSPC)), std::string::npos) << drained.error();
    EXPECT_FALSE(writer.Update(bytes.data(), 10));
    writer.SetOutput(-1);
    ::close(fd);
    writer.Reset();
    EXPECT_TRUE(writer.Update(bytes.data(), 10));
    EXPECT_TRUE(writer.Drain().ok());
}

}  // namespace
}  // namespace vireon
