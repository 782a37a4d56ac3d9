// The shared records and measurements that the server writes and the app reads: the guide
// size, the package description records and the cabin answer records.
#include <gtest/gtest.h>

#include <random>

#include "cabin/model/layout_records.h"
#include "core/model/guide_size.h"
#include "test_content.h"
#include "viewer/model/package_records.h"

namespace vireon::test {
namespace {

// A megabyte is 1048576 bytes here. The text has at most six decimals, and zeros at its end are
// dropped: 13107200 bytes give 12.5, and one byte more gives 12.500001.
TEST(GuideSize, RoundsToSixDecimalsWithHalvesToEven) {
    struct Case {
        std::uintmax_t bytes;
        const char* text;
    };
    // For 8192 bytes the value is 7812.5 millionths, halfway between two texts, and 7812 is the
    // even one. The last row shows that a single byte still counts on top of three million
    // megabytes.
    const Case cases[] = {
        {0, "0"},
        {1, "0.000001"},  // 0.00000095... rounds up
        {1048576, "1"},
        {8192, "0.007812"},      // 0.0078125 exactly: the half goes to the even 2
        {3 * 8192, "0.023438"},  // 0.0234375 exactly: the half goes to the even 8
        {13107200, "12.5"},
        {13107201, "12.500001"},
        {5368709120ull, "5120"},
        {1099511627776ull * 3 + 1, "3145728.000001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuideSize::FormatMegabytes(c.bytes), c.text) << c.bytes;
    }
}

TEST(GuideSize, WrittenTextReadsBackToTheMeasuredDouble) {
    // The app compares the server's text, read as a number, with its own measurement exactly.
    std::mt19937_64 random(7);
    // The bound runs through the powers of two from 2 to 2^40, so small sizes are tried as often
    // as large ones. Plain random numbers would nearly all be huge.
    for (int i = 0; i < 20000; ++i) {
        std::uintmax_t bytes = random() % (std::uintmax_t{1} << (i % 40 + 1));
        // The comparison is exact on purpose. It holds only if Megabytes gives the rounded value,
        // the same double that reading the six decimals gives, and not the plain quotient.
        EXPECT_EQ(std::stod(GuideSize::FormatMegabytes(bytes)), GuideSize::Megabytes(bytes))
            << bytes;
    }
}

// The three files add up to 1000 + 1047576 + 1048576 = 2097152 bytes, which is exactly 2
// megabytes. Anything counted by mistake would show as a fraction.
TEST(GuideSize, MeasuresAllFilesBelowTheDirectory) {
    TempDir dir;
    WriteFile(dir.path(), "a.txt", std::string(1000, 'a'));
    WriteFile(dir.path(), "pages/fi/b.text", std::string(1047576, 'b'));
    WriteFile(dir.path(), "images/deep/c.png", std::string(1048576, 'c'));
    std::filesystem::create_directories(dir.path() / "empty");
    // Following the link would count the 1000 bytes of a.txt a second time; the expected total
    // leaves it out.
    std::filesystem::create_symlink(dir.path() / "a.txt", dir.path() / "link.txt");
    // The manifest an installed guide keeps is the device's own, not part of the tree; a file
    // of that name deeper down is an ordinary file.
    WriteFile(dir.path(), ".manifest.json", std::string(5000, 'm'));
    Result<double> size = GuideSize::MeasureTree(dir.path());
    ASSERT_TRUE(size) << size.error();
    // Neither the link, the empty directory nor the 5000 bytes of the manifest at the top are in
    // the sum.
    EXPECT_EQ(*size, 2.0);
    WriteFile(dir.path(), "pages/.manifest.json", std::string(1048576, 'm'));
    // The file of that name inside pages adds its full 1048576 bytes. A failed measurement would
    // read as 0 here and fail the check.
    EXPECT_EQ(GuideSize::MeasureTree(dir.path()).value_or(0), 3.0);
    // A missing directory is an error and not a size of 0, so it cannot be taken for an empty
    // guide.
    EXPECT_FALSE(GuideSize::MeasureTree(dir.path() / "missing"));
}

// The readers are lenient about what they do not need: a byte order mark at the start and unknown
// members are passed over, and a member that is absent reads as empty text.
TEST(PackageRecords, ReadsStartPageDynamicPageAndVisNav) {
    auto start = PackageRecords::ReadStartPageInfo(
        "\xEF\xBB\xBF{\"name\": \"Tervak H8\", \"icon\": \"harvester_h8\", \"button1_link\": "
        "\"fast\","
        " \"extra\": {\"ignored\": [1, 2]}}");
    ASSERT_TRUE(start) << start.error();
    EXPECT_EQ(start->name, "Tervak H8");
    EXPECT_EQ(start->button1_link, "fast");
    EXPECT_EQ(start->button4_name, "");

    auto page = PackageRecords::ReadDynamicPage(R"({"title": "T", "rows": [
        {"margin": "4", "components": [
            {"component_type": "image_text", "content": "x",
             "settings": {"imagename": "a.png", "width": 250.5, "height": "120", "color": "#fff"}},
            {"component_type": "text", "content": "y", "settings": null}]},
        {"components": []}]})");
    ASSERT_TRUE(page) << page.error();
    ASSERT_EQ(page->rows.size(), 2u);
    ASSERT_EQ(page->rows[0].components.size(), 2u);
    // Refers into page, which therefore has to stay alive and unchanged while the settings are
    // read.
    const ComponentSettings& settings = page->rows[0].components[0].settings;
    EXPECT_EQ(settings.imagename, "a.png");
    EXPECT_EQ(settings.width, "250.5");  // a JSON number reads as its spelling
    EXPECT_EQ(settings.height, "120");
    // Settings given as null read like settings left out, with each text empty. A list in that
    // place is refused, as the next test shows.
    EXPECT_EQ(page->rows[0].components[1].settings.imagename, "");
    EXPECT_EQ(page->rows[1].margin, "");

    auto visNav = PackageRecords::ReadVisNav(
        R"({"background": "cab.png", "buttons": [{"name": "n", "posx": "12.5", "nextPic": "b"}]})");
    ASSERT_TRUE(visNav) << visNav.error();
    ASSERT_EQ(visNav->buttons.size(), 1u);
    // Positions stay text in this record, so the spelling of the file is kept.
    EXPECT_EQ(visNav->buttons[0].posx, "12.5");
    EXPECT_EQ(visNav->buttons[0].video, "");
    EXPECT_EQ(visNav->buttons[0].nextPic, "b");
}

// The error gives the way to the bad member, with places in lists counted from 0. In the last row
// the fault is in the second row's component, hence rows[1].components[0].
TEST(PackageRecords, FaultsNameTheMember) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"{\"title\": \"x\",", "not valid JSON"},
        {"[1, 2]", "expected a JSON object at the top"},
        {R"({"title": {"a": 1}})", "title: expected text"},
        {R"({"rows": "none"})", "rows: expected a list"},
        {R"({"rows": [5]})", "rows[0]: expected an object"},
        {R"({"rows": [{"components": [{"settings": []}]}]})",
         "rows[0].components[0].settings: expected an object"},
        {R"({"rows": [{}, {"components": [{"settings": {"width": [1]}}]}]})",
         "rows[1].components[0].settings.width: expected text"},
    };
    for (const Case& c : cases) {
        auto page = PackageRecords::ReadDynamicPage(c.text);
        // Stops here when a text is accepted, since there would be no error to read on the next
        // line.
        ASSERT_FALSE(page) << c.text;
        EXPECT_NE(page.error().find(c.message), std::string::npos) << page.error();
    }
}

// The JSON member is called short, which is a reserved word in C++, so the record's field is
// spelled shortt.
TEST(LayoutRecords, LanguagesReadTheCodeFromTheMemberShort) {
    auto languages = LayoutRecords::ReadLanguagesJson(
        R"({"langs": [{"lang": "english", "short": "en"}, {"lang": "shorthand", "short": "sh"}]})");
    ASSERT_TRUE(languages) << languages.error();
    ASSERT_EQ(languages->langs.size(), 2u);
    EXPECT_EQ(languages->langs[0].shortt, "en");
    // Values that contain "short" are read as they are.
    EXPECT_EQ(languages->langs[1].lang, "shorthand");
    // "sh" comes from the member itself, although the value before it begins with the same letters
    // as the member's name.
    EXPECT_EQ(languages->langs[1].shortt, "sh");
}

// Numbers may come as JSON numbers or as text, so -1.25 and "3.5" both end up as floats. The
// spelling heigth is the member's name in the JSON as well as in the record.
TEST(LayoutRecords, ReadsLayoutsButtonsAndMedia) {
    auto data = LayoutRecords::ReadDataJson(R"({"layouts": [{"unique_id": "1", "lang": "en",
        "name": "Cabin", "parent_controller": " ", "ar": "false", "unknown": 3,
        "buttons": [{"unique_id": "11", "image": "null", "width": 120.5, "heigth": 80,
                     "x": -1.25, "y": "3.5", "layoutButton": "true", "targetLayout": "2"}],
        "medias": [{"unique_id": "21", "mediaName": "intro", "fileName": "a.b.mp4", "type": "video"}]}]})");
    ASSERT_TRUE(data) << data.error();
    ASSERT_EQ(data->layouts.size(), 1u);
    const LayoutData& layout = data->layouts[0];
    // A single blank is kept as it is: not trimmed, and not taken for a missing value.
    EXPECT_EQ(layout.parent_controller, " ");
    ASSERT_EQ(layout.buttons.size(), 1u);
    // FLOAT_EQ allows the tiny differences that come from storing a decimal number as a float.
    EXPECT_FLOAT_EQ(layout.buttons[0].width, 120.5f);
    EXPECT_FLOAT_EQ(layout.buttons[0].heigth, 80.0f);
    EXPECT_FLOAT_EQ(layout.buttons[0].x, -1.25f);
    EXPECT_FLOAT_EQ(layout.buttons[0].y, 3.5f);
    // This is the word null in quotes, so it stays a text of four letters and does not become an
    // empty value.
    EXPECT_EQ(layout.buttons[0].image, "null");
    ASSERT_EQ(layout.medias.size(), 1u);
    EXPECT_EQ(layout.medias[0].fileName, "a.b.mp4");
    EXPECT_EQ(layout.background, "");

    auto info =
        LayoutRecords::ReadInfoData(R"({"infos": [{"lang": "en", "info": "a\\nb", "id": "x"}]})");
    ASSERT_TRUE(info) << info.error();
    // In JSON the two backslashes stand for one, so the text read is a, a backslash, n and b. It
    // must not be turned into a line break here.
    EXPECT_EQ(info->infos[0].info, "a\\nb");
}

// Text is accepted for a number only when it reads as one: "left" is refused, while "3.5" passed
// in the test above. An error page in HTML in place of the answer is reported as invalid JSON.
TEST(LayoutRecords, FaultsNameTheMember) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {R"({"layouts": [{"buttons": [{"x": "left"}]}]})",
         "layouts[0].buttons[0].x: expected a number"},
        {R"({"layouts": [{"medias": {"a": 1}}]})", "layouts[0].medias: expected a list"},
        {R"({"layouts": [{"name": ["x"]}]})", "layouts[0].name: expected text"},
        {"<html>404</html>", "not valid JSON"},
    };
    for (const Case& c : cases) {
        auto data = LayoutRecords::ReadDataJson(c.text);
        ASSERT_FALSE(data) << c.text;
        // The message must name the member by its full path, so that a fault can be found in a
        // long answer.
        EXPECT_NE(data.error().find(c.message), std::string::npos) << data.error();
    }
}

}  // namespace
}  // namespace vireon::test
