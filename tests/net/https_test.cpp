// HTTPS with a self-signed certificate made for the test: trusted through the CA-file setting,
// refused without it, and redirects followed between HTTPS addresses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/net/http_client.h"
#include "test_server.h"

namespace vireon {
namespace {

using namespace vireon::testing;

// A certificate for 127.0.0.1 and its key, made by the openssl command.
bool MakeCertificate(const std::filesystem::path& dir, const std::string& name) {
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
        "-nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
        "-keyout '" +
        (dir / (name + ".key")).string() + "' -out '" + (dir / (name + ".pem")).string() +
        "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The two certificates are made once for the suite, while each test gets its own server, so a
// route or limit changed by one test does not reach the next.
class HttpsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        ASSERT_TRUE(MakeCertificate(dir->Path(), "server"));
        // Never served: it stands for a valid CA file that does not vouch for the server.
        ASSERT_TRUE(MakeCertificate(dir->Path(), "other"));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        server = std::make_unique<TestServer>(Pem("server"), (dir->Path() / "server.key").string());
        server->Routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
        // The target is built when the request arrives, because the port is not known until Start
        // has bound it.
        server->Routes().Get("/hop", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(server->Url("/ok"));
        });
        server->Start();
    }
    static std::string Pem(const std::string& name) {
        return (dir->Path() / (name + ".pem")).string();
    }
    static HttpSettings Trusting(const std::string& caFile) {
        HttpSettings settings;
        settings.caFile = caFile;
        return settings;
    }

    // Static because SetUpTestSuite runs before any fixture object exists.
    static TempDir* dir;
    std::unique_ptr<TestServer> server;
};

TempDir* HttpsTest::dir = nullptr;

TEST_F(HttpsTest, TrustsTheCertificateOfTheCaFile) {
    HttpClient http(Trusting(Pem("server")));
    // "/hop" redirects to "/ok", so both paths must end in 200 and "hello"; a redirect left
    // unfollowed would show its own status.
    for (const char* path : {"/ok", "/hop"}) {
        HttpResponse r = Await(http.SimpleDownload(server->Url(path)));
        EXPECT_FALSE(r.transportError) << path << ": " << r.error;
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.body, "hello") << path;
    }
}

// The certificates are read once per client: every new connection is verified against that
// store, also after the CA file is gone.
TEST_F(HttpsTest, EveryNewConnectionIsVerifiedAgainstTheCertificatesReadOnce) {
    // A copy, since the test deletes it and the other tests still need server.pem.
    std::filesystem::path copy = dir->Path() / "copy.pem";
    std::filesystem::copy_file(Pem("server"), copy,
                               std::filesystem::copy_options::overwrite_existing);
    // Otherwise the later requests could reuse the first connection, and no new handshake would be
    // checked.
    server->Routes().set_keep_alive_max_count(1);  // one answer per connection
    HttpClient http(Trusting(copy.string()));
    HttpResponse first = Await(http.WebRequest(server->Url("/ok")));
    // This must succeed before the file is removed: it shows that the certificates were already
    // read.
    ASSERT_FALSE(first.transportError) << first.error;
    std::filesystem::remove(copy);
    for (int i = 0; i < 3; ++i) {
        HttpResponse r = Await(http.WebRequest(server->Url("/ok")));
        EXPECT_FALSE(r.transportError) << i << ": " << r.error;
        EXPECT_EQ(r.body, "hello") << i;
    }
}

TEST_F(HttpsTest, RefusesACertificateNobodyTrusts) {
    const std::pair<const char*, std::string> cases[] = {
        {"system certificates only", ""},
        {"another self-signed certificate", Pem("other")},
        {"unreadable CA file", (dir->Path() / "missing.pem").string()},
    };
    for (const auto& [name, caFile] : cases) {
        HttpClient http(Trusting(caFile));
        HttpResponse r = Await(http.WebRequest(server->Url("/ok")));
        EXPECT_TRUE(r.transportError) << name;
        // The error must mention the certificate, so that a refused connection or a time-out does
        // not pass for a refusal of trust.
        EXPECT_NE(r.error.find("certificate"), std::string::npos) << name << ": " << r.error;
        EXPECT_TRUE(r.body.empty()) << name;
    }
}

}  // namespace
}  // namespace vireon
