// vireon-guide: check finds seeded faults by file and field, passes on clean content and on the
// sample content; pack makes the very package the server sends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>

#include "server/guide_api.h"
#include "server_fixture.h"
#include "test_content.h"
#include "tools/content_checker.h"
#include "tools/package_checker.h"
#include "viewer/model/package_records.h"

namespace vireon::test {
namespace {

namespace fs = std::filesystem;

// One formatted finding per line, so a test can search for part of a line and print the whole list
// when it fails.
std::string Findings(const CheckReport& report) {
    std::string text;
    for (const CheckFinding& finding : report.findings()) {
        text += CheckReport::Format(finding) + "\n";
    }
    return text;
}

// Runs the built tool; returns its exit status and leaves its output in `output`.
int RunTool(const std::string& args, std::string& output, const fs::path& scratch) {
    // Each run overwrites the same file, so `output` holds the latest run only. The scratch
    // directory must exist already, since the shell creates the file but not its directory.
    fs::path out = scratch / "tool-output.txt";
    // The command goes through the shell unquoted, so blanks in a path would split it into two
    // arguments. The redirection of stderr has to follow that of stdout, or error messages would
    // miss the file.
    std::string command =
        std::string(VIREON_GUIDE_TOOL) + " " + args + " >" + out.string() + " 2>&1";
    int status = std::system(command.c_str());
    output = ReadFile(out);
    // std::system returns a wait status, not the exit code: on Linux a tool that exits with 1
    // gives 256 here, which WEXITSTATUS turns back into 1. The -1 lies outside the 0 to 255 a
    // program can exit with, so it cannot pass for a real code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The baseline for the seeded cases below: a fault found there can be put down to the seed only as
// long as the untouched trees give no problem.
TEST(PackageChecker, CleanTreeAndContentHaveNoProblem) {
    TempDir dir;
    WriteGuideTree(dir.path() / "tree", "H8");
    CheckReport tree;
    PackageChecker::CheckTree(dir.path() / "tree", "", tree);
    EXPECT_EQ(tree.ProblemCount(), 0u) << Findings(tree);

    WriteContent(dir.path() / "content");
    // Fatal, because the result of the check below means little if the directory is not even
    // recognised as content.
    ASSERT_TRUE(ContentChecker::IsContentDirectory(dir.path() / "content"));
    CheckReport content;
    ContentChecker::Check(dir.path() / "content", content);
    EXPECT_EQ(content.ProblemCount(), 0u) << Findings(content);
}

// Each case spoils one thing in a clean tree and names a part of the line that must then appear.
// Other findings may stand beside it, so a case does not have to foresee the side effects of its
// fault.
TEST(PackageChecker, ReportsSeededFaultsWithFileAndField) {
    struct Case {
        const char* name;
        // Receives the root of a tree that is already complete, so it only removes, renames or
        // overwrites.
        std::function<void(const fs::path&)> seed;
        const char* expected;  // a part of the finding's line
    };
    const Case cases[] = {
        {"missing picture", [](const fs::path& t) { fs::remove(t / "images/boom.png"); },
         "pages/fi/fast.text: rows[1].components[0].settings.imagename: picture images/boom.png "
         "does not exist"},
        {"missing video", [](const fs::path& t) { fs::remove(t / "videos/pump.mp4"); },
         "visnavs/fi/cabin.text: buttons[0].video: video videos/pump.mp4 does not exist"},
        {"broken page link",
         [](const fs::path& t) { fs::rename(t / "pages/fi/fast.text", t / "pages/fi/quick.text"); },
         "pages/fi/info.text: button1_link: page \"fast\" does not exist in pages/fi"},
        {"broken visual-navigation link",
         [](const fs::path& t) { fs::remove(t / "visnavs/fi/cabin.text"); },
         "pages/fi/fast.text: rows[3].components[0].settings.link: visual-navigation page "
         "\"cabin\""},
        {"broken nextPic",
         [](const fs::path& t) {
             // The page is rewritten rather than removed, so the link to "cabin" in fast.text
             // still resolves and only nextPic leads nowhere.
             WriteFile(
                 t, "visnavs/fi/cabin.text",
                 R"({"background": "boom.png", "buttons": [{"name": "x", "posx": "1", "posy": "2", "nextPic": "head"}]})");
         },
         "visnavs/fi/cabin.text: buttons[0].nextPic: visual-navigation page \"head\" does not "
         "exist"},
        {"unreadable record",
         [](const fs::path& t) {
             // The text stops inside the list, so the parser fails before any field can be looked
             // at.
             WriteFile(t, "pages/fi/fast.text", R"({"title": "x", "rows": [)");
         },
         "pages/fi/fast.text: not valid JSON"},
        {"record of the wrong shape",
         [](const fs::path& t) { WriteFile(t, "pages/fi/fast.text", R"({"rows": {"a": 1}})"); },
         "pages/fi/fast.text: rows: expected a list"},
        {"language without start page",
         [](const fs::path& t) { WriteFile(t, "pages/sv/fast.text", R"({"title": "x"})"); },
         "pages/sv/info.text: missing: the language has no start page"},
        {"broken subtitles",
         [](const fs::path& t) {
             WriteFile(t, "subtitles/pump_fi.srt", "1\n00:00:01 -> 00:00:02\nx\n");
         },
         "subtitles/pump_fi.srt: line 2: expected a time line"},
        {"unknown component kind",
         [](const fs::path& t) {
             // The page is replaced, not removed, so the links from info.text stay good and the
             // odd kind is the only fault.
             WriteFile(t, "pages/fi/fast.text",
                       R"({"rows": [{"components": [{"component_type": "slideshow"}]}]})");
         },
         "rows[0].components[0].component_type: \"slideshow\" is not a component kind"},
        {"unknown icon key",
         [](const fs::path& t) {
             // The kind is a valid one here; only the key in its settings is unknown.
             WriteFile(
                 t, "pages/fi/fast.text",
                 R"({"rows": [{"components": [{"component_type": "icon", "settings": {"iconname": "skull"}}]}]})");
         },
         "settings.iconname: \"skull\" is not an icon key"},
        {"width that does not read",
         [](const fs::path& t) {
             // A decimal comma instead of the point in the clean tree's "250.5". The picture named
             // does exist, so the width is the only fault in this component.
             WriteFile(
                 t, "pages/fi/fast.text",
                 R"({"rows": [{"components": [{"component_type": "image_text", "settings": {"imagename": "boom.png", "width": "250,5"}}]}]})");
         },
         "settings.width: \"250,5\" is not a number"},
        {"unknown machine picture",
         [](const fs::path& t) {
             // The start page stays readable and has a name, so the finding comes from the icon
             // key and not from a broken record.
             WriteFile(t, "pages/fi/info.text", R"({"name": "x", "icon": "tractor"})");
         },
         "pages/fi/info.text: icon: \"tractor\" is not a machine picture key"},
        {"page beyond the file limit",
         [](const fs::path& t) {
             // The record is 12 characters long, so with the blanks the file is 12 bytes over
             // kFileBytes. Blanks after the value are valid JSON, which leaves the size as the
             // only fault.
             WriteFile(t, "pages/fi/fast.text",
                       R"({"rows": []})" + std::string(PackageLimits::kFileBytes, ' '));
         },
         "pages/fi/fast.text is too large: "},
        {"more rows than the app shows",
         [](const fs::path& t) {
             std::string rows;
             // Counting up to and including kRows gives one row too many. The expected line spells
             // out 1001 and 1000, so it has to change together with the constant.
             for (std::size_t i = 0; i <= PackageLimits::kRows; ++i)
                 rows += std::string(i ? "," : "") +
                         R"({"components": [{"component_type": "text", "content": "x"}]})";
             WriteFile(t, "pages/fi/fast.text", R"({"rows": [)" + rows + "]}");
         },
         "pages/fi/fast.text: rows: 1001 rows: the app shows the first 1000"},
        {"more hotspots than the app shows",
         [](const fs::path& t) {
             std::string buttons;
             // As with the rows, one more than the limit: 41 buttons against 40. The comma goes
             // before each button but the first, as JSON allows none after the last.
             for (std::size_t i = 0; i <= PackageLimits::kHotspots; ++i)
                 buttons += std::string(i ? "," : "") + R"({"name": "x", "posx": "1", "posy": "2"})";
             WriteFile(t, "visnavs/fi/cabin.text",
                       R"({"background": "boom.png", "buttons": [)" + buttons + "]}");
         },
         "visnavs/fi/cabin.text: buttons: 41 hotspots: the app shows the first 40"},
        {"text longer than the app shows",
         [](const fs::path& t) {
             // A single text, one byte over the limit. The finding gives the number of such texts
             // and not their places, hence "1 texts" and no row index.
             WriteFile(t, "pages/fi/fast.text",
                       R"({"rows": [{"components": [{"component_type": "text", "content": ")" +
                           std::string(PackageLimits::kTextBytes + 1, 'x') + R"("}]}]})");
         },
         "pages/fi/fast.text: 1 texts are longer than the app shows"},
        {"file the packer leaves out",
         [](const fs::path& t) { WriteFile(t, "images/a\\b.png", "x"); },
         "images/a\\b.png: left out of the package (backslash in the name)"},
    };
    for (const Case& c : cases) {
        // A new directory for each case, so that the faults do not add up from one case to the
        // next.
        TempDir dir;
        fs::path tree = dir.path() / "tree";
        WriteGuideTree(tree, "H8");
        // Must run between writing the clean tree and checking it, as several seeds remove or
        // rename files that have to exist.
        c.seed(tree);
        CheckReport report;
        PackageChecker::CheckTree(tree, "", report);
        std::string findings = Findings(report);
        // At least one and not exactly one: a single fault can show up in several places. The
        // picture boom.png, for instance, is named by four components and by the background of the
        // cabin page.
        EXPECT_GE(report.ProblemCount(), 1u) << c.name;
        // The full list goes into the failure message, since a changed wording and a missing
        // finding would otherwise look the same.
        EXPECT_NE(findings.find(c.expected), std::string::npos)
            << c.name << ": expected \"" << c.expected << "\" in\n"
            << findings;
    }
}

// The same scheme as for the tree, one level up: the seeds get the root of the content directory
// and the paths in the findings start there.
TEST(ContentChecker, ReportsFaultsOfTheContentDirectory) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> seed;
        const char* expected;
    };
    const Case cases[] = {
        {"serial in two guides",
         [](const fs::path& c) {
             // The serial is written in lower case on purpose: it must still clash with the
             // harvester's H8A1001. The finding stands at the harvester and names the forwarder as
             // the guide that already has it.
             WriteFile(c, "guides/forwarder/guide.json",
                       R"({"title": "F6", "serials": ["h8a1001"]})");
         },
         "guides/harvester/guide.json: serials[0]: H8A1001 already belongs to guide forwarder"},
        {"cabin asset missing", [](const fs::path& c) { fs::remove(c / "cabin/files/joy.png"); },
         "cabin/H8A1001/layouts.json: layouts[0].buttons[0].image: asset \"joy.png\" is not in "
         "cabin/files"},
        {"media subtitles missing", [](const fs::path& c) { fs::remove(c / "cabin/files/intro"); },
         "layouts[0].medias[0].mediaName: asset \"intro\""},
        {"bad layout date",
         [](const fs::path& c) {
             // The background names a file that is in cabin/files, so no missing asset gets mixed
             // in with the date fault.
             WriteFile(
                 c, "cabin/H8A1001/layouts.json",
                 R"({"layouts": [{"unique_id": "1", "lang": "en", "background": "joy.png", "changed": "today"}]})");
         },
         "layouts[0].changed: expected"},
        {"bad package date",
         [](const fs::path& c) { WriteFile(c, "statics/package.json", R"({"changed": "2026"})"); },
         "statics/package.json: changed: expected"},
        {"language without code",
         [](const fs::path& c) {
             // The entry has a name but no "short", and the finding asks for both.
             WriteFile(c, "languages.json", R"({"langs": [{"lang": "deutsch"}]})");
         },
         "languages.json: langs[0]: needs both"},
        {"fault inside a guide tree",
         [](const fs::path& c) { fs::remove(c / "guides/forwarder/tree/images/boom.png"); },
         "guides/forwarder/tree/pages/fi/fast.text: rows[1]"},
        // guide.json itself, as the server reads it.
        {"serial with a blank at its end",
         [](const fs::path& c) {
             // The same serial as in the clean guide except for the blank at its end, so the blank
             // alone makes it a fault.
             WriteFile(c, "guides/forwarder/guide.json",
                       R"({"title": "F6", "serials": ["F6B2001 "]})");
         },
         "guides/forwarder/guide.json: serials[0]: not a serial: starts or ends with a blank"},
        {"serial with a control character",
         [](const fs::path& c) {
             // In a raw string the escape reaches the file as typed, and the JSON parser turns it
             // into the control character. The file itself is therefore valid JSON and the fault
             // lies in the decoded serial.
             WriteFile(c, "guides/forwarder/guide.json",
                       R"({"title": "F6", "serials": ["F6\u0001"]})");
         },
         "serials[0]: not a serial: holds a control character"},
        {"bad guide date",
         [](const fs::path& c) {
             // Title and serial are good, so only the date can be refused.
             WriteFile(c, "guides/forwarder/guide.json",
                       R"({"title": "F6", "serials": ["F6B2001"], "changed": "yesterday"})");
         },
         "guides/forwarder/guide.json: changed: expected"},
        {"guide.json not JSON",
         [](const fs::path& c) { WriteFile(c, "guides/forwarder/guide.json", "{\"title\""); },
         "guides/forwarder/guide.json: not valid JSON"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The whole directory is written anew for each case, because a serial clash, for one,
        // depends on the other guides being intact.
        WriteContent(dir.path());
        c.seed(dir.path());
        CheckReport report;
        ContentChecker::Check(dir.path(), report);
        std::string findings = Findings(report);
        EXPECT_NE(findings.find(c.expected), std::string::npos)
            << c.name << ": expected \"" << c.expected << "\" in\n"
            << findings;
    }
}

// Walks through the three exit codes in turn: 0 for a clean tree, 1 for the same tree with a
// picture removed, 2 for a path that does not exist. Scripts can thus tell bad content from a bad
// call.
TEST(VireonGuideTool, ExitStatusTellsWhetherThereWereProblems) {
    TempDir dir;
    WriteGuideTree(dir.path() / "tree", "H8");
    std::string output;
    EXPECT_EQ(RunTool("check " + (dir.path() / "tree").string(), output, dir.path()), 0) << output;
    EXPECT_NE(output.find("0 problems"), std::string::npos) << output;

    // One removal turns the tree that has just passed into a faulty one, so the change of exit
    // code comes from this alone.
    fs::remove(dir.path() / "tree/images/boom.png");
    EXPECT_EQ(RunTool("check " + (dir.path() / "tree").string(), output, dir.path()), 1) << output;
    EXPECT_NE(output.find("pages/fi/fast.text: rows[1].components[0].settings.imagename"),
              std::string::npos)
        << output;
    EXPECT_EQ(RunTool("check " + (dir.path() / "missing").string(), output, dir.path()), 2);
}

// Compares the two archives byte for byte, so entry order, header fields and stored data all have
// to agree, not just the files inside. The value of --top has to be the serial asked for in the
// request.
TEST(VireonGuideTool, PackMakesThePackageTheServerSends) {
    TempDir content;
    WriteContent(content.path());
    // Kept apart from the content, so the archive and the tool's output do not land in the
    // directory the server reads.
    TempDir scratch;
    fs::path zip = scratch.path() / "H8A1001.zip";
    std::string output;
    ASSERT_EQ(RunTool("pack " + (content.path() / "guides/harvester/tree").string() +
                          " --top H8A1001 " + zip.string(),
                      output, scratch.path()),
              0)
        << output;

    ServerFixture fixture(content.path());
    auto served = fixture.client().Get(ServerFixture::Keyed("release/H8A1001/"));
    // The result is empty when no response came, so it has to be tested before its status is read.
    ASSERT_TRUE(served);
    ASSERT_EQ(served->status, 200);
    EXPECT_EQ(served->body, ReadFile(zip));
}

// publish checks first and publishes nothing when a check fails; a clean publish is served by
// a server over the repository exactly as over the content; gc removes what is no longer named.
TEST(VireonGuideTool, PublishAndGc) {
    TempDir content;
    WriteContent(content.path());
    TempDir scratch;
    fs::path repo = scratch.path() / "repo";
    std::string output;
    // Spoils one guide only, to show that a fault in one place holds back the publishing of
    // everything.
    fs::remove(content.path() / "guides/forwarder/tree/images/boom.png");
    EXPECT_EQ(
        RunTool("publish " + content.path().string() + " " + repo.string(), output, scratch.path()),
        1)
        << output;
    EXPECT_NE(output.find("guides/forwarder/tree/pages/fi/fast.text: rows[1]"), std::string::npos)
        << output;
    EXPECT_NE(output.find("nothing was published"), std::string::npos) << output;
    // The absence of state.json shows that the refused run left no state behind.
    EXPECT_FALSE(fs::exists(repo / "state.json"));

    // Same size and seed as in WriteGuideTree, so the picture is restored exactly. Without that
    // the comparison between the two servers further down would start from other content.
    WriteFile(content.path() / "guides/forwarder/tree/images", "boom.png", NoiseBytes(40000, 1));
    ASSERT_EQ(RunTool("publish --activate-in 0 " + content.path().string() + " " + repo.string(),
                      output, scratch.path()),
              0)
        << output;
    // Searching backwards from position 0 can only match at the very start, so this tests how the
    // output begins.
    EXPECT_EQ(output.rfind("published state ", 0), 0u) << output;
    std::string state = ReadFile(repo / "state.json");
    // Publishing the same content again must be recognised as no change: the tool still succeeds,
    // and state.json keeps its bytes.
    ASSERT_EQ(
        RunTool("publish " + content.path().string() + " " + repo.string(), output, scratch.path()),
        0);
    EXPECT_EQ(output.rfind("unchanged; state ", 0), 0u) << output;
    EXPECT_EQ(ReadFile(repo / "state.json"), state);

    GuideServerOptions options;
    options.repoDir = repo;
    options.apiKeyFile = content.path() / "api-key";
    // Port 0 lets the system pick a free port, so tests can run side by side; the address in use
    // is read back from BaseUrls() below.
    options.http.push_back({"127.0.0.1", 0});
    options.logRequests = false;
    auto server = GuideServer::Start(options);
    ASSERT_TRUE(server) << server.error();
    // A second server, over the content directory itself, gives the answers that the one over the
    // repository has to match.
    ServerFixture fixture(content.path());
    std::string url = (*server)->BaseUrls().front();
    // The client takes scheme, host and port without a path, so the last five characters of the
    // base URL are cut off. The number depends on the form BaseUrls() returns.
    httplib::Client client(url.substr(0, url.size() - 5));
    // One request of each kind: a guide by its second serial, a general guide, a size, layouts in
    // two languages and the static languages.
    for (const char* path :
         {"release/H8A1002/", "release/general/VAZIDEDIRI-H8/", "getGuideSize/F6B2001/online/null/",
          "getLayout/null/en:fi/H8A1001/", "getStaticLanguages/null/"}) {
        auto fromRepo = client.Get(ServerFixture::Keyed(path));
        auto fromContent = fixture.client().Get(ServerFixture::Keyed(path));
        ASSERT_TRUE(fromRepo && fromContent) << path;
        // Without this check two equal error pages would count as a match.
        EXPECT_EQ(fromRepo->status, 200) << path;
        EXPECT_EQ(fromRepo->body, fromContent->body) << path;
    }

    // A new version of a page: gc keeping one state removes the old page's bytes only.
    std::string old = FileSha256(content.path() / "guides/forwarder/tree/pages/fi/info.text");
    std::string page = ReadFile(content.path() / "guides/forwarder/tree/pages/fi/info.text");
    // "Tervak F6" is nine characters long. The text must be in the page, because replace throws
    // when given the position of a failed search.
    page.replace(page.find("Tervak F6"), 9, "Tervak F6 uusi");
    WriteFile(content.path(), "guides/forwarder/tree/pages/fi/info.text", page);
    ASSERT_EQ(RunTool("publish --activate-in 0 " + content.path().string() + " " + repo.string(),
                      output, scratch.path()),
              0)
        << output;
    // An object is stored under its own hash, in a directory named after the first two digits: a
    // hash that starts with ab12 lies in objects/ab.
    fs::path oldObject = repo / "objects" / old.substr(0, 2) / old;
    // Shows that the object was there before gc; otherwise its absence afterwards would prove
    // nothing.
    ASSERT_TRUE(fs::exists(oldObject));
    // gc without a grace time is safe only once every server serves the new state.
    std::string before =
        client.Get(ServerFixture::Keyed("release/F6B2001/"))->get_header_value("ETag");
    // Waits until the server answers with another ETag, which shows that it has moved to the new
    // state. It gives up after 500 tries, about five seconds of sleeping, and the test then goes
    // on.
    for (int i = 0;
         i < 500 &&
         client.Get(ServerFixture::Keyed("release/F6B2001/"))->get_header_value("ETag") == before;
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(RunTool("gc " + repo.string() + " --keep 1 --grace 0", output, scratch.path()), 0)
        << output;
    EXPECT_NE(output.find("1 states kept"), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(oldObject));
    // The other half of the gc check: the release that uses the new page is still served in full,
    // so nothing it needs was removed.
    auto after = client.Get(ServerFixture::Keyed("release/F6B2001/"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    // --keep has no default: an operator says how many states stay.
    EXPECT_NE(RunTool("gc " + repo.string(), output, scratch.path()), 0) << output;
}

TEST(VireonGuideTool, SampleContentPasses) {
    fs::path sample = fs::path(VIREON_SOURCE_DIR) / "content/sample";
    // A missing directory simply counts as false here, so a checkout without sample content skips
    // the test instead of failing.
    if (!fs::is_directory(sample / "guides")) {
        GTEST_SKIP() << "no sample content yet";
    }
    // Takes the tool's output file, which would otherwise have to be written into the source tree.
    TempDir scratch;
    std::string output;
    EXPECT_EQ(RunTool("check " + sample.string(), output, scratch.path()), 0) << output;
}

}  // namespace
}  // namespace vireon::test
