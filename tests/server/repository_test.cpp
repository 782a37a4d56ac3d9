// Publishing into a guide repository and serving it: content-addressed objects, manifests,
// all-or-nothing states, activation times, gc, damaged objects, and several servers over one
// repository.
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/model/guide_manifest.h"
#include "platform/archive/zip_writer.h"
#include "server/guide_server.h"
#include "server/object_cache.h"
#include "server/object_store.h"
#include "server/publisher.h"
#include "server/repository_gc.h"
#include "server/state_source.h"
#include "test_content.h"

namespace vireon::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What a directory holds: every file's path with its size, time and identity.
std::map<std::string, std::string> Listing(const fs::path& root) {
    // Keys are paths relative to the root, so listings of one tree taken at different times
    // compare directly. Directories are listed too, which means a file made and removed again can
    // still show through the time of its parent directory. The root itself has no entry.
    std::map<std::string, std::string> files;
    std::error_code ec;
    // With an error code in place of exceptions, a missing root gives an empty map, and an error
    // on the way ends the walk with what was gathered so far.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // lstat describes a symbolic link itself, not what it points to.
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        // The inode number is what reveals a file replaced by a rename: size and time could match
        // the old file's, but the new file has an inode of its own.
        files[fs::relative(it->path(), root).string()] =
            std::to_string(info.st_size) + "/" + std::to_string(info.st_ino) + "/" +
            std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    }
    return files;
}

// The paths whose entries differ between two listings.
std::vector<std::string> Differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
    std::vector<std::string> out;
    // This pass finds paths that are gone from b or have another entry there. The second pass adds
    // those that exist just in b, so a path is reported once at most.
    for (const auto& [path, entry] : a) {
        auto found = b.find(path);
        if (found == b.end() || found->second != entry) {
            out.push_back(path);
        }
    }
    for (const auto& [path, entry] : b) {
        if (!a.count(path)) {
            out.push_back(path);
        }
    }
    return out;
}

// Captures the log while it lives.
class LogCapture {
public:
    LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) {
        // The sink joins the process-wide default logger, so lines logged by server threads inside
        // this process are captured as well. That is why the thread-safe _mt sink is used.
        spdlog::default_logger()->sinks().push_back(sink_);
    }
    // Removes whichever sink was added last. Captures must therefore end in the reverse order of
    // their creation, with no other sink added and left behind in between.
    ~LogCapture() { spdlog::default_logger()->sinks().pop_back(); }
    std::string Text() {
        spdlog::default_logger()->flush();
        return text_.str();
    }
    std::size_t Count(const std::string& what) {
        std::string text = Text();
        std::size_t count = 0;
        // Counts occurrences in the text and not lines, so a caller passes a string that appears
        // once in each log line it means to count.
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            ++count;
        }
        return count;
    }

private:
    // Must stay declared before sink_: the sink keeps a reference to this stream, and members are
    // destroyed in reverse order.
    std::ostringstream text_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Gives each test its own content directory filled by WriteContent and a repository path beside
// it. Tests edit the content, call Publish() again and compare what the repository or a running
// server then shows.
class RepositoryTest : public ::testing::Test {
protected:
    RepositoryTest() : repo_(work_.path() / "repo") { WriteContent(content_.path()); }

    // Makes a new Publisher for each call, so a second publish cannot lean on members of the
    // first. What it knows of earlier work has to come from disk.
    Result<PublishResult> Publish(PublishOptions options = {}) {
        return Publisher(content_.path(), repo_.root(), options).Publish();
    }

    // Reads the state file afresh at each call. A file that does not parse fails the test but does
    // not stop it: the caller goes on with an empty state.
    PublishedState State() {
        Result<PublishedState> state = PublishedState::FromJson(ReadFile(repo_.StateFile()));
        EXPECT_TRUE(state) << state.error();
        return state ? *state : PublishedState{};
    }

    // The reference points into the state passed in, so that state must outlive it. Callers keep
    // the state in a local variable and do not pass a temporary.
    const PublishedGuide& Guide(const PublishedState& state, const std::string& id) {
        for (const PublishedGuide& guide : state.content.guides) {
            if (guide.id == id) {
                return guide;
            }
        }
        ADD_FAILURE() << "no guide " << id;
        // Static, so that the reference returned for an unknown id stays valid after the call.
        static PublishedGuide none;
        return none;
    }

    // Starts a server inside the test process and returns null when that fails, so callers assert
    // on the pointer before they use it. The default error interval of a minute is far longer than
    // these tests run; the test that counts repeated errors passes a short one.
    std::unique_ptr<GuideServer> Serve(
        std::chrono::milliseconds errorInterval = std::chrono::milliseconds(60000)) {
        GuideServerOptions options;
        options.repoDir = repo_.root();
        // The key comes from the content directory, since the repository does not hold it.
        options.apiKeyFile = content_.path() / "api-key";
        // Port 0 lets the system pick a free port, so two servers can run side by side. The port
        // actually taken is read back from BaseUrls().
        options.http.push_back({"127.0.0.1", 0});
        options.rescanInterval = std::chrono::milliseconds(50);
        options.threads = 2;
        options.logRequests = false;
        options.repeatedErrorInterval = errorInterval;
        auto started = GuideServer::Start(std::move(options));
        EXPECT_TRUE(started) << started.error();
        return started ? std::move(started).value() : nullptr;
    }

    static std::unique_ptr<httplib::Client> ClientOf(GuideServer& server) {
        std::string url = server.BaseUrls().front();
        auto client = std::make_unique<httplib::Client>(url.substr(0, url.size() - 5));
        // Paths go out exactly as the test wrote them, without the client escaping them.
        client->set_url_encode(false);
        client->set_read_timeout(10);
        return client;
    }

    // The key is the last path segment, so the argument must end with a slash: "release/H8A1001/"
    // becomes "/api/release/H8A1001/" followed by the key.
    static std::string Keyed(const std::string& rest) {
        return "/api/" + rest + std::string(kTestKey);
    }

    TempDir content_;
    // Must stay declared before repo_, whose path is built from it in the constructor. The
    // repository is a subdirectory, which leaves room beside it for files a test sets aside.
    TempDir work_;
    Repository repo_;
};

TEST_F(RepositoryTest, EachFileIsStoredOnceByItsDigestWithAManifestPerTree) {
    Result<PublishResult> published = Publish();
    ASSERT_TRUE(published) << published.error();
    EXPECT_TRUE(published->changed);

    // Every object is named by the SHA-256 of its bytes, and bytes shared by trees (the three
    // trees here hold the same video) are there once.
    std::size_t videos = 0;
    const std::string video = ReadFile(content_.path() / "guides/harvester/tree/videos/pump.mp4");
    for (const auto& entry : fs::recursive_directory_iterator(repo_.ObjectsDir())) {
        if (!entry.is_regular_file()) {
            continue;
        }
        std::string bytes = ReadFile(entry.path());
        EXPECT_EQ(BytesSha256(bytes), entry.path().filename().string());
        // The comparison adds 1 for an object with the video's bytes and 0 otherwise. A second
        // copy stored under another name would make the count 2.
        videos += bytes == video;
    }
    EXPECT_EQ(videos, 1u);

    PublishedState state = State();
    // The state exists twice with the same bytes: as the current state file and as a copy filed
    // under its digest. The copy is what a later state's `previous` leads to.
    EXPECT_EQ(ReadFile(repo_.StateCopy(published->stateDigest)), ReadFile(repo_.StateFile()));
    EXPECT_EQ(BytesSha256(ReadFile(repo_.StateFile())), published->stateDigest);
    const PublishedGuide& harvester = Guide(state, "harvester");
    EXPECT_EQ(harvester.serials, (std::vector<std::string>{"H8A1001", "H8A1002"}));
    Result<GuideManifest> manifest =
        GuideManifest::FromJson(ReadFile(repo_.ObjectPath(harvester.tree.manifest)));
    ASSERT_TRUE(manifest) << manifest.error();
    // Digesting the parsed manifest again must give the name it is stored under, so reading it may
    // not lose or reorder anything that counts towards the digest.
    EXPECT_EQ(manifest->Digest(), harvester.tree.manifest);
    Result<TreeListing> listing = ZipWriter::ListTree(content_.path() / "guides/harvester/tree");
    ASSERT_TRUE(listing);
    // Asserted, not just expected, because the loop below indexes both lists with the same i. The
    // loop also requires both to be in the same order.
    ASSERT_EQ(manifest->files.size(), listing->files.size());
    for (std::size_t i = 0; i < listing->files.size(); ++i) {
        EXPECT_EQ(manifest->files[i].path, listing->files[i].name);
        EXPECT_EQ(manifest->files[i].sha256, FileSha256(listing->files[i].path));
        EXPECT_TRUE(fs::exists(repo_.ObjectPath(manifest->files[i].sha256)));
    }
    EXPECT_EQ(manifest->directories, listing->directories);
    EXPECT_EQ(harvester.tree.bytes, listing->totalBytes);

    // Each serial's package is what the packer writes for that top, byte for byte.
    for (const std::string serial : {"H8A1001", "H8A1002"}) {
        fs::path packed = work_.path() / (serial + ".zip");
        ASSERT_TRUE(
            ZipWriter::PackDirectory(content_.path() / "guides/harvester/tree", serial, packed));
        // The hashes can match only if packing is repeatable: the same tree and top name must give
        // the same bytes at another time and in another output file.
        EXPECT_EQ(harvester.packages.at(serial).sha256, FileSha256(packed)) << serial;
        EXPECT_EQ(harvester.packages.at(serial).size, fs::file_size(packed)) << serial;
    }
}

TEST_F(RepositoryTest, PublishingUnchangedContentChangesNothing) {
    ASSERT_TRUE(Publish());
    std::map<std::string, std::string> before = Listing(repo_.root());
    Result<PublishResult> again = Publish();
    ASSERT_TRUE(again) << again.error();
    EXPECT_FALSE(again->changed);
    // Nothing is read because the sizes and times match what the last publish noted. The digests
    // are taken from that note.
    EXPECT_EQ(again->filesRead, 0u);
    // Comparing with an empty list, and not testing for emptiness, makes a failure print the paths
    // that changed.
    EXPECT_EQ(Differences(Listing(repo_.root()), before), std::vector<std::string>{});

    // A file touched but not changed is read again and still changes nothing.
    fs::path page = content_.path() / "guides/forwarder/tree/pages/fi/fast.text";
    // Moving the time by whole seconds makes the change visible even where file times are coarse.
    // Rewriting the same bytes might leave the time looking the same.
    fs::last_write_time(page, fs::last_write_time(page) + std::chrono::seconds(5));
    Result<PublishResult> touched = Publish();
    ASSERT_TRUE(touched);
    EXPECT_FALSE(touched->changed);
    EXPECT_EQ(touched->filesRead, 1u);
    // Only the publisher's own note of digests follows the file's new time.
    std::map<std::string, std::string> after = Listing(repo_.root());
    // Taken out of both listings, since a path missing from just one of them would itself count as
    // a difference.
    after.erase("cache.json");
    before.erase("cache.json");
    EXPECT_EQ(Differences(after, before), std::vector<std::string>{});

    // A real change replaces the state file by a rename and names the one before.
    std::string previous = BytesSha256(ReadFile(repo_.StateFile()));
    WriteFile(content_.path(), "guides/forwarder/tree/pages/fi/new.text", R"({"title": "Uusi"})");
    Result<PublishResult> changed = Publish();
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->changed);
    EXPECT_EQ(changed->filesRead, 1u);
    // `before` still describes the state file of the first publish, as the two publishes in
    // between left it alone. The rename brings a new inode, so the entries differ.
    EXPECT_NE(Listing(repo_.root())["state.json"], before["state.json"]);
    EXPECT_EQ(State().previous, previous);
}

TEST_F(RepositoryTest, AStrictPublishWithAFaultChangesNothing) {
    ASSERT_TRUE(Publish());
    std::string state = ReadFile(repo_.StateFile());
    // JSON cut off after the colon, so the guide's description cannot be parsed while its tree
    // stays intact.
    WriteFile(content_.path(), "guides/forwarder/guide.json", "{\"title\": ");
    PublishOptions strict;
    strict.strict = true;
    Result<PublishResult> refused = Publish(strict);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("nothing was published"), std::string::npos);
    // Compared byte for byte: a refused publish may not even rewrite the state file with a new
    // publishing time.
    EXPECT_EQ(ReadFile(repo_.StateFile()), state);
    // A lenient publish serves the rest and says what it left out.
    Result<PublishResult> lenient = Publish();
    ASSERT_TRUE(lenient) << lenient.error();
    EXPECT_TRUE(lenient->changed);
    ASSERT_EQ(lenient->problems.size(), 1u);
    EXPECT_NE(lenient->problems[0].find("guides/forwarder/guide.json"), std::string::npos);
    // The guide with the fault is left out whole, which leaves one guide in the state.
    EXPECT_EQ(State().content.guides.size(), 1u);
}

TEST_F(RepositoryTest, APublishThatRunsOutOfSpaceLeavesThePublishedStateAsItWas) {
    fs::path disk = work_.path() / "disk";
    fs::create_directories(disk);
    // Mounting needs privileges that an ordinary user or a container may lack, so the test is
    // skipped there and does not fail. The limit of 3 MiB has to hold the sample content but not
    // the video added later.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=3m") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    // Unmounts on each way out of the test, including an early return from a failed assertion. It
    // runs before the fixture removes its work directory, and MNT_DETACH lets it succeed even
    // while something in the mount is still open.
    struct Unmount {
        fs::path path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};
    Repository repo(disk / "repo");
    ASSERT_TRUE(Publisher(content_.path(), repo.root(), {}).Publish());
    std::string state = ReadFile(repo.StateFile());
    // 4 << 20 is 4194304 bytes, more than the whole 3145728-byte disk, so this publish has to fail
    // however much the first one used.
    WriteFile(content_.path(), "guides/harvester/tree/videos/long.mp4", NoiseBytes(4 << 20, 5));
    Result<PublishResult> full = Publisher(content_.path(), repo.root(), {}).Publish();
    ASSERT_FALSE(full);
    EXPECT_EQ(ReadFile(repo.StateFile()), state);
    // The failed publish must clear its partly written files. If they stayed, they would take up
    // the space that the next publish needs.
    EXPECT_TRUE(fs::is_empty(repo.TempDir()));
    // Room again: the same publish goes through.
    fs::remove(content_.path() / "guides/harvester/tree/videos/long.mp4");
    // The next publish must succeed on the same small disk, so the added file is just 100000
    // bytes.
    WriteFile(content_.path(), "guides/harvester/tree/videos/short.mp4", NoiseBytes(100000, 5));
    Result<PublishResult> fits = Publisher(content_.path(), repo.root(), {}).Publish();
    ASSERT_TRUE(fits) << fits.error();
    EXPECT_TRUE(fits->changed);
}

TEST_F(RepositoryTest, AStateIsServedFromItsActivationTimeOn) {
    ASSERT_TRUE(Publish());
    std::string first = BytesSha256(ReadFile(repo_.StateFile()));
    // The test moves time by hand. Both variables are declared before the sources that use the
    // clock, because the lambda refers to `now` and must not outlive it.
    std::atomic<std::int64_t> now{0};
    auto clock = [&] { return now.load(); };
    // An instance that was running before the next publish.
    StateSource running(repo_, std::chrono::hours(1), std::chrono::minutes(1), clock);
    ASSERT_TRUE(running.Start());
    EXPECT_EQ(running.Current()->digest, first);

    WriteFile(content_.path(), "guides/forwarder/tree/pages/fi/new.text", R"({"title": "Uusi"})");
    PublishOptions later;
    later.activateAfter = std::chrono::hours(1);
    Result<PublishResult> second = Publish(later);
    ASSERT_TRUE(second);
    std::int64_t activates = State().activatesMs;
    // One hour is 3600000 ms, counted from the moment of publishing.
    EXPECT_EQ(activates, State().publishedMs + 3600000);

    // Checks both sides of the boundary: one millisecond before the activation time the old state
    // holds, and at exactly that time the new one does.
    now = activates - 1;
    running.Refresh();
    EXPECT_EQ(running.Current()->digest, first);
    // An instance started now serves the state before, as the running one does.
    StateSource started(repo_, std::chrono::hours(1), std::chrono::minutes(1), clock);
    ASSERT_TRUE(started.Start());
    EXPECT_EQ(started.Current()->digest, first);
    // No Refresh() follows: Current() itself must switch when the clock reaches the time, so a
    // switch does not wait for the next look at the repository.
    now = activates;
    EXPECT_EQ(running.Current()->digest, second->stateDigest);
    EXPECT_EQ(started.Current()->digest, second->stateDigest);
}

TEST_F(RepositoryTest, GcKeepsWhatTheLastStatesNeedAndRemovesTheRest) {
    fs::path page = content_.path() / "guides/forwarder/tree/pages/fi/fast.text";
    std::vector<std::string> versions;
    for (int version = 0; version < 3; ++version) {
        // The raw string ends at the first )" and so holds {"title": "Versio with a space after
        // it. The number and the closing characters are appended, giving {"title": "Versio 0"} in
        // the first round.
        WriteFile(page.parent_path(), "fast.text",
                  R"({"title": "Versio )" + std::to_string(version) + "\"}");
        // An object is named by the digest of its bytes, so this hash is later enough to find the
        // version's object in the repository.
        versions.push_back(FileSha256(page));
        ASSERT_TRUE(Publish());
    }
    // Within the grace time nothing goes.
    GcOptions young;
    // Keeping one state would free the older versions, so here it is the grace time alone that
    // protects them.
    young.keep = 1;
    young.grace = std::chrono::hours(1);
    Result<GcResult> kept = CollectGarbage(repo_, young);
    ASSERT_TRUE(kept) << kept.error();
    EXPECT_EQ(kept->objectsRemoved, 0u);
    // Not while a publish runs.
    {
        // flock locks belong to the open file and not to the process, so this lock shuts out the
        // collector although both run in the same process. Closing the descriptor releases it.
        int lock = ::open(repo_.LockFile().c_str(), O_RDWR);
        ASSERT_EQ(::flock(lock, LOCK_EX), 0);
        GcOptions any;
        any.grace = std::chrono::seconds(0);
        // With no grace time the old objects could go, so the refusal must come from the lock. It
        // comes back as an error and does not wait for the lock.
        EXPECT_FALSE(CollectGarbage(repo_, any));
        ::close(lock);
    }
    EXPECT_TRUE(fs::exists(repo_.ObjectPath(versions[0])));

    GcOptions options;
    // Three states were published, with versions 0, 1 and 2 of the page. Keeping two leaves those
    // with versions 1 and 2, so version 0 is needed by none and goes.
    options.keep = 2;
    options.grace = std::chrono::seconds(0);
    Result<GcResult> collected = CollectGarbage(repo_, options);
    ASSERT_TRUE(collected) << collected.error();
    EXPECT_EQ(collected->statesKept, 2u);
    EXPECT_GT(collected->objectsRemoved, 0u);
    EXPECT_FALSE(fs::exists(repo_.ObjectPath(versions[0])));
    EXPECT_TRUE(fs::exists(repo_.ObjectPath(versions[1])));
    EXPECT_TRUE(fs::exists(repo_.ObjectPath(versions[2])));

    // Both kept states still serve every package whole.
    PublishedState current = State();
    Result<PublishedState> before =
        PublishedState::FromJson(ReadFile(repo_.StateCopy(current.previous)));
    ASSERT_TRUE(before);
    ObjectStore objects(repo_);
    ObjectCache cache(objects);
    for (const PublishedState* state : {&current, &*before}) {
        for (const PublishedGuide& guide : state->content.guides) {
            EXPECT_TRUE(cache.PrepareIndex(guide.tree.index)) << guide.id;
            EXPECT_TRUE(cache.PrepareText(guide.tree.manifest)) << guide.id;
        }
    }
}

TEST_F(RepositoryTest, ADamagedObjectIsNeverServed) {
    ASSERT_TRUE(Publish());
    PublishedState state = State();
    Result<GuideManifest> manifest = GuideManifest::FromJson(
        ReadFile(repo_.ObjectPath(Guide(state, "harvester").tree.manifest)));
    ASSERT_TRUE(manifest);
    auto picture = std::find_if(manifest->files.begin(), manifest->files.end(),
                                [](const ManifestFile& f) { return f.path == "images/boom.png"; });
    ASSERT_NE(picture, manifest->files.end());
    fs::path object = repo_.ObjectPath(picture->sha256);
    // Flips one bit of byte 100, so the size stays the same. With keepTime the old file time is
    // put back too, and then just the bytes themselves can give the damage away.
    auto damage = [&](bool keepTime) {
        auto time = fs::last_write_time(object);
        std::string bytes = ReadFile(object);
        bytes[100] ^= 0x40;
        WriteFile(object.parent_path(), object.filename().string(), bytes);
        if (keepTime) {
            fs::last_write_time(object, time);
        }
    };
    struct Case {
        const char* what;
        // Chooses between two situations: a server that has never read the object, and one that
        // has already served it intact and may remember that. In the second the file's time is
        // left changed.
        bool servedFirst;
    };
    for (const Case& c : {Case{"damaged before it was ever served", false},
                          Case{"damaged after it was served", true}}) {
        // Saved in each round and written back at its end, so that the second case starts from an
        // intact object. Each round also starts a new server, which remembers nothing of the last.
        std::string good = ReadFile(object);
        std::unique_ptr<GuideServer> server = Serve();
        ASSERT_TRUE(server);
        auto client = ClientOf(*server);
        const std::string path = Keyed("object/" + picture->sha256 + "/");
        if (c.servedFirst) {
            httplib::Result first = client->Get(path);
            ASSERT_TRUE(first);
            EXPECT_EQ(first->status, 200) << c.what;
            // Has the package built and served once while the object is good, so the refusal below
            // also covers a package that was served before.
            ASSERT_TRUE(client->Get(Keyed("release/H8A1001/")));
        }
        LogCapture log;
        // Damaged in place with its time put back, as a failing disk would leave it.
        damage(!c.servedFirst);
        // F6B2001 belongs to the other guide, whose tree holds the same picture. As shared bytes
        // are stored once, one damaged object stops the packages of both guides.
        for (const std::string& refused :
             {path, Keyed("release/H8A1001/"), Keyed("release/F6B2001/")}) {
            httplib::Result answer = client->Get(refused);
            ASSERT_TRUE(answer) << c.what;
            EXPECT_EQ(answer->status, 500) << c.what << ": " << refused;
            // Binary content such as a picture or an archive contains zero bytes, so their absence
            // shows that none of it leaked into the error answer.
            EXPECT_EQ(answer->body.find(std::string(1, '\0')), std::string::npos);
        }
        EXPECT_EQ(json::parse(client->Get(path)->body)["message"], "Damaged object") << c.what;
        EXPECT_NE(log.Text().find(object.string()), std::string::npos) << c.what << log.Text();
        // What does not hold the object is served as before.
        httplib::Result size = client->Get(Keyed("getGuideSize/H8A1001/offline/null/"));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->status, 200);
        WriteFile(object.parent_path(), object.filename().string(), good);
    }
}

TEST_F(RepositoryTest, InstancesOverOneRepositorySwitchToANewStateTogether) {
    ASSERT_TRUE(Publish());
    std::unique_ptr<GuideServer> first = Serve();
    std::unique_ptr<GuideServer> second = Serve();
    ASSERT_TRUE(first && second);
    auto a = ClientOf(*first);
    auto b = ClientOf(*second);
    WriteFile(content_.path(), "guides/forwarder/guide.json",
              R"({"title": "Tervak F6 forwarder", "serials": ["F6B2001", "F6B2999"]})");
    PublishOptions soon;
    // With a rescan each 50 ms, 1.5 seconds give both servers many chances to read the new state
    // before it becomes active.
    soon.activateAfter = std::chrono::milliseconds(1500);
    ASSERT_TRUE(Publish(soon));
    std::int64_t activates = State().activatesMs;
    auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    // Requests go to both in turn. Before the activation time each says the new serial is
    // unknown, from it on each knows it: never one knowing it while the other does not.
    int known = 0;
    int unknown = 0;
    std::vector<std::string> faults;
    // Goes on for 700 ms past the activation time, so that answers from both sides of the switch
    // are seen.
    while (nowMs() < activates + 700) {
        for (httplib::Client* client : {a.get(), b.get()}) {
            // The time is taken before and after the request because the moment the server decided
            // lies somewhere between. With activation at 1000, a request asked at 998 and answered
            // at 1003 may go either way; known with an answer at 999, or unknown when asked at
            // 1000, is a fault.
            std::int64_t asked = nowMs();
            httplib::Result answer = client->Get(Keyed("getGuideSize/F6B2999/offline/null/"));
            std::int64_t answered = nowMs();
            if (!answer) {
                faults.push_back("no answer");
                continue;
            }
            if (answer->status == 200) {
                ++known;
                if (answered < activates) {
                    faults.push_back("known " + std::to_string(activates - answered) + " ms early");
                }
            } else {
                ++unknown;
                if (asked >= activates) {
                    faults.push_back("unknown " + std::to_string(asked - activates) + " ms late");
                }
            }
        }
    }
    // Without these counts the test would pass even if it had seen just one side of the switch.
    EXPECT_GT(known, 10);
    EXPECT_GT(unknown, 10);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
}

TEST_F(RepositoryTest, AnUnreadableStateKeepsTheLastOneServedAndIsLoggedEachInterval) {
    ASSERT_TRUE(Publish());
    std::unique_ptr<GuideServer> server = Serve(std::chrono::milliseconds(300));
    ASSERT_TRUE(server);
    auto client = ClientOf(*server);
    LogCapture log;
    // A state file that cannot be read: a directory where the file was.
    fs::rename(repo_.StateFile(), work_.path() / "state.json");
    fs::create_directories(repo_.StateFile());
    const std::string line =
        repo_.StateFile().string() + ": Is a directory; serving the state read before";
    auto started = std::chrono::steady_clock::now();
    // Stops at the third line, or after 200 rounds of 20 ms, which is at least 4 seconds. The
    // requests in between show that the server goes on answering from the state it has.
    for (int i = 0; i < 200 && log.Count(line) < 3; ++i) {
        httplib::Result answer = client->Get(Keyed("release/H8A1001/"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(log.Count(line), 3u) << log.Text();
    // Three lines need two intervals, not one look each (the server looks every 50 ms).
    EXPECT_GE(took, std::chrono::milliseconds(600));
    // The directory has to go first, as a file cannot be renamed over a directory.
    fs::remove(repo_.StateFile());
    fs::rename(work_.path() / "state.json", repo_.StateFile());
    // Longer than the 300 ms error interval, so an error still being repeated would show up as a
    // fourth line.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(log.Count(line), 3u);
}

}  // namespace
}  // namespace vireon::test
