// Shows an info text that the cabin flow stored per language in the preferences store, under
// language code + "_" + id, for the language in "activeLanguage". It follows the stored
// language, not the active UI language, and refreshes only when its element is shown again.
#pragma once

#include <string>

#include "platform/ui/component.h"

namespace vireon {

class Text;

class InfoStringSetup : public Component {
public:
    InfoStringSetup() = default;
    explicit InfoStringSetup(std::string infoId) : id(std::move(infoId)) {}

    std::string id;
    Text* text = nullptr;

    void Start() override { Refresh(); }
    void OnEnable() override {
        if (started())
            Refresh();
    }
    void Refresh();
};

}  // namespace vireon
