// Shows a static UI string on the label of its element: the text of id `staticString` in the
// table of the active language, optionally upper- or lower-cased (upper case wins). It refreshes
// when it starts and in the first frame after the active language changed.
#pragma once

#include <string>

#include "core/static_variables.h"
#include "platform/runtime/result.h"
#include "platform/text/text_helpers.h"
#include "platform/ui/component.h"

namespace vireon {

class Text;

class StaticStringSetterScript : public Component {
public:
    StaticStringSetterScript() = default;
    explicit StaticStringSetterScript(std::string id, bool caps = false, bool lower = false)
        : staticString(std::move(id)), allCaps(caps), allLower(lower) {}

    std::string staticString;
    bool allCaps = false;
    bool allLower = false;
    Text* staticText = nullptr;
    NullableString lastLanguage;

    void Start() override;
    void Update() override;
    void UpdateText();
};

// The string of `id` in a static-strings table (a JSON object as text); nullopt when the table
// is not a JSON object; "" when the id is missing or not a string.
std::optional<std::string> LookUpStaticString(const std::string& table, const std::string& id);

// The static-strings table of `lang` as text: storageRoot + "Statics/" + lang + ".txt", or, when
// that cannot be read (a device too full to have written it), the built-in table of that
// language, so the screens still show their words. The error names the file when neither is
// there. `lang` must be one plain name (the caller checks).
Result<std::string> ReadStaticStrings(const std::string& storageRoot, const std::string& lang);

}  // namespace vireon
