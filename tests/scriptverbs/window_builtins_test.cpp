// The window commands the core answers itself, as generated dialogs and menus run them by text: a dialog's
// title, a field used from a command, a status-line field, closing a dialog, and the console's no-ops.
#include <gtest/gtest.h>

#include <string>

#include "dialogfunctions.h"
#include "menuitems.h"
#include "session.h"

using namespace langtest;

namespace {

IOPipes* pipes() {
    return DBgetIOpipes(root());
}

// A shown dialog with one push button (field 5) that runs `command`, and one without a command (field 6).
void showDialog(std::intptr_t number, const char* command) {
    MemText t{};
    SYSmemMerkerMake(&t);
    IOdialogStart(&t);
    IOdialogAnyStart(&t, "BUTTON", "Los", 5, 5, 60, 10, 5, command, "WS_VISIBLE | WS_CHILD | BS_PUSHBUTTON", "");
    IOdialogAnyEnd(&t);
    IOdialogAnyStart(&t, "BUTTON", "Leer", 5, 20, 60, 10, 6, "", "WS_VISIBLE | WS_CHILD | BS_PUSHBUTTON", "");
    IOdialogAnyEnd(&t);
    IOdialogEnd(&t);
    ASSERT_EQ(IOdialog(pipes(), t.text, "Alt", "", 0, 0, 200, 100, number, 0), 0);
    SYSmemMerkerRemove(&t);
}

std::string titleOf(std::intptr_t dialog) {
    char title[200] = "<none>";
    if (IOdialogPlace(pipes(), dialog, nullptr, nullptr, nullptr, nullptr, title, sizeof title) != 0) return "<gone>";
    return title;
}

TEST(WindowBuiltins, DialogTitleFieldTriggerAndClose) {
    showDialog(7201, "Echo /w ausgelöst\n");
    EXPECT_EQ(call("WindowChangeDialogTitle 7201 \"Neuer Titel\""), "#0");
    EXPECT_EQ(titleOf(7201), "Neuer Titel");
    EXPECT_EQ(call("WindowTriggerDialogField 7201 5"), "#0");
    EXPECT_NE(captured().find("ausgelöst"), std::string::npos) << captured();
    // A field without a command, a field or dialog that is not there, missing or non-number arguments.
    for (const char* line : {"WindowTriggerDialogField 7201 6", "WindowTriggerDialogField 7201 99",
                             "WindowTriggerDialogField 7299 5", "WindowTriggerDialogField 7201",
                             "WindowTriggerDialogField x 5", "WindowChangeDialogTitle 7299 T",
                             "WindowChangeDialogTitle 7201"})
        EXPECT_EQ(call(line), "#1") << line;
    EXPECT_EQ(titleOf(7201), "Neuer Titel");
    // "CloseMenue" is the other name of "WindowCloseMenue".
    EXPECT_EQ(call("CloseMenue 7201"), "#0");
    EXPECT_EQ(titleOf(7201), "<gone>");
}

TEST(WindowBuiltins, StatusLineFieldAndConsoleNoOps) {
    EXPECT_EQ(call("WindowSetMenuEntry -2 MENU_ART_STATUSBAR \"9\" \"Bogen: Endpunkt zeigen\" 0 \"\""), "#0");
    char* text = IOstatusLineText(pipes(), -2, 9);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Bogen: Endpunkt zeigen");
    Free(text);
    EXPECT_EQ(call("WindowSetMenuEntry -2 MENU_ART_MENU \"9\" \"x\" 0 \"\""), "#1") << "only the status line";
    EXPECT_EQ(call("WindowSetMenuEntry -2 MENU_ART_STATUSBAR"), "#1");
    EXPECT_EQ(call("SetFocus"), "#0");
    EXPECT_EQ(captured().find("Unbekannter Befehl"), std::string::npos) << captured();
    EXPECT_EQ(call("WindowSeparatLines"), "#0");
}

} // namespace
