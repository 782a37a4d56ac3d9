// The guide installation never leaves an area without a complete guide: a package that is not
// the guide of the serial asked for is refused before the old guide is touched; every state an
// interrupted installation can leave is repaired into the old or the new guide; and an update
// killed at random points, again and again on one data directory, always leaves one of the two.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/guide_installer.h"
#include "archive/zip_fixtures.h"
#include "child_process.h"
#include "core/zipit.h"
#include "guide_trees.h"
#include "platform/runtime/log.h"
#include "storage/temp_dir.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;

// A guide tree of `files` pages whose texts name the version, so two versions differ in every
// file and in their file lists.
Tree GuideVersion(const std::string& serial, const std::string& version, int files) {
    Tree tree;
    for (int i = 0; i < files; ++i) {
        tree[serial + "/pages/en/" + version + "_" + std::to_string(i) + ".json"] =
            "{\"version\": \"" + version + "\", \"page\": " + std::to_string(i) + "}" +
            std::string(static_cast<std::size_t>(200 + i % 50), ' ');
    }
    tree[serial + "/pages/en/info.text"] = "Tervak H8 harvester " + version;
    return tree;
}

void WritePackage(const fsys::path& archive, const Tree& tree) {
    std::vector<FixtureEntry> entries;
    for (const auto& [name, data] : tree)
        entries.push_back(FixtureEntry{.name = name, .data = data});
    WriteZip(archive, entries);
}

// Every `every`-th file of tree: what a half-finished unpacking or deletion leaves.
Tree Part(const Tree& tree, std::size_t every) {
    Tree part;
    std::size_t i = 0;
    for (const auto& entry : tree) {
        if (i++ % every == 0)
            part.insert(entry);
    }
    return part;
}

class GuideSwapTest : public ::testing::Test {
protected:
    fsys::path Area() const { return dir_.Path() / "offline"; }
    std::string AreaText() const { return Area().string() + "/"; }

    // Unsynced unless asked: the sync only matters for a power cut, and on a busy machine it
    // waits for everybody's write-back.
    Status Install(const Tree& package, const std::string& serial, bool sync = false) {
        fsys::path archive = dir_.Path() / "package.zip";
        WritePackage(archive, package);
        return GuideInstaller::Install(zipper_, archive.string(), AreaText(), serial, sync);
    }

    TempDir dir_;
    zipit zipper_;
};

TEST(GuideDirectoryTest, IsRootModeSerialWithTheSlashes) {
    EXPECT_EQ(GuideDirectory("/data/", "offline", "H8A1001"), "/data/offline/H8A1001/");
    EXPECT_EQ(GuideDirectory("/data/", "online", "F6B 2001"), "/data/online/F6B 2001/");
}

TEST_F(GuideSwapTest, UpdateReplacesTheAreasGuideAndLeavesNoWorkingDirectories) {
    Place(Area(), GuideVersion("F6B2001", "old", 20));
    Tree next = GuideVersion("H8A1001", "new", 30);
    ASSERT_TRUE(Install(next, "H8A1001", /*sync=*/true));
    EXPECT_EQ(Read(Area()), next) << "the new guide, complete, and nothing else";
    for (const char* working : {GuideInstaller::kStagingDirectory, GuideInstaller::kStagedDirectory,
                                GuideInstaller::kTrashDirectory})
        EXPECT_FALSE(fsys::exists(Area() / working)) << working;
}

// ---- An old guide with a file that cannot be deleted is still replaced, and again.

// Makes a file immutable (not even root may delete it) or mutable again; false where the file
// system has no such flag.
bool SetImmutable(const fsys::path& file, bool on) {
    int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
}

TEST_F(GuideSwapTest, OldGuideWithAFileThatCannotBeDeletedIsReplacedEveryTime) {
    Tree old = GuideVersion("H8A1001", "old", 10);
    Place(Area(), old);
    fsys::path stuck = Area() / "H8A1001/pages/en/info.text";
    if (!SetImmutable(stuck, true))
        GTEST_SKIP() << "the temporary directory's file system cannot make a file immutable";
    // However the test ends, the file becomes deletable again, so the directory can go.
    struct Unlock {
        fsys::path area;
        ~Unlock() {
            std::error_code ec;
            for (fsys::recursive_directory_iterator it(area, ec), end; !ec && it != end;
                 it.increment(ec)) {
                if (it->is_regular_file())
                    SetImmutable(it->path(), false);
            }
        }
    } unlock{Area()};
    for (const char* version : {"new", "newer"}) {
        SCOPED_TRACE(version);
        Tree next = GuideVersion("H8A1001", version, 12);
        EXPECT_TRUE(Install(next, "H8A1001"));
        EXPECT_TRUE(Prefixed("H8A1001/", Read(Area() / "H8A1001")) == next);
        std::vector<std::string> guides;
        for (const auto& entry : fsys::directory_iterator(Area()))
            guides.push_back(entry.path().filename().string());
        std::sort(guides.begin(), guides.end());
        // What could not be deleted waits in the trash, where nobody takes it for a guide.
        EXPECT_EQ(guides, (std::vector<std::string>{".trash", "H8A1001"}));
    }
}

// ---- A rename refused in the middle of the swap.

// Makes the installer's renames fail where `refuse` says, as a file system that refuses them,
// for the life of the object.
class RefusedRenames {
public:
    explicit RefusedRenames(std::function<bool(const fsys::path& from)> refuse) {
        GuideInstaller::SetRenameForTesting(
            [refuse = std::move(refuse)](const fsys::path& from, const fsys::path& to) {
                if (refuse(from))
                    return Status::Error("refused: " + from.string());
                std::error_code ec;
                fsys::rename(from, to, ec);
                return ec ? Status::Error(ec.message()) : Status::Ok();
            });
    }
    ~RefusedRenames() { GuideInstaller::SetRenameForTesting(nullptr); }
    RefusedRenames(const RefusedRenames&) = delete;
    RefusedRenames& operator=(const RefusedRenames&) = delete;
};

bool Below(const fsys::path& path, const fsys::path& dir) {
    return path.parent_path() == dir;
}

std::string FileText(const fsys::path& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(GuideSwapTest, ANewGuideThatCannotTakeItsPlacePutsTheOldOneBack) {
    Tree old = GuideVersion("H8A1001", "old", 10);
    Place(Area(), old);
    fsys::path staged = Area() / GuideInstaller::kStagedDirectory;
    // The old guide goes aside; the new one cannot leave ".staged".
    RefusedRenames refused([&](const fsys::path& from) { return Below(from, staged); });
    Status installed = Install(GuideVersion("H8A1001", "new", 12), "H8A1001");
    EXPECT_FALSE(installed);
    EXPECT_EQ(Read(Area()), old) << "the old guide, back in its place, and nothing else";
    EXPECT_FALSE(fsys::exists(staged));
}

TEST_F(GuideSwapTest, AnOldGuideThatCannotGoBackIsKeptForTheRepairToFinishTheSwap) {
    ASSERT_TRUE(Log::Init(dir_.Path(), LogLevel::Off));
    Tree old = GuideVersion("H8A1001", "old", 10);
    Tree next = GuideVersion("H8A1001", "new", 12);
    Place(Area(), old);
    fsys::path staged = Area() / GuideInstaller::kStagedDirectory;
    fsys::path trash = Area() / GuideInstaller::kTrashDirectory;
    {
        // Neither the new guide into its place nor the old one back.
        RefusedRenames refused(
            [&](const fsys::path& from) { return Below(from, staged) || Below(from, trash); });
        EXPECT_FALSE(Install(next, "H8A1001"));
        Log::Flush();
        EXPECT_NE(FileText(dir_ / Log::kErrorFileName).find("Cannot put the old guide back"),
                  std::string::npos);
        EXPECT_TRUE(Read(trash) == old) << "the old guide waits in the trash";
        EXPECT_TRUE(Read(staged) == next) << "the new guide waits beside it";
        // A repair while the renames still fail keeps both.
        EXPECT_EQ(GuideInstaller::FinishInterrupted(AreaText()), "");
        EXPECT_TRUE(Read(trash) == old);
        EXPECT_TRUE(Read(staged) == next);
    }
    // The next start, with a file system that works again, finishes the swap.
    EXPECT_EQ(GuideInstaller::FinishInterrupted(AreaText()), "H8A1001");
    EXPECT_EQ(Read(Area()), next);
    Log::Shutdown();
}

// ---- The repair at a page's load leaves a running installation alone.

TEST_F(GuideSwapTest, RepairWhileAnInstallationRunsLeavesItsWorkingDirectoriesAlone) {
    Place(Area(), GuideVersion("H8A1001", "old", 10));
    Tree next = GuideVersion("H8A1001", "new", 800);
    // Another area's installation may run meanwhile; it is no reason to leave this one alone.
    fsys::path other = dir_.Path() / "online";
    fsys::create_directories(other / GuideInstaller::kStagingDirectory);
    fsys::path archive = dir_.Path() / "package.zip";
    WritePackage(archive, next);
    Status installed = Status::Error("not run");
    std::thread worker([&] {
        installed =
            GuideInstaller::Install(zipper_, archive.string(), AreaText(), "H8A1001", false);
    });
    // The login page is loaded again while the worker unpacks.
    bool sawStaging = false;
    for (int i = 0; i < 20000 && !sawStaging; ++i) {
        sawStaging = fsys::exists(Area() / GuideInstaller::kStagingDirectory / "H8A1001");
        if (!sawStaging)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    EXPECT_EQ(GuideInstaller::FinishInterrupted(AreaText()), "");
    GuideInstaller::FinishInterrupted(other.string() + "/");
    EXPECT_FALSE(fsys::exists(other / GuideInstaller::kStagingDirectory));
    worker.join();
    ASSERT_TRUE(sawStaging) << "the installation was over before the repair ran";
    EXPECT_TRUE(installed) << installed.error();
    EXPECT_TRUE(Read(Area()) == next);
}

// ---- Packages that are not the guide of the serial asked for: refused, the old guide stays.

struct HostileCase {
    const char* label;
    Tree package;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.label;
}

class HostilePackageTest : public GuideSwapTest,
                           public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePackageTest, IsRefusedBeforeTheOldGuideIsTouched) {
    Tree old = GuideVersion("H8A1001", "old", 10);
    Place(Area(), old);
    Status installed = Install(GetParam().package, "H8A1001");
    EXPECT_FALSE(installed);
    EXPECT_EQ(Read(Area()), old) << installed.error();
    EXPECT_FALSE(fsys::exists(Area() / GuideInstaller::kStagingDirectory));
    EXPECT_FALSE(fsys::exists(Area() / GuideInstaller::kStagedDirectory));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostilePackageTest,
    ::testing::Values(
        HostileCase{"AnotherSerial", GuideVersion("H8A1002", "new", 5)},
        HostileCase{"AnotherLetterCase", GuideVersion("h8a1001", "new", 5)},
        HostileCase{"NoTopDirectory", Tree{{"pages/en/info.text", "x"}, {"pages/en/1.json", "{}"}}},
        HostileCase{"TwoTopDirectories",
                    [] {
                        Tree t = GuideVersion("H8A1001", "new", 5);
                        t.merge(GuideVersion("H8A1002", "new", 5));
                        return t;
                    }()},
        HostileCase{"TopDirectoryIsTheStaging", GuideVersion(".staging", "new", 5)},
        HostileCase{"TopDirectoryIsTheTrash", GuideVersion(".trash", "new", 5)},
        HostileCase{"AFileBesideTheGuide",
                    [] {
                        Tree t = GuideVersion("H8A1001", "new", 5);
                        t["readme.txt"] = "x";
                        return t;
                    }()},
        HostileCase{"TheSerialIsAFile", Tree{{"H8A1001", "not a directory"}}},
        HostileCase{"OnlyUnsafeEntries", Tree{{"../H8A1001/pages/en/info.text", "x"}}}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Every state an interrupted installation leaves is repaired into one complete guide.

struct LeftoverCase {
    const char* label;
    // What the area holds when the app starts, built from the old and the new guide.
    Tree (*make)(const Tree& oldGuide, const Tree& newGuide);
    bool expectNew;
    const char* finished;  // the serial FinishInterrupted reports
};

void PrintTo(const LeftoverCase& c, std::ostream* out) {
    *out << c.label;
}

class LeftoverStateTest : public GuideSwapTest,
                          public ::testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverStateTest, StartRepairsItIntoTheOldOrTheNewGuide) {
    const LeftoverCase& c = GetParam();
    Tree oldGuide = GuideVersion("H8A1001", "old", 12);
    Tree newGuide = GuideVersion("H8A1001", "new", 15);
    Place(Area(), c.make(oldGuide, newGuide));
    EXPECT_EQ(GuideInstaller::FinishInterrupted(AreaText()), c.finished);
    EXPECT_EQ(Read(Area()), c.expectNew ? newGuide : oldGuide);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverStateTest,
    ::testing::Values(LeftoverCase{"UnpackingCutShort",
                                   [](const Tree& o, const Tree& n) {
                                       Tree t = o;
                                       t.merge(Prefixed(".staging/", Part(n, 3)));
                                       return t;
                                   },
                                   false, ""},
                      LeftoverCase{"StagedBeforeTheSwap",
                                   [](const Tree& o, const Tree& n) {
                                       Tree t = o;
                                       t.merge(Prefixed(".staged/", n));
                                       return t;
                                   },
                                   true, "H8A1001"},
                      LeftoverCase{"OldGuideAsideNewNotYetInPlace",
                                   [](const Tree& o, const Tree& n) {
                                       Tree t = Prefixed(".trash/", o);
                                       t.merge(Prefixed(".staged/", n));
                                       return t;
                                   },
                                   true, "H8A1001"},
                      LeftoverCase{"NewInPlaceTrashHalfDeleted",
                                   [](const Tree& o, const Tree& n) {
                                       Tree t = n;
                                       t.merge(Prefixed(".trash/", Part(o, 2)));
                                       return t;
                                   },
                                   true, ""},
                      LeftoverCase{"AnotherSerialStagedBesideTheOld",
                                   [](const Tree& o, const Tree& n) {
                                       Tree t = GuideVersion("F6B2001", "old",
                                                             static_cast<int>(o.size()));
                                       t.merge(Prefixed(".staged/", n));
                                       return t;
                                   },
                                   true, "H8A1001"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- An update killed at random points, many times on one data directory.

Child StartInstall(const std::string& area, const fsys::path& archive, const std::string& serial) {
    return StartChild({area, archive.string(), serial});
}

TEST_F(GuideSwapTest, UpdateKilledAtRandomPointsAlwaysLeavesTheOldOrTheNewGuideComplete) {
    // VIREON_KILL_ROUNDS raises the count for a longer soak (scripts/install_kill_soak).
    const std::string serial = "H8A1001";
    // Two versions that alternate as updates of each other: the area always holds one.
    const Tree versions[2] = {GuideVersion(serial, "a", 600), GuideVersion(serial, "b", 700)};
    const fsys::path archives[2] = {dir_.Path() / "a.zip", dir_.Path() / "b.zip"};
    WritePackage(archives[0], versions[0]);
    WritePackage(archives[1], versions[1]);
    ASSERT_TRUE(GuideInstaller::Install(zipper_, archives[0].string(), AreaText(), serial, false));

    // How long an uninterrupted update takes, between the child's two signals: the kills fall
    // anywhere in that time.
    auto timeUpdate = [&](int to) {
        Child child = StartInstall(AreaText(), archives[to], serial);
        EXPECT_TRUE(WaitForByte(child));
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitForByte(child)) << "the second byte: the installation is done";
        auto took = std::chrono::steady_clock::now() - start;
        int status = Reap(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return took;
    };
    auto toB = timeUpdate(1);
    auto toA = timeUpdate(0);
    auto spanUs = std::chrono::duration_cast<std::chrono::microseconds>(std::max(toA, toB)).count();
    ASSERT_TRUE(Read(Area()) == versions[0]);
    // 30 kills, fewer when an update is slow (a busy disk: the installation syncs it), so the
    // test stays within a few seconds.
    const char* env = std::getenv("VIREON_KILL_ROUNDS");
    const int rounds =
        env ? std::atoi(env) : static_cast<int>(std::clamp<long>(2'000'000 / spanUs, 5, 30));

    std::mt19937 random(20261224);
    std::uniform_int_distribution<long> delay(0, spanUs + spanUs / 10);
    int current = 0;
    int ended[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        int next = 1 - current;
        Child child = StartInstall(AreaText(), archives[next], serial);
        ASSERT_TRUE(WaitForByte(child));
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child.pid, SIGKILL);
        Reap(child);

        // The next start of the app.
        GuideInstaller::FinishInterrupted(AreaText());
        Tree now = Read(Area());
        if (now == versions[next]) {
            current = next;
        } else {
            ASSERT_TRUE(now == versions[current])
                << "round " << round << ": the area holds neither guide complete but " << now.size()
                << " files";
        }
        ++ended[current == next ? 1 : 0];
    }
    std::printf("%d kills: %d left the old guide, %d the new one (update %ld us)\n", rounds,
                ended[0], ended[1], static_cast<long>(spanUs));
}

}  // namespace
}  // namespace vireon::test
