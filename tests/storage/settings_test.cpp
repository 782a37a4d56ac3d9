#include "platform/storage/settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "storage/temp_dir.h"

namespace vireon {
namespace {

const std::string kGoodKey(62, 'a');

std::string File(const std::string& serverUrl, const std::string& apiKey,
                 const std::string& extra = "") {
    return "server_url = \"" + serverUrl + "\"\napi_key = \"" + apiKey +
           "\"\nprobe_url = \"http://127.0.0.1:8080/\"\n" + extra;
}

TEST(SettingsTest, ReadsEveryKeyFromAFile) {
    test::TempDir dir;
    std::ofstream(dir / "vireon.toml") << "# deployment\n"
                                          "server_url = \"https://guides.example/api/\"\n"
                                          "api_key = \""
                                       << kGoodKey
                                       << "\"\n"
                                          "probe_url = \"http://probe.example/\"\n"
                                          "video_host = \"video.example\"\n"
                                          "ca_file = \"/nonexistent/ca.pem\"\n"
                                          "crypto_password = \"abcdefghijklmn\"\n"
                                          "crypto_salt = \"salt012345\"\n"
                                          "crypto_iv = \"iv0123456789abcd\"\n"
                                          "camera = \"/dev/video2\"\n";
    Result<Settings> settings = Settings::LoadFile(dir / "vireon.toml");
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ(settings->ServerUrl(), "https://guides.example/api/");
    EXPECT_EQ(settings->ApiKey(), kGoodKey);
    EXPECT_EQ(settings->ProbeUrl(), "http://probe.example/");
    EXPECT_EQ(settings->VideoHost(), "video.example");
    EXPECT_EQ(settings->CaFile(), "/nonexistent/ca.pem");
    EXPECT_EQ(settings->CryptoPassword(), "abcdefghijklmn");
    EXPECT_EQ(settings->CryptoSalt(), "salt012345");
    EXPECT_EQ(settings->CryptoIv(), "iv0123456789abcd");
    EXPECT_EQ(settings->Camera(), "/dev/video2");
    EXPECT_NE(settings->Redacted().find(" camera=/dev/video2"), std::string::npos);
    // A known key: no warning about it.
    for (const auto& problem : settings->Validate())
        EXPECT_EQ(problem.message.find("camera"), std::string::npos) << problem.message;
    EXPECT_FALSE(settings->HasErrors());
}

TEST(SettingsTest, UnreadableFilesAreErrorsWithAPlace) {
    const struct {
        const char* name;
        std::string text;
        const char* expected;
    } cases[] = {
        {"syntax", "server_url = \"https://a/api/\"\napi_key = \n", "test.toml:2:"},
        {"unclosed text", "server_url = \"https://a/api/\n", "test.toml:1:"},
        {"wrong type", "api_key = 12345\n", "api_key must be a text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Settings> settings = Settings::Parse(c.text, "test.toml");
        ASSERT_FALSE(settings);
        EXPECT_NE(settings.error().find(c.expected), std::string::npos) << settings.error();
    }
    EXPECT_FALSE(Settings::LoadFile("/nonexistent/vireon.toml"));
}

TEST(SettingsTest, ValidationTellsErrorsFromWarnings) {
    const struct {
        const char* name;
        std::string text;
        SettingSeverity severity;
        const char* expected;  // nullptr: no problem at all
    } cases[] = {
        {"all good", File("https://guides.example/api/", kGoodKey), SettingSeverity::Warning,
         nullptr},
        {"no api/ at the end", File("https://guides.example/v1/", kGoodKey), SettingSeverity::Error,
         "must end in \"api/\""},
        {"missing slash", File("https://guides.example/api", kGoodKey), SettingSeverity::Error,
         "must end in \"api/\""},
        {"no server", "api_key = \"" + kGoodKey + "\"\nprobe_url = \"http://p/\"\n",
         SettingSeverity::Warning, "server_url is not set; the app works offline"},
        {"plain http to another host", File("http://guides.example/api/", kGoodKey),
         SettingSeverity::Error, "HTTPS"},
        {"plain http on loopback", File("http://127.0.0.1:8080/api/", kGoodKey),
         SettingSeverity::Warning, "not HTTPS"},
        {"plain http elsewhere in 127.0.0.0/8", File("http://127.255.0.9:81/api/", kGoodKey),
         SettingSeverity::Warning, "not HTTPS"},
        {"plain http to localhost", File("http://localhost:8080/api/", kGoodKey),
         SettingSeverity::Warning, "not HTTPS"},
        {"plain http to LOCALHOST", File("http://LOCALHOST/api/", kGoodKey),
         SettingSeverity::Warning, "not HTTPS"},
        {"plain http to ::1", File("http://[::1]:8080/api/", kGoodKey), SettingSeverity::Warning,
         "not HTTPS"},
        {"a name that starts like 127.", File("http://127.0.0.1.example.net/api/", kGoodKey),
         SettingSeverity::Error, "HTTPS"},
        {"a name that starts with localhost", File("http://localhost.example.net/api/", kGoodKey),
         SettingSeverity::Error, "HTTPS"},
        {"three parts", File("http://127.0.1/api/", kGoodKey), SettingSeverity::Error, "HTTPS"},
        {"five parts", File("http://127.0.0.1.5/api/", kGoodKey), SettingSeverity::Error, "HTTPS"},
        {"a part above 255", File("http://127.0.0.256/api/", kGoodKey), SettingSeverity::Error,
         "HTTPS"},
        {"another IPv6 address", File("http://[::ffff:127.0.0.1]/api/", kGoodKey),
         SettingSeverity::Error, "HTTPS"},
        {"no host", File("https://:443/api/", kGoodKey), SettingSeverity::Error, "has no host"},
        {"short key", File("https://g/api/", "abc123"), SettingSeverity::Warning,
         "62 letters and digits"},
        {"long key", File("https://g/api/", kGoodKey + "a"), SettingSeverity::Warning,
         "62 letters and digits"},
        {"key with dash", File("https://g/api/", std::string(61, 'a') + "-"),
         SettingSeverity::Warning, "62 letters and digits"},
        {"key that changes the path", File("https://g/api/", "abc/../../admin"),
         SettingSeverity::Error, "request path"},
        {"key with a query", File("https://g/api/", "abc?x=1"), SettingSeverity::Error,
         "request path"},
        {"video host with a scheme",
         File("https://g/api/", kGoodKey, "video_host = \"https://video.example\"\n"),
         SettingSeverity::Error, "host name only"},
        {"unknown key", File("https://g/api/", kGoodKey, "serverurl = \"x\"\n"),
         SettingSeverity::Warning, "unknown setting \"serverurl\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Result<Settings> settings = Settings::Parse(c.text);
        ASSERT_TRUE(settings) << settings.error();
        std::vector<SettingProblem> problems = settings->Validate();
        if (c.expected == nullptr) {
            EXPECT_TRUE(problems.empty()) << problems.front().message;
            continue;
        }
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_EQ(problems[0].severity, c.severity);
        EXPECT_NE(problems[0].message.find(c.expected), std::string::npos) << problems[0].message;
        EXPECT_EQ(settings->HasErrors(), c.severity == SettingSeverity::Error);
    }
}

// User information in the server's address would go out with every request; it is refused,
// also where it hides the real host, and neither the problems nor the description show it.
TEST(SettingsTest, AServerUrlWithAUserNameOrPasswordIsRefusedWithoutShowingIt) {
    for (const char* url :
         {"https://user:secret@guides.example/api/", "https:///user:secret@guides.example/api/",
          "https://secret@guides.example/api/", "http://127.0.0.1:secret@guides.example/api/"}) {
        SCOPED_TRACE(url);
        Settings settings;
        settings.SetServerUrl(url);
        settings.SetApiKey(kGoodKey);
        settings.SetProbeUrl("http://probe.example/");
        EXPECT_TRUE(settings.HasErrors());
        bool named = false;
        for (const SettingProblem& problem : settings.Validate()) {
            named |= problem.message == "server_url must not contain a user name or password";
            EXPECT_EQ(problem.message.find("secret"), std::string::npos) << problem.message;
        }
        EXPECT_TRUE(named);
        EXPECT_EQ(settings.Redacted().find("secret"), std::string::npos) << settings.Redacted();
    }
}

TEST(SettingsTest, RedactedDescriptionHoldsNoSecret) {
    Settings settings;
    settings.SetServerUrl("https://deploy:hunter2@guides.example/api/");
    settings.SetApiKey("K3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3yK3");
    settings.SetProbeUrl("http://probe.example/");
    settings.SetCryptoPassword("passwordpasswd");
    settings.SetCryptoSalt("saltsalt42");
    settings.SetCryptoIv("ivivivivivivivix");
    std::string text = settings.Redacted();
    for (const char* secret : {"hunter2", "K3yK3y", "passwordpasswd", "saltsalt42", "ivivivi"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " leaked in: " << text;
    }
    EXPECT_NE(text.find("guides.example/api/"), std::string::npos) << text;
    EXPECT_NE(text.find("api_key=<set>"), std::string::npos) << text;
    EXPECT_NE(text.find("video_host="), std::string::npos) << text;

    settings.SetApiKey("");
    EXPECT_NE(settings.Redacted().find("api_key=<not set>"), std::string::npos);
}

}  // namespace
}  // namespace vireon

namespace vireon {
namespace {

TEST(SettingsTest, TheStartSettingNamesTheFirstScreen) {
    struct Case {
        const char* line;
        const char* start;
        bool error;
    };
    const Case cases[] = {
        {"", "", false},
        {"start = \"guide\"\n", "guide", false},
        {"start = \"cabin\"\n", "cabin", false},
        {"start = \"Cabin\"\n", "Cabin", true},
        {"start = \"boat\"\n", "boat", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Result<Settings> settings =
            Settings::Parse(File("https://guides.example/api/", kGoodKey, c.line));
        ASSERT_TRUE(settings) << settings.error();
        EXPECT_EQ(settings->Start(), c.start);
        EXPECT_EQ(settings->HasErrors(), c.error);
    }
}

}  // namespace
}  // namespace vireon
