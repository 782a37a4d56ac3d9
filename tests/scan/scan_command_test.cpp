// `vireon-guide scan IMAGE`: the serial read off a photo as one line of JSON and its exit status:
// 0 with a serial and its source, 1 with {"serial": null} when none is read, 2 with a clear
// error for a file that is no picture.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plate_maker.h"

namespace vireon::testing {
namespace {

namespace fs = std::filesystem;

// Runs the built command-line tool as a separate process on files in a temporary directory. Photo
// draws a plate and returns the path of its JPEG, and Scan runs the tool on a path, returns the
// exit status and leaves the printed text in out_ and err_ for the checks that follow.
class ScanCommandTest : public ::testing::Test {
protected:
    // The process id in the name keeps test processes running at the same time out of each other's
    // files.
    ScanCommandTest()
        : dir_(fs::temp_directory_path() / ("vireon-scan-command-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
    }
    ~ScanCommandTest() override { fs::remove_all(dir_); }

    std::string Photo(const PlateDesign& design, const std::string& name) {
        auto picture = MakePlatePicture(design);
        EXPECT_TRUE(picture.ok());
        std::string path = (dir_ / name).string();
        EXPECT_TRUE(WriteJpeg(*picture, path).ok());
        return path;
    }
    // A file that cannot be opened gives an empty string, the same as an empty file.
    static std::string Slurp(const fs::path& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The exit status, with what it printed.
    int Scan(const std::string& path) {
        fs::path out = dir_ / "out.txt", err = dir_ / "err.txt";
        // The shell does the redirecting and empties both files first, so each run replaces the
        // output of the one before.
        std::string command = std::string(VIREON_GUIDE_TOOL) + " scan '" + path + "' >" +
                              out.string() + " 2>" + err.string();
        int status = std::system(command.c_str());
        out_ = Slurp(out);
        err_ = Slurp(err);
        // std::system returns a wait status, not the exit code itself. The -1 for a run that did
        // not exit normally matches none of the expected 0, 1 and 2.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
    std::string out_, err_;
};

TEST_F(ScanCommandTest, PrintsTheSerialAndWhereItWasRead) {
    struct Case {
        PlateCode code;
        const char* serial;
        const char* line;
    };
    // The whole of standard output is compared, line end included, so one extra printed line fails
    // the case.
    const Case kCases[] = {
        {PlateCode::None, "H8A1001", "{\"serial\": \"H8A1001\", \"source\": \"text\"}\n"},
        {PlateCode::Qr, "X6R9394", "{\"serial\": \"X6R9394\", \"source\": \"qr\"}\n"},
        {PlateCode::DataMatrix, "F6B2001",
         "{\"serial\": \"F6B2001\", \"source\": \"datamatrix\"}\n"},
        {PlateCode::Code128, "TK24C00517",
         "{\"serial\": \"TK24C00517\", \"source\": \"code128\"}\n"},
    };
    for (const Case& c : kCases) {
        PlateDesign design;
        design.serial = c.serial;
        design.code = c.code;
        design.rotation = -8;
        // The message is put together after Scan has run, so err_ holds this run's errors.
        EXPECT_EQ(Scan(Photo(design, std::string(c.serial) + ".jpg")), 0) << err_;
        EXPECT_EQ(out_, c.line);
    }
}

TEST_F(ScanCommandTest, NothingReadAndNoPictureAreTheirOwnExitStatus) {
    PlateDesign bare;
    bare.withPlate = false;
    EXPECT_EQ(Scan(Photo(bare, "machine.jpg")), 1);
    EXPECT_EQ(out_, "{\"serial\": null}\n");

    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // tool opens the file.
    std::ofstream(dir_ / "notes.jpg") << "these are notes, not a photo";
    EXPECT_EQ(Scan((dir_ / "notes.jpg").string()), 2);
    // The null line is for a picture without a serial; a file that cannot be decoded prints
    // nothing on standard output.
    EXPECT_EQ(out_, "");
    EXPECT_NE(err_.find("Cannot decode"), std::string::npos) << err_;
    // This file is never created, and the error has to name it.
    EXPECT_EQ(Scan((dir_ / "missing.png").string()), 2);
    EXPECT_NE(err_.find("missing.png"), std::string::npos) << err_;
}

}  // namespace
}  // namespace vireon::testing
