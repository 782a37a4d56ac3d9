// Two rules of downloads to a file: a resume names the part it continues ("If-Range" with the
// validator of the answer that began the file), so a package that changed meanwhile comes whole
// in the same request; and a transfer that only trickles ends like one that stalls.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/net/http_client.h"
#include "test_server.h"

namespace vireon {
namespace {

using namespace vireon::testing;
using namespace std::chrono_literals;

class DownloadRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A package with a version: Range is honoured only when If-Range names the current
        // version (as the guide server does); the first answer of each version breaks off
        // half-way, as a dropped connection would.
        server.Routes().Get(
            "/package", [this](const httplib::Request& req, httplib::Response& res) {
                std::lock_guard lock(mutex);
                ifRanges.push_back(req.has_header("If-Range") ? req.get_header_value("If-Range")
                                                              : "(none)");
                res.set_header("ETag", etag);
                bool resumes =
                    req.has_header("Range") &&
                    (!req.has_header("If-Range") || req.get_header_value("If-Range") == etag);
                if (resumes) {
                    res.set_content(body, "application/zip");  // httplib cuts the range
                    return;
                }
                std::string whole = body;
                res.status = 200;
                if (!cutDone) {
                    cutDone = true;
                    res.set_content_provider(
                        whole.size(), "application/zip",
                        [whole](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                            if (offset >= whole.size() / 2)
                                return false;
                            sink.write(whole.data(), whole.size() / 2);
                            return true;
                        });
                    return;
                }
                // Chunked, so that httplib cuts no range from it: the whole new package.
                res.set_chunked_content_provider(
                    "application/zip", [whole](std::size_t offset, httplib::DataSink& sink) {
                        if (offset == 0)
                            sink.write(whole.data(), whole.size());
                        else
                            sink.done();
                        return true;
                    });
            });
        // Sends `trickleBytes` every 100 ms, up to 3 s in all.
        server.Routes().Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1'000'000, "application/octet-stream",
                                     [this](std::size_t, std::size_t, httplib::DataSink& sink) {
                                         if (sent >= 30)
                                             return false;
                                         std::this_thread::sleep_for(100ms);
                                         std::string chunk(trickleBytes.load(), 't');
                                         ++sent;
                                         return sink.write(chunk.data(), chunk.size());
                                     });
        });
        server.Start();
    }

    // The next answer without a resume breaks off half-way when `cutFirst`.
    void NewVersion(std::string version, bool cutFirst) {
        std::lock_guard lock(mutex);
        body = version + std::string(200 * 1024, version.back());
        etag = "\"" + version + "\"";
        cutDone = !cutFirst;
    }
    std::vector<std::string> IfRanges() {
        std::lock_guard lock(mutex);
        return ifRanges;
    }

    std::mutex mutex;
    std::string body;
    std::string etag;
    bool cutDone = false;
    std::vector<std::string> ifRanges;
    std::atomic<std::size_t> trickleBytes{0};
    std::atomic<int> sent{0};
    TempDir dir;
    std::filesystem::path file = dir.Path() / "Downloads" / "H8-001.zip";
    TestServer server;
};

TEST_F(DownloadRulesTest, ResumeNamesThePartSoAChangedPackageComesWholeAtOnce) {
    std::filesystem::create_directories(file.parent_path());
    WriteFile(file, "x");
    if (setxattr(file.c_str(), "user.vireon.probe", "1", 1, 0) != 0)
        GTEST_SKIP() << "the temporary directory's file system keeps no extended attributes";
    struct Case {
        const char* name;
        bool changes;  // the package changes between the two attempts
        long status;
        bool resumed;
    };
    const Case cases[] = {
        {"unchanged", false, 206, true},
        {"changed", true, 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir.Path() / "Downloads");
        ifRanges.clear();
        NewVersion("v1", true);
        HttpClient http;
        HttpResponse cut = Await(http.DownloadToFile(server.Url("/package"), file).result);
        ASSERT_TRUE(cut.transportError);
        if (c.changes)
            NewVersion("v2", false);
        HttpResponse r = Await(http.DownloadToFile(server.Url("/package"), file).result);
        ASSERT_FALSE(r.transportError) << r.error;
        EXPECT_EQ(IfRanges(), (std::vector<std::string>{"(none)", "\"v1\""}));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.resumed, c.resumed);
        EXPECT_TRUE(ReadFile(file) == body) << "the package as the server has it now, whole";
        EXPECT_EQ(std::filesystem::directory_iterator(file.parent_path())->path(), file)
            << "the validator travels with the file, not beside it";
    }
}

TEST_F(DownloadRulesTest, TransferUnderTheAverageSpeedOverTheWindowEnds) {
    struct Case {
        const char* name;
        std::size_t bytesPer100ms;
        bool ends;
    };
    // A window of 1 s at 1024 bytes a second: 50 bytes each 100 ms is 500 a second.
    const Case cases[] = {
        {"trickling", 50, true},
        {"slow but over the limit", 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trickleBytes = c.bytesPer100ms;
        sent = 0;
        HttpSettings settings;
        settings.trickleSeconds = 1;
        HttpClient http(settings);
        auto start = std::chrono::steady_clock::now();
        HttpResponse r = Await(http.WebRequest(server.Url("/trickle")));
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (c.ends) {
            EXPECT_TRUE(r.transportError);
            EXPECT_EQ(r.error, "The transfer is too slow: under 1024 bytes a second for 1 s");
            // Not before the window has passed, and long before the server is done (3 s).
            EXPECT_GE(seconds, 1.0);
            EXPECT_LT(sent.load(), 25);
        } else {
            // The server's body ends early (3 s of it), which the client reports as a
            // transport error of another kind: the rule itself did not end it.
            EXPECT_EQ(r.error.find("too slow"), std::string::npos) << r.error;
            EXPECT_EQ(sent.load(), 30);
        }
    }
}

}  // namespace
}  // namespace vireon
