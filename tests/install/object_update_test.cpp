// An update that fetches only what changed: the plan (which guide lends its files, which objects
// come, or the package instead), what a resume keeps of the objects fetched before, the room it
// needs, the tree built from objects and links, and, killed at random points again and again,
// always exactly the old or the new guide. A delete killed part-way leaves the guide whole or
// gone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "acquisition/guide_installer.h"
#include "acquisition/object_staging.h"
#include "acquisition/stored_guides.h"
#include "acquisition/update_plan.h"
#include "archive/zip_fixtures.h"
#include "child_process.h"
#include "guide_trees.h"
#include "platform/storage/file_system.h"
#include "storage/temp_dir.h"

namespace vireon::test {
namespace {

namespace fsys = std::filesystem;

constexpr const char* kSerial = "H8A1001";

// A guide of `files` pages of about 1,000 bytes; `changed` of them (the first ones) differ in
// version `version`.
Tree Pages(int files, int changed = 0, const std::string& version = "b") {
    Tree tree;
    for (int i = 0; i < files; ++i) {
        std::string text = i < changed ? version : "a";
        tree["pages/en/p" + std::to_string(i) + ".text"] =
            "{\"page\": " + std::to_string(i) + ", \"v\": \"" + text + "\"}" +
            std::string(980, static_cast<char>('a' + i % 26));
    }
    tree["pages/en/info.text"] = "{\"name\": \"Tervak H8 harvester\"}";
    return tree;
}

ManifestOffer OfferOf(const Tree& tree, std::uint64_t packageSize) {
    ManifestOffer offer;
    offer.manifest = ManifestOf(tree);
    offer.digest = offer.manifest.Digest();
    offer.packageSize = packageSize;
    offer.packageSha256 = std::string(64, 'f');
    return offer;
}

std::uint64_t Inode(const fsys::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

// ---- The plan.

struct PlanCase {
    const char* label;
    int changed;  // files changed since the installed guide; -1: nothing installed
    std::uint64_t packageSize;
    UpdateWay way;
    std::size_t fetched;
};

void PrintTo(const PlanCase& c, std::ostream* out) {
    *out << c.label;
}

class PlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanTest, FetchesWhatIsMissingOrThePackageWhenThatMovesLess) {
    const PlanCase& c = GetParam();
    std::vector<UpdateSource> sources;
    if (c.changed >= 0)
        sources.push_back({"/data/offline/H8A1001/", ManifestOf(Pages(20))});
    UpdatePlan plan = PlanUpdate(OfferOf(Pages(20, std::max(c.changed, 0)), c.packageSize), kSerial,
                                 "offline", sources);
    EXPECT_EQ(plan.way, c.way);
    EXPECT_EQ(plan.delta.fetched.size(), c.fetched);
    EXPECT_EQ(plan.sourceDirectory, c.changed >= 0 ? "/data/offline/H8A1001/" : "");
    std::uint64_t changedBytes = 0;
    for (const ManifestFile& file : plan.delta.fetched)
        changedBytes += file.size;
    EXPECT_EQ(plan.ChangedBytes(), changedBytes);
    EXPECT_EQ(plan.reusedBytes, plan.offer.manifest.TotalBytes() - changedBytes);
    EXPECT_EQ(plan.BytesToFetch(), c.way == UpdateWay::Package ? c.packageSize : changedBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanTest,
    ::testing::Values(
        // 21 files of about 20 kB with their requests against a package of 15 kB.
        PlanCase{"NothingInstalledTakesThePackage", -1, 15000, UpdateWay::Package, 21},
        PlanCase{"APackageOfUnknownSizeIsNeverTaken", -1, 0, UpdateWay::Objects, 21},
        PlanCase{"OneChangedFileComesAlone", 1, 15000, UpdateWay::Objects, 1},
        PlanCase{"NothingChangedFetchesNothing", 0, 15000, UpdateWay::Objects, 0},
        // 14 changed files: 14 kB and 14 requests are more than the package.
        PlanCase{"MostChangedTakesThePackage", 14, 15000, UpdateWay::Package, 14},
        // The cost of the requests decides near the package's size: 12 files and their
        // requests come to 19.5 kB.
        PlanCase{"RequestsCountAgainstTheObjects", 12, 19000, UpdateWay::Package, 12},
        PlanCase{"FewerBytesThanThePackage", 12, 20000, UpdateWay::Objects, 12}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(PlanUpdateTest, TakesTheInstalledGuideThatLeavesTheLeastToFetch) {
    // The area holds another guide; the other area a copy of this one.
    Tree wanted = Pages(20, 1);
    std::vector<UpdateSource> sources = {
        {"/data/offline/F6B2001/", ManifestOf(Pages(20, 20, "z"))},
        {"/data/online/H8A1001/", ManifestOf(Pages(20))},
    };
    UpdatePlan plan = PlanUpdate(OfferOf(wanted, 1'000'000), kSerial, "offline", sources);
    EXPECT_EQ(plan.sourceDirectory, "/data/online/H8A1001/");
    EXPECT_EQ(plan.delta.fetched.size(), 1u);
    EXPECT_EQ(plan.way, UpdateWay::Objects);
}

TEST(PlanUpdateTest, TwoNewFilesWithTheSameBytesAreOneObject) {
    Tree wanted = Pages(5);
    wanted["pages/fi/new.text"] = std::string(3000, 'n');
    wanted["pages/sv/new.text"] = std::string(3000, 'n');
    UpdatePlan plan = PlanUpdate(OfferOf(wanted, 1'000'000), kSerial, "offline",
                                 {{"/data/offline/H8A1001/", ManifestOf(Pages(5))}});
    ASSERT_EQ(plan.delta.fetched.size(), 1u);
    EXPECT_EQ(plan.delta.fetchedBytes, 3000u);
}

// ---- The guides an update may take files from.

class UpdateSourcesTest : public ::testing::Test {
protected:
    std::string Root() const { return dir_.Path().string() + "/"; }
    TempDir dir_;
};

TEST_F(UpdateSourcesTest, AreTheAreasGuideAndTheSameSerialElsewhereWithReadableManifests) {
    Place(dir_.Path() / "offline/F6B2001", WithManifest(Pages(3)));
    Place(dir_.Path() / "online/H8A1001", WithManifest(Pages(4)));
    // A copy without a manifest, one whose manifest is damaged, another serial elsewhere, and
    // the working directories: none of them lends files.
    Place(dir_.Path() / "online/F6B2001", Pages(5));
    Place(dir_.Path() / "offline/.staged/H8A1001", WithManifest(Pages(6)));
    std::vector<UpdateSource> sources = FindUpdateSources(Root(), "offline", kSerial);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].directory, Root() + "offline/F6B2001/");
    EXPECT_EQ(sources[0].manifest.files.size(), 4u);
    EXPECT_EQ(sources[1].directory, Root() + "online/H8A1001/");

    std::ofstream(dir_.Path() / "online/H8A1001" / GuideManifest::kInstalledFileName)
        << "{\"format\":1}";
    sources = FindUpdateSources(Root(), "offline", kSerial);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].directory, Root() + "offline/F6B2001/");
}

// ---- What a resume keeps of the objects an earlier attempt fetched.

TEST(StagedObjectsTest, KeepsCompleteCheckedAndPartialObjectsOfThePlanOnly) {
    TempDir dir;
    Tree wanted = Pages(8, 4);
    UpdatePlan plan = PlanUpdate(OfferOf(wanted, 1'000'000), kSerial, "offline",
                                 {{"/unused/", ManifestOf(Pages(8))}});
    ASSERT_EQ(plan.delta.fetched.size(), 4u);
    auto object = [&](int i) { return plan.delta.fetched[static_cast<std::size_t>(i)]; };
    auto content = [&](int i) { return wanted.at(object(i).path); };
    fsys::path objects = dir.Path() / "objects";
    Tree staged = {
        {object(0).sha256, content(0)},                           // complete
        {object(1).sha256, content(1).substr(0, 100)},            // partial
        {object(2).sha256, std::string(content(2).size(), 'x')},  // damaged
        {object(3).sha256, content(3) + "more"},                  // overlong
        {std::string(64, '0'), "an object of an earlier plan"},
    };
    Place(objects, staged);
    fsys::create_directories(objects / "a-directory");

    StagedObjects found = CheckStagedObjects(plan, objects);
    EXPECT_EQ(found.complete, std::set<std::string>{object(0).sha256});
    EXPECT_EQ(found.completeBytes, object(0).size);
    EXPECT_EQ(found.partialBytes, 100u);
    EXPECT_EQ(Read(objects), (Tree{{object(0).sha256, content(0)},
                                   {object(1).sha256, content(1).substr(0, 100)}}));
    EXPECT_FALSE(fsys::exists(objects / "a-directory"));
}

// ---- The tree built from objects and the installed guide's files.

class ObjectInstallTest : public ::testing::Test {
protected:
    std::string Root() const { return dir_.Path().string() + "/"; }
    fsys::path Area() const { return dir_.Path() / "offline"; }
    std::string AreaText() const { return Area().string() + "/"; }
    fsys::path Objects() const { return GuideInstaller::ObjectsDirectory(AreaText()); }

    UpdatePlan Plan(const Tree& wanted) {
        return PlanUpdate(OfferOf(wanted, 1'000'000), kSerial, "offline",
                          FindUpdateSources(Root(), "offline", kSerial));
    }
    // What the downloads would have left: every object of the plan in the objects directory.
    void Fetch(const UpdatePlan& plan, const Tree& wanted) {
        fsys::create_directories(Objects());
        for (const ManifestFile& object : plan.delta.fetched)
            Place(Objects(), {{object.sha256, wanted.at(object.path)}});
    }

    TempDir dir_;
};

TEST_F(ObjectInstallTest, BuildsTheNewGuideFromItsObjectsAndTheUnchangedFilesLinked) {
    Tree old = Pages(30);
    Place(Area() / kSerial, WithManifest(old));
    fsys::path kept = Area() / kSerial / "pages/en/p20.text";
    std::uint64_t keptInode = Inode(kept);
    // Three pages changed, one gone, one new twice under two names, an empty directory.
    Tree wanted = Pages(30, 3);
    wanted.erase("pages/en/p29.text");
    wanted["pages/fi/new.text"] = std::string(2000, 'n');
    wanted["pages/sv/new.text"] = std::string(2000, 'n');
    UpdatePlan plan = Plan(wanted);
    plan.offer.manifest.directories.push_back("videos");
    plan.offer.manifest.Normalize();
    ASSERT_EQ(plan.way, UpdateWay::Objects);
    ASSERT_EQ(plan.delta.fetched.size(), 4u);
    Fetch(plan, wanted);

    InstallResult installed = GuideInstaller::InstallFromObjects(plan, AreaText(), false);
    ASSERT_TRUE(installed) << installed.error();
    Tree expected = Prefixed(std::string(kSerial) + "/", wanted);
    expected[std::string(kSerial) + "/" + GuideManifest::kInstalledFileName] =
        plan.offer.manifest.ToJson();
    EXPECT_EQ(Read(Area()), expected) << "the new guide with its manifest, and nothing else";
    EXPECT_TRUE(fsys::is_directory(Area() / kSerial / "videos"));
    EXPECT_EQ(Inode(Area() / kSerial / "pages/en/p20.text"), keptInode)
        << "an unchanged file is the installed one, linked, not a copy";
    EXPECT_EQ(
        GuideManifest::FromJson(ReadFileText(Area() / kSerial / GuideManifest::kInstalledFileName))
            ->Digest(),
        plan.offer.manifest.Digest());
}

TEST_F(ObjectInstallTest, CopiesTheUnchangedFilesWhereTheyCannotBeLinked) {
    // An installed guide on another file system than the area: a link across is refused.
    const fsys::path shm = "/dev/shm";
    struct stat area {
    }, other{};
    fsys::create_directories(Area());
    if (::stat(shm.c_str(), &other) != 0 || ::stat(Area().c_str(), &area) != 0 ||
        area.st_dev == other.st_dev)
        GTEST_SKIP() << "no second file system to copy from";
    fsys::path source = shm / ("vireon-source-" + std::to_string(::getpid()));
    struct Remove {
        fsys::path path;
        ~Remove() {
            std::error_code ec;
            fsys::remove_all(path, ec);
        }
    } removeSource{source};
    Tree old = Pages(10);
    Place(source, WithManifest(old));
    Tree wanted = Pages(10, 2);
    UpdatePlan plan = PlanUpdate(OfferOf(wanted, 1'000'000), kSerial, "offline",
                                 {{source.string() + "/", ManifestOf(old)}});
    Fetch(plan, wanted);
    // The room counts the copies: the reused bytes on top of the objects.
    std::uint64_t objects = plan.delta.fetchedBytes;
    auto freeSpace = [](std::uint64_t bytes) {
        return [bytes](const fsys::path&) { return Result<std::uintmax_t>(bytes); };
    };
    EXPECT_TRUE(
        CheckRoomForUpdate(plan, Objects(), objects, freeSpace(objects + plan.reusedBytes)));
    Status short1 =
        CheckRoomForUpdate(plan, Objects(), objects, freeSpace(objects + plan.reusedBytes - 1));
    EXPECT_TRUE(FileSystem::IsNoSpaceError(short1.error())) << short1.error();

    ASSERT_TRUE(GuideInstaller::InstallFromObjects(plan, AreaText(), false));
    EXPECT_EQ(Read(Area() / kSerial), WithManifest(wanted));
    EXPECT_NE(Inode(Area() / kSerial / "pages/en/p5.text"), Inode(source / "pages/en/p5.text"));
}

TEST_F(ObjectInstallTest, RoomIsTheObjectsStillToComeWhenTheRestCanBeLinked) {
    Place(Area() / kSerial, WithManifest(Pages(10)));
    UpdatePlan plan = Plan(Pages(10, 2));
    fsys::create_directories(Objects());
    auto freeSpace = [](std::uint64_t bytes) {
        return [bytes](const fsys::path&) { return Result<std::uintmax_t>(bytes); };
    };
    EXPECT_TRUE(CheckRoomForUpdate(plan, Objects(), 1500, freeSpace(1500)));
    Status refused = CheckRoomForUpdate(plan, Objects(), 1500, freeSpace(1499));
    EXPECT_TRUE(FileSystem::IsNoSpaceError(refused.error())) << refused.error();
    EXPECT_TRUE(Read(Objects()).empty()) << "the check leaves nothing behind";
}

struct BrokenBuildCase {
    const char* label;
    // Spoils the fetched objects or the installed guide before the build.
    void (*spoil)(const fsys::path& objects, const fsys::path& installed, const UpdatePlan& plan);
};

void PrintTo(const BrokenBuildCase& c, std::ostream* out) {
    *out << c.label;
}

class BrokenBuildTest : public ObjectInstallTest,
                        public ::testing::WithParamInterface<BrokenBuildCase> {};

TEST_P(BrokenBuildTest, FailsAndLeavesTheOldGuideWithTheObjectsForTheNextAttempt) {
    Tree old = Pages(10);
    Place(Area() / kSerial, WithManifest(old));
    Tree wanted = Pages(10, 3);
    UpdatePlan plan = Plan(wanted);
    Fetch(plan, wanted);
    GetParam().spoil(Objects(), Area() / kSerial, plan);
    Tree objectsBefore = Read(Objects());

    InstallResult installed = GuideInstaller::InstallFromObjects(plan, AreaText(), false);
    EXPECT_FALSE(installed);
    EXPECT_EQ(installed.failure, InstallFailure::WriteFailed);
    Tree oldNow = Read(Area() / kSerial);
    EXPECT_EQ(oldNow.size(), WithManifest(old).size());
    EXPECT_EQ(Read(Area(), /*guidesOnly=*/true).size(), WithManifest(old).size());
    EXPECT_EQ(Read(Objects()), objectsBefore) << "what came stays for the next attempt";
    EXPECT_FALSE(fsys::exists(Area() / GuideInstaller::kStagingDirectory / kSerial));
    EXPECT_FALSE(fsys::exists(Area() / GuideInstaller::kStagedDirectory));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenBuildTest,
    ::testing::Values(
        BrokenBuildCase{"AnObjectIsMissing",
                        [](const fsys::path& objects, const fsys::path&, const UpdatePlan& plan) {
                            fsys::remove(objects / plan.delta.fetched[1].sha256);
                        }},
        BrokenBuildCase{"AnObjectIsShort",
                        [](const fsys::path& objects, const fsys::path&, const UpdatePlan& plan) {
                            fsys::resize_file(objects / plan.delta.fetched[2].sha256, 10);
                        }},
        BrokenBuildCase{"AnUnchangedFileChangedSize",
                        [](const fsys::path&, const fsys::path& installed, const UpdatePlan&) {
                            std::ofstream(installed / "pages/en/p8.text", std::ios::app) << "!";
                        }}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- The manifest kept with a guide installed from its package.

TEST_F(ObjectInstallTest, APackageKeepsTheOfferedManifestOnlyWhenItsTreeIsTheManifests) {
    Tree tree = Pages(6);
    fsys::path archive = dir_.Path() / "package.zip";
    std::vector<FixtureEntry> entries;
    for (const auto& [name, data] : Prefixed(std::string(kSerial) + "/", tree))
        entries.push_back(FixtureEntry{.name = name, .data = data});
    WriteZip(archive, entries);
    zipit zipper;

    GuideManifest same = ManifestOf(tree);
    ASSERT_TRUE(
        GuideInstaller::Install(zipper, archive.string(), AreaText(), kSerial, false, &same));
    EXPECT_EQ(Read(Area() / kSerial), WithManifest(tree));

    // The caller gives the manifest that was offered with this package (the digests agree);
    // the installer checks the files it lists against what was unpacked.
    for (const Tree& listed : {Pages(7), Pages(5)}) {
        GuideManifest other = ManifestOf(listed);
        ASSERT_TRUE(
            GuideInstaller::Install(zipper, archive.string(), AreaText(), kSerial, false, &other));
        EXPECT_EQ(Read(Area() / kSerial), tree) << "installed, without a manifest that would lie";
    }
}

// ---- Killed at random points, again and again on one data directory.

TEST_F(ObjectInstallTest, UpdateKilledAtRandomPointsAlwaysLeavesTheOldOrTheNewGuideComplete) {
    // Two versions that share most files alternate as updates of each other.
    const Tree versions[2] = {Pages(400, 40, "b"), Pages(400, 40, "c")};
    const fsys::path manifests[2] = {dir_.Path() / "b.json", dir_.Path() / "c.json"};
    for (int i = 0; i < 2; ++i)
        std::ofstream(manifests[i]) << ManifestOf(versions[i]).ToJson();
    Place(Area() / kSerial, WithManifest(versions[0]));
    const Tree guides[2] = {Prefixed(std::string(kSerial) + "/", WithManifest(versions[0])),
                            Prefixed(std::string(kSerial) + "/", WithManifest(versions[1]))};
    auto update = [&](int to) {
        // The downloads of the app: the objects the plan asks for, where it asks for them.
        Fetch(Plan(versions[to]), versions[to]);
        return StartChild({"--objects", Root(), "offline", kSerial, manifests[to].string()});
    };
    auto timeUpdate = [&](int to) {
        Child child = update(to);
        EXPECT_TRUE(WaitForByte(child));
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitForByte(child)) << "the second byte: the update is done";
        auto took = std::chrono::steady_clock::now() - start;
        int status = Reap(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return took;
    };
    auto toC = timeUpdate(1);
    ASSERT_EQ(Read(Area()), guides[1]);
    auto toB = timeUpdate(0);
    ASSERT_EQ(Read(Area()), guides[0]);
    auto spanUs = std::chrono::duration_cast<std::chrono::microseconds>(std::max(toB, toC)).count();
    // VIREON_KILL_ROUNDS raises the count for a longer soak (scripts/install_kill_soak).
    const char* env = std::getenv("VIREON_KILL_ROUNDS");
    const int rounds =
        env ? std::atoi(env) : static_cast<int>(std::clamp<long>(2'000'000 / spanUs, 5, 30));

    std::mt19937 random(20270101);
    std::uniform_int_distribution<long> delay(0, spanUs + spanUs / 10);
    int current = 0;
    int ended[2] = {0, 0};
    for (int round = 0; round < rounds; ++round) {
        int next = 1 - current;
        Child child = update(next);
        ASSERT_TRUE(WaitForByte(child));
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child.pid, SIGKILL);
        Reap(child);

        // The next start of the app.
        GuideInstaller::FinishInterrupted(AreaText());
        Tree now = Read(Area(), /*guidesOnly=*/true);
        if (now == guides[next]) {
            current = next;
        } else {
            ASSERT_TRUE(now == guides[current])
                << "round " << round << ": the area holds neither guide complete but " << now.size()
                << " files";
        }
        ++ended[current == next ? 1 : 0];
    }
    std::printf("%d kills: %d left the old guide, %d the new one (update %ld us)\n", rounds,
                ended[0], ended[1], static_cast<long>(spanUs));
}

TEST_F(ObjectInstallTest, DeleteKilledAtRandomPointsLeavesTheGuideWholeOrGone) {
    const Tree guide = Prefixed(std::string(kSerial) + "/", WithManifest(Pages(1500)));
    auto timeDelete = [&] {
        Place(Area(), guide);
        Child child = StartChild({"--remove", AreaText(), kSerial});
        EXPECT_TRUE(WaitForByte(child));
        auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(WaitForByte(child));
        auto took = std::chrono::steady_clock::now() - start;
        Reap(child);
        return std::chrono::duration_cast<std::chrono::microseconds>(took).count();
    };
    long spanUs = std::max(timeDelete(), 1L);
    ASSERT_TRUE(Read(Area()).empty());
    const char* env = std::getenv("VIREON_KILL_ROUNDS");
    const int rounds =
        env ? std::atoi(env) : static_cast<int>(std::clamp<long>(1'000'000 / spanUs, 5, 20));
    std::mt19937 random(20270102);
    std::uniform_int_distribution<long> delay(0, spanUs + spanUs / 10);
    int whole = 0;
    for (int round = 0; round < rounds; ++round) {
        Place(Area(), guide);
        Child child = StartChild({"--remove", AreaText(), kSerial});
        ASSERT_TRUE(WaitForByte(child));
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(child.pid, SIGKILL);
        Reap(child);

        // Never half a guide in the listing, and nothing left after the next start.
        std::vector<StoredGuide> listed = FindStoredGuides(Root(), "en");
        Tree now = Read(Area(), /*guidesOnly=*/true);
        if (listed.empty()) {
            EXPECT_TRUE(now.empty()) << "round " << round;
        } else {
            ASSERT_EQ(now, guide) << "round " << round << ": a listed guide is whole";
            ++whole;
        }
        GuideInstaller::FinishInterrupted(AreaText());
        EXPECT_FALSE(fsys::exists(Area() / GuideInstaller::kTrashDirectory)) << "round " << round;
        fsys::remove_all(Area() / kSerial);
    }
    // The guide leaves the area with its first step, so nearly every kill finds it gone.
    std::printf("%d kills during a delete: %d left the guide whole\n", rounds, whole);
}

}  // namespace
}  // namespace vireon::test
