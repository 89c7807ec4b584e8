// The command Genare: reads its parameters (ten core variables, replaced by switches), asks for
// confirmation, reads the three selection files, collects the network and the seeds, checks the network
// for crossings, builds the polygons, writes the areas and reports the counts.
//
// State and lifecycle of one run (all records per thread, genare.h):
//   empty --genare_readSelFile--> selections read --genare_collectNetwork--> network
//         --genare_countSeeds--> seeds --genare_buildPolygons--> rings --genare_writeAreas--> areas written
//   and from every state back to empty through releaseRun, at the end and on every early stop. The work
//   file changes only in genare_writeAreas; a stop before it leaves the work file as it was.
#include <cstdio>
#include <cstring>

#include "genare/genare.h"
#include "support/files.h"

namespace {
const char* yn(int v) {
    return v ? "j" : "n";
}

// Runs again in Genare after run has already called it, so the three free functions must cope with
// records that are already empty.
void releaseRun() {
    genare_freeSeeds();
    genare_freeNetwork();
    genare_freeSelections();
}

// True when the selection file opens for reading.
bool opens(const std::string& path) {
    // An empty path counts as not opening. The file is closed again at once, since the contents
    // are read later by genare_readSelFile.
    std::FILE* f = path.empty() ? nullptr : util_openOnSearchPath(path.c_str(), "r", 0);
    if (!f) return false;
    std::fclose(f);
    return true;
}
} // namespace

// Fills p in two passes, stored variables with their defaults first and switches second, then
// checks the mode and the files. Returns 0 to go on and 1 to stop; HELP also returns 1, so showing
// the help ends the command.
int genare_readParameters(WorkFile* ctx, int argc, char** argv, GenareParameters& p) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "GENARE", 1);
        return 1;
    }
    // One buffer serves all text parameters. Each value is copied into its string before the next
    // call overwrites the buffer.
    char text[256];
    p.mode = DBgetVariableLong(ctx, "GenMode", 1, 8);
    DBgetVariableText(ctx, "GenUmrsel", text, "vew_gen_alt", 8);
    p.boundary = text;
    DBgetVariableText(ctx, "GenRefsel", text, "vew_gen_neu", 8);
    p.reference = text;
    DBgetVariableText(ctx, "GenSteuer", text, "vew_gen_ref", 8);
    p.control = text;
    p.tolerance = DBgetVariableDouble(ctx, "GenEps", 0.01, 8);
    p.sheetType = DBgetVariableLong(ctx, "GenBlattyp", 0, 8);
    p.konvPL = DBgetVariableLong(ctx, "GenKonvPL", 0, 8);
    p.minus = DBgetVariableLong(ctx, "GenMinus", 1, 8);
    p.ctTest = DBgetVariableLong(ctx, "GenCT_Test", 0, 8);
    p.intersectionTest = DBgetVariableLong(ctx, "GenSCHN_Test", 1, 8);
    int v;
    double d;
    if (SYShasValueSwitchInt(argc, argv, "mode", &v)) p.mode = v;
    if (SYShasValueSwitchText(argc, argv, "umr", text)) p.boundary = text;
    if (SYShasValueSwitchText(argc, argv, "ref", text)) p.reference = text;
    if (SYShasValueSwitchText(argc, argv, "steu", text)) p.control = text;
    if (SYShasValueSwitchDouble(argc, argv, "eps", &d)) p.tolerance = d;
    if (SYShasValueSwitchInt(argc, argv, "btyp", &v)) p.sheetType = v;
    // These four switches carry no value and work in one direction only. Without them the stored
    // value stays, and because run stores the values back, a setting made here also holds for the
    // next call.
    if (SYShasSwitch(argc, argv, "konvp2l")) p.konvPL = 1;
    // This switch clears its flag, unlike konvp2l and CT_Test, which set theirs.
    if (SYShasSwitch(argc, argv, "minus")) p.minus = 0;
    if (SYShasSwitch(argc, argv, "CT_Test")) p.ctTest = 1;
    if (SYShasSwitch(argc, argv, "noschnittest")) p.intersectionTest = 0;
    // Errors are collected instead of returning at the first one, so a wrong mode and several
    // missing files are all reported in one call.
    bool ok = true;
    if (p.mode < 1 || p.mode > 3) {
        SYSmessageEx(ctx, "GENARE", 10, MSG_ERROR, "GENARE", p.mode);
        ok = false;
    }
    std::string control = genare_selFilePath(ctx, p.control.c_str()),
                boundary = genare_selFilePath(ctx, p.boundary.c_str()),
                reference = genare_selFilePath(ctx, p.reference.c_str());
    // Mode 3 works with the boundary selection alone, so the control and reference files may be
    // missing then. The reading loop in run makes the same distinction, and the two must stay in
    // step.
    if (p.mode != 3 && !opens(control)) {
        SYSmessageEx(ctx, "GENARE", 13, MSG_ERROR, "GENARE", control.c_str());
        ok = false;
    }
    if (!opens(boundary)) {
        SYSmessageEx(ctx, "GENARE", 11, MSG_ERROR, "GENARE", boundary.c_str());
        ok = false;
    }
    if (p.mode != 3 && !opens(reference)) {
        SYSmessageEx(ctx, "GENARE", 12, MSG_ERROR, "GENARE", reference.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}

namespace {
CommandResult run(WorkFile* ctx, int argc, char** argv) {
    GenareRunCounts counts;
    GenareParameters p;
    releaseRun();
    if (genare_readParameters(ctx, argc, argv, p) != 0) return 1;
    // The confirmation.
    char sheet[64];
    // The sheet type is shown as "n" for 0, otherwise as "j" with its number, for example "j
    // (3)" for type 3.
    if (p.sheetType == 0)
        std::snprintf(sheet, sizeof sheet, "n");
    else
        std::snprintf(sheet, sizeof sheet, "%s   (%d)", "j", p.sheetType);
    char* format = SYSmessageString("GENARE", 3, 1);
    // The order must fit the placeholders of the message text, and the count passed below must
    // match the entries, nine at present. p.minus is not among the values shown.
    MessageArg args[] = {tervalo_detail::toMessageArg(p.mode),
                         tervalo_detail::toMessageArg(p.control.c_str()),
                         tervalo_detail::toMessageArg(p.boundary.c_str()),
                         tervalo_detail::toMessageArg(p.reference.c_str()),
                         tervalo_detail::toMessageArg(p.tolerance),
                         tervalo_detail::toMessageArg(static_cast<const char*>(sheet)),
                         tervalo_detail::toMessageArg(yn(p.konvPL)),
                         tervalo_detail::toMessageArg(yn(p.ctTest)),
                         tervalo_detail::toMessageArg(yn(p.intersectionTest))};
    char* question = SYSformatMessage(format ? format : "", args, 9);
    Free(format);
    int yes = IOyesNo3(ctx, question ? question : "", 1, 0, "..\\genare\\genare", 382, 0);
    Free(question);
    // A refusal stops before any selection file is read and before the parameters are stored back.
    if (!yes) return 1;
    // The selection files.
    struct Sel {
        int number;
        const std::string* name;
        int missing;
    };
    const Sel sels[] = {{1, &p.control, 50}, {2, &p.boundary, 51}, {3, &p.reference, 52}};
    for (const Sel& s : sels) {
        // Selection 2 is the boundary, the only one mode 3 needs.
        if (p.mode == 3 && s.number != 2) continue;
        int r = genare_readSelFile(ctx, s.number, s.name->c_str());
        // Only result 102 gets its own message here, with a number per selection. Other non-zero
        // results stop the run without a further message from this loop.
        if (r == 102) SYSmessageEx(ctx, "GENARE", s.missing, MSG_ERROR, "GENARE", s.name->c_str());
        if (r != 0) {
            releaseRun();
            return 1;
        }
    }
    // Collecting the network and counting the seeds may change the user's selection. Every exit
    // from here to the regular giveBack call must therefore hand it back and free the saved list.
    DBObject** saved = DBsaveSelection(ctx);
    auto giveBack = [&] {
        DBrestoreSelection(ctx, saved);
        Free(saved);
        saved = nullptr;
    };
    counts.n[GC_EDGES] = genare_collectNetwork(ctx);
    // Without edges there is nothing to check or to build, so a count of 0 ends the run in every
    // mode.
    if (counts.n[GC_EDGES] == 0) {
        SYSmessageEx(ctx, "GENARE", 21, MSG_WARNING, "GENARE");
        giveBack();
        releaseRun();
        return 1;
    }
    // Mode 3 only checks the network for crossings, so it needs no seeds and must not stop for
    // lack of them.
    if (p.mode != 3) {
        genare_countSeeds(ctx, counts, p);
        if (counts.n[GC_MAIN_SEEDS] == 0) {
            SYSmessageEx(ctx, "GENARE", 22, MSG_WARNING, "GENARE");
            giveBack();
            releaseRun();
            return 1;
        }
    }
    giveBack();
    // Mode 3 always runs this check, even with noschnittest; the other modes follow the parameter.
    if (p.mode == 3 || p.intersectionTest) genare_checkIntersections(ctx);
    if (p.mode != 3) {
        genare_buildPolygons(ctx, p, counts);
        // Mode 2 builds the polygons and reports the counts but leaves the work file without new
        // areas.
        if (p.mode == 1) {
            // The area output selects by keys: the user's selection is given back after it as well.
            DBObject** before = DBsaveSelection(ctx);
            genare_writeAreas(ctx, p);
            DBrestoreSelection(ctx, before);
            Free(before);
        }
        // Counted while the network still exists, as releaseRun empties it further down.
        int used = 0;
        for (const GenareEdge& e : genare_network().edges)
            used += e.used ? 1 : 0;
        const int* n = counts.n;
        // Each seed outcome is summed into one of three groups. With 40 found, 3 missing and 2
        // duplicate the last argument is 45, reported beside the number of seeds counted
        // beforehand.
        int found = n[GC_FOUND_MAIN] + n[GC_FOUND_SUB2] + n[GC_FOUND_SUB3];
        int missing = n[GC_NOT_FOUND] + n[GC_ZERO3] + n[GC_ZERO4];
        int duplicate = n[GC_DUPLICATES] + n[GC_ZERO1] + n[GC_ZERO2];
        SYSmessageEx(ctx, "GENARE", 901, MSG_WARNING, "GENARE", n[GC_EDGES], used,
                     n[GC_MAIN_SEEDS] + n[GC_SUB2_SEEDS] + n[GC_SUB3_SEEDS], found, missing, duplicate,
                     found + missing + duplicate);
    }
    // Only a run that got this far stores its parameters, with the switches already applied, and
    // they become the starting values of the next call. The names must match those in
    // genare_readParameters.
    DBsetVariableLong(ctx, "GenMode", p.mode, 8);
    DBsetVariableText(ctx, "GenUmrsel", p.boundary.c_str(), 8);
    DBsetVariableText(ctx, "GenRefsel", p.reference.c_str(), 8);
    DBsetVariableText(ctx, "GenSteuer", p.control.c_str(), 8);
    DBsetVariableDouble(ctx, "GenEps", p.tolerance, 8);
    DBsetVariableLong(ctx, "GenBlattyp", p.sheetType, 8);
    DBsetVariableLong(ctx, "GenKonvPL", p.konvPL, 8);
    DBsetVariableLong(ctx, "GenMinus", p.minus, 8);
    DBsetVariableLong(ctx, "GenCT_Test", p.ctTest, 8);
    DBsetVariableLong(ctx, "GenSCHN_Test", p.intersectionTest, 8);
    releaseRun();
    return 0;
}
} // namespace

// The second release covers the returns in run that do not empty the records themselves, such as
// refused parameters or a declined question.
TERVALO_EXPORT CommandResult Genare(int argc, char** argv, WorkFile* ctx) {
    CommandResult r = run(ctx, argc, argv);
    releaseRun();
    return r;
}
