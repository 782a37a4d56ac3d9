#include "screens/language_options.h"

#include <string>
#include <utility>

#include "languages/language_manager.h"
#include "platform/ui/widgets.h"
#include "screens/ui_kit.h"

namespace vireon {

void AddLanguageOptions(Element& parent, LanguageManager& chooser) {
    const std::pair<const char*, const char*> kOptions[] = {
        {"fi", "Suomi"}, {"sv", "Svenska"}, {"en", "English"}};
    for (auto [code, display] : kOptions) {
        ui::ChoiceRowParts row =
            ui::ChoiceRow(parent, std::string("ChangeOption_") + code, display);
        auto& script = row.row.Add<LanguageOptionScript>(code);
        script.selectionCircle = &row.mark;
        chooser.options.push_back(&script);
        // The option's script is on the button's own element: it lives as long as the button.
        row.row.Add<Button>().AddListener(
            Callback(chooser, [&script](LanguageManager& c) { c.ChangeOption(script); }));
    }
}

}  // namespace vireon
