// The long built-in texts of the terms of use, the safety notice and the info screen, in
// Finnish, Swedish and English (every other language code gets English). They are resources
// of the app, read once from "texts/legal.json" of the resource folder.
#pragma once

#include <array>
#include <string>

namespace vireon {

struct LegalTexts {
    std::string intro;                    // text1
    std::array<std::string, 6> sections;  // text2 .. text7
    std::string safety;
    std::string info;
    std::string contact;
    std::string rights;

    // The texts of the language; empty texts (and a logged error) when the resource is missing.
    static const LegalTexts& For(const std::string& language);
};

// The short labels of the terms, by slot, for the language ("fi", "sv", else English).
struct TermsHeadings {
    std::string mainTitle;
    std::array<std::string, 6> titles;
    static TermsHeadings For(const std::string& language);
};

}  // namespace vireon
