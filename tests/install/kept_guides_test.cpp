// Kept guides and the installation: an installation replaces the area's guide but leaves the
// kept ones, a new copy of a kept guide replaces only that copy and stays kept, and the marks
// never name anything outside the area or a guide that is not there.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "acquisition/guide_installer.h"
#include "acquisition/kept_guides.h"
#include "archive/zip_fixtures.h"
#include "core/zipit.h"
#include "guide_trees.h"
#include "storage/temp_dir.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;

Tree GuideOf(const std::string& serial, const std::string& version) {
    return {{serial + "/pages/en/info.text", serial + " " + version},
            {serial + "/pages/en/fast.text", "fast page of " + serial + " " + version}};
}

class KeptGuidesTest : public ::testing::Test {
protected:
    fsys::path Area() const { return dir_.Path() / "offline"; }
    std::string AreaText() const { return Area().string() + "/"; }

    void Store(const std::string& serial, bool kept) {
        Place(Area(), GuideOf(serial, "old"));
        if (kept) {
            ASSERT_TRUE(SetGuideKept(AreaText(), serial, true));
        }
    }
    InstallResult Install(const std::string& serial) {
        fsys::path archive = dir_.Path() / "package.zip";
        std::vector<FixtureEntry> entries;
        for (const auto& [name, data] : GuideOf(serial, "new"))
            entries.push_back(FixtureEntry{.name = name, .data = data});
        WriteZip(archive, entries);
        return GuideInstaller::Install(zipper_, archive.string(), AreaText(), serial, false);
    }
    // The guides of the area by serial, with the version their files hold.
    std::map<std::string, std::string> Guides() const {
        std::map<std::string, std::string> guides;
        for (const auto& [path, content] : Read(Area(), /*guidesOnly=*/true)) {
            std::string serial = path.substr(0, path.find('/'));
            if (path == serial + "/pages/en/info.text")
                guides[serial] = content.substr(content.rfind(' ') + 1);
        }
        return guides;
    }

    TempDir dir_;
    zipit zipper_;
};

struct InstallCase {
    const char* label;
    std::set<std::string> kept;                 // of A, B and C, stored before
    std::string installed;                      // the serial installed
    std::map<std::string, std::string> guides;  // serial -> version, after
};

TEST_F(KeptGuidesTest, AnInstallationReplacesOnlyWhatIsNotKept) {
    const InstallCase cases[] = {
        // As always without kept guides: the area holds the new guide only.
        {"NothingKept", {}, "N", {{"N", "new"}}},
        {"TwoKeptAndAnother", {"A", "C"}, "N", {{"A", "old"}, {"C", "old"}, {"N", "new"}}},
        {"TheUnkeptOnesOwnSerial", {"A", "C"}, "B", {{"A", "old"}, {"B", "new"}, {"C", "old"}}},
        // An update of a kept guide leaves the area's other guides alone, the unkept one too.
        {"AKeptGuidesUpdate", {"A", "C"}, "A", {{"A", "new"}, {"B", "old"}, {"C", "old"}}},
        {"AllKept", {"A", "B", "C"}, "N", {{"A", "old"}, {"B", "old"}, {"C", "old"}, {"N", "new"}}},
    };
    for (const InstallCase& c : cases) {
        SCOPED_TRACE(c.label);
        fsys::remove_all(Area());
        for (const char* serial : {"A", "B", "C"})
            Store(serial, c.kept.contains(serial));
        ASSERT_TRUE(Install(c.installed)) << c.label;
        EXPECT_EQ(Guides(), c.guides);
        // The kept stay kept, an update included; the new guide is kept only as an update.
        EXPECT_EQ(KeptGuideSerials(AreaText()), c.kept);
        EXPECT_EQ(IsGuideKept(AreaText(), c.installed), c.kept.contains(c.installed));
        for (const char* working :
             {GuideInstaller::kStagingDirectory, GuideInstaller::kStagedDirectory,
              GuideInstaller::kTrashDirectory})
            EXPECT_FALSE(fsys::exists(Area() / working)) << working;
    }
}

// A swap whose last rename fails puts back what it moved and leaves the kept guides untouched.
TEST_F(KeptGuidesTest, AFailedSwapLeavesTheKeptGuidesAndPutsTheOtherBack) {
    Store("A", true);
    Store("B", false);
    GuideInstaller::SetRenameForTesting([](const fsys::path& from, const fsys::path& to) {
        if (from.parent_path().filename() == GuideInstaller::kStagedDirectory)
            return Status::Error("refused for the test");
        std::error_code ec;
        fsys::rename(from, to, ec);
        return ec ? Status::Error(ec.message()) : Status::Ok();
    });
    InstallResult result = Install("N");
    GuideInstaller::SetRenameForTesting({});
    EXPECT_FALSE(result);
    EXPECT_EQ(Guides(), (std::map<std::string, std::string>{{"A", "old"}, {"B", "old"}}));
    EXPECT_EQ(KeptGuideSerials(AreaText()), std::set<std::string>{"A"});
}

TEST_F(KeptGuidesTest, MarksOnlyInstalledGuidesByTheirPlainName) {
    Store("A", false);
    fsys::create_directories(dir_.Path() / "outside");
    // Nothing that is not a plain guide name is marked, so no mark lands outside ".kept".
    for (const char* serial : {"", ".", "..", "../outside", "A/../A", ".kept", ".staging", "B"}) {
        SCOPED_TRACE(serial);
        EXPECT_FALSE(SetGuideKept(AreaText(), serial, true));
        EXPECT_FALSE(IsGuideKept(AreaText(), serial));
    }
    EXPECT_FALSE(fsys::exists(Area() / kKeptGuidesDirectory));

    ASSERT_TRUE(SetGuideKept(AreaText(), "A", true));
    EXPECT_TRUE(IsGuideKept(AreaText(), "A"));
    EXPECT_EQ(KeptGuideSerials(AreaText()), std::set<std::string>{"A"});
    // Only guides that are there are listed; a mark of a guide removed by other means keeps
    // the serial's next copy.
    fsys::remove_all(Area() / "A");
    EXPECT_TRUE(KeptGuideSerials(AreaText()).empty());
    ASSERT_TRUE(Install("A"));
    EXPECT_EQ(KeptGuideSerials(AreaText()), std::set<std::string>{"A"});
    ASSERT_TRUE(SetGuideKept(AreaText(), "A", false));
    EXPECT_FALSE(IsGuideKept(AreaText(), "A"));
    EXPECT_TRUE(KeptGuideSerials(AreaText()).empty());
    EXPECT_TRUE(SetGuideKept(AreaText(), "A", false)) << "unmarking twice is no error";
}

// An update of a kept guide killed after its old copy went aside is finished as that update:
// the area's other guide stays.
TEST_F(KeptGuidesTest, AKeptGuidesUpdateCutShortIsFinishedAsAnUpdate) {
    Store("A", true);
    Store("B", false);
    Place(Area() / GuideInstaller::kStagedDirectory, GuideOf("A", "new"));
    fsys::create_directories(Area() / GuideInstaller::kTrashDirectory);
    fsys::rename(Area() / "A", Area() / GuideInstaller::kTrashDirectory / "A");

    EXPECT_EQ(GuideInstaller::FinishInterrupted(AreaText()), "A");
    EXPECT_EQ(Guides(), (std::map<std::string, std::string>{{"A", "new"}, {"B", "old"}}));
    EXPECT_EQ(KeptGuideSerials(AreaText()), std::set<std::string>{"A"});
}

}  // namespace
}  // namespace vireon::test
