// A device that fills up: the download or the installation that runs out of space says so in
// the user's words, removes what it wrote and keeps the old guide. The device is a small tmpfs
// mounted for the test (skipped where this process may not mount one), holding the app's data
// directory; a filler file leaves exactly the free space each case needs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "acquisition/kept_guides.h"
#include "core/app_services.h"
#include "login_test.h"
#include "platform/storage/preferences.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;

// A 64 MB tmpfs that becomes the temporary directory of the process while it exists, so that
// the test's data directory (and the content beside it) lies on it.
class SmallFileSystem {
public:
    SmallFileSystem() {
        std::string pattern = (fsys::temp_directory_path() / "vireon-small-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        dir_ = pattern;
        if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64m") != 0) {
            why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
        if (const char* tmp = std::getenv("TMPDIR"))
            oldTmp_ = tmp;
        setenv("TMPDIR", dir_.c_str(), 1);
    }
    ~SmallFileSystem() {
        if (oldTmp_)
            setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        if (mounted_)
            umount2(dir_.c_str(), MNT_DETACH);
        std::error_code ec;
        fsys::remove(dir_, ec);
    }

    // Grows the filler file until `bytes` are left free (to the page).
    void LeaveFree(std::uintmax_t bytes) {
        struct statvfs info {};
        statvfs(dir_.c_str(), &info);
        std::uintmax_t available = static_cast<std::uintmax_t>(info.f_bavail) * info.f_frsize;
        ASSERT_GT(available, bytes);
        std::ofstream filler(dir_ / "filler", std::ios::binary | std::ios::app);
        std::string block(available - bytes, '\0');
        filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }

protected:
    fsys::path dir_;
    bool mounted_ = false;
    std::string why_ = "cannot make a directory for the mount";
    std::optional<std::string> oldTmp_;
};

struct SpaceCase {
    const char* label;
    // Free space left before the open button is pressed: the package's size plus this.
    long long overPackage;
};

void PrintTo(const SpaceCase& c, std::ostream* out) {
    *out << c.label;
}

// The base that mounts comes first, so the login fixture's directories are made on the mount.
class FullDiskTest : protected SmallFileSystem,
                     public LoginTest,
                     public ::testing::WithParamInterface<SpaceCase> {
protected:
    void SetUp() override {
        if (!mounted_)
            GTEST_SKIP() << "full-disk cases skipped: " << why_;
    }
};

TEST_P(FullDiskTest, SaysNotEnoughFreeSpaceRemovesWhatItWroteAndKeepsTheOldGuide) {
    const SpaceCase& c = GetParam();
    StoreGuide("offline", "F6B2001", GuideTree("forwarder"));
    std::uintmax_t package = ServerPackage("H8A1001").size();
    OpenLoginPage();
    AskForGuide("H8A1001");
    ASSERT_TRUE(WaitForSelectionBox());
    auto before = DeviceGuides();
    LeaveFree(static_cast<std::uintmax_t>(static_cast<long long>(package) + c.overPackage));

    Tap("offlineToggle");
    Tap("OpenGuideClicked");
    ASSERT_TRUE(WaitForNotification(kNotEnoughSpace));
    app_.RunFor(5.5);
    EXPECT_EQ(Notification(), kNotEnoughSpace) << "nothing replaces it while it is shown";
    EXPECT_TRUE(OnScreen("LoginPage"));
    EXPECT_EQ(DeviceGuides(), before) << "the old guide stays, nothing is left in Downloads";
    EXPECT_EQ(AppServices::Prefs().GetString("lastDate_H8A1001", "none"), "none");
}

// The third guide that does not fit beside two kept ones leaves them as they were, marks and all.
TEST_P(FullDiskTest, AThirdGuideThatDoesNotFitLeavesTheKeptGuides) {
    const SpaceCase& c = GetParam();
    AddThirdGuide();
    StoreGuide("offline", "H8A1001", GuideTree("harvester"));
    StoreGuide("offline", "F6B2001", GuideTree("forwarder"));
    const std::string area = Area("offline").string() + "/";
    for (const char* serial : {"H8A1001", "F6B2001"})
        ASSERT_TRUE(SetGuideKept(area, serial, true));
    std::uintmax_t package = ServerPackage("F4C3001").size();
    OpenLoginPage();
    AskForGuide("F4C3001");
    ASSERT_TRUE(WaitForSelectionBox());
    auto before = DeviceGuides();
    LeaveFree(static_cast<std::uintmax_t>(static_cast<long long>(package) + c.overPackage));

    Tap("offlineToggle");
    Tap("OpenGuideClicked");
    ASSERT_TRUE(WaitForNotification(kNotEnoughSpace));
    EXPECT_EQ(DeviceGuides(), before);
    EXPECT_EQ(KeptGuideSerials(area), (std::set<std::string>{"F6B2001", "H8A1001"}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullDiskTest,
    // The download stops part-way; the download fits but the unpacked guide does not.
    ::testing::Values(SpaceCase{"DownloadFillsTheDevice", -40 * 1024},
                      SpaceCase{"InstallationDoesNotFit", 8 * 1024}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vireon::test
