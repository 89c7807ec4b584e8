// The elements of an object by kind, as the object displays (OSO, ViewObject) report them.
#pragma once

#include "core.h"

namespace tervalo::objects {

struct ElementCounts {
    long strings = 0, symbols = 0, texts = 0, attributeTexts = 0, infos = 0, pointElements = 0, others = 0;
};

// Attribute texts (text flag 1) are counted among the texts and once more on their own.
inline ElementCounts countElements(DBObject* object) {
    ElementCounts c;
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e)) {
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING:
            ++c.strings;
            break;
        case PT_SYMBOL:
            ++c.symbols;
            break;
        case PT_TEXT: {
            ++c.texts;
            TextSettings t{};
            if (DBreturnTextSettings(static_cast<DBText*>(e), &t, 1) == 0 && (t.flags & 1))
                ++c.attributeTexts;
            break;
        }
        case PT_INFO:
            ++c.infos;
            break;
        case PT_POINTELEMENT:
            ++c.pointElements;
            break;
        default:
            ++c.others;
            break;
        }
    }
    return c;
}

} // namespace tervalo::objects
