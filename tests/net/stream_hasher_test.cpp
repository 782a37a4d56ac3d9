// The download's hash on its own thread gives the digest of the bytes in their order, across
// block boundaries, after a reset and after a resumed file's prefix.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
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

}  // namespace
}  // namespace vireon
