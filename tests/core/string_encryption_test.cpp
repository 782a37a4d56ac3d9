// StringEncryption against answers computed by the openssl command line (PBKDF2 with
// HMAC-SHA1 and AES-256-CBC without padding over the zero-filled text), its edge cases, the
// forms of the three settings, and vireon-guide's encrypt and decrypt.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/string_encryption.h"
#include "storage/temp_dir.h"

namespace vireon::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "kuusikkometsaa";  // 14 lower-case letters
constexpr const char* kSalt = "Salt#2024!";          // 10 ASCII characters
constexpr const char* kIv = "VireonIV-16bytes";      // 16 ASCII characters

std::string Hex(const std::string& bytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Runs a shell command and returns what it printed, without the final line break.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    std::array<char, 4096> buffer{};
    while (std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
        out.append(buffer.data(), n);
    pclose(pipe);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The cipher text as openssl makes it: the key from its PBKDF2, the text filled up with zero
// bytes to whole blocks by hand, AES-256-CBC with -nopad, then Base64 on one line.
std::string OpensslCipherText(const std::string& plain, const TempDir& dir) {
    std::string keyHex = Shell(std::string("openssl kdf -keylen 32 -kdfopt digest:SHA1") +
                               " -kdfopt pass:" + kPassword + " -kdfopt 'salt:" + kSalt +
                               "' -kdfopt iter:1000 PBKDF2 | tr -d ':'");
    std::string padded = plain;
    padded.resize((padded.size() + 15) / 16 * 16, '\0');
    fs::path input = dir.Path() / "plain.bin";
    std::ofstream(input, std::ios::binary) << padded;
    return Shell("openssl enc -aes-256-cbc -nopad -K " + keyHex + " -iv " + Hex(kIv) + " -in " +
                 input.string() + " | openssl base64 -A");
}

class StringEncryptionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(StringEncryption::Configure(kPassword, kSalt, kIv)); }
    void TearDown() override { (void)StringEncryption::Configure("", "", ""); }
    TempDir dir_;
};

TEST_F(StringEncryptionTest, MatchesOpensslAndReadsBack) {
    struct Case {
        const char* label;
        std::string plain;
        std::size_t base64Length;
    };
    const Case cases[] = {
        {"one short block", "Hydraulic oil", 24},
        {"exactly 16 bytes: no padding block", "0123456789abcdef", 24},
        {"17 bytes: two blocks", "0123456789abcdefg", 44},
        {"UTF-8 letters", "Hydrauliöljyn vaihto ✓ åäö", 44},
        {"several blocks", std::string(100, 'x'), 152},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto encrypted = StringEncryption::Encrypt(c.plain);
        ASSERT_TRUE(encrypted) << encrypted.error();
        EXPECT_EQ(*encrypted, OpensslCipherText(c.plain, dir_));
        EXPECT_EQ(encrypted->size(), c.base64Length);
        auto decrypted = StringEncryption::Decrypt(*encrypted);
        ASSERT_TRUE(decrypted) << decrypted.error();
        EXPECT_EQ(*decrypted, c.plain);
    }
}

TEST_F(StringEncryptionTest, EdgeCases) {
    auto empty = StringEncryption::Encrypt("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");
    EXPECT_EQ(StringEncryption::Decrypt("").value_or("not empty"), "");

    // Trailing NULs are indistinguishable from the zero padding and are lost.
    auto withNuls = StringEncryption::Encrypt(std::string("abc\0\0", 5));
    ASSERT_TRUE(withNuls);
    EXPECT_EQ(StringEncryption::Decrypt(*withNuls).value_or("?"), "abc");
    // A NUL inside the text stays.
    std::string inner("a\0b", 3);
    EXPECT_EQ(StringEncryption::Decrypt(*StringEncryption::Encrypt(inner)).value_or("?"), inner);

    // The initialisation vector is fixed, so the same text gives the same cipher text.
    EXPECT_EQ(StringEncryption::Encrypt("same").value_or("1"),
              StringEncryption::Encrypt("same").value_or("2"));

    EXPECT_FALSE(StringEncryption::Encrypt(std::nullopt));
}

TEST_F(StringEncryptionTest, DecryptRefusesWhatIsNoCipherText) {
    const char* bad[] = {
        "not base64!",
        "QUJD",                                          // Base64 of 3 bytes: not a whole block
        "AAAAAAAAAAAAAAAAAAAAAA==AAAA",                  // padding in the middle
        "AAAAAAAAAAAAAAAAAAAAAA=",                       // length not a multiple of 4
        "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==",  // 31 bytes
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(StringEncryption::Decrypt(text));
    }
}

TEST_F(StringEncryptionTest, AnotherKeyReadsGarbageAsValidUtf8) {
    auto encrypted = StringEncryption::Encrypt("Tervak forwarder F6");
    ASSERT_TRUE(encrypted);
    ASSERT_TRUE(StringEncryption::Configure("othersecretkey", kSalt, kIv));
    auto decrypted = StringEncryption::Decrypt(*encrypted);
    ASSERT_TRUE(decrypted);
    EXPECT_NE(*decrypted, "Tervak forwarder F6");
    // The bytes that are not UTF-8 came out as U+FFFD (deterministic: key, IV and text are fixed).
    EXPECT_NE(decrypted->find("\xef\xbf\xbd"), std::string::npos);
}

TEST(StringEncryptionSettings, WrongFormsAreRefusedByName) {
    struct Case {
        const char* label;
        const char* password;
        const char* salt;
        const char* iv;
        const char* problem;
    };
    const Case cases[] = {
        {"password too short", "kuusikkometsa", kSalt, kIv, "crypto_password"},
        {"password with a capital", "Kuusikkometsaa", kSalt, kIv, "crypto_password"},
        {"password with a digit", "kuusikkometsa1", kSalt, kIv, "crypto_password"},
        {"salt too long", kPassword, "Salt#2024!!", kIv, "crypto_salt"},
        {"salt not ASCII", kPassword, "Salt#2024\xc3\xa4", kIv, "crypto_salt"},
        {"iv too short", kPassword, kSalt, "VireonIV-16byte", "crypto_iv"},
        {"iv not ASCII", kPassword, kSalt, "VireonIV-16byt\xc3\xa4", "crypto_iv"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Status status = StringEncryption::Configure(c.password, c.salt, c.iv);
        ASSERT_FALSE(status);
        EXPECT_NE(status.error().find(c.problem), std::string::npos) << status.error();
        EXPECT_EQ(StringEncryption::FormProblems(c.password, c.salt, c.iv).size(), 1u);
        EXPECT_FALSE(StringEncryption::IsConfigured());
        // The utility says why instead of encrypting with a wrong key.
        auto encrypted = StringEncryption::Encrypt("text");
        ASSERT_FALSE(encrypted);
        EXPECT_NE(encrypted.error().find(c.problem), std::string::npos);
        EXPECT_FALSE(StringEncryption::Decrypt("AAAAAAAAAAAAAAAAAAAAAA=="));
    }
    // A good configuration after a bad one works, and a bad one after it forgets the old key.
    ASSERT_TRUE(StringEncryption::Configure(kPassword, kSalt, kIv));
    EXPECT_TRUE(StringEncryption::Encrypt("text"));
    EXPECT_FALSE(StringEncryption::Configure(kPassword, kSalt, "short"));
    EXPECT_FALSE(StringEncryption::Encrypt("text"));
}

// Runs vireon-guide; returns its exit status, with stdout in `out` and stderr in `err`.
int RunTool(const std::string& args, std::string& out, std::string& err, const TempDir& dir) {
    fs::path outFile = dir.Path() / "out.txt";
    fs::path errFile = dir.Path() / "err.txt";
    int status = std::system((std::string(VIREON_GUIDE_TOOL) + " " + args + " >" +
                              outFile.string() + " 2>" + errFile.string())
                                 .c_str());
    out = Shell("cat " + outFile.string());
    err = Shell("cat " + errFile.string());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VireonGuideCrypt, EncryptsAndDecryptsWithTheSettingsFile) {
    TempDir dir;
    fs::path settings = dir.Path() / "settings.toml";
    std::ofstream(settings) << "crypto_password = \"" << kPassword << "\"\ncrypto_salt = \""
                            << kSalt << "\"\ncrypto_iv = \"" << kIv << "\"\n";
    std::string out, err;
    ASSERT_EQ(RunTool("encrypt 'Engine heater' --settings " + settings.string(), out, err, dir), 0)
        << err;
    EXPECT_EQ(out, OpensslCipherText("Engine heater", dir));
    std::string cipherText = out;
    ASSERT_EQ(RunTool("decrypt " + cipherText + " --settings " + settings.string(), out, err, dir),
              0)
        << err;
    EXPECT_EQ(out, "Engine heater");

    EXPECT_EQ(RunTool("decrypt 'no cipher' --settings " + settings.string(), out, err, dir), 1);
    EXPECT_NE(err.find("not Base64"), std::string::npos) << err;

    // A wrong form fails with the setting's name and never shows the values.
    std::ofstream(settings) << "crypto_password = \"secretpassword\"\ncrypto_salt = \"short\"\n"
                            << "crypto_iv = \"" << kIv << "\"\n";
    EXPECT_EQ(RunTool("encrypt text --settings " + settings.string(), out, err, dir), 1);
    EXPECT_EQ(out, "");
    EXPECT_NE(err.find("crypto_salt must be 10 ASCII characters"), std::string::npos) << err;
    EXPECT_EQ(err.find("secretpassword"), std::string::npos) << err;
    EXPECT_EQ(err.find(kIv), std::string::npos) << err;
}

}  // namespace
}  // namespace vireon::test
