// The name of a language in that language ("Suomi", "Svenska", "Deutsch"), as a button that
// offers a guide in another language shows it: a reader who does not know the active language
// still finds their own. Codes the table does not know show as the code in capitals.
#pragma once

#include <string>

namespace vireon {

std::string NativeLanguageName(const std::string& code);

}  // namespace vireon
