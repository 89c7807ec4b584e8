// The model command files and the class plans on disk: Datamodel writes a model's once file and its revision
// and extension files under the batch directory and answers questions about the loaded models; ClassesSave
// writes the class plans to their files through the converter of their plan type; ClassesList lists the
// classes; ClassLoad is accepted for old command files.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "class_model.h"
#include "display_rules.h"
#include "support/conv/conv.h"
#include "support/files.h"

using namespace classmodel;

namespace {

constexpr int kBatchDirectory = 14;

// Closes a command file written for later sessions. A write that failed on the way (a full disk) removes
// the file, which would otherwise run half, and says so; false then.
bool closeWritten(WorkFile* ctx, std::FILE* f, const char* path) {
    // The error flag has to be read before fclose, which ends the stream. The close can fail by
    // itself when it flushes the last buffered bytes, so both results count. fclose stands first
    // in the && so that the file is closed even after a failed write.
    bool ok = !std::ferror(f);
    ok = std::fclose(f) == 0 && ok;
    if (ok) return true;
    if (path && *path) std::remove(path);
    SYSerrorMessage(ctx, ERR_WRITE);
    return false;
}

DBPlan* currentModelPlan(WorkFile* ctx) {
    DBSegment* segment = DBsegmentFromID(ctx, SEG_CLASSES);
    if (!segment || currentModelName().empty()) return nullptr;
    return cls_findPlanByName(segment, currentModelName().c_str());
}

// Reads at most `room` bytes of an information record. A missing record, a failed read and an
// empty value all give the empty text, so a caller that must tell them apart has to look for the
// record first, as CHECKLOADED does.
std::string recordText(DBItem* item, const char* name, int room) {
    DBInfoRecord* r = DBfindInformationRecord(item, name);
    if (!r) return {};
    std::string value(static_cast<std::size_t>(room) + 1, '\0');
    int valueLength = room;
    int nameLength = 0;
    if (DBreturnInformationRecord(r, nullptr, &nameLength, value.data(), &valueLength) != 0) return {};
    // The reported length is held between 0 and `room` before it cuts the buffer. setRevision
    // stores the terminating NUL as part of the value, so "1.1" is kept as 4 bytes and the search
    // for the NUL brings it down to 3 characters.
    value.resize(static_cast<std::size_t>(std::min(std::max(valueLength, 0), room)));
    if (auto nul = value.find('\0'); nul != std::string::npos) value.resize(nul);
    return value;
}

std::string planName(DBPlan* plan) {
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps, 1);
    return ps.name;
}

void setRevision(WorkFile* ctx, DBPlan* plan, const std::string& revision) {
    int length = static_cast<int>(revision.size() + 1);
    if (DBInfoRecord* r = DBfindInformationRecord(plan, "REVISION"))
        DBchangeInformationRecord(ctx, r, revision.c_str(), length);
    else
        DBaddInformationRecord(plan, "Revision", revision.c_str(), length);
}

// "1" -> "2", "1.1" -> "1.2": the part after the last "." raised by one.
std::string nextRevision(const std::string& revision) {
    // Without a dot the head is empty and the whole text is the number. The last part is raised as
    // a number, not digit by digit: "1.9" gives "1.10", and a part that atol can't read counts as
    // 0 and becomes 1.
    std::size_t dot = revision.rfind('.');
    std::string head = dot == std::string::npos ? "" : revision.substr(0, dot + 1);
    long last = std::atol(dot == std::string::npos ? revision.c_str() : revision.c_str() + dot + 1);
    return head + std::to_string(last + 1);
}

std::string revisionBlock(const char* keyword, const std::string& plan, const std::string& revision) {
    // The two files that may follow this revision: its first extension and its successor. For "1"
    // these are "1.1" and "2", for "1.1" they are "1.1.1" and "1.2". The block calls each one
    // behind an s_isValidCommand test, so running one file leads on to the later ones.
    std::string r1 = revision + ".1", r2 = nextRevision(revision);
    return std::string("Datamodel ") + keyword + " " + plan + " " + revision +
           "\n! Modellbereich\n\n! ModellEnde\n" + "c_if \"s_isValidCommand( @hidden\\" + plan + "-rev" + r1 +
           " )\"\n  @hidden\\" + plan + "-rev" + r1 + "\nc_endIf\n\n" + "c_if \"s_isValidCommand( @hidden\\" +
           plan + "-rev" + r2 + " )\"\n  @hidden\\" + plan + "-rev" + r2 + "\nc_endIf\n";
}

// <r> without a leading "Root" that ends the text or stands before "|".
std::string superclassOfReference(const std::string& reference) {
    if (reference.size() >= 4 && SYSstrncasecmp(reference.c_str(), "Root", 4) == 0 &&
        (reference.size() == 4 || reference[4] == '|'))
        return reference.substr(4);
    return reference;
}

// Works on two tracks: the commands are written to the once file for later sessions, and the
// structure and class commands are also dispatched now, for this session. argv[1] is the model
// name and argv[3] the reference class; argv[2] is not read.
CommandResult createOnceFile(int argc, char** argv, WorkFile* ctx) {
    if (argc < 4) return 1;
    std::string model = argv[1], reference = argv[3];
    std::string onceName = "once\\Modell" + model;
    // Opening for reading serves as the test for existence. A model that already has its once file
    // is refused with 1, because the open for writing below would empty that file.
    if (std::FILE* existing =
            util_openInVariableDir(ctx, onceName.c_str(), "r", "PLM$BATCH", ".cmd", kBatchDirectory)) {
        std::fclose(existing);
        SYSmessageEx(ctx, "DUMP", 2, 3, nullptr, onceName.c_str());
        return 1;
    }
    char opened[UTIL_PATH_SIZE] = {};
    std::FILE* f =
        util_openInVariableDir(ctx, onceName.c_str(), "w", "PLM$BATCH", ".cmd", kBatchDirectory, opened);
    if (!f) {
        SYSmessageEx(ctx, "SYSERROR", 441, 3, nullptr);
        return 1;
    }
    std::fprintf(f, "! CreateDatamodell \"Model%s\" ON \"%s\"\n", model.c_str(), reference.c_str());
    DBObject* referenceClass = DBclassClassobjectByName(ctx, reference.c_str());
    if (!referenceClass) {
        std::fclose(f);
        SYSmessageEx(ctx, "SYSERROR", 123, 3, nullptr);
        return 0;
    }
    DBPlan* referencePlan = DBplanOfObject(referenceClass);
    std::string base = referencePlan ? recordText(referencePlan, "MODELNAME", 200) : "";
    // This condition spans the rest of the file; its c_endIf is the last line written. Running the
    // once file again while the model is loaded therefore does nothing.
    std::fprintf(f, "c_if \"m_not(Datamodel( CheckLoaded \"\"Modell%s\"\" ))\"\n", model.c_str());
    std::fprintf(f, "  c_if \"m_not(Datamodel( CheckLoaded \"\"%s\"\" ))\"\n", base.c_str());
    std::fprintf(f, "    @\"once\\%s\"\n", base.c_str());
    std::fprintf(f, "  c_endIf\n! Modellbereich\n");
    std::fprintf(f, "ClassInitStructures \"Modell%s\" KEYS\n", model.c_str());
    std::string init = "ClassInitStructures \"Modell" + model + "\" KEYS";
    CR_free(SYSdispatchBefehlsSequenzEx(ctx, init.c_str(), 0));
    std::string superclass = superclassOfReference(reference);
    std::fprintf(f, "ClassCreate \"%s\" \"\" \"%s\"\n", model.c_str(), superclass.c_str());
    char* quotedModel = SYSquoteArg(model.c_str());
    char* quotedSuper = SYSquoteArg(superclass.c_str());
    if (quotedModel && quotedSuper) {
        std::string create = std::string("ClassCreate ") + quotedModel + " \"0\" " + quotedSuper;
        CR_free(SYSdispatchBefehlsSequenzEx(ctx, create.c_str(), 0));
    }
    Free(quotedModel);
    Free(quotedSuper);
    std::fprintf(f, "\n! ModellEnde\n");
    std::fprintf(f, "  c_if \"s_isValidCommand( @\"\"hidden\\\\userExitModell%sAfter\"\" )\"\n",
                 model.c_str());
    std::fprintf(f, "    @\"hidden\\\\userExitModell%sAfter\"\n  c_endIf\n", model.c_str());
    // These two names match what createRevision builds for a plan named Modell<model> at revision
    // 0: "0.1" for an extension and "1" for a new revision. Changing the naming in one place alone
    // would leave later revisions unloaded.
    std::fprintf(f, "  c_if \"s_isValidCommand( @\"\"hidden\\\\Modell%s-rev0.1\"\" )\"\n", model.c_str());
    std::fprintf(f, "    @\"hidden\\\\Modell%s-rev0.1\"\n  c_endIf\n\n", model.c_str());
    std::fprintf(f, "  c_if \"s_isValidCommand( @\"\"hidden\\\\Modell%s-rev1\"\" )\"\n", model.c_str());
    std::fprintf(f, "    @\"hidden\\\\Modell%s-rev1\"\n  c_endIf\nc_endIf\n", model.c_str());
    return closeWritten(ctx, f, opened) ? 0 : 1;
}

CommandResult createRevision(int argc, char** argv, WorkFile* ctx, bool extension) {
    IOwprintf(DBgetIOpipes(ctx),
              extension ? "Customize Model: %s Refobj: %s\n" : "Update Model: %s Refobj: %s\n",
              argc > 1 ? argv[1] : "", argc > 2 ? argv[2] : "");
    if (argc < 3) return 1;
    // A reference needs more than the four characters of a prefix such as "PTR_"; shorter text is
    // not parsed at all. Asking for PT_OBJECT is what allows the cast to DBObject below.
    DBItem* item = std::strlen(argv[2]) > 4 ? SYSparseObjectRef(ctx, argv[2], PT_OBJECT) : nullptr;
    if (!item) return 1;
    DBPlan* plan = DBplanOfObject(static_cast<DBObject*>(item));
    if (!plan) return 1;
    std::string name = planName(plan);
    std::string old = recordText(plan, "REVISION", 50);
    // A plan without a revision counts as revision 0. Its file is the once file, later ones lie
    // under hidden: plan ModellA at "0" looks for once\ModellA, at "1.1" for
    // hidden\ModellA-rev1.1.
    if (old.empty()) old = "0";
    std::string revision = extension ? old + ".1" : nextRevision(old);
    std::string found = old == "0" ? "once\\" + name : "hidden\\" + name + "-rev" + old;
    char opened[UTIL_PATH_SIZE] = {};
    std::FILE* probe =
        util_openInVariableDir(ctx, found.c_str(), "r", "PLM$BATCH", ".cmd", kBatchDirectory, opened);
    std::string fileName = "hidden\\" + name + "-rev" + revision + ".cmd";
    std::FILE* f = nullptr;
    if (probe) {
        std::fclose(probe);
        // The new file lies in the folder "hidden" beside the folder of the file found.
        std::string path = opened;
        // Two cuts remove the file name and its folder: "/b/once/ModellA.cmd" becomes "/b/once"
        // and then "/b". Both kinds of separator are accepted. With nothing left, the target is
        // the relative file name alone.
        for (int cut = 0; cut < 2; ++cut) {
            std::size_t sep = path.find_last_of("/\\");
            path = sep == std::string::npos ? "" : path.substr(0, sep);
        }
        std::string target = path.empty() ? fileName : path + "/" + fileName;
        f = util_openOnSearchPath(target.c_str(), "w", 0, opened);
    } else {
        f = util_openInVariableDir(ctx, fileName.c_str(), "w", "PLM$BATCH", ".cmd", kBatchDirectory, opened);
    }
    if (f) {
        std::string block = revisionBlock(extension ? "SETEXTENSION" : "SETREVISION", name, revision);
        std::fputs(block.c_str(), f);
        // The plan takes the new revision only with its file written whole.
        if (!closeWritten(ctx, f, opened)) return 1;
    }
    setRevision(ctx, plan, revision);
    return 0;
}

} // namespace

// The keyword is argv[0], compared without case, so the parameters of a keyword start at argv[1].
// An unknown keyword gives 0.
TERVALO_EXPORT CommandResult Datamodel(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1) return 1;
    const char* keyword = argv[0];
    auto is = [&](const char* word) { return SYSstrcasecmp(keyword, word) == 0; };
    if (is("GETPLAN") || is("GETPLANNAME") || is("GETDMNAME")) {
        DBPlan* plan = currentModelPlan(ctx);
        if (!plan) return 0;
        if (is("GETPLAN")) {
            char ref[32];
            std::snprintf(ref, sizeof ref, "PTR_%lx",
                          static_cast<unsigned long>(reinterpret_cast<uintptr_t>(plan)));
            return CR_fromText(SYSstrdup(ref));
        }
        if (is("GETPLANNAME")) return CR_fromText(SYSstrdup(planName(plan).c_str()));
        return CR_fromText(SYSstrdup(recordText(plan, "MODELNAME", 200).c_str()));
    }
    // Answers 1 when a plan carries the model name and 0 when none does; the once files negate
    // this with m_not. The record is looked up before its text is compared, since recordText gives
    // the empty text for a missing record and an empty argument would match that.
    if (is("CHECKLOADED")) {
        if (argc < 2) return 1;
        DBSegment* segment = DBsegmentFromID(ctx, SEG_CLASSES);
        for (DBPlan* p = segment ? DBfirstPlanOfSegment(segment) : nullptr; p; p = DBnextPlanOfSegment(p))
            if (DBfindInformationRecord(p, "ModelName") &&
                SYSstrcasecmp(recordText(p, "ModelName", 200).c_str(), argv[1]) == 0)
                return 1;
        return 0;
    }
    if (is("CREATE")) return createOnceFile(argc, argv, ctx);
    // Reached from the command at the head of a revision file: argv[1] is the plan name and
    // argv[2] the revision. Both keywords store it the same way, and an unknown plan is passed
    // over with 0.
    if (is("SETREVISION") || is("SETEXTENSION")) {
        DBSegment* segment = DBsegmentFromID(ctx, SEG_CLASSES);
        DBPlan* plan = segment && argc > 2 ? cls_findPlanByName(segment, argv[1]) : nullptr;
        if (plan) setRevision(ctx, plan, argv[2]);
        return 0;
    }
    if (is("CREATEREVISION")) return createRevision(argc, argv, ctx, false);
    if (is("CREATEEXTENSION")) return createRevision(argc, argv, ctx, true);
    return 0;
}

namespace {

// True when the class is the top class or lies below it.
bool cls_isSubclassOf(DBObject* cls, DBObject* top) {
    // Climbs from class to class. A class that is its own parent ends the climb, and the limit of
    // 1000 steps ends a longer cycle, so damaged class data can't hang the listing. A null class
    // is below nothing.
    for (int depth = 0; cls && depth < 1000; ++depth) {
        if (cls == top) return true;
        DBObject* up = DBclassObjectOfObject(cls);
        if (up == cls) return false;
        cls = up;
    }
    return false;
}

// The rules of classes as lines: of one class by reference or name, else of every class below the top class.
CommandResult cls_dumpDisplayRules(int argc, char** argv, WorkFile* ctx) {
    // Form 1 lists rules without and form 2 with their index; another value sends them to the
    // console as ClassCreateDisplayRule commands. INDEX is read after OUTPUTFORM and so wins over
    // it. A filter of -1 takes every plan type.
    int32_t form = 1, filter = -1;
    SYShasValueSwitchLong(argc, argv, "OUTPUTFORM", &form);
    if (SYShasSwitch(argc, argv, "INDEX")) form = 2;
    SYShasValueSwitchLong(argc, argv, "PLANART", &filter);
    const char* fileName = SYShasValueSwitchText(argc, argv, "File");
    const char* topName = SYShasValueSwitchText(argc, argv, "Topclass");
    DBSegment* segment = DBsegmentFromID(ctx, SEG_CLASSES);
    if (!segment) return 0;
    MemText text = SYSmemMerkerMake();
    // False when the class has no readable "DRA" record: an error for a single class asked for,
    // ignored in the walk over the segment. Mode 1 tells the record walk that the object lies in
    // the class segment and that entry 3 of its record leads to the display rules.
    auto listClass = [&](DBObject* cls, const char* name) {
        DBInfo* dra = DBinfoElementOfObjectByName(cls, "DRA");
        std::vector<unsigned char> record;
        if (!dra || !cls_readRecord(dra, record)) return false;
        int mode = DBidFromSegment(DBownerOfPlan(DBplanOfObject(cls))) == SEG_CLASSES ? 1 : 0;
        cls_writeDisplayRules(ctx, record.data(), mode, name, filter, form, &text);
        return true;
    };
    const char* first = SYSgetNormalArg(argc, argv, 1);
    DBObject* single = nullptr;
    if (first && SYSstrncasecmp(first, "PTR_", 4) == 0) {
        DBItem* item = SYSparseObjectRef(ctx, first, 0);
        if (item && DBreturnPointerTypOf(ctx, item) == PT_OBJECT) single = static_cast<DBObject*>(item);
    }
    if (!single && first) single = DBclassClassobjectByName(ctx, first);
    if (single) {
        char name[201] = "";
        DBclassNameOfClass(ctx, single, name, sizeof name);
        if (!listClass(single, name)) {
            SYSmemMerkerRemove(&text);
            return 2;
        }
    } else {
        DBObject* top = DBclassClassobjectByName(ctx, topName ? topName : "");
        if (!top) {
            SYSmemMerkerRemove(&text);
            return 1;
        }
        DBPlan* system = cls_findPlanByName(segment, "SYSTEM");
        for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o)) {
            if (DBplanOfObject(o) == system || !cls_isSubclassOf(o, top)) continue;
            char name[201] = "";
            DBclassNameOfClass(ctx, o, name, sizeof name);
            listClass(o, name);
        }
    }
    // The text can still be null when no rule was listed. Forms other than 1 and 2 have printed
    // their lines already and add nothing to it.
    const char* lines = text.text ? text.text : "";
    // The list file named is written whole or keeps what it held; without a name the list goes to the
    // console.
    bool written = true;
    if (fileName && *fileName)
        written = util_writeWhole(fileName, lines, std::strlen(lines), 0);
    else if (*lines)
        IOwprintf(DBgetIOpipes(ctx), "%s", lines);
    SYSmemMerkerRemove(&text);
    if (written) return 0;
    SYSerrorMessage(ctx, ERR_WRITE);
    return 1;
}

} // namespace

TERVALO_EXPORT CommandResult ClassesSave(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "DisplayRules")) return cls_dumpDisplayRules(argc, argv, ctx);
    const ConverterDescriptor* converters = DBgetConvertProcedures(ctx, nullptr);
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        if (DBidFromSegment(s) != SEG_CLASSES) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(s); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ps{};
            DBreturnPlanSettings(p, &ps, 1);
            SYSmessageEx(ctx, "CLASS", 10, 1, nullptr, ps.name, ps.directory, ps.format);
            // The first plan whose format has no writing converter, or whose write fails, ends the
            // command with 1; plans written before it stay written.
            const ConverterDescriptor* d = plan_findConverter(converters, ps.format);
            if (!d || !d->conv_write) {
                SYSmessageEx(ctx, "SaveAs", 3, 3, nullptr);
                return 1;
            }
            if (d->conv_help) d->conv_help(argc, argv, d, p, ctx);
            if (d->conv_write(argc, argv, d, p, ctx, nullptr, nullptr, 0, 0) != 0) {
                SYSmessageEx(ctx, "SaveAs", 3, 3, nullptr);
                return 1;
            }
        }
    }
    return 0;
}

TERVALO_EXPORT CommandResult ClassesList(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "CLASS", 11, 1, nullptr);
        return 0;
    }
    DBSegment* segment = DBsegmentFromID(ctx, SEG_CLASSES);
    if (!segment) {
        SYSmessageEx(ctx, "CLASS", 8, 1, nullptr, SEG_CLASSES);
        return 1;
    }
    // RETURNPTR gives the list back as text instead of messages, one reference per line; RETURN
    // counts only together with it and puts the names in place of the references.
    bool collect = SYShasSwitch(argc, argv, "RETURNPTR");
    bool names = collect && SYShasSwitch(argc, argv, "RETURN");
    bool brief = SYShasSwitch(argc, argv, "SHORT");
    char rootName[301] = {};
    DBObject* root = nullptr;
    if (SYShasValueSwitchText(argc, argv, "ROOTNAME", rootName)) {
        root = DBclassClassobjectByName(ctx, rootName);
        if (!root) return collect ? CR_fromText(SYSstrdup("")) : CR_fromNumber(0);
    }
    std::string lines;
    for (DBObject* o = DBfirstObjectOfSegment(segment); o; o = DBnextObjectOfSegment(o)) {
        if (SYSstrcasecmp(planName(DBplanOfObject(o)).c_str(), "System") == 0) continue;
        if (root) {
            // The climb starts at the class itself, so the root is listed too. A class that is its
            // own superclass becomes null here, and the guard ends longer cycles; a climb that
            // does not end at the root skips the class.
            DBObject* c = o;
            for (int guard = 0; c && c != root && guard < 1000; ++guard) {
                DBObject* up = DBclassSuperOfClass(c);
                c = up == c ? nullptr : up;
            }
            if (c != root) continue;
        }
        std::string name = infoText(o, "NAM").substr(0, 300);
        if (collect) {
            if (names) {
                lines += name + "\n";
            } else {
                char ref[32];
                SYSformatObjectRef(o, ref);
                lines += std::string(ref) + "\n";
            }
            continue;
        }
        SYSmessageEx(ctx, "CLASS", 12, 1, nullptr, name.c_str());
        if (brief) continue;
        std::vector<int16_t> keys = objectKeys(o);
        SYSmessageEx(ctx, "CLASS", 13, 1, nullptr);
        // Message 15 follows each key but the last, 16 the last one: two keys give 14, 15, 14, 16,
        // and a class without keys gives none of them.
        for (std::size_t i = 0; i < keys.size(); ++i) {
            SYSmessageEx(ctx, "CLASS", 14, 1, nullptr, static_cast<int>(keys[i]));
            SYSmessageEx(ctx, "CLASS", i + 1 < keys.size() ? 15 : 16, 1, nullptr);
        }
        if (hasInfo(o, "OKL")) SYSmessageEx(ctx, "CLASS", 17, 1, nullptr, infoText(o, "OKL").c_str());
        for (DBInfo* info = DBfirstInfoElementOfObject(o); info; info = DBnextInfoElementOfObject(info)) {
            std::string infoName, value;
            if (!readInfo(info, infoName, value, true)) continue;
            if (SYSstrcasecmp(infoName.c_str(), "NAM") == 0 || SYSstrcasecmp(infoName.c_str(), "OKL") == 0)
                continue;
            SYSmessageEx(ctx, "CLASS", 18, 1, nullptr, infoName.c_str(), value.c_str());
        }
    }
    return collect ? CR_fromText(SYSstrdup(lines.c_str())) : CR_fromNumber(0);
}

TERVALO_EXPORT CommandResult ClassLoad(int, char**, WorkFile*) {
    return 0;
}
