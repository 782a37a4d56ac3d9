// A text field whose text is wider than its room, met on the login page's serial field on a phone
// and on a small landscape tablet (letters drawn smaller than their layout size): the text shows
// inside the room only, the part around the cursor is the part in view, the caret stands on its
// character and a press lands on the character under the finger.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/backends/headless/headless_backend.h"
#include "platform/ui/frame_loop.h"
#include "platform/ui/graphics.h"
#include "platform/ui/text_engine.h"
#include "platform/ui/widgets.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

// Longer than the serial field is wide, within its character limit.
const std::string kLongSerial = "H8A1001-TERVAK-HARVESTER-2027-0042";

class TextFieldTest : public ::testing::TestWithParam<Vec2> {
protected:
    TextFieldTest() : app_(true, GetParam()) {}

    void SetUp() override {
        app_.Load("LoginPage");
        app_.Frames(1);
    }

    InputField& Field() { return *app_.Get("serialInput").Get<InputField>(); }
    const Rect& Room() { return Field().textArea->WorldRect(); }
    float RoomRight() { return Room().x + Room().w; }
    float TextX() { return Field().textComponent->element().WorldRect().x; }
    float CaretX() { return Field().caret->WorldRect().Center().x; }
    // How wide the first `bytes` of the field's text are drawn, in pixels: at the whole pixel
    // size the renderer draws the letters in.
    float Width(std::size_t bytes) {
        const Text& label = *Field().textComponent;
        float scale = label.element().WorldScale();
        TextStyle style = label.Style();
        style.fontSize = std::round(style.fontSize * scale);
        return TextEngine::Current().LineWidth(Field().text().substr(0, bytes), style);
    }
    float Width() { return Width(Field().text().size()); }

    void Send(InputEvent::Type type, const std::string& text = "", Key key = Key::Back) {
        InputEvent ev;
        ev.type = type;
        ev.text = text;
        ev.key = key;
        app_.loop().InjectEvent(ev);
        app_.Frames(1);
    }
    void Press(Key key) { Send(InputEvent::Type::KeyDown, "", key); }
    void TapAt(Vec2 at) {
        InputEvent ev;
        ev.position = at;
        ev.type = InputEvent::Type::PointerDown;
        app_.loop().InjectEvent(ev);
        app_.Frames(1);
        ev.type = InputEvent::Type::PointerUp;
        app_.loop().InjectEvent(ev);
        app_.Frames(1);
    }
    void TypeLong() {
        app_.Tap("serialInput");
        Send(InputEvent::Type::Text, kLongSerial);
        ASSERT_EQ(Field().cursor(), kLongSerial.size());
        ASSERT_GT(Width(), Room().w) << "the text must be wider than the room";
    }

    Picture Shot() {
        auto& backend = dynamic_cast<HeadlessBackend&>(app_.loop().backend());
        auto shot = backend.Capture();
        EXPECT_TRUE(shot.ok()) << shot.error();
        return shot.ok() ? std::move(*shot) : Picture{};
    }
    // The columns in [from, to) with a dark pixel (a letter) on the text's line.
    static std::vector<int> DarkColumns(const Picture& shot, const Rect& room, float from,
                                        float to) {
        std::vector<int> columns;
        float mid = room.y + room.h / 2;
        int x1 = std::min(shot.width, static_cast<int>(to));
        int y0 = std::max(0, static_cast<int>(mid - 20));
        int y1 = std::min(shot.height, static_cast<int>(mid + 20));
        for (int x = std::max(0, static_cast<int>(from)); x < x1; ++x) {
            for (int y = y0; y < y1; ++y) {
                const std::uint8_t* px =
                    &shot.rgba[(static_cast<std::size_t>(y) * shot.width + x) * 4];
                if (px[0] + px[1] + px[2] < 3 * 110) {
                    columns.push_back(x);
                    break;
                }
            }
        }
        return columns;
    }
    // Letters in the field's padding left and right of the room, leaving out the caret's place
    // at the room's end: none may be there.
    std::size_t InkBesideTheRoom() {
        Picture shot = Shot();
        const Rect& field = Field().element().WorldRect();
        float caretHalf = Field().caret->WorldRect().w / 2;
        return DarkColumns(shot, Room(), field.x + 10, Room().x - 1).size() +
               DarkColumns(shot, Room(), RoomRight() + caretHalf + 2, field.x + field.w - 10)
                   .size();
    }
    // The first column of letters in the room, or -1.
    int FirstInk() {
        auto columns = DarkColumns(Shot(), Room(), Room().x, RoomRight());
        return columns.empty() ? -1 : columns.front();
    }

    testing::AppHarness app_;
};

TEST_P(TextFieldTest, AShortTextStaysAtTheLeftAndALongOneShowsItsEndInsideTheRoom) {
    app_.Tap("serialInput");
    Send(InputEvent::Type::Text, "H8A1001");
    EXPECT_EQ(Field().scrollOffset(), 0.f);
    EXPECT_EQ(TextX(), Room().x) << "a text that fits is not shifted";
    EXPECT_NEAR(CaretX(), Room().x + Width(), 0.5f);
    int firstInk = FirstInk();
    EXPECT_GE(firstInk, static_cast<int>(Room().x));
    EXPECT_LE(firstInk, static_cast<int>(Room().x) + 8) << "the letters start off the left";

    // A paste far longer than the room: its end meets the room's end, the caret there.
    Send(InputEvent::Type::Text, kLongSerial.substr(7));
    ASSERT_EQ(Field().text(), kLongSerial);
    ASSERT_GT(Width(), Room().w);
    EXPECT_NEAR(TextX() + Width(), RoomRight(), 0.5f);
    EXPECT_NEAR(CaretX(), RoomRight(), 0.5f);
    EXPECT_EQ(InkBesideTheRoom(), 0) << "the text shows outside its room";
}

// Left goes back through the text: the text stays put while the cursor is in view and slides
// with it once it reaches the room's left edge; Right takes it back to the end.
TEST_P(TextFieldTest, TheTextSlidesOnlyWhenTheCursorWouldLeaveTheRoom) {
    TypeLong();
    auto step = [&](Key key) {
        float before = TextX();
        std::size_t from = Field().cursor();
        Press(key);
        SCOPED_TRACE("cursor " + std::to_string(from) + " -> " + std::to_string(Field().cursor()));
        float wouldBe = before + Width(Field().cursor());
        if (wouldBe >= Room().x - 0.5f && wouldBe <= RoomRight() + 0.5f)
            EXPECT_EQ(TextX(), before) << "the text moved with the cursor in view";
        else
            EXPECT_NEAR(CaretX(), wouldBe < Room().x ? Room().x : RoomRight(), 0.5f);
        EXPECT_NEAR(CaretX(), TextX() + Width(Field().cursor()), 0.5f) << "caret off its place";
    };
    while (Field().cursor() > 0)
        step(Key::Left);
    EXPECT_EQ(TextX(), Room().x);
    EXPECT_EQ(Field().scrollOffset(), 0.f);
    while (Field().cursor() < kLongSerial.size())
        step(Key::Right);
    EXPECT_NEAR(TextX() + Width(), RoomRight(), 0.5f);
    EXPECT_EQ(InkBesideTheRoom(), 0);
}

// A press lands on the character under the finger in the text as it shows: slid to its end
// while editing, and at its start in a field whose edit ended there (focusing again must not
// slide the text under the finger first).
TEST_P(TextFieldTest, APressPutsTheCursorUnderTheFingerInTheSlidText) {
    struct Case {
        const char* name;
        bool endEditAtStart;
        std::size_t tapAfter;  // bytes of kLongSerial before the pressed point
    } cases[] = {
        {"editing at the end", false, kLongSerial.size() - 6},
        {"edit ended at the start", true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypeLong();
        if (c.endEditAtStart) {
            while (Field().cursor() > 0)
                Press(Key::Left);
            Field().EndEdit();
            app_.Frames(1);
        }
        float shownAt = TextX();
        float x = shownAt + Width(c.tapAfter);
        ASSERT_GT(x, Room().x);
        ASSERT_LT(x, RoomRight());
        TapAt({x + 2, Room().y + Room().h / 2});
        EXPECT_TRUE(Field().focused());
        EXPECT_EQ(Field().cursor(), c.tapAfter);
        EXPECT_EQ(TextX(), shownAt) << "the text slid under the finger";
        EXPECT_NEAR(CaretX(), x, 0.5f);
        Field().SetText("");
        Field().EndEdit();
        app_.Frames(1);
    }
}

// Deleting in the middle of a slid text pulls its end back to the room's end, leaving no empty
// room after it; once it fits, it is back at the left.
TEST_P(TextFieldTest, DeletingPullsTheTextBackUntilItFitsAtTheLeft) {
    TypeLong();
    for (int i = 0; i < 3; ++i)
        Press(Key::Left);
    Press(Key::Backspace);
    ASSERT_EQ(Field().text().size(), kLongSerial.size() - 1);
    EXPECT_NEAR(TextX() + Width(), RoomRight(), 0.5f);
    EXPECT_NEAR(CaretX(), TextX() + Width(Field().cursor()), 0.5f);
    while (Width() > Room().w && Field().cursor() > 0)
        Press(Key::Backspace);
    ASSERT_LE(Width(), Room().w);
    EXPECT_EQ(TextX(), Room().x);
    EXPECT_NEAR(CaretX(), Room().x + Width(Field().cursor()), 0.5f);
}

INSTANTIATE_TEST_SUITE_P(Screens, TextFieldTest,
                         ::testing::Values(Vec2{1080, 1920}, Vec2{1280, 800}),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.x)) + "x" +
                                    std::to_string(static_cast<int>(info.param.y));
                         });

}  // namespace
}  // namespace vireon
