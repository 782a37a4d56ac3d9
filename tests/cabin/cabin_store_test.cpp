// The value forms and file placements of the cabin content store.
#include <gtest/gtest.h>

#include "cabin/cabin_store.h"

namespace vireon {
namespace {

// An id list is text in which an underscore precedes each id. Add returns the list unchanged when
// the id is already a member, so repeats do not pile up. Adding 2 to _4_17_23 still appends,
// because 23 merely starts with that digit.
TEST(IdList, MembershipIsByWholeIds) {
    struct Case {
        const char* list;
        const char* id;
        const char* after;
    };
    const Case cases[] = {
        {"", "3", "_3"},         {"_12", "1", "_12_1"},  // "_12" contains the text "_1" but not the
                                                         // id 1
        {"_12_1", "1", "_12_1"}, {"_4_17_23", "17", "_4_17_23"}, {"_4_17_23", "2", "_4_17_23_2"},
        {"_41", "4", "_41_4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(id_list::Add(c.list, c.id), c.after) << c.list << " + " << c.id;
    }
    // The ids come back in list order, and the leading underscore yields no empty first member.
    EXPECT_EQ(id_list::Members("_4_17_23"), (std::vector<std::string>{"4", "17", "23"}));
    EXPECT_TRUE(id_list::Members("").empty());
}

TEST(CabinValues, FloatsAreWrittenWithAPointAndReadWithPointOrComma) {
    // Shortest exact text, never the locale's separator.
    EXPECT_EQ(cabin_values::FormatPosition(-30.25f, 10.5f), "-30.25_10.5");
    EXPECT_EQ(cabin_values::FormatFloat(480.5f), "480.5");
    EXPECT_EQ(cabin_values::FormatFloat(-500.0f), "-500");

    struct Case {
        const char* text;
        std::optional<std::pair<float, float>> position;
    };
    const Case cases[] = {
        {"-30.25_10.5", std::make_pair(-30.25f, 10.5f)},
        {"-30,25_10,5", std::make_pair(-30.25f, 10.5f)},  // written on a device with commas
        {"910_-251", std::make_pair(910.f, -251.f)},
        {"12", std::nullopt},
        {"a_1", std::nullopt},
        {"", std::nullopt},
    };
    // A position needs a number on both sides of the underscore, otherwise the result is empty.
    // Exact comparison works because values such as 30.25 and 10.5 have exact float forms.
    for (const Case& c : cases) {
        EXPECT_EQ(cabin_values::ParsePosition(c.text), c.position) << c.text;
    }
}

// Inner spaces are allowed. Empty names, double dots, both kinds of slash and control characters,
// including 0x7f, are refused.
TEST(CabinValues, NamesThatCouldLeaveTheCabinRootAreRefused) {
    for (const char* name : {"b1.png", "cab view.jpg", "Lubrication chart", "12"})
        EXPECT_TRUE(cabin_values::IsSafeName(name)) << name;
    for (const char* name : {"", "../b1.png", "a/b", "a\\b", "..", "a\nb", "a\x7f"})
        EXPECT_FALSE(cabin_values::IsSafeName(name)) << name;
}

// The id 7 forms the key of every row, while images and videos take just the extension from the
// item name. A layout keeps its item name without the spaces. For Media the extension argument
// decides between the clip and its subtitles.
TEST(PlaceAsset, EachKindHasItsFileAndKey) {
    struct Case {
        DownloadableType type;
        const char* item;
        const char* lang;
        const char* extension;
        const char* path;
        const char* key;
        bool text;
        bool keepExisting;
    };
    const Case cases[] = {
        {DownloadableType::Image, "any name.png", "en", "", "Images/Button7_image.png",
         "Button7_image", false, true},
        {DownloadableType::Video, "v.mp4", "en", "", "Videos/Button7_video.mp4", "Button7_video",
         false, true},
        {DownloadableType::Subtitle, "s.srt", "fi", "", "Subtitles/Button7/FI.txt",
         "fi_Button7_subtitle", true, false},
        {DownloadableType::Layout, "cab view 2.jpg", "", "", "LayoutImages/cabview2.jpg",
         "Layout7_bgImage", false, false},
        {DownloadableType::Media, "clip.mp4", "", "mp4", "Medias/Media7.mp4", "Media7", false,
         true},
        {DownloadableType::Media, "clip_en.srt", "en", "srt", "Medias/Substitles/Media7/en.srt",
         "en_Media7_sub", true, false},
    };
    for (const Case& c : cases) {
        auto place = PlaceAsset(c.type, c.item, "7", c.lang, c.extension);
        // This has to be a fatal check, because the lines below dereference the result.
        ASSERT_TRUE(place) << c.path;
        EXPECT_EQ(place->relativePath, c.path);
        EXPECT_EQ(place->key, c.key);
        EXPECT_EQ(place->text, c.text) << c.path;
        EXPECT_EQ(place->keepExisting, c.keepExisting) << c.path;
    }
    // The Cabin type has no placement, so the result is empty.
    EXPECT_FALSE(PlaceAsset(DownloadableType::Cabin, "x", "7", "", ""));
}

}  // namespace
}  // namespace vireon
