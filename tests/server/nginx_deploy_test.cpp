// The deployment of deploy/: nginx on a loopback port, with the configuration rendered from
// deploy/nginx.conf.in, in front of a guide server that hands packages over with
// X-Accel-Redirect. What the app relies on must come through unchanged: the JSON answers, the
// statuses, the package's bytes with a matching X-Content-SHA256, resumes by Range.
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "server/guide_api.h"
#include "server/guide_server.h"
#include "server/package_cache.h"
#include "test_content.h"

// POSIX leaves the declaration of environ to the program. SetUp passes it to posix_spawn, so nginx
// runs with the environment of the test.
extern char** environ;

namespace vireon::test {
namespace {

namespace fs = std::filesystem;

// Tries two fixed paths and returns the first that this user may execute. PATH is not searched. A
// null return makes SetUp skip the test instead of failing it.
const char* FindNginx() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return nullptr;
}

// Binds a socket to port 0, which makes the kernel choose a port, and reads the choice back with
// getsockname. The socket is closed before the return so that nginx can bind the same number
// itself.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Makes a path one word for the shell commands in SetUp, even with blanks in it. The path itself
// must not contain a single quote, which would end the word early.
std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

class NginxDeployTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* nginx = FindNginx();
        if (nginx == nullptr) {
            GTEST_SKIP() << "nginx is not installed (scripts/setup installs nginx-light)";
        }
        WriteContent(content_.path());
        fs::path run = work_.path() / "run";
        fs::path cache = work_.path() / "cache";
        fs::create_directories(run);
        fs::create_directories(cache);

        GuideServerOptions options;
        options.contentDir = content_.path();
        options.cacheDir = cache;
        // Port 0 lets the system choose, so the real port is known only from BaseUrls() after the
        // start.
        options.http.push_back({"127.0.0.1", 0});
        options.logRequests = false;
        // With this prefix set, the guide server answers a package request with a redirect for
        // nginx instead of the bytes. The last check of the package test requests the same prefix
        // directly.
        options.accelRedirectPrefix = "/vireon-packages/";
        auto started = GuideServer::Start(std::move(options));
        ASSERT_TRUE(started) << started.error();
        server_ = std::move(started).value();
        std::string upstream = server_->BaseUrls().front();
        upstream = upstream.substr(7, upstream.size() - 7 - 5);  // "http://" ... "/api/"

        ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt "
                               "ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
                               "-keyout " +
                               Quote(run / "key.pem") + " -out " + Quote(run / "cert.pem") +
                               " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        // The port is picked here because the rendered configuration and the client below must
        // both name the same one.
        port_ = FreePort();
        // The configuration names the user who runs the test; getpwuid gives null for an id
        // without an account entry, and then "nobody" is used.
        const passwd* user = ::getpwuid(::geteuid());
        std::string render = std::string(VIREON_SOURCE_DIR) + "/deploy/render-nginx-conf " +
                             Quote(run) + " 127.0.0.1:" + std::to_string(port_) + " " +
                             Quote(run / "cert.pem") + " " + Quote(run / "key.pem") + " " +
                             Quote(cache) + " " + (user ? user->pw_name : "nobody") + " " +
                             upstream + " > " + Quote(run / "nginx.conf");
        ASSERT_EQ(std::system(render.c_str()), 0) << render;

        std::string prefix = run.string() + "/";
        std::string conf = (run / "nginx.conf").string();
        std::string errorLog = (run / "error.log").string();
        // posix_spawn needs a list that ends with a null pointer. The entries point into prefix,
        // conf and errorLog, so those strings must live until the call returns. "daemon off" keeps
        // nginx in the spawned process; otherwise nginx_ would name a parent that exits at once,
        // and TearDown could not stop the server.
        const char* argv[] = {nginx,
                              "-p",
                              prefix.c_str(),
                              "-c",
                              conf.c_str(),
                              "-e",
                              errorLog.c_str(),
                              "-g",
                              "daemon off; master_process on;",
                              nullptr};
        // posix_spawn returns the error number itself, so 0 means that the process was created,
        // not yet that nginx accepted its configuration. The loop below finds that out.
        ASSERT_EQ(posix_spawn(&nginx_, nginx, nullptr, nullptr, const_cast<char**>(argv), environ),
                  0);
        client_ = std::make_unique<httplib::SSLClient>("127.0.0.1", port_);
        // The certificate made above is self-signed, so a check against the system's authorities
        // would refuse it.
        client_->enable_server_certificate_verification(false);
        // Paths go out as the tests write them. With encoding on, the client could alter escapes
        // such as %20 before they reach nginx.
        client_->set_url_encode(false);
        client_->set_read_timeout(10);
        // Up to 500 tries with 10 ms between them, about 5 s of waiting. Any HTTP answer ends the
        // wait, whatever its status.
        for (int i = 0; i < 500; ++i) {
            if (client_->Get("/")) {
                return;
            }
            int status = 0;
            if (::waitpid(nginx_, &status, WNOHANG) == nginx_) {
                // waitpid has already reaped the process here. Clearing the id keeps TearDown from
                // signalling a number that the system may have given to another process.
                nginx_ = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "nginx did not answer; " << ReadFile(run / "error.log");
    }

    // Runs after a skipped or failed SetUp too, hence the test of nginx_. It waits for nginx to
    // end before the members are destroyed, so the temporary directories are not removed under a
    // running server.
    void TearDown() override {
        if (nginx_ > 0) {
            ::kill(nginx_, SIGTERM);
            int status = 0;
            ::waitpid(nginx_, &status, 0);
        }
    }

    // Appends the key directly, so rest must bring its own last slash: "getLangs//" becomes
    // "/api/getLangs//" followed by the key.
    std::string Keyed(std::string_view rest) {
        return "/api/" + std::string(rest) + std::string(kTestKey);
    }

    // Members are destroyed from the last to the first: the client and the guide server go before
    // the directories they work on.
    TempDir content_;
    TempDir work_;
    std::unique_ptr<GuideServer> server_;
    std::unique_ptr<httplib::SSLClient> client_;
    pid_t nginx_ = 0;
    int port_ = 0;
};

TEST_F(NginxDeployTest, AnswersComeThroughAsTheAppExpectsThem) {
    httplib::Result langs = client_->Get(Keyed("getLangs//"));
    ASSERT_TRUE(langs);
    EXPECT_EQ(langs->status, 200);
    EXPECT_NE(langs->body.find("\"langs\""), std::string::npos);

    httplib::Result refused = client_->Get("/api/release/H8A1001/wrongkey");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body, R"({"message":"Invalid API_KEY"})");

    // An escaped blank inside a segment reaches the guide server as sent.
    httplib::Result asset = client_->Get("/api/downloadFile/cabin%20view.png");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->status, 200);
    EXPECT_EQ(asset->body, ReadFile(content_.path() / "cabin/files/cabin view.png"));
}

TEST_F(NginxDeployTest, PackagesAreSentByNginxWithTheirShaAndResume) {
    httplib::Result whole = client_->Get(Keyed("release/H8A1001/"));
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200) << whole->body;
    EXPECT_EQ(whole->get_header_value("Content-Type"), "application/zip");
    std::string sha = whole->get_header_value(GuideApi::kShaHeader);
    WriteFile(work_.path(), "whole.zip", whole->body);
    EXPECT_EQ(PackageCache::FileSha256(work_.path() / "whole.zip").value_or(""), sha);
    // Makes sure that the split at byte 1000 below leaves something for the second request.
    ASSERT_GT(whole->body.size(), 1000u);

    std::string etag = whole->get_header_value("ETag");
    ASSERT_FALSE(etag.empty());
    httplib::Result first = client_->Get(Keyed("release/H8A1001/"), {{"Range", "bytes=0-999"}});
    // The first request covers bytes 0 to 999, so this one starts at 1000. Its If-Range carries
    // the current ETag, which permits a partial answer; the two bodies joined must equal the whole
    // package.
    httplib::Result rest =
        client_->Get(Keyed("release/H8A1001/"), {{"Range", "bytes=1000-"}, {"If-Range", etag}});
    ASSERT_TRUE(first && rest);
    EXPECT_EQ(first->status, 206);
    EXPECT_EQ(rest->status, 206);
    EXPECT_EQ(first->body + rest->body, whole->body);
    // A stale validator gets the whole package.
    httplib::Result stale = client_->Get(Keyed("release/H8A1001/"),
                                         {{"Range", "bytes=1000-"}, {"If-Range", "\"old\""}});
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->status, 200);
    EXPECT_EQ(stale->body.size(), whole->body.size());

    // The package files cannot be fetched around the key check.
    httplib::Result around = client_->Get("/vireon-packages/pkg-" + sha + ".zip");
    ASSERT_TRUE(around);
    EXPECT_EQ(around->status, 404);
}

}  // namespace
}  // namespace vireon::test
