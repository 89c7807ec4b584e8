// Translation of texts through the dictionaries of the message store ("DICT_<source>_<target>_<text>").
#include <string>

#include "basic.h"
#include "codes.h"
#include "system.h"

char* SYStranslatedString(const char* text, const char* language) noexcept {
    if (!text) return SYSstrdup("");
    try {
        auto source = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));
        // With source "DE", language "EN" and text "Haus" the section is "DICT_DE_EN_Haus"; an
        // unset source language counts as "DE".
        std::string section = std::string("DICT_") + (source && *source ? source : "DE") + "_" +
                              (language ? language : "") + "_" + text;
        // A text without a dictionary entry comes back as a copy of itself, untranslated.
        if (char* t = SYSmessageString(section.c_str(), 1, 0)) return t;
        return SYSstrdup(text);
    } catch (...) {
        return SYSstrdup(text);
    }
}
