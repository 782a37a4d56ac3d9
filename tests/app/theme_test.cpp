// A change of theme recolours the open screen in the frame it is made in, without rebuilding
// it, and screens built afterwards come in the new theme.
#include <gtest/gtest.h>

#include "platform/ui/graphics.h"
#include "platform/ui/pointer.h"
#include "platform/ui/theme.h"
#include "platform/ui/widgets.h"
#include "support/app_harness.h"

namespace vireon {
namespace {

using ui::ThemeKind;

class ThemeTest : public ::testing::Test {
protected:
    void TearDown() override { ui::SetThemeKind(ThemeKind::Light); }
    Color ColorOf(const std::string& name) { return app.Get(name).Get<Graphic>()->color; }
    Color TextColorOf(Element& parent, const std::string& name) {
        return parent.Find(name)->Get<Text>()->color;
    }
    testing::AppHarness app;
};

TEST_F(ThemeTest, TheOpenScreenIsRecolouredInTheFrameOfTheChangeAndKeepsItsState) {
    app.Load("LoginPage");
    InputField& field = *app.Get("serialInput").Get<InputField>();
    field.SetText("H8A1001");
    app.Frames(1);
    Element* header = &app.Get("Header");
    EXPECT_EQ(ColorOf("Header"), ThemeColor(ColorRole::Bar, ThemeKind::Light));

    ui::SetThemeKind(ThemeKind::Dark);
    EXPECT_EQ(ui::CurrentThemeKind(), ThemeKind::Dark);
    EXPECT_EQ(ColorOf("Header"), ThemeColor(ColorRole::Bar, ThemeKind::Light))
        << "graphics change with the next frame, not in the middle of one";
    app.Frames(1);
    EXPECT_EQ(ColorOf("Header"), ThemeColor(ColorRole::Bar, ThemeKind::Dark));
    EXPECT_EQ(ColorOf("Canvas"), ThemeColor(ColorRole::Background, ThemeKind::Dark));
    EXPECT_EQ(TextColorOf(app.Get("serialInput"), "Text"),
              ThemeColor(ColorRole::Text, ThemeKind::Dark));
    EXPECT_EQ(ColorOf("GetGuideButtonClicked"), ThemeColor(ColorRole::Primary, ThemeKind::Dark));
    // A graphic keeps the opacity it was given; only its colour follows the theme.
    EXPECT_EQ(ColorOf("AppSubtitle"),
              ThemeColor(ColorRole::OnBar, ThemeKind::Dark).WithAlpha(0.85f));
    EXPECT_EQ(&app.Get("Header"), header) << "the screen is not rebuilt";
    EXPECT_EQ(field.text(), "H8A1001");

    ui::SetThemeKind(ThemeKind::Light);
    app.Frames(1);
    EXPECT_EQ(ColorOf("Header"), ThemeColor(ColorRole::Bar, ThemeKind::Light));
    EXPECT_EQ(ColorOf("Canvas"), ThemeColor(ColorRole::Background, ThemeKind::Light));
    EXPECT_EQ(ColorOf("AppSubtitle"),
              ThemeColor(ColorRole::OnBar, ThemeKind::Light).WithAlpha(0.85f));
}

TEST_F(ThemeTest, AScreenBuiltAfterTheChangeComesInTheNewTheme) {
    app.Load("LoginPage");
    ui::SetThemeKind(ThemeKind::Dark);
    app.Frames(1);  // the change is applied; the next screen is not recoloured after it
    app.Load("MyGuides");
    EXPECT_EQ(ColorOf("Canvas"), ThemeColor(ColorRole::Background, ThemeKind::Dark));
    EXPECT_EQ(ColorOf("Header"), ThemeColor(ColorRole::Bar, ThemeKind::Dark));
    EXPECT_EQ(TextColorOf(app.Get("Header"), "headerTitle"),
              ThemeColor(ColorRole::OnBar, ThemeKind::Dark));
}

TEST_F(ThemeTest, APictureKeepsItsOwnColours) {
    app.Load("LoginPage");
    Image& logo = *app.Get("AppLogo").Get<Image>();
    ASSERT_TRUE(logo.sprite) << "the app's logo is built in";
    ui::SetThemeKind(ThemeKind::Dark);
    app.Frames(1);
    EXPECT_EQ(logo.role, ColorRole::None);
    EXPECT_EQ(logo.color, Color::Rgb(0xffffff));
}

// A button held while the theme changes shows the new theme's colour once it is let go.
TEST_F(ThemeTest, AButtonHeldDuringTheChangeIsReleasedInTheNewTheme) {
    app.Load("LoginPage");
    Element& button = app.Get("GetGuideButtonClicked");
    auto& selectable = *button.Get<Selectable>();
    selectable.OnPointerDown(PointerEvent{});
    Color pressedLight = button.Get<Image>()->color;
    EXPECT_EQ(pressedLight,
              Selectable::PressedColor(ThemeColor(ColorRole::Primary, ThemeKind::Light)));
    ui::SetThemeKind(ThemeKind::Dark);
    app.Frames(1);
    selectable.OnPointerUp(PointerEvent{});
    EXPECT_EQ(button.Get<Image>()->color, ThemeColor(ColorRole::Primary, ThemeKind::Dark));
}

}  // namespace
}  // namespace vireon
