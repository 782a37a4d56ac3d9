// The interface languages as rows of choices (`ChangeOption_fi`, `ChangeOption_sv`,
// `ChangeOption_en`), each a button that makes its language the interface language through
// the chooser and marks it. The login page's chooser and the settings screen show the same.
#pragma once

namespace vireon {

class Element;
class LanguageManager;

void AddLanguageOptions(Element& parent, LanguageManager& chooser);

}  // namespace vireon
