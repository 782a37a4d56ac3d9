/*
 * Ties each screen name to the function that builds its element tree, so the frame loop can build
 * a screen when its name is loaded. The builders are handed over as functions and do not run here.
 * Before that, RegisterScreens sets up what the screens share: the smallest touch size of the
 * event system and the popup behind the Dialogs service.
 */
#include "screens/screens.h"

#include "core/dialogs.h"
#include "platform/ui/event_system.h"
#include "platform/ui/frame_loop.h"
#include "screens/cabin_screens.h"
#include "screens/dialogs.h"
#include "screens/general_instructions_page.h"
#include "screens/guide_start_page.h"
#include "screens/harbour_start_page.h"
#include "screens/login_page.h"
#include "screens/my_guides_page.h"
#include "screens/page_screens.h"
#include "screens/scan_serial.h"
#include "screens/settings_page.h"
#include "screens/tutorials_page.h"
#include "screens/ui_kit.h"

namespace vireon {

void RegisterScreens(FrameLoop& loop) {
    // A gloved finger presses anything drawn smaller as though it were this big.
    loop.events().minTouchSize = ui::kTouchHeight;
    // The question a controller asks through the dialogs service is built by the UI definition.
    Dialogs::Fill(PopupDialog());
    // FirstScreen and kFirstScreen return "CabinLogin" and "LoginPage", so those two names must
    // stay the same here and there.
    loop.RegisterScreen("LoginPage", BuildLoginPage);
    loop.RegisterScreen("GuideStartPage", BuildGuideStartPage);
    loop.RegisterScreen("InfoPage", BuildInfoPage);
    loop.RegisterScreen("GeneralInstructionsPage", BuildGeneralInstructionsPage);
    loop.RegisterScreen("PageTemplate", BuildPageTemplate);
    loop.RegisterScreen("VisNavPage", BuildVisNavPage);
    loop.RegisterScreen("HarbourStartPage", BuildHarbourStartPage);
    loop.RegisterScreen("Tutorials", BuildTutorialsPage);
    loop.RegisterScreen("MyGuides", BuildMyGuidesPage);
    loop.RegisterScreen("ScanSerial", BuildScanSerial);
    loop.RegisterScreen("CabinLogin", BuildCabinLogin);
    loop.RegisterScreen("MainMenu", BuildMainMenu);
    loop.RegisterScreen("CabinView", BuildCabinView);
    loop.RegisterScreen("Settings", BuildSettingsPage);
}

}  // namespace vireon
