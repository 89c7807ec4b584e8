// The slots of "PV" that hand on to the converter of a layer's stored format: read, lock, unlock, events,
// object changes and deletion; and the plan that a register row of a layer of plan registers stands for.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "extdb.h"
#include "pv_plugin.h"
#include "support/conv/conv.h"

namespace pvconv {
namespace {

// Lock, unlock and object changes return this when no layer can be resolved or no converter is
// found for it; object changes also return it when the converter has no apply slot.
constexpr int ERR_NO_LAYER = 419;
// Used where the resolved layer names PV as its own loader: forwarding would lead straight back
// into these slots, so the events, object changes and deletion stop with this code.
constexpr int ERR_PV_ITSELF = 466;

// The text must be longer than the tail, so stripping a matched suffix never leaves an empty name:
// "A.PV" (4 > 3) matches and becomes "A", while ".PV" alone does not match.
bool endsWithCaseBlind(const std::string& s, const char* tail) {
    std::size_t n = std::strlen(tail);
    return s.size() > n && SYSstrcasecmp(s.c_str() + s.size() - n, tail) == 0;
}

// Changes the format name a plan carries. The other fields of the record are zero, and the mask
// PLM_FORMAT names the format as the one setting to take over.
void setFormat(DBPlan* plan, const char* format) {
    PlanSettings s{};
    SYSstrlcpy(s.format, format, sizeof s.format);
    DBmodifyPlanSettings(plan, PLM_FORMAT, &s, 2);
}

// The layer of a plan, or of a settings record whose name may carry a sub-path.
int layerOfPlan(WorkFile* ctx, DBPlan* plan, const PlanSettings* settings, GdvLayer& layer) {
    PlanSettings own{};
    if (plan) {
        if (DBreturnPlanSettings(plan, &own, 1) != 0) return ERR_NO_LAYER;
        return layerOfFolder(ctx, own.directory, layer);
    }
    if (!settings) return ERR_NO_LAYER;
    // Unlock names the plan by the plan directory and its layer ("root;layer\\").
    std::string path = folderText(conv_planFolder(settings->directory)) + settings->name;
    return layerOfFolder(ctx, conv_directoryPart(path), layer);
}

// The layer a plan's segment stands for, else the one of the plan's folder when the segment's layer keeps
// plan registers or is not known.
int layerOfEvent(WorkFile* ctx, DBPlan* plan, GdvLayer& layer) {
    DBSegment* seg = DBownerOfPlan(plan);
    if (!seg) return ERR_NO_LAYER;
    if (layerOfNumber(ctx, DBidFromSegment(seg), layer) == 0 && !isPvFormat(layer.loader)) return 0;
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps, 1);
    return layerOfFolder(ctx, ps.directory, layer);
}

// The loaded plan of that name and folder; none for a plan of the same name from elsewhere.
DBPlan* loadedPlan(WorkFile* ctx, const std::string& name, const std::string& folder) {
    // The error_code overload keeps weakly_canonical from throwing on file system errors, and it
    // also accepts paths that do not exist.
    std::error_code ec;
    auto canonical = [&](const std::string& d) {
        std::string s = std::filesystem::weakly_canonical(d.empty() ? "." : d, ec).string();
        // "/a/b/" and "/a/b" must compare equal, so trailing slashes go; the size test keeps the
        // root "/" from shrinking to nothing.
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return s;
    };
    std::string where = canonical(folderText(folder));
    // Each segment is asked for the name separately, since plans of the same name may sit in
    // several segments; the search goes on until the folder matches too.
    for (DBSegment* s = DBfirstSegment(ctx); s; s = DBnextSegment(s)) {
        DBPlan* p = DBplanOfSegmentByName(s, name.c_str());
        PlanSettings ps{};
        if (p && DBreturnPlanSettings(p, &ps, 1) == 0 && canonical(folderText(ps.directory)) == where)
            return p;
    }
    return nullptr;
}

// A plan made from its register row, for a layer whose rows stand for plan registers.
std::intptr_t planFromRow(WorkFile* ctx, const std::string& folder, const GdvLayer& layer, std::string name,
                          int update, DBItem* target) {
    std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name = name.substr(cut + 1);
    // The register lookup and the PLANNAME comparison below both use the bare name, so the path
    // and the suffix have to be gone before either.
    if (endsWithCaseBlind(name, ".PV")) name.resize(name.size() - 3);
    GdvPlanEntry row{};
    if (DBgdvReturnPlanByName(ctx, name.c_str(), &row, 1, folderRegister(folder).c_str()) != 0) return 0;
    DBSegment* seg = nullptr;
    if (target) {
        uint16_t kind = DBreturnPointerTypOf(ctx, target);
        if (kind == PT_PLAN) return 0; // a register row makes a plan of its own, never objects in another
        if (kind == PT_SEGMENT)
            seg = static_cast<DBSegment*>(target);
        else if (kind != PT_ROOT)
            return 0;
    }
    // A plan needs a segment to hang from, so only a target of type PT_SEGMENT gets past this
    // point.
    if (!seg) return 0;
    // Name, version and extent come from the register row, scale and resolution from the layer.
    // The plan carries the format "PV" from the start, so no setFormat call is needed.
    DBPlan* plan = DBaddPlan(seg, row.name, row.version, row.xmin, row.ymin, layer.scale, row.xmax, row.ymax,
                             folderText(folder).c_str(), update, 0, 0, 3, "PV", layer.resolution);
    if (!plan) return 0;
    // The header records of the plan: the register's table "<register>.header.dbf".
    char reg[1000];
    DBgdvReturnGdvName(ctx, reg);
    if (*reg) {
        std::string table = conv_directoryPart(reg) + conv_fileNamePart(reg) + ".header.dbf";
        IOwprintf(DBgetIOpipes(ctx), "%s\n", table.c_str());
        // The header table is optional: if it does not open, the plan is still returned, just
        // without information records.
        if (ExtdbTable* t = EXTDBopen(table.c_str(), EXTDB_READ, 0)) {
            long count = EXTDBcountDatasets(t);
            for (long i = 0; i < count; ++i) {
                ExtdbRow* r = EXTDBgetDataset(t, i);
                if (!r) break;
                // The buffers are cleared for each row, so a field that cannot be read leaves an
                // empty text and not the value of the row before.
                char planName[128] = "", recName[128] = "", value[512] = "";
                EXTDBgetFieldByName(r, "PLANNAME", planName, sizeof planName);
                conv_trimRight(planName);
                // Rows marked as deleted still count in a dBASE table and are still delivered, so
                // they have to be skipped here. The name comparison ignores case.
                if (EXTDBdatasetIsDeleted(r) == 0 && SYSstrcasecmp(planName, name.c_str()) == 0) {
                    EXTDBgetFieldByName(r, "HEANAME", recName, sizeof recName);
                    EXTDBgetFieldByName(r, "HEAWERT", value, sizeof value);
                    conv_trimRight(recName);
                    conv_trimRight(value);
                    // A record without a name is dropped, one with an empty value is kept. The
                    // length passed includes the terminating zero, so "abc" is handed over as 4
                    // and an empty value as 1.
                    if (*recName)
                        DBaddInformationRecord(plan, recName, value,
                                               static_cast<int>(std::strlen(value)) + 1);
                }
                // Every fetched row is disposed of, matching or not, before the next one is
                // fetched.
                EXTDBdisposeDataset(r);
            }
            EXTDBclose(t);
        }
    }
    return reinterpret_cast<std::intptr_t>(plan);
}

} // namespace

std::intptr_t pv_onPlanEvent(int event, int reserved, int argc, char** argv, const ConverterDescriptor*,
                             WorkFile* ctx, DBPlan* plan) {
    // The pointer type is tested before anything is read from the plan; a pointer that is not a
    // plan ends the event with 0.
    if (!plan || DBreturnPointerTypOf(ctx, plan) != PT_PLAN) return 0;
    GdvLayer layer{};
    if (layerOfEvent(ctx, plan, layer) != 0) return 0;
    if (isPvFormat(layer.loader)) {
        SYSerrorMessage(ctx, ERR_PV_ITSELF);
        return 0;
    }
    const ConverterDescriptor* stored = storedFormat(ctx, layer);
    if (event == 4) {
        // Before the plan leaves the work file: a changed plan open for writing is saved into the plan
        // directory (its register row with it); one that cannot be saved stays.
        PlanSettings s{};
        DBreturnPlanSettings(plan, &s, 1);
        // A failed save returns 465 before the stored format hears of the event, so its handler
        // cannot start clearing up a plan that stays loaded.
        if ((s.flags & PLAN_WRITABLE) && s.changeMark == 1 && DBsavePlan(plan, nullptr, nullptr, 0) != 0)
            return 465;
        if (!stored || !stored->conv_onEvent) {
            // With no event handler to do it, the lock of a writable plan is released here. No
            // settings are passed, so pv_unlockPlan finds the layer through the plan, which must
            // still exist at this point.
            if (s.flags & PLAN_WRITABLE)
                pv_unlockPlan(plan, 0, nullptr, 0, ctx, DBgetConvertProcedures(ctx, "PV"));
            return 0;
        }
    }
    if (!stored || !stored->conv_onEvent) return 0;
    // While the handler runs, the plan carries the stored format's name, so code that looks at the
    // format sees its own and not "PV".
    setFormat(plan, layer.loader);
    std::intptr_t rc = stored->conv_onEvent(event, reserved, argc, argv, stored, ctx, plan);
    // The handler may have removed the plan, so the pointer is tested again before "PV" is put
    // back. Without that step later operations would bypass these slots.
    if (DBreturnPointerTypOf(ctx, plan) == PT_PLAN) setFormat(plan, "PV");
    return rc;
}

std::intptr_t pv_readPlan(int argc, char** argv, const ConverterDescriptor* d, const char* planName,
                          const char* directory, int updateFlag, WorkFile* ctx, const char* fullPath,
                          DBItem* target, int flags, std::intptr_t a11, std::intptr_t a12,
                          std::intptr_t a13) {
    if (!planName || !*planName) return 0;
    try {
        std::string name = planName;
        std::string path = folderText(directory ? directory : "") + name;
        std::size_t cut = name.find_last_of("/\\");
        // A name with a sub-path is a plan of the sub-register below the folder, never one above it.
        if (cut != std::string::npos && !isRelativeSubPath(name)) {
            SYSmessageEx(ctx, "LoadArea", 7, MSG_ERROR, nullptr, name.c_str());
            return 0;
        }
        // The folder is taken from the joined path so that a sub-path in the name counts:
        // directory "a/" with name "sub/p" gives a folder "a/sub" and the plain name "p".
        std::string folder = conv_directoryPart(path);
        std::string plain = conv_fileNamePart(path);
        GdvLayer layer{};
        if (layerOfFolder(ctx, folder, layer) != 0) {
            SYSmessageEx(ctx, "PV", 2, MSG_ERROR, nullptr, folder.c_str(), path.c_str());
            return 0;
        }
        const ConverterDescriptor* stored = storedFormat(ctx, layer);
        // Must come before the test for a read slot: a PV layer is served from its register row
        // and needs no stored converter.
        if (isPvFormat(layer.loader)) return planFromRow(ctx, folder, layer, plain, updateFlag, target);
        if (!stored || !stored->conv_read) {
            SYSmessageEx(ctx, "LoadArea", 7, MSG_ERROR, nullptr, layer.loader);
            return 0;
        }
        if (layer.state[0] == 'I') return 0; // index layers hold no plans of their own
        if (endsWithCaseBlind(plain, ".pv")) plain.resize(plain.size() - 3);
        std::intptr_t r = stored->conv_read(argc, argv, d, plain.c_str(), folder.c_str(), updateFlag, ctx,
                                            fullPath, target, flags, a11, a12, a13);
        // Small results are codes and not addresses, so the type query is reached only for values
        // above 0xFFFF. A result equal to the target means that objects went into something that
        // existed before, whose format must not change.
        if (r > 0xFFFF && reinterpret_cast<DBItem*>(r) != target && !(stored->kind & 8) &&
            DBreturnPointerTypOf(ctx, reinterpret_cast<DBItem*>(r)) == PT_PLAN) {
            // Later saves, locks and deletions of the plan come back here.
            int loading = DBsetLoadingStatus(ctx, 1);
            setFormat(reinterpret_cast<DBPlan*>(r), "PV");
            DBsetLoadingStatus(ctx, loading);
        }
        return r;
    } catch (...) {
        // Exceptions do not leave the slot: whatever was thrown is reported as out of memory, and
        // the caller gets 0 as for other failed reads.
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 0;
    }
}

std::intptr_t pv_unlockPlan(DBPlan* plan, int flags, const PlanSettings* settings, std::intptr_t fourth,
                            WorkFile* ctx, const ConverterDescriptor* d) {
    // Settings without the writable flag describe a plan that holds no write lock, so there is
    // nothing to release and the call counts as done. Null settings skip this test.
    if (settings && !(settings->flags & PLAN_WRITABLE)) return 0;
    GdvLayer layer{};
    if (layerOfPlan(ctx, plan, settings, layer) != 0) return ERR_NO_LAYER;
    const ConverterDescriptor* stored = storedFormat(ctx, layer);
    if (!stored) return ERR_NO_LAYER;
    // Handing on to the descriptor this call came in with, or to another one named PV, would
    // recurse without end; such a layer has nothing to unlock and gives 0.
    if (stored == d || isPvFormat(stored->name)) return 0;
    return stored->conv_unlock ? stored->conv_unlock(plan, flags, settings, fourth, ctx, stored) : 0;
}

std::intptr_t pv_lockPlan(DBPlan* plan, int second, const PlanSettings* settings, int, int shared,
                          WorkFile* ctx, const ConverterDescriptor* d) {
    // The reverse of the test in pv_unlockPlan: settings already marked writable need no further
    // lock.
    if (settings && (settings->flags & PLAN_WRITABLE)) return 0;
    GdvLayer layer{};
    if (layerOfPlan(ctx, plan, settings, layer) != 0) return ERR_NO_LAYER;
    const ConverterDescriptor* stored = storedFormat(ctx, layer);
    if (!stored) return ERR_NO_LAYER;
    if (stored == d || isPvFormat(stored->name)) return 0;
    // The stored format gets the number of the layer found here in place of the caller's fourth
    // argument. A format without a lock slot counts as locked, with result 0.
    return stored->conv_lock ? stored->conv_lock(plan, second, settings, layer.number, shared, ctx, stored)
                             : 0;
}

std::intptr_t pv_printHelp(int argc, char** argv, const ConverterDescriptor*, DBPlan*, WorkFile* ctx) {
    if (!SYShasSwitch(argc, argv, "HELP")) return 0;
    // SYSmessage hands over an allocated text, which has to be freed here. The result 1 tells the
    // caller that help was asked for.
    Free(SYSmessage(ctx, "PV", 1));
    return 1;
}

std::intptr_t pv_applyObjectOps(int argc, char** argv, const ConverterDescriptor*,
                                const PlanSettings* settings, int, const ApplyOperation* operations,
                                std::intptr_t, WorkFile* ctx) {
    if (!settings) return ERR_NO_LAYER;
    GdvLayer layer{};
    if (layerOfFolder(ctx, settings->directory, layer) != 0) return ERR_NO_LAYER;
    if (isPvFormat(layer.loader)) return ERR_PV_ITSELF;
    const ConverterDescriptor* stored = storedFormat(ctx, layer);
    if (!stored || !stored->conv_apply) return ERR_NO_LAYER;
    return stored->conv_apply(argc, argv, stored, settings, 0, operations, 0, ctx);
}

std::intptr_t pv_deletePlan(int argc, char** argv, WorkFile* ctx, const char* planName,
                            const char* formatName, const char* directory, const char* layerText,
                            std::intptr_t, const ConverterDescriptor*) {
    // 16 stands for missing arguments, 1 for a failure already reported to the user, 0 for
    // success. The format name must be present, but the converter that deletes is chosen by the
    // layer.
    if (!planName || !*planName || !formatName || !*formatName) return 16;
    try {
        std::string name = planName;
        if (name.find_first_of("/\\") != std::string::npos && !isRelativeSubPath(name)) {
            SYSmessageEx(ctx, "KILL", 14, MSG_ERROR, nullptr, name.c_str());
            return 1;
        }
        // The folder whose table holds the plan's row: the layer's folder (a sub-path below it), or the
        // directory's.
        std::string base =
            directory ? std::string(directory).substr(0, std::string(directory).find(';')) : "";
        std::string folder;
        GdvLayer layer{};
        int rc = 0;
        if (layerText && *layerText) {
            // The first character decides: "12" is taken as layer number 12, and "3rd" would be
            // read by atoi as 3, while a text starting with anything else is looked up as a layer
            // name.
            int number = std::isdigit(static_cast<unsigned char>(*layerText))
                             ? std::atoi(layerText)
                             : conv_gdvDefaultLayer(layerText, nullptr, ctx, base.c_str());
            rc = layerOfNumber(ctx, number, layer);
            if (rc == 0) {
                char reg[1000];
                DBgdvReturnGdvName(ctx, reg);
                folder = folderText(conv_directoryPart(reg) + layer.name);
            } else if (rc == 422 || rc == 424 || rc == 414) {
                folder = folderText(folderText(base) + layerText);
                rc = layerOfFolder(ctx, folder, layer);
            }
        } else if (!base.empty()) {
            folder = conv_directoryPart(folderText(base) + name);
            rc = layerOfFolder(ctx, folder, layer);
        } else {
            return 16;
        }
        std::string plain = conv_fileNamePart(name);
        if (rc == 0) {
            folder = conv_directoryPart(folderText(folder) + name);
            rc = DBgdvDeletePlan(ctx, plain.c_str(), folderRegister(folder).c_str());
        }
        if (rc != 0) {
            SYSerrorMessage(ctx, rc);
            return 1;
        }
        std::string reg = folderRegister(folder);
        SYSmessageEx(ctx, "KILL", 11, MSG_REPORT, nullptr, plain.c_str(), reg.c_str());
        // With this switch just the register row is removed; the stored plan and a loaded copy
        // stay as they are.
        if (SYShasSwitch(argc, argv, "ONLY_ENTER_IN_PV")) return 0;
        if (isPvFormat(layer.loader)) {
            // The layer found first may be a PV layer whose sub-folder belongs to another format,
            // so the lookup is repeated for the folder of the row. If that is PV as well, no
            // converter can delete the plan.
            if (layerOfFolder(ctx, folder, layer) != 0) {
                SYSerrorMessage(ctx, 424);
                return 1;
            }
            if (isPvFormat(layer.loader)) {
                SYSerrorMessage(ctx, ERR_PV_ITSELF);
                return 1;
            }
        }
        const ConverterDescriptor* stored = storedFormat(ctx, layer);
        if (!stored || !stored->conv_delete) {
            SYSmessageEx(ctx, "KILL", 6, MSG_ERROR, nullptr, layer.loader);
            return 1;
        }
        // The register row is already gone by now. A failure here returns 1 without entering it
        // again, and the loaded plan is left in the work file.
        if (stored->conv_delete(argc, argv, ctx, plain.c_str(), stored->name, folder.c_str(), nullptr, 0,
                                stored) != 0) {
            SYSerrorMessage(ctx, ERR_OPEN_INPUT);
            return 1;
        }
        if (DBPlan* p = loadedPlan(ctx, plain, folder)) {
            // The work file must not keep a deleted plan as its open one, so that reference is
            // cleared before DBdeletePlan.
            if (DBgetOpenPlan(ctx) == p) DBsetOpenPlan(ctx, nullptr);
            DBdeletePlan(p);
            SYSmessageEx(ctx, "KILL", 9, MSG_REPORT, nullptr, plain.c_str());
        }
        return 0;
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 1;
    }
}

} // namespace pvconv
