// Change logs and templates (change_logs.cpp): the text log "WebChange.log" beside the work file that the
// REST object service writes a block of lines to per request, the change list "Fehlerliste" (one row per
// attribute change), and the expansion of "mr" templates whose "<?mr ... ?>" instructions run commands.
#pragma once

#include "core.h"

namespace webgate {

// Appends the text to "%PLM$WORKFILE%/WebChange.log"; fails silently.
void svc_writeChangeLog(const char* text);
// One row of the change list "Fehlerliste" (connection "Fehlerliste", else "Workfile"), every value bound;
// the table is created when the first insert fails. The object name is not stored. Fails silently.
void svc_logAttributeChange(const char* time, const char* user, const char* plan, const char* id,
                            const char* objectName, const char* attribute, const char* oldValue,
                            const char* newValue);
// Expands a template: frees `text` (Malloc) and answers the expanded text (Malloc). Takes the core lock.
char* svc_expandTemplate(WorkFile* ctx, char* text);
// Runs one instruction (the text between "<?mr " and "?>") and appends its output.
void svc_runTemplateInstruction(const char* instruction, MemText* output, WorkFile* ctx);

} // namespace webgate
