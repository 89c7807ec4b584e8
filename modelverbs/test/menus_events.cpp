// Commands on the session's menus, events and status line: the context menu text of what is open, the
// temporary entries of a pop-up menu plan, accelerators that echo their key code, command texts bound to the
// mouse-text and key-input events, and the text of a status-line field.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "menuitems.h"

namespace {

// The pop-up menu plan of that name in the segment of the pop-up entries; made empty when missing.
DBPlan* pulldown_findPopupPlan(WorkFile* ctx, const char* name) {
    DBSegment* seg = DBsegmentFromID(ctx, SEG_POPUP_ENTRIES);
    if (!seg) seg = DBaddSegment(ctx, SEG_POPUP_ENTRIES);
    if (!seg) return nullptr;
    if (DBPlan* plan = DBplanOfSegmentByName(seg, name)) return plan;
    return DBaddPlan(seg, name, 1, 0, 0, 1000, 0, 0, "./", 1, 0, 0, 0, "RUZ", 0.001);
}

// The command text of a mouse-text event: the registered text, as a new text the core takes over.
std::intptr_t spec_mouseTextEventCommand(void* userData, const IOEvent*) {
    char* text = userData ? SYSstrdup(static_cast<const char*>(userData)) : nullptr;
    return reinterpret_cast<std::intptr_t>(text);
}

// The command text of a key-input event: the registered text with "%d" replaced by the event's code, at most
// 1000 characters. Any other percent sign stays as it is.
std::intptr_t spec_keyInputEventCommand(void* userData, const IOEvent* event) {
    if (!userData) return 0;
    const std::string code = std::to_string(event ? event->code : 0);
    std::string out;
    for (const char* p = static_cast<const char*>(userData); *p; ++p) {
        if (p[0] == '%' && p[1] == 'd') {
            out += code;
            ++p;
        } else {
            out += *p;
        }
    }
    if (out.size() > 1000) out.resize(1000);
    return reinterpret_cast<std::intptr_t>(SYSstrdup(out.c_str()));
}

int addAccelerators(WorkFile* ctx, const char* label) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    char text[40], command[40];
    for (int k = 9; k <= 199; ++k) {
        if (k == 17) continue;
        std::snprintf(text, sizeof text, "%s %d\n", label, k);
        std::snprintf(command, sizeof command, "Echo /w %d\n", k);
        IOaddItemToMenu(pipes, 7, -2, 0, 0, text, -1, 0, command, 0, nullptr, nullptr, 0);
    }
    return 0;
}

} // namespace

TERVALO_EXPORT CommandResult _DefaultKontextMenue(int argc, char** argv, WorkFile* ctx) {
    DBElement* element = DBgetOpenElement(ctx);
    const uint16_t kind = element ? DBreturnPointerTyp(element) : 0;
    const bool objectOpen = DBgetOpenObject(ctx) != nullptr;
    const bool pointOpen = DBgetOpenPoint(ctx) != nullptr;
    // Elements carry no class block of their own here: an element is of the class of its object.
    std::string className;
    if (element) {
        const char* name = DBclassNameOfBlock(element);
        if (!name)
            if (DBObject* object = DBgetOpenObject(ctx))
                if (DBObject* cls = DBclassObjectOfObject(object)) name = DBclassNameOfClass(cls);
        if (name) className.assign(name, strnlen(name, 200));
    }
    const char* language = reinterpret_cast<const char*>(SYSglobalFlag(GF_LANGUAGE));

    MemText out = SYSmemMerkerMake();
    auto append = [&](const char* label, const char* command) {
        SYSmemstrcat(&out, label);
        SYSmemstrcat(&out, "\n");
        SYSmemstrcat(&out, command);
        SYSmemstrcat(&out, "\n");
    };
    bool superClasses = true;
    bool skipNext = false; // set by a LANG/ of another language: the next entry is read but not taken
    for (int i = 0; i < argc; ++i) {
        const char* word = argv[i];
        if (SYSstrncasecmp(word, "LANG/", 5) == 0) {
            skipNext = !language || SYSstrcasecmp(word + 5, language) != 0;
            continue;
        }
        const bool skip = skipNext;
        skipNext = false;
        if (SYSstrcasecmp(word, "NO_SUPERCLASS") == 0) {
            superClasses = false;
            continue;
        }
        if (SYSstrcasecmp(word, "DELETE") == 0) {
            ++i;
            continue;
        }
        if (i + 2 >= argc) break; // an entry without its label and command
        const char* label = argv[i + 1];
        const char* command = argv[i + 2];
        i += 2;
        bool taken;
        if (SYSstrcasecmp(word, "ALL_STRING") == 0)
            taken = kind == PT_STRING;
        else if (SYSstrcasecmp(word, "ALL_TEXT") == 0)
            taken = kind == PT_TEXT;
        else if (SYSstrcasecmp(word, "ALL_SYMBOL") == 0)
            taken = kind == PT_SYMBOL;
        else if (SYSstrcasecmp(word, "ALL_ELEMENT") == 0)
            taken = element != nullptr;
        else if (SYSstrcasecmp(word, "ALL_OBJECT") == 0)
            taken = objectOpen;
        else if (SYSstrcasecmp(word, "ALL_POINT") == 0)
            taken = pointOpen;
        else
            taken = element && SYSstrcasecmp(className.c_str(), word) == 0;
        if (taken && !skip) append(label, command);
    }
    if (superClasses) {
        CommandResult r = SYSdispatchBefehl(ctx, "s.ClassSuperExec");
        if (const char* text = CR_text(r)) SYSmemstrcat(&out, text);
        CR_free(r);
    }
    char* text = SYSmemDetach(&out);
    return text ? CR_fromText(text) : CR_fromText(SYSstrdup(""));
}

TERVALO_EXPORT CommandResult io_DeleteTempMenueEntries(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    char name[40];
    std::snprintf(name, sizeof name, "PO%d", std::atoi(argv[0]));
    DBPlan* plan = pulldown_findPopupPlan(ctx, name);
    if (!plan) return 0;
    // An object is deleted only once the walk has moved past it.
    DBObject* pending = nullptr;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o)) {
        if (pending) DBdeleteObjectReal(pending);
        pending = DBinfoElementOfObjectByName(o, "TMP") ? o : nullptr;
    }
    if (pending) DBdeleteObjectReal(pending);
    return 0;
}

TERVALO_EXPORT CommandResult LoadAllControlAccel(int, char**, WorkFile* ctx) {
    return addAccelerators(ctx, "CONTROL");
}

TERVALO_EXPORT CommandResult LoadAllShiftAccel(int, char**, WorkFile* ctx) {
    return addAccelerators(ctx, "SHIFT");
}

TERVALO_EXPORT CommandResult RegisterEvent(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Test", 28, MSG_HELP_CONSOLE);
        return 0;
    }
    if (argc < 2) return 1;
    int event;
    IOEventCallback callback;
    if (SYSstrcasecmp(argv[0], "MOUSE_TEXT_EVENT") == 0) {
        event = 0;
        callback = spec_mouseTextEventCommand;
    } else if (SYSstrcasecmp(argv[0], "KEY_INPUT_EVENT") == 0) {
        event = 3;
        callback = spec_keyInputEventCommand;
    } else {
        return 1;
    }
    char* command = SYSstrdup(argv[1]);
    if (!command) return 1;
    return IOregisterEvent(DBgetIOpipes(ctx), event, callback, command, 1, 2) == 0 ? 0 : 1;
}

TERVALO_EXPORT CommandResult defaultStatusLine(int argc, char** argv, WorkFile* ctx) {
    if (argc < 2) return 1;
    IOchangeItem(DBgetIOpipes(ctx), 6, -2, 0, 0, 0, "", std::atoi(argv[0]), 6, argv[1]);
    return 0;
}
