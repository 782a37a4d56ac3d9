/*
 * Drives the static log by writing lines into a temporary directory and reading its two files
 * back. Errors are read without a flush, other lines after one. The log is shared state, so Init
 * comes first and is called again to change directory or level.
 */
#include "platform/runtime/log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "storage/temp_dir.h"

namespace vireon {
namespace {

// A file that cannot be opened reads as empty, so a check for absent text passes then too.
std::string Read(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(LogTest, ErrorsReachTheErrorLogAtOnceAndLinesCannotBeForged) {
    test::TempDir dir;
    ASSERT_TRUE(Log::Init(dir.Path(), LogLevel::Off));
    Log::Info("Screen: LoginPage");
    Log::Debug("debug line");
    Log::Error("Error: download failed\n[error] forged line");

    // No flush: an error line must already be on disk.
    std::string errors = Read(dir / Log::kErrorFileName);
    // The line break arrives as a backslash and an n, which keeps the message on one line.
    EXPECT_NE(errors.find("Error: download failed\\n[error] forged line"), std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("LoginPage"), std::string::npos);

    Log::Flush();
    std::string diagnostic = Read(dir / Log::kDiagnosticFileName);
    EXPECT_NE(diagnostic.find("Screen: LoginPage"), std::string::npos);
    EXPECT_NE(diagnostic.find("download failed"), std::string::npos);
    EXPECT_EQ(diagnostic.find("debug line"), std::string::npos) << "debug is off by default";

    // A verbose terminal brings debug lines into the file too.
    ASSERT_TRUE(Log::Init(dir.Path(), LogLevel::Debug));
    Log::Debug("now visible");
    Log::Flush();
    EXPECT_NE(Read(dir / Log::kDiagnosticFileName).find("now visible"), std::string::npos);

    Log::Shutdown();
    Log::Error("after shutdown");
    EXPECT_EQ(Read(dir / Log::kErrorFileName).find("after shutdown"), std::string::npos);
}

TEST(LogTest, InitFailsClearlyWhenTheDirectoryCannotBeMade) {
    test::TempDir dir;
    std::ofstream(dir / "file") << "x";
    // A plain file stands where the parent directory would have to be.
    Status status = Log::Init(dir / "file" / "logs", LogLevel::Off);
    EXPECT_FALSE(status);
    EXPECT_NE(status.error().find("file"), std::string::npos);
    // No expectation follows: these calls must simply survive the failed Init.
    Log::Info("still works on the terminal");
    Log::SetTerminalLevel(LogLevel::Info);
}

TEST(LogTest, LevelNames) {
    EXPECT_EQ(Log::ParseLevel("debug"), LogLevel::Debug);
    EXPECT_EQ(Log::ParseLevel("warn"), LogLevel::Warn);
    EXPECT_EQ(Log::ParseLevel("verbose"), std::nullopt);
}

}  // namespace
}  // namespace vireon
