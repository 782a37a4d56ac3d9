// The deployment of deploy/: nginx on a loopback port, with the configuration rendered from
// deploy/nginx.conf.in, in front of a guide server that serves a published repository and
// hands objects over with X-Accel-Redirect. What the app relies on must come through unchanged:
// the JSON answers, the statuses, the package's bytes with a matching X-Content-SHA256, resumes
// by Range; objects come from nginx itself with their digest as validator and may be cached for
// ever; no log, nginx's or the guide server's, ever holds the API key. A second nginx stands in
// for a CDN that holds a copy of the objects.
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "core/model/guide_manifest.h"
#include "server/guide_api.h"
#include "server/guide_server.h"
#include "server/publisher.h"
#include "test_content.h"

// POSIX leaves it to the program to declare this variable. It hands the test's own environment on
// to the nginx it starts.
extern char** environ;

namespace vireon::test {
namespace {

namespace fs = std::filesystem;

// Looks in two fixed places and not along PATH. A null answer makes SetUp skip the test, so the
// code after that check can use the path as it is.
const char* FindNginx() {
    for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
        if (::access(path, X_OK) == 0) {
            return path;
        }
    }
    return nullptr;
}

// Lets the kernel choose a loopback port and reports it. The socket is closed before the return so
// that nginx can bind the port itself.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The braces zero the port, and binding to port 0 asks the kernel for any free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // getsockname needs the size of the buffer on the way in. It then overwrites the address with
    // the one really bound, which holds the chosen port.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Keeps a path with blanks in one piece in the shell commands given to std::system. The path must
// not hold a single quote itself, as that would end the quoting.
std::string Quote(const fs::path& path) {
    return "'" + path.string() + "'";
}

// The account the test runs under, for the user setting of the nginx configurations, so that the
// workers can read the temporary directories this account made. Without an entry in the user
// database the answer is "nobody".
std::string UserName() {
    const passwd* user = ::getpwuid(::geteuid());
    return user ? user->pw_name : "nobody";
}

// nginx in the foreground with a configuration file, stopped when this ends.
class Nginx {
public:
    // The -e option names the error log before the configuration is read, so even early messages
    // land in the run directory. With "daemon off" the process started here stays the nginx
    // master, and pid_ is the one to signal and wait for.
    Nginx(const fs::path& run, const fs::path& conf) {
        std::string prefix = run.string() + "/";
        std::string confText = conf.string();
        std::string errorLog = (run / "error.log").string();
        const char* nginx = FindNginx();
        // The array points into the local strings above, which therefore have to live until
        // posix_spawn has returned.
        const char* argv[] = {nginx,
                              "-p",
                              prefix.c_str(),
                              "-c",
                              confText.c_str(),
                              "-e",
                              errorLog.c_str(),
                              "-g",
                              "daemon off; master_process on;",
                              nullptr};
        // posix_spawn returns an error number rather than -1, and pid_ has no defined value after
        // a failure. Setting it to 0 marks that there is no process to stop.
        if (posix_spawn(&pid_, nginx, nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            pid_ = 0;
        }
    }
    ~Nginx() {
        // The check matters: kill with a pid of 0 would send the signal to the test's own process
        // group.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            // Waiting lets nginx finish before the temporary directories it writes to are removed,
            // and leaves no zombie behind.
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool Running() {
        int status = 0;
        // With WNOHANG waitpid returns at once, and 0 means the child is still running. SetUp uses
        // this to give up early when nginx stops over its configuration.
        return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
    }

private:
    pid_t pid_ = 0;
};

// Builds the whole chain anew for each test: content is published to a repository, a guide server
// serves it, and nginx stands before that server with TLS. Tests talk to nginx through client_ and
// find the logs in run_ and serverLog_.
class NginxDeployTest : public ::testing::Test {
protected:
    // The order is fixed by what each step needs. The guide server must run before the
    // configuration is rendered, because its port goes into it, and the certificate must exist
    // before nginx tests the configuration.
    void SetUp() override {
        // Skipping here keeps the test body from running, but TearDown still runs and has to cope
        // with members that were never set.
        if (FindNginx() == nullptr) {
            GTEST_SKIP() << "nginx is not installed (scripts/setup installs nginx-light)";
        }
        WriteContent(content_.path());
        run_ = work_.path() / "run";
        repo_ = work_.path() / "repo";
        fs::create_directories(run_);
        Publisher publisher(content_.path(), repo_, PublishOptions{});
        auto published = publisher.Publish();
        ASSERT_TRUE(published) << published.error();

        // Added before the guide server starts, so that what it logs through the default logger is
        // also kept in serverLog_ for the test that searches for the key.
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(serverLog_);
        spdlog::default_logger()->sinks().push_back(sink_);
        GuideServerOptions options;
        options.repoDir = repo_;
        options.apiKeyFile = content_.path() / "api-key";
        // Port 0 lets the system choose; BaseUrls tells the real port afterwards.
        options.http.push_back({"127.0.0.1", 0});
        options.accelRedirectPrefix = "/vireon-objects/";
        auto started = GuideServer::Start(std::move(options));
        ASSERT_TRUE(started) << started.error();
        server_ = std::move(started).value();
        std::string upstream = server_->BaseUrls().front();
        upstream = upstream.substr(7, upstream.size() - 7 - 5);  // "http://" ... "/api/"

        // A self-signed certificate for one day. The -nodes option leaves the key without a
        // passphrase, which nginx could not ask for here.
        ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt "
                               "ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=127.0.0.1 "
                               "-keyout " +
                               Quote(run_ / "key.pem") + " -out " + Quote(run_ / "cert.pem") +
                               " >/dev/null 2>&1")
                                  .c_str()),
                  0);
        port_ = FreePort();
        // The script takes its values by position: run directory, listening address, certificate,
        // key, repository, user and guide server. It prints the configuration, which the shell
        // writes to nginx.conf.
        std::string render = std::string(VIREON_SOURCE_DIR) + "/deploy/render-nginx-conf " +
                             Quote(run_) + " 127.0.0.1:" + std::to_string(port_) + " " +
                             Quote(run_ / "cert.pem") + " " + Quote(run_ / "key.pem") + " " +
                             Quote(repo_) + " " + UserName() + " " + upstream + " > " +
                             Quote(run_ / "nginx.conf");
        ASSERT_EQ(std::system(render.c_str()), 0) << render;
        // The file an operator renders must pass nginx's own test.
        ASSERT_EQ(std::system((std::string(FindNginx()) + " -t -q -p " + Quote(run_) + "/ -c " +
                               Quote(run_ / "nginx.conf") + " -e " + Quote(run_ / "error.log"))
                                  .c_str()),
                  0)
            << ReadFile(run_ / "error.log");
        nginx_ = std::make_unique<Nginx>(run_, run_ / "nginx.conf");
        client_ = std::make_unique<httplib::SSLClient>("127.0.0.1", port_);
        // The certificate is signed by nobody the client knows, so checking it would refuse every
        // connection.
        client_->enable_server_certificate_verification(false);
        // Paths go out as the tests write them. With encoding on, the client could alter escapes
        // such as %20 before nginx sees them.
        client_->set_url_encode(false);
        client_->set_read_timeout(10);
        // Up to 500 tries 10 ms apart, so about five seconds. Any answer ends the wait, whatever
        // its status, because a result is true as soon as a response has arrived.
        for (int i = 0; i < 500; ++i) {
            if (client_->Get("/")) {
                return;
            }
            if (!nginx_->Running()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A fatal failure in SetUp keeps the test body from running against an nginx that is not
        // there. The error log usually tells why.
        FAIL() << "nginx did not answer; " << ReadFile(run_ / "error.log");
    }

    // nginx goes first, so that nothing is passed on to a server that is stopping. The guide
    // server goes before the sink is taken out, so that it no longer logs while the list of sinks
    // changes.
    void TearDown() override {
        nginx_.reset();
        server_.reset();
        if (sink_) {
            // Removes the last sink, which is the one from SetUp as long as a test adds none of
            // its own.
            spdlog::default_logger()->sinks().pop_back();
        }
    }

    // The key is the last segment of the path, so the part before it has to end in a slash:
    // "release/H8A1001/" becomes "/api/release/H8A1001/" and then the key.
    std::string Keyed(std::string_view rest) {
        return "/api/" + std::string(rest) + std::string(kTestKey);
    }

    // Fetches the manifest through nginx, and reading the offer also compares it with its digest.
    // A failure is recorded without stopping the test, and the caller then gets an empty manifest.
    GuideManifest Manifest(const std::string& serial) {
        httplib::Result answer = client_->Get(Keyed("getManifest/" + serial + "/"));
        EXPECT_TRUE(answer && answer->status == 200);
        Result<ManifestOffer> offer = ManifestOffer::FromJson(answer ? answer->body : "");
        EXPECT_TRUE(offer) << offer.error();
        return offer ? offer->manifest : GuideManifest{};
    }

    TempDir content_;
    TempDir work_;
    fs::path run_;
    fs::path repo_;
    // Declared before the sink, which keeps a reference to it, so that the stream is destroyed
    // after the sink.
    std::ostringstream serverLog_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
    std::unique_ptr<GuideServer> server_;
    std::unique_ptr<Nginx> nginx_;
    std::unique_ptr<httplib::SSLClient> client_;
    int port_ = 0;
};

TEST_F(NginxDeployTest, AnswersComeThroughAsTheAppExpectsThem) {
    // This path has an empty segment before the key, so it also tries how a double slash comes
    // through the proxy.
    httplib::Result langs = client_->Get(Keyed("getLangs//"));
    ASSERT_TRUE(langs);
    EXPECT_EQ(langs->status, 200);
    EXPECT_NE(langs->body.find("\"langs\""), std::string::npos);

    httplib::Result refused = client_->Get("/api/release/H8A1001/wrongkey");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    // The exact body shows that nginx passes the guide server's refusal on and does not put an
    // error page of its own in its place.
    EXPECT_EQ(refused->body, R"({"message":"Invalid API_KEY"})");

    // An escaped blank inside a segment reaches the guide server as sent.
    httplib::Result asset = client_->Get("/api/downloadFile/cabin%20view.png");
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->status, 200);
    // The escape %20 in the request has to lead to the file whose name on disk holds a real blank.
    EXPECT_EQ(asset->body, ReadFile(content_.path() / "cabin/files/cabin view.png"));
}

TEST_F(NginxDeployTest, PackagesComeThroughWithTheirShaAndResume) {
    httplib::Result whole = client_->Get(Keyed("release/H8A1001/"));
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200) << whole->body;
    EXPECT_EQ(whole->get_header_value("Content-Type"), "application/zip");
    std::string sha = whole->get_header_value(GuideApi::kShaHeader);
    // The digest is computed from the bytes received, so a package cut short or changed on the way
    // would not match its header.
    EXPECT_EQ(BytesSha256(whole->body), sha);
    // The resume below splits the package at byte 1000, and both parts need something in them.
    ASSERT_GT(whole->body.size(), 1000u);

    // The validator is the package's digest, so a resume survives restarts and any instance.
    std::string etag = whole->get_header_value("ETag");
    EXPECT_EQ(etag, "\"" + sha + "\"");
    // Ranges include their last byte: 0-999 is the first 1000 bytes and the next request goes on
    // at 1000. Joined, they must give the package with no byte missing or doubled.
    httplib::Result first = client_->Get(Keyed("release/H8A1001/"), {{"Range", "bytes=0-999"}});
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
    // When If-Range does not match, the Range is ignored. The client then gets 200 and the package
    // from its start, and cannot join parts of two different packages.
    EXPECT_EQ(stale->status, 200);
    EXPECT_EQ(stale->body.size(), whole->body.size());
}

TEST_F(NginxDeployTest, ObjectsAreSentByNginxWithTheirDigestAndMayBeCachedForEver) {
    // Objects are asked for by digest, which a client learns from the manifest.
    GuideManifest manifest = Manifest("H8A1001");
    auto video =
        std::find_if(manifest.files.begin(), manifest.files.end(),
                     [](const ManifestFile& file) { return file.path == "videos/pump.mp4"; });
    ASSERT_NE(video, manifest.files.end());
    const std::string path = Keyed("object/" + video->sha256 + "/");
    // The file as it was before publishing, to compare with what nginx sends.
    const std::string bytes = ReadFile(content_.path() / "guides/harvester/tree/videos/pump.mp4");

    httplib::Result whole = client_->Get(path);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200) << whole->body;
    EXPECT_EQ(whole->body, bytes);
    EXPECT_EQ(whole->get_header_value("ETag"), "\"" + video->sha256 + "\"");
    // 31536000 seconds are 365 days. Caching this long is possible because the address holds the
    // digest: changed bytes would get another address.
    EXPECT_EQ(whole->get_header_value("Cache-Control"), "public, max-age=31536000, immutable");
    EXPECT_EQ(whole->get_header_value(GuideApi::kShaHeader), video->sha256);

    struct Case {
        const char* what;
        httplib::Headers headers;
        int status;
        std::string body;
    };
    const std::string etag = "\"" + video->sha256 + "\"";
    // A matching validator gives the part from byte 100 on. A stale one gives the whole object
    // with 200, and so does a request for two ranges, which is not answered in several parts.
    const Case cases[] = {
        {"a resume", {{"Range", "bytes=100-"}, {"If-Range", etag}}, 206, bytes.substr(100)},
        {"a resume with a stale validator",
         {{"Range", "bytes=100-"}, {"If-Range", "\"old\""}},
         200,
         bytes},
        {"two ranges at once", {{"Range", "bytes=0-1,5-6"}}, 200, bytes},
    };
    for (const Case& c : cases) {
        httplib::Result answer = client_->Get(path, c.headers);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what;
        EXPECT_EQ(answer->body, c.body) << c.what;
    }

    // Not around the key check, and not without it.
    httplib::Result around =
        client_->Get("/vireon-objects/" + video->sha256.substr(0, 2) + "/" + video->sha256);
    ASSERT_TRUE(around);
    // The path is the prefix the guide server hands over to nginx, with the object in a directory
    // named by the first two digits of its digest. Asked for from outside, it must look as if
    // nothing were there.
    EXPECT_EQ(around->status, 404);
    httplib::Result keyless = client_->Get("/api/object/" + video->sha256 + "/wrongkey");
    ASSERT_TRUE(keyless);
    EXPECT_EQ(keyless->status, 403);
}

// Sends the key in right and wrong places, then searches the three logs for it. Requests that fail
// matter as much as those that succeed, since errors are logged in other ways.
TEST_F(NginxDeployTest, NoLogHoldsTheKey) {
    const std::string key(kTestKey);
    // Supplies the digest of an object that exists, so that the access log gets an object line
    // with status 200.
    GuideManifest manifest = Manifest("H8A1002");
    std::vector<std::string> paths = {
        Keyed("getLangs//"),
        Keyed("getIconInfos/"),
        Keyed("compareSerialScope/H8A1001/H8A1002/"),
        Keyed("getGuideSize/H8A1001/offline/null/"),
        Keyed("release/H8A1001/"),
        Keyed("release/general/VAZIDEDIRI-H8/"),
        Keyed("getLayout/null/en/H8A1001/"),
        Keyed("getManifest/NOPE/"),
        Keyed("object/" + manifest.files.front().sha256 + "/"),
        Keyed("object/" + std::string(64, 'a') + "/"),
        // A key in the wrong places, escaped, and where no endpoint is.
        "/api/release/" + key + "/H8A1001",
        "/api/getLangs/%54" + key.substr(1) + "/x",
        "/api/" + key,
        "/" + key,
        "/api/downloadFile/" + key,
    };
    for (const std::string& path : paths) {
        // Any status will do here; the request only has to be answered so that it can leave its
        // traces in the logs.
        ASSERT_TRUE(client_->Get(path)) << path;
    }
    // A request nginx refuses itself.
    ASSERT_TRUE(
        client_->Get("/api/getLangs//" + key, {{"Content-Length", "1"}, {"Content-Length", "2"}}));
    // The guide server logs after the answer is written.
    for (int i = 0; i < 500 && serverLog_.str().find(key.substr(1)) == std::string::npos &&
                    serverLog_.str().find("/api/downloadFile/***") == std::string::npos;
         ++i) {
        // The wait ends once the line for the last path in the list is in the log, masked or not,
        // and after about five seconds at the latest.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A little more time for lines still being written, nginx's among them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string access = ReadFile(run_ / "access.log");
    std::string errors = ReadFile(run_ / "error.log");
    std::string server = serverLog_.str();
    // These three checks show that the logs were written and read. Without them an empty log would
    // pass the search for the key.
    EXPECT_NE(access.find("GET release 200"), std::string::npos) << access;
    EXPECT_NE(access.find("GET object 200"), std::string::npos) << access;
    // The guide server logs the path with three asterisks where the key stood.
    EXPECT_NE(server.find("GET /api/release/H8A1001/***"), std::string::npos) << server;
    // The pairs point to the logs, so the texts are not copied.
    for (const auto& [name, log] :
         {std::pair{"nginx access log", &access}, std::pair{"nginx error log", &errors},
          std::pair{"guide server log", &server}}) {
        // The key, and the key without its first letter (the escaped request).
        EXPECT_EQ(log->find(key.substr(1)), std::string::npos) << name << ":\n" << *log;
    }
}

// A second guide server on the same repository is given an objectsUrl. It then answers object
// requests with a redirect to that address instead of handing them to the nginx in front.
TEST_F(NginxDeployTest, ObjectRequestsCanBeSentToACdn) {
    // The stand-in CDN: another nginx serving a copy of the objects directory as static files.
    fs::path cdnRun = work_.path() / "cdn";
    fs::create_directories(cdnRun);
    int cdnPort = FreePort();
    std::string temp = cdnRun.string();
    // The process file, the error log and the temporary paths are all set inside this directory,
    // so nginx needs no right to write to the system's own.
    WriteFile(cdnRun, "nginx.conf",
              "user " + UserName() + ";\npid " + temp + "/nginx.pid;\nerror_log " + temp +
                  "/error.log crit;\nevents {}\nhttp { access_log off; client_body_temp_path " +
                  temp + "/cb; proxy_temp_path " + temp + "/px; fastcgi_temp_path " + temp +
                  "/fc; uwsgi_temp_path " + temp + "/uw; scgi_temp_path " + temp +
                  "/sc;\n  server { listen 127.0.0.1:" + std::to_string(cdnPort) +
                  "; location /objects/ { alias " + (repo_ / "objects").string() +
                  "/; default_type application/octet-stream; } } }\n");
    Nginx cdn(cdnRun, cdnRun / "nginx.conf");

    GuideServerOptions options;
    options.repoDir = repo_;
    options.apiKeyFile = content_.path() / "api-key";
    options.http.push_back({"127.0.0.1", 0});
    options.logRequests = false;
    options.objectsUrl = "http://127.0.0.1:" + std::to_string(cdnPort) + "/objects/";
    auto started = GuideServer::Start(std::move(options));
    ASSERT_TRUE(started) << started.error();
    std::string url = (*started)->BaseUrls().front();
    // Only "/api/" is cut off this time, because this client takes the address with its scheme.
    httplib::Client direct(url.substr(0, url.size() - 5));

    // Read through the fixture's own server. Both servers use the same repository, so the digest
    // is known to the second one too.
    GuideManifest manifest = Manifest("H8A1001");
    const ManifestFile& file = manifest.files.front();
    httplib::Result redirect = direct.Get(Keyed("object/" + file.sha256 + "/"));
    ASSERT_TRUE(redirect);
    // The client does not follow redirects unless told to, so the test sees the 302 itself.
    EXPECT_EQ(redirect->status, 302);
    std::string location = redirect->get_header_value("Location");
    EXPECT_EQ(location, "http://127.0.0.1:" + std::to_string(cdnPort) + "/objects/" +
                            file.sha256.substr(0, 2) + "/" + file.sha256);
    // The key is checked before anyone is sent anywhere.
    httplib::Result refused = direct.Get("/api/object/" + file.sha256 + "/wrongkey");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_TRUE(refused->get_header_value("Location").empty());

    httplib::Client cdnClient("127.0.0.1", cdnPort);
    // Keeps the path of the address alone, from "/objects/" on, because cdnClient already knows
    // the host and port.
    std::string object = location.substr(location.find("/objects/"));
    // Gives the second nginx up to about five seconds to answer anything at all, and stops early
    // if it has ended.
    for (int i = 0; i < 500 && !cdnClient.Get("/") && cdn.Running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    httplib::Result fetched = cdnClient.Get(object);
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->status, 200);
    // Digest and size come from the manifest, so this follows an object the whole way from the
    // manifest over the redirect to its bytes.
    EXPECT_EQ(BytesSha256(fetched->body), file.sha256);
    EXPECT_EQ(fetched->body.size(), file.size);
}

}  // namespace
}  // namespace vireon::test
