// DialogSettings: keeps values of dialog fields in the core variables
// "Default.Dialogs.<name>.<number>.<field>" and puts them back into a shown dialog. The dialogs save their
// place this way when they close
// ("DialogSettings SAVE Dialog <n> POS <x>:<y>"), and the dialog builder reads it back.
#include <cstdlib>
#include <string>

#include "core.h"

namespace {
std::string variableName(const char* dialog, const char* number, const char* field) {
    return std::string("Default.Dialogs.") + dialog + "." + std::to_string(std::atoi(number)) + "." + field;
}
} // namespace

TERVALO_EXPORT CommandResult DialogSettings(int argc, char** argv, WorkFile* ctx) {
    if (argc >= 1 && SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "DialogSettings", 1, MSG_HELP_CONSOLE);
        return 0;
    }
    if (argc < 1) return 1;
    if (SYSstrcasecmp(argv[0], "SAVE") == 0) {
        if (argc < 5) return 1;
        // Field and value pairs; a last field without a value is ignored.
        for (int i = 3; i < argc - 1; i += 2)
            DBsetVariableText(ctx, variableName(argv[1], argv[2], argv[i]).c_str(), argv[i + 1], 4);
        return 0;
    }
    if (SYSstrcasecmp(argv[0], "RESTORE") == 0) {
        if (argc < 4) return 1;
        IOPipes* pipes = DBgetIOpipes(ctx);
        DialogId dialog = std::atoi(argv[2]);
        for (int i = 3; i < argc; ++i) {
            const char* field = argv[i];
            // "C<n>" is check box n; its variable is named without the C.
            bool checkBox = field[0] == 'C' || field[0] == 'c';
            if (checkBox) ++field;
            char value[401];
            DBgetVariableText(ctx, variableName(argv[1], argv[2], field).c_str(), value, "", 4, 400);
            if (!*value) continue;
            if (checkBox)
                IOdialogCheckEntry(pipes, dialog, std::atoi(field), std::atoi(value));
            else
                IOchangeDialogEntry(pipes, dialog, std::atoi(field), value, 0);
        }
        return 0;
    }
    return 1;
}
