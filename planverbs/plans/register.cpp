// Planverwaltung: the plan register of the plan directory, driven from command lines.
//
// The register and its tables belong to the core (DBgdv...); this command prints or returns what the core
// answers, enters the stored plans of a converter (ADDPLANS), sums folder limits up (UPDATELIMITS) and
// rebuilds the register below a layer from the plan files on disk (REPAIR). Every core error is passed on as
// the sub-command's result.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core.h"
#include "plans/plans_common.h"
#include "support/conv/conv.h"
#include "support/files.h"
#include "support/planframes.h"

using namespace tervalo::plans;

namespace {

constexpr const char* SECTION = "Planverwaltung";

struct Args {
    int argc;
    char** argv;
    std::vector<std::string> plain; // words after the sub-command that are no switches
    bool has(const char* s) const { return SYShasSwitch(argc, argv, s) != 0; }
    std::string value(const char* s) const {
        const char* v = SYShasValueSwitchText(argc, argv, s);
        return v ? v : "";
    }
};

bool isSwitchWord(const char* w) {
    // "/RETURN" is a switch; "/data/plans" is an absolute folder.
    if (*w == '/') return std::strpbrk(w + 1, "/\\") == nullptr;
    for (const char* key : {"FOLDER/", "INT/", "PV/", "LOADER/", "DELFILES/"})
        if (SYSstrncasecmp(w, key, std::strlen(key)) == 0) return true;
    return false;
}

void printCoreText(WorkFile* ctx, int rc) {
    if (rc == 0) return;
    char* t = SYSerrorString(rc);
    IOwprintf(DBgetIOpipes(ctx), "%s\n", t ? t : std::to_string(rc).c_str());
    Free(t);
}

std::string directoryOf(const std::string& path) {
    std::size_t s = path.find_last_of('/');
    return s == std::string::npos ? std::string(".") : path.substr(0, s);
}

// The open register's path without extension; empty when none is open.
std::string openRegister(WorkFile* ctx) {
    char name[1000];
    DBgdvReturnGdvName(ctx, name);
    return slashes(name);
}

std::string registerDirectory(WorkFile* ctx) {
    return directoryOf(openRegister(ctx));
}

bool isFolderRegister(const std::string& path) {
    std::size_t s = path.find_last_of('/');
    return SYSstrncasecmp(path.c_str() + (s == std::string::npos ? 0 : s + 1), "GDVdefault", 10) == 0;
}

// The folder of a layer below the register directory `dir` (the first entry of its folder list, an absolute
// one as it is); empty when it would leave the directory by "..".
std::string folderOfLayer(const std::string& dir, const GdvLayer& r) {
    std::string text = r.name;
    std::string first = text.substr(0, text.find(';')), out;
    if (first.empty() || !underRoot(dir, first, out)) return std::string();
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

// The folder whose tables take the plan rows of a layer of the open register; empty when it is unknown.
std::string layerFolder(WorkFile* ctx, int layer) {
    std::string base = openRegister(ctx);
    if (base.empty()) return std::string();
    if (isFolderRegister(base)) return directoryOf(base);
    GdvLayer r{};
    if (DBgdvReturnLayer(ctx, layer, &r, 1, nullptr) != 0) return std::string();
    return folderOfLayer(directoryOf(base), r);
}

// A folder and every folder below it on disk, without following symbolic links; "backup" folders left out
// when asked.
std::vector<std::string> folderAndBelow(const std::string& folder, bool withoutBackup) {
    std::vector<std::string> out{folder};
    char native[CORE_PATH_MAX];
    if (SYSresolvePath(folder.c_str(), native, sizeof native, 1) != 0) return out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(native, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_symlink(ec) || !it->is_directory(ec)) continue;
        bool backup = withoutBackup && SYSstrcasecmp(it->path().filename().c_str(), "backup") == 0;
        if (backup) {
            it.disable_recursion_pending();
            continue;
        }
        out.push_back(it->path().string());
    }
    return out;
}

// The shared register is changed only with the rights of this session's user to the folder concerned: write
// to rewrite its tables, delete to delete its files (the folder's "rechte.conf"; a folder without one allows
// everything). A refusal is shown unless the rule asks for quiet.
bool mayChange(WorkFile* ctx, const std::string& folder, uint8_t needed) {
    uint8_t rights = conv_rightsTo(ctx, folder);
    if ((rights & needed) == needed) return true;
    if (!(rights & RIGHT_QUIET))
        SYSmessageShow(ctx, SECTION, (needed & RIGHT_WRITE) && !(rights & RIGHT_WRITE) ? 40 : 41,
                       folder.c_str());
    return false;
}

bool mayChangeAll(WorkFile* ctx, const std::vector<std::string>& folders, uint8_t needed) {
    for (const auto& f : folders)
        if (!mayChange(ctx, f, needed)) return false;
    return true;
}

// The open register's own tables: nothing to ask when no register is open (the core refuses then).
bool mayChangeRegister(WorkFile* ctx) {
    return openRegister(ctx).empty() || mayChange(ctx, registerDirectory(ctx), RIGHT_WRITE);
}

// The folders whose tables hold a row of `name` as the register's deletions find it: with a register path
// only that register's own table, with a layer only that layer's folders, else the open register's own
// table and every folder of its layers.
std::vector<std::string> foldersHolding(WorkFile* ctx, const std::string& name, int layer, const char* pv) {
    std::vector<std::string> out;
    std::string base = pv ? slashes(pv) : openRegister(ctx);
    if (base.empty()) return out;
    GdvPlanEntry e{};
    auto holds = [&](const std::string& reg) {
        return DBgdvReturnPlanByName(ctx, name.c_str(), &e, 3, reg.c_str()) == 0 ||
               DBgdvReturnPlanByName(ctx, name.c_str(), &e, 1, reg.c_str()) == 0;
    };
    std::string dir = directoryOf(base);
    if (layer == 0) {
        if (holds(base)) out.push_back(dir);
        if (pv) return out;
    }
    for (int i = 0; i < 100000; ++i) {
        GdvLayer r{};
        int rc = DBgdvReturnLayer(ctx, i, &r, 3, pv);
        if (rc == 420) continue;
        if (rc != 0) break;
        if (layer != 0 && r.number != layer) continue;
        std::string folder = folderOfLayer(dir, r);
        if (folder.empty()) continue;
        for (const auto& f : folderAndBelow(folder, false))
            if (holds(f + "/GDVdefault")) out.push_back(f);
    }
    return out;
}

// A layer word: a number, or a folder that the register's layers know.
int layerOf(WorkFile* ctx, const std::string& word, const char* pv) {
    if (word.empty()) return 0;
    if (std::isdigit(static_cast<unsigned char>(word[0]))) return std::atoi(word.c_str());
    return layerOfFolder(ctx, word.c_str(), pv);
}

// The layer of DELPLAN, GETLAYER and DELETELAYER: FOLDER/, INT/ or the plain word at `index`.
int chosenLayer(WorkFile* ctx, const Args& a, std::size_t index, const char* pv) {
    std::string folder = a.value("FOLDER");
    if (!folder.empty()) return layerOf(ctx, folder, nullptr);
    std::string n = a.value("INT");
    if (!n.empty()) return std::atoi(n.c_str());
    if (index < a.plain.size()) return layerOf(ctx, a.plain[index], pv);
    return 0;
}

std::string inPlanDirectory(WorkFile* ctx, const std::string& name) {
    std::string out;
    if (!underRoot(planDirectory(ctx), name, out)) return std::string();
    return out;
}

std::string layerLine(const GdvLayer& r, bool withLoader) {
    char line[512];
    if (withLoader)
        std::snprintf(line, sizeof line, "%d %d %f %s %d %s %d %d %s %s", r.number, r.scale, r.resolution,
                      r.name, r.version, r.state, r.v7, r.hierarchy, r.access, r.loader);
    else
        std::snprintf(line, sizeof line, "%d %d %f %s %d %s %d %d %s", r.number, r.scale, r.resolution,
                      r.name, r.version, r.state, r.v7, r.hierarchy, r.access);
    return line;
}

CommandResult cmdLayer(WorkFile* ctx, const Args& a) {
    const auto& v = a.plain;
    GdvLayer r{};
    r.number = std::atoi(v[0].c_str());
    r.scale = std::atoi(v[1].c_str());
    r.resolution = std::atof(v[2].c_str());
    SYSstrlcpy(r.name, v[3].c_str(), sizeof r.name);
    r.version = std::atoi(v[4].c_str());
    r.state[0] = v[5][0];
    r.v7 = std::atoi(v[6].c_str());
    r.hierarchy = std::atoi(v[7].c_str());
    r.access[0] = v[8][0];
    r.v10 = std::atoi(v[9].c_str());
    SYSstrlcpy(r.loader, v[10].c_str(), sizeof r.loader);
    // The register's layer table changes, and the layer folder's tables are made or renewed.
    if (!openRegister(ctx).empty()) {
        std::string folder = folderOfLayer(registerDirectory(ctx), r);
        if (!mayChangeRegister(ctx) || (!folder.empty() && !mayChange(ctx, folder, RIGHT_WRITE))) return 1;
    }
    int rc = DBgdvInsertLayer(ctx, r.number, r.scale, r.resolution, r.name, r.version, r.state[0], r.v7,
                              r.hierarchy, r.access[0], r.v10, r.loader, nullptr);
    if (rc == 416) {
        SYSmessageShow(ctx, SECTION, 13, r.name, "");
        return 416;
    }
    if (rc == 426) {
        GdvLayer old{};
        rc = DBgdvReturnLayer(ctx, r.number, &old, 1, nullptr);
        if (rc == 0) rc = DBgdvModifyLayer(ctx, r.number, 0x3FF, &r, 1, nullptr);
    }
    printCoreText(ctx, rc);
    return CR_fromNumber(rc);
}

CommandResult cmdGetPlan(WorkFile* ctx, const Args& a) {
    bool ret = a.has("RETURN");
    std::string name = a.plain[0];
    std::vector<GdvPlanEntry> entries;
    int rc;
    if (name == "*") {
        GdvPlanEntry* all = nullptr;
        int count = 0;
        rc = DBgdvListAllPlans(ctx, "*", &all, 1, 0, &count);
        if (rc == 0) entries.assign(all, all + count);
        Free(all);
    } else {
        GdvPlanEntry e{};
        rc = DBgdvReturnPlanByName(ctx, name.c_str(), &e, a.has("REAL") ? 2 : 1, nullptr);
        if (rc == 0) entries.push_back(e);
    }
    if (rc != 0) {
        printCoreText(ctx, rc);
        return CR_fromNumber(rc);
    }
    MemText text = SYSmemMerkerMake();
    for (const auto& e : entries) {
        if (ret) {
            char line[400];
            std::snprintf(line, sizeof line, "\"%s\" %f %f %f %f %d\n", e.name, e.xmin, e.ymin, e.xmax,
                          e.ymax, e.layer);
            SYSmemstrcat(&text, line);
        } else {
            SYSmessageShow(ctx, SECTION, 7, e.name, e.xmin, e.ymin, e.xmax, e.ymax, e.layer);
        }
    }
    if (ret) return CR_fromText(SYSmemDetach(&text));
    SYSmemMerkerRemove(&text);
    return 0;
}

CommandResult cmdGetPlans(WorkFile* ctx, const Args& a) {
    bool ret = a.has("RETURN"), longForm = a.has("LONG");
    std::string text;
    int last = 0;
    for (DBSegment* seg = DBfirstSegment(ctx); seg; seg = DBnextSegment(seg)) {
        SegmentSettings ss{};
        DBreturnSegmentSettings(seg, &ss, 1);
        // The session's own segments (variables, blocks, procedures) hold no plans of the register.
        if (ss.flagWord == 0 || ss.number >= SEG_FIRST_SYSTEM) continue;
        for (DBPlan* p = DBfirstPlanOfSegment(seg); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings s{};
            DBreturnPlanSettings(p, &s, 1);
            GdvPlanEntry e{};
            last = DBgdvReturnPlanByName(ctx, s.name, &e, 1, nullptr);
            char line[600];
            if (last != 0) {
                char* t = SYSerrorString(last);
                IOwprintf(DBgetIOpipes(ctx), "%s:  %s\n", s.name, t ? t : "");
                Free(t);
                continue;
            }
            if (longForm && ret)
                std::snprintf(line, sizeof line, "%s %f %f %f %f %d\n", e.name, e.xmin, e.ymin, e.xmax,
                              e.ymax, e.layer);
            else if (longForm)
                std::snprintf(line, sizeof line, "  %s\r\n  (%f,%f)(%f,%f)\r\n  layer %d\r\n", e.name, e.xmin,
                              e.ymin, e.xmax, e.ymax, e.layer);
            else
                std::snprintf(line, sizeof line, "%s\n", e.name);
            if (text.size() + std::strlen(line) < 5000) text += line;
        }
    }
    if (ret) return CR_fromText(SYSstrdup(text.c_str()));
    IOputs(DBgetIOpipes(ctx), text.c_str());
    return CR_fromNumber(last);
}

CommandResult cmdGetLayer(WorkFile* ctx, const Args& a) {
    bool ret = a.has("RETURN");
    std::string pv = a.value("PV");
    int number = chosenLayer(ctx, a, 0, pv.empty() ? nullptr : pv.c_str());
    GdvLayer r{};
    if (number != 0) {
        int rc = DBgdvReturnLayer(ctx, number, &r, 1, pv.empty() ? nullptr : pv.c_str());
        if (ret) return rc == 0 ? CR_fromText(SYSstrdup(layerLine(r, true).c_str())) : 0;
        if (rc != 0) {
            printCoreText(ctx, rc);
            return CR_fromNumber(rc);
        }
        SYSmessageShow(ctx, SECTION, 8, r.number, r.scale, r.resolution, r.name, r.version, r.state, r.v7,
                       r.hierarchy, r.access);
        return 0;
    }
    std::string lines;
    int rc = 0;
    for (int i = 0; i < 100000; ++i) {
        rc = DBgdvReturnLayer(ctx, i, &r, 3, pv.empty() ? nullptr : pv.c_str());
        if (rc == 420) continue;
        if (rc != 0) break;
        if (ret) {
            if (!lines.empty()) lines += "\n";
            lines += layerLine(r, true);
        } else {
            SYSmessageShow(ctx, SECTION, 8, r.number, r.scale, r.resolution, r.name, r.version, r.state, r.v7,
                           r.hierarchy, r.access);
        }
    }
    if (ret) return CR_fromText(SYSstrdup(lines.c_str()));
    return CR_fromNumber(rc);
}

CommandResult cmdDeleteLayer(WorkFile* ctx, const Args& a) {
    int number = chosenLayer(ctx, a, 0, nullptr);
    if (number == 0) return 1;
    std::string folder = a.value("FOLDER");
    if (folder.empty() && !a.plain.empty()) folder = a.plain[0];
    if (folder.empty() || std::isdigit(static_cast<unsigned char>(folder[0])) || !a.value("INT").empty()) {
        GdvLayer r{};
        if (DBgdvReturnLayer(ctx, number, &r, 1, nullptr) == 0) folder = r.name;
    }
    std::string dir;
    // Register tables are deleted only inside the register's own tree: an absolute folder keeps its files,
    // and so does one that a symbolic link leads out of the tree.
    bool relative =
        !folder.empty() && folder[0] != '/' && folder[0] != '\\' && !(folder.size() > 1 && folder[1] == ':');
    bool inside = relative && insideTree(registerDirectory(ctx), folder, dir);
    // Nothing is deleted unless all of it may be: the files need the delete right of their folders, the
    // register rows the write right of the folders whose tables hold them.
    std::vector<std::string> withTables, holding;
    if (inside) {
        for (const auto& f : folderAndBelow(dir, false)) {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(f, ec))
                if (e.is_regular_file(ec) &&
                    SYSmatch("*GDVDEFAULT.*", upper(e.path().filename().string()).c_str())) {
                    withTables.push_back(f);
                    break;
                }
        }
        holding = foldersHolding(ctx, folder, 0, nullptr);
    }
    if (!mayChangeRegister(ctx) || !mayChangeAll(ctx, withTables, RIGHT_DELETE) ||
        !mayChangeAll(ctx, holding, RIGHT_WRITE))
        return 1;
    if (inside) {
        std::error_code ec;
        // The folder's register tables, and those of every folder below it.
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::string n = it->path().filename().string();
            if (it->is_regular_file(ec) && SYSmatch("*GDVDEFAULT.*", upper(n).c_str()))
                std::filesystem::remove(it->path(), ec);
        }
        DBgdvDeletePlan(ctx, folder.c_str(), nullptr);
    }
    int rc = DBgdvDeleteLayer(ctx, number, nullptr);
    return CR_fromNumber(rc);
}

// The limits kept in the summary row of a folder register, read without changing it: 0; 425 when its plan
// table cannot be opened, 460 when the first row is no summary row.
int storedLimits(const std::string& gdv, double b[8]) {
    ExtdbTable* t = EXTDBopen((gdv + ".dbf").c_str(), EXTDB_READ, 0);
    if (!t) return 425;
    int rc = 460;
    if (ExtdbRow* row = EXTDBcountDatasets(t) > 0 ? EXTDBgetDataset(t, 0) : nullptr) {
        char name[128];
        EXTDBgetFieldByName(row, "NAME", name, sizeof name);
        if (name[0] == 0 || name[0] == ' ') {
            static const char* names[8] = {"XUL",    "YUL",    "XOR",    "YOR",
                                           "MINXUL", "MINYUL", "MAXXOR", "MAXYOR"};
            for (int i = 0; i < 8; ++i)
                b[i] = EXTDBgetDoubleByName(row, names[i]);
            rc = 0;
        }
        EXTDBdisposeDataset(row);
    }
    EXTDBclose(t);
    return rc;
}

// UPDATELIMITS: sums the limits of the layer's folders up into their summary rows and link entries.
int updateFolderLimits(WorkFile* ctx, const Args& a) {
    std::string word = a.plain[0];
    int layer = layerOf(ctx, word, nullptr);
    GdvLayer r{};
    if (layer < 0 || DBgdvReturnLayer(ctx, layer, &r, 1, nullptr) != 0) {
        if (getEcho(ctx) & ECHO_VERBOSE) {
            IOwprintf(DBgetIOpipes(ctx), "  %s ", word.c_str());
            SYSerrorMessage(ctx, 424);
        }
        return 424;
    }
    std::string reg = registerDirectory(ctx);
    std::vector<std::string> lines;
    if (a.plain.size() > 1) {
        std::string line = std::string(r.name) + "\\" + a.plain[1];
        std::size_t s = line.find_last_of('\\');
        lines.push_back(line.substr(0, s + 1));
    } else {
        MemText tree{};
        DBgdvGetTree(ctx, &tree, 0);
        if (tree.text) lines = split(tree.text, "\n");
        SYSmemMerkerRemove(&tree);
        if (lines.empty()) return 419;
    }
    std::string folder = layer == 0 ? std::string() : std::string(r.name);
    std::string own = reg + "/" + slashes(folder) + "/GDVdefault";
    // The registers to sum up, each with the link entry that takes its limits. Tables are rewritten only
    // inside the register's tree: a folder that leads out of it keeps its tables, and a link to one takes the
    // limits that folder holds already.
    struct Step {
        std::string gdv, entry;
        bool readOnly;
    };
    std::vector<Step> steps;
    std::vector<std::string> written;
    auto writes = [&](const std::string& dir) {
        if (std::find(written.begin(), written.end(), dir) == written.end()) written.push_back(dir);
    };
    std::string canonical;
    for (std::string line : lines) {
        if (line.empty()) continue;
        line.pop_back(); // the separator
        if (!folder.empty()) {
            if (SYSstrncasecmp(line.c_str(), folder.c_str(), folder.size()) != 0) continue;
            if (line.size() > folder.size() && line[folder.size()] != '\\') continue;
        }
        std::string e =
            line.size() > folder.size() + 1 ? line.substr(folder.size() + (folder.empty() ? 0 : 1)) : "";
        // Links: relative (".") or absolute (a drive letter, or a root slash on this system) below a layer,
        // and network links (a second backslash) everywhere.
        bool link =
            (layer != 0 && !e.empty() && (e[0] == '.' || e[0] == '/' || (e.size() > 1 && e[1] == ':'))) ||
            (!e.empty() && e[0] == '\\');
        if (link) {
            std::string linked;
            if (e[0] == '.') {
                if (!underRoot(reg, slashes(line), linked)) continue;
            } else {
                linked = slashes(e[0] == '\\' ? e.substr(1) : e);
            }
            if (!insideTree(reg, directoryOf(own), canonical)) continue;
            bool inside = insideTree(reg, linked, canonical);
            steps.push_back({linked + "/GDVdefault", e, !inside});
            if (inside) writes(linked);
            writes(directoryOf(own));
        } else {
            std::string dir = reg + "/" + slashes(line);
            if (!insideTree(reg, dir, canonical)) continue;
            steps.push_back({dir + "/GDVdefault", "", false});
            writes(dir);
        }
    }
    if (!mayChangeAll(ctx, written, RIGHT_WRITE)) return 1;
    int last = 0;
    for (const auto& step : steps) {
        double b[8] = {1e7, 1e7, -1e7, -1e7, 1e7, 1e7, -1e7, -1e7};
        last = step.readOnly ? storedLimits(step.gdv, b)
                             : DBgdvUpdatePlanLimits(ctx, step.gdv.c_str(), layer, "", &b[0], &b[1], &b[2],
                                                     &b[3], &b[4], &b[5], &b[6], &b[7], nullptr);
        if (last != 0) {
            IOwprintf(DBgetIOpipes(ctx), "  %s  ", step.gdv.c_str());
            SYSerrorMessage(ctx, last);
            break;
        }
        if (!step.entry.empty()) {
            last = DBgdvUpdatePlanLimits(ctx, own.c_str(), layer, step.entry.c_str(), &b[0], &b[1], &b[2],
                                         &b[3], &b[4], &b[5], &b[6], &b[7], nullptr);
            if (last != 0) break;
        }
    }
    return last;
}

// ADDPLANS: the stored plans of a format's layer folder into the register.
struct AddPlansData {
    WorkFile* ctx;
    int layer;
    std::vector<std::string> folders; // the expanded layer folder list, with "/"
};

int addStoredPlan(const PlanSettings* s, void* data, WorkFile* ctx) {
    auto* d = static_cast<AddPlansData*>(data);
    std::string dir = slashes(std::string(s->directory).substr(0, std::string(s->directory).find('|')));
    std::string p = dir;
    if (!p.empty() && p.back() != '/') p += '/';
    if (!dir.empty() && dir.back() != '/') dir += '/';
    auto known = [&](const std::string& x) {
        return std::find(d->folders.begin(), d->folders.end(), x) != d->folders.end();
    };
    // Shortened from the end, one folder at a time, until it is one of the layer's folders.
    while (!p.empty() && !known(p)) {
        p.pop_back();
        std::size_t cut = p.find_last_of('/');
        p = cut == std::string::npos ? std::string() : p.substr(0, cut + 1);
    }
    if (p.empty()) {
        if (d->folders.empty()) return 0;
        p = d->folders.front();
        dir = p;
    }
    std::string rest = dir.size() > p.size() ? dir.substr(p.size()) : "";
    std::string registerName = rest;
    if (!registerName.empty() && registerName.back() != '/') registerName += '/';
    registerName += s->name;
    for (auto& c : registerName)
        if (c == '/') c = '\\';
    std::string folderReg = p;
    if (!folderReg.empty() && folderReg.back() != '/') folderReg += '/';
    folderReg += "GDVdefault";
    IOwprintf(DBgetIOpipes(ctx), "%s\n", registerName.c_str());
    int rc = DBgdvInsertPlan(ctx, registerName.c_str(), s->xmin, s->ymin, s->xmax, s->ymax, d->layer,
                             folderReg.c_str(), s->xmin, s->ymin, s->xmax, s->ymax, 0);
    if (rc) SYSerrorMessage(ctx, rc);
    return 0;
}

CommandResult cmdAddPlans(WorkFile* ctx, const Args& a) {
    int layer = layerOf(ctx, a.plain[0], nullptr);
    if (layer == 0) {
        SYSmessageShow(ctx, SECTION, 1);
        return 1;
    }
    GdvLayer r{};
    int rc = DBgdvReturnLayer(ctx, layer, &r, 1, nullptr);
    if (rc) {
        printCoreText(ctx, rc);
        return 1;
    }
    std::string format = a.value("LOADER");
    if (format.empty()) format = "DBB";
    const ConverterDescriptor* d = plan_findConverter(DBgetConvertProcedures(ctx, nullptr), format.c_str());
    if (!d || !d->conv_read) {
        SYSmessageShow(ctx, SECTION, 2, format.c_str());
        return 1;
    }
    if (!d->conv_enumerate) {
        SYSmessageShow(ctx, SECTION, 3, format.c_str());
        return 1;
    }
    std::string dir = planDirectory(ctx, r.name);
    if (dir.empty()) {
        SYSmessageShow(ctx, SECTION, 13, r.name, "");
        return 1;
    }
    AddPlansData data{ctx, layer, {}};
    if (char* expanded = util_expandPathList(r.name)) {
        for (const auto& f : split(expanded, ";")) {
            std::string full;
            if (underRoot(planDirectory(ctx), f, full)) {
                if (full.back() != '/') full += '/';
                data.folders.push_back(full);
            }
        }
        Free(expanded);
    }
    // Every plan goes into the table of one of these folders.
    if (!mayChangeAll(ctx, data.folders, RIGHT_WRITE)) return 1;
    d->conv_enumerate(dir.c_str(), d, ctx, addStoredPlan, &data, 0, 0, 0, nullptr, a.argc, a.argv);
    return 0;
}

// ---- REPAIR ----
// The list of plan files for the duplicate report: in memory up to a bound, then in an overflow file of the
// temporary directory, which the report sorts and removes.
struct RepairEntry {
    std::string folder, name, extension;
};
constexpr std::size_t REPAIR_LIST_ROOM = 2002;

struct Repair {
    WorkFile* ctx;
    const Args& a;
    GdvLayer record;
    int layer;
    bool multiformat, allLimits, fast, noDup;
    std::vector<std::string> delPatterns;
    std::vector<RepairEntry> list;
    std::string overflow; // the overflow file, once the list has gone there
    bool overflowFailed = false;
    std::string root;             // the register directory: nothing outside its tree is changed
    uint8_t needed = RIGHT_WRITE; // the rights a walked folder must grant (and delete with DELFILES)
    bool verbose() const { return (getEcho(ctx) & ECHO_VERBOSE) != 0; }

    static bool isBackupExtension(const std::string& ext) {
        return ext.size() == 3 && std::tolower(static_cast<unsigned char>(ext[0])) == 'b' &&
               std::tolower(static_cast<unsigned char>(ext[1])) == 'a' &&
               (ext[2] == 'K' || ext[2] == 'k' || (ext[2] >= '1' && ext[2] <= '9'));
    }
    static bool isRegisterFile(const std::string& n) {
        for (const char* r :
             {"GDVdefault.dbf", "GDVdefault.gdv", "GDVdefault.hea", "sperren.dbf", "rechte.conf"})
            if (SYSstrcasecmp(n.c_str(), r) == 0) return true;
        return false;
    }
    static bool isLink(const std::string& n) {
        return !n.empty() && (n[0] == '.' || n[0] == '\\' || n[0] == '/' || (n.size() > 1 && n[1] == ':'));
    }
    static bool contains(const std::vector<std::string>& names, const std::string& n) {
        return std::any_of(names.begin(), names.end(),
                           [&](const std::string& s) { return SYSstrcasecmp(s.c_str(), n.c_str()) == 0; });
    }

    const ConverterDescriptor* converter(const std::string& ext) {
        if (ext.empty()) return nullptr;
        return plan_findConverter(DBgetConvertProcedures(ctx, nullptr), ext.c_str());
    }

    // A register table, tried ten times 100 ms apart (another session may hold it for a moment).
    static ExtdbTable* openTable(const std::string& path) {
        for (int attempt = 0; attempt < 10; ++attempt) {
            if (ExtdbTable* t = EXTDBopen(path.c_str(), EXTDB_READWRITE, 0)) return t;
            SYSsleep(100);
        }
        return nullptr;
    }
    // Opens a table of the register `g`, making the register first when it cannot be opened.
    ExtdbTable* openOrCreate(const std::string& g, const char* extension, const std::string& folderName) {
        if (ExtdbTable* t = openTable(g + extension)) return t;
        if (DBgdvNewDatabase(g.c_str()) != 0) return nullptr;
        DBgdvInsertLayer(ctx, layer, record.scale, record.resolution, folderName.c_str(), record.version,
                         record.state[0], record.v7, record.hierarchy, record.access[0], 0, "RUZ", g.c_str());
        return openTable(g + extension);
    }

    static void dropRow(ExtdbTable* t, long i, ExtdbRow* row) {
        EXTDBsetDatasetDeleted(row, 1);
        EXTDBputDataset(t, i, row);
    }

    // Brings the tables of register `g` in line: its layer table always; with `files` also its plan table,
    // whose plan rows stay only for plan files of the folder, whose sub-folder rows stay, and whose links are
    // handed out in `links`. Answers 0, 425 (a table that cannot be opened or made) or 460 (no summary row).
    int reconcile(const std::string& g, const std::vector<std::string>* files, const std::string& format,
                  const std::vector<std::string>& subs, std::vector<std::string>* links) {
        std::string path = slashes(g);
        std::size_t cut = path.find_last_of('/');
        std::string last = cut == std::string::npos ? path : path.substr(cut + 1);
        std::string parentPath = cut == std::string::npos ? std::string() : path.substr(0, cut);
        std::size_t cut2 = parentPath.find_last_of('/');
        std::string folderName = cut2 == std::string::npos ? parentPath : parentPath.substr(cut2 + 1);
        bool folderRegister = SYSstrncasecmp(last.c_str(), "GDVdefault", 10) == 0;
        std::string loader;
        {
            ExtdbTable* t = openOrCreate(g, ".gdv", folderName);
            if (!t) return 425;
            std::vector<std::string> seen;
            long n = EXTDBcountDatasets(t);
            for (long i = 0; i < n; ++i) {
                ExtdbRow* row = EXTDBgetDataset(t, i);
                if (!row) break;
                int state = EXTDBdatasetIsDeleted(row);
                char typ[128], rowLoader[32];
                EXTDBgetFieldByName(row, "TYP", typ, sizeof typ);
                EXTDBgetFieldByName(row, "LOADER", rowLoader, sizeof rowLoader);
                if (state == -1 ||
                    (state == 0 && (contains(seen, typ) ||
                                    (folderRegister && SYSstrcasecmp(typ, folderName.c_str()) != 0)))) {
                    dropRow(t, i, row);
                } else if (state == 0) {
                    seen.push_back(typ);
                    std::string own = rowLoader[0] == '.' ? rowLoader + 1 : rowLoader;
                    if (!format.empty() && SYSstrcasecmp(own.c_str(), format.c_str()) != 0) {
                        EXTDBputField(t, row, "LOADER", format.c_str());
                        EXTDBputDataset(t, i, row);
                        own = format;
                    }
                    if (loader.empty()) loader = own;
                }
                EXTDBdisposeDataset(row);
            }
            EXTDBclose(t);
        }
        if (!files) return 0;
        ExtdbTable* t = openOrCreate(g, ".dbf", folderName);
        if (!t) return 425;
        int rc = 0;
        long n = EXTDBcountDatasets(t);
        if (n == 0) rc = 460;
        if (ExtdbRow* summary = n > 0 ? EXTDBgetDataset(t, 0) : nullptr) {
            char name[128];
            EXTDBgetFieldByName(summary, "NAME", name, sizeof name);
            if (name[0] && name[0] != ' ') rc = 460;
            EXTDBdisposeDataset(summary);
        }
        std::vector<std::string> seen;
        for (long i = 1; rc == 0 && i < n; ++i) {
            ExtdbRow* row = EXTDBgetDataset(t, i);
            if (!row) break;
            int state = EXTDBdatasetIsDeleted(row);
            char name[128], rowLoader[32];
            EXTDBgetFieldByName(row, "NAME", name, sizeof name);
            EXTDBgetFieldByName(row, "LOADER", rowLoader, sizeof rowLoader);
            std::string nm = name;
            if (state == -1) {
                dropRow(t, i, row);
            } else if (state == 0 && contains(seen, nm)) {
                if (verbose()) SYSmessageShow(ctx, SECTION, 35, name);
                dropRow(t, i, row);
            } else if (state == 0) {
                seen.push_back(nm);
                if (isLink(nm)) {
                    if (links) links->push_back(nm);
                } else if (!contains(subs, nm)) {
                    std::string ext = (multiformat && *rowLoader) ? std::string(rowLoader) : loader;
                    std::string file = ext.empty() ? nm : nm + "." + ext;
                    if (!contains(*files, file)) {
                        if (verbose()) {
                            std::string shown = !format.empty() && *rowLoader ? nm + "." + rowLoader : nm;
                            SYSmessageShow(ctx, SECTION, 34, shown.c_str());
                        }
                        dropRow(t, i, row);
                    }
                }
            }
            EXTDBdisposeDataset(row);
        }
        EXTDBclose(t);
        return rc;
    }

    void registerFile(const std::string& folderPath, const std::string& g, const std::string& name,
                      const std::string& ext, const std::string& folderFormat, bool wasKnown) {
        const ConverterDescriptor* d = converter(ext);
        if (!d || !d->conv_read) {
            if (verbose()) {
                IOwprintf(DBgetIOpipes(ctx), "%s.%s: ", name.c_str(), ext.c_str());
                if (!d)
                    SYSmessageShow(ctx, "Load", 4, ext.c_str());
                else
                    SYSmessageShow(ctx, SECTION, 2, ext.c_str());
            }
            return;
        }
        DBSegment* seg = DBsegmentFromID(ctx, layer);
        if (!seg) seg = DBaddSegment(ctx, layer);
        if (d->conv_onEvent) d->conv_onEvent(1, 0, 0, nullptr, d, ctx, nullptr);
        const char* fmt = multiformat ? ext.c_str() : nullptr;
        int rc;
        DBPlan* plan = nullptr;
        if (fast) {
            rc = DBgdvInsertOrUpdatePlan(ctx, name.c_str(), nullptr, 0, 0, 0, 0, layer, g.c_str(), 0, 0, 0, 0,
                                         0, fmt, 1, nullptr);
        } else {
            char batch[] = "/Batch";
            char* args[1] = {batch};
            std::intptr_t r =
                d->conv_read(1, args, d, name.c_str(), folderPath.c_str(), 0, ctx, nullptr, seg, 8, 0, 0, 0);
            if (r <= 0xFFFF || DBreturnPointerTypOf(ctx, reinterpret_cast<DBItem*>(r)) != PT_PLAN) {
                if (verbose()) {
                    IOwprintf(DBgetIOpipes(ctx), "%s.%s: ", name.c_str(), ext.c_str());
                    SYSmessageShow(ctx, "Load", 9, name.c_str());
                }
                return;
            }
            plan = reinterpret_cast<DBPlan*>(r);
            PlanSettings s1{}, s2{};
            DBreturnPlanSettings(plan, &s1, 1);
            DBreturnPlanSettings(plan, &s2, 2);
            int objects = 0;
            for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
                ++objects;
            char crs[21] = {};
            if (DBInfoRecord* rec = DBfindInformationRecord(plan, "CRS")) {
                char recName[64];
                int nameLength = sizeof recName;
                int valueLength = 20;
                DBreturnInformationRecord(rec, recName, &nameLength, crs, &valueLength);
                crs[std::min(valueLength, 20)] = 0;
            }
            // The register keeps the file's name; the plan inside may call itself otherwise.
            rc = DBgdvInsertOrUpdatePlan(ctx, name.c_str(), &s1, s1.xmin, s1.ymin, s1.xmax, s1.ymax, layer,
                                         g.c_str(), s2.sxmin, s2.symin, s2.sxmax, s2.symax, objects, fmt,
                                         s1.version, *crs ? crs : nullptr);
            if (rc == 460 && SYSstrcasecmp(ext.c_str(), folderFormat.c_str()) == 0)
                rc = DBgdvInsertOrUpdatePlan(ctx, name.c_str(), &s1, s1.xmin, s1.ymin, s1.xmax, s1.ymax,
                                             layer, g.c_str(), s2.sxmin, s2.symin, s2.sxmax, s2.symax,
                                             objects, nullptr, s1.version, *crs ? crs : nullptr);
        }
        if (verbose()) {
            if (rc)
                SYSerrorMessage(ctx, rc);
            else
                SYSmessageShow(ctx, SECTION, wasKnown ? 37 : 36, name.c_str(), ext.c_str());
        }
        if (plan) {
            std::intptr_t answer = 0;
            if (d->conv_onEvent) {
                PlanSettings s{};
                DBreturnPlanSettings(plan, &s, 1);
                char* args[1] = {reinterpret_cast<char*>(&s)};
                answer = d->conv_onEvent(4, 0, 1, args, nullptr, ctx, plan);
            }
            if (answer != 464 && DBreturnPointerTypOf(ctx, plan) == PT_PLAN) DBdeletePlan(plan);
        }
    }

    // The plan files of a folder as "name.ext": files of a known format that are no backups; a format whose
    // converter enumerates gives its plans instead of its files.
    std::vector<std::string> storedPlans(const std::vector<std::string>& files,
                                         const std::string& folderPath) {
        std::vector<std::string> out;
        std::vector<std::string> enumerated;
        struct Names {
            std::vector<std::string>* out;
            std::string extension;
        };
        for (const auto& f : files) {
            std::size_t dot = f.find_last_of('.');
            if (dot == std::string::npos || dot == 0) continue;
            std::string ext = f.substr(dot + 1);
            const ConverterDescriptor* d = isBackupExtension(ext) ? nullptr : converter(ext);
            if (!d) continue;
            if (!d->conv_enumerate) {
                out.push_back(f);
                continue;
            }
            if (contains(enumerated, ext)) continue;
            enumerated.push_back(ext);
            Names names{&out, ext};
            // The folder itself: the register path beside it names no directory a converter could list.
            d->conv_enumerate(
                folderPath.c_str(), d, ctx,
                [](const PlanSettings* s, void* data, WorkFile*) {
                    auto* n = static_cast<Names*>(data);
                    n->out->push_back(std::string(s->name) + "." + n->extension);
                    return 0;
                },
                &names, 0, 1, 0, nullptr, a.argc, a.argv);
        }
        return out;
    }

    void remember(const std::string& folderPath, const std::string& name, const std::string& ext) {
        std::string shown =
            folderPath.size() > 50 ? "..." + folderPath.substr(folderPath.size() - 46) : folderPath;
        list.push_back({shown, name, ext});
        if (list.size() < REPAIR_LIST_ROOM || overflowFailed) return;
        if (!spill()) {
            SYSmessageShow(ctx, SECTION, 20);
            overflowFailed = true;
        }
    }

    // Moves the list into the overflow file, made in the temporary directory on first use.
    bool spill() {
        if (overflow.empty()) {
            const char* dir = nullptr;
            for (const char* v : {"TMP", "MTEMP", "TMPDIR"})
                if (!dir) dir = std::getenv(v);
            std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/flnmsXXXXXX.log";
            std::vector<char> name(pattern.begin(), pattern.end());
            name.push_back('\0');
            int fd = mkstemps(name.data(), 4);
            if (fd < 0) return false;
            ::close(fd);
            overflow = name.data();
        }
        std::FILE* f = std::fopen(overflow.c_str(), "a");
        if (!f) return false;
        for (const auto& e : list)
            std::fprintf(f, "%s.%s in %s\n", e.name.c_str(), e.extension.c_str(), e.folder.c_str());
        bool ok = std::fclose(f) == 0;
        if (ok) list.clear();
        return ok;
    }

    int walk(const std::string& folder, const std::string& parent, int depth) {
        if (depth > 32) return 0;
        std::string folderPath;
        std::string parentDir = slashes(parent).substr(0, slashes(parent).find_last_of('/'));
        if (!underRoot(parentDir, folder, folderPath)) {
            SYSmessageShow(ctx, SECTION, 13, "", folder.c_str());
            return 416;
        }
        if (folderPath.back() != '/') folderPath += '/';
        std::string g = folderPath + "GDVdefault";
        std::error_code ec;
        std::vector<std::string> subs, files;
        for (const auto& e : std::filesystem::directory_iterator(folderPath, ec)) {
            std::string n = e.path().filename().string();
            if (e.is_directory(ec)) {
                if (SYSstrcasecmp(n.c_str(), "backup") != 0) subs.push_back(n);
            } else if (!isRegisterFile(n)) {
                // DELFILES never reaches the register's own tables.
                bool del = false;
                for (const auto& p : delPatterns)
                    del = del || SYSmatch(upper(p).c_str(), upper(n).c_str());
                if (del)
                    std::filesystem::remove(e.path(), ec);
                else
                    files.push_back(n);
            }
        }
        std::sort(subs.begin(), subs.end());
        std::sort(files.begin(), files.end());
        // The folder's format: the known extension with most files (a later one must have more to win).
        std::string format;
        std::vector<std::pair<std::string, int>> counts;
        for (const auto& f : files) {
            std::size_t dot = f.find_last_of('.');
            if (dot == std::string::npos) continue;
            std::string ext = f.substr(dot + 1);
            if (isBackupExtension(ext)) {
                std::size_t d2 = dot == 0 ? std::string::npos : f.find_last_of('.', dot - 1);
                if (d2 == std::string::npos) continue;
                ext = f.substr(d2 + 1, dot - d2 - 1);
            }
            if (!converter(ext)) continue;
            auto it = std::find_if(counts.begin(), counts.end(),
                                   [&](auto& c) { return SYSstrcasecmp(c.first.c_str(), ext.c_str()) == 0; });
            if (it == counts.end())
                counts.push_back({upper(ext), 1});
            else
                ++it->second;
        }
        int best = 0;
        for (const auto& c : counts)
            if (c.second > best) {
                best = c.second;
                format = c.first;
            }
        if (counts.size() > 1 && !multiformat) {
            std::string names;
            for (const auto& c : counts)
                names += (names.empty() ? "" : ",") + c.first;
            SYSmessageShow(ctx, SECTION, 15, folderPath.c_str(), names.c_str());
        }
        std::vector<std::string> plans = storedPlans(files, folderPath);
        // One reconciliation with everything known: against the sub-folders alone it would drop every plan
        // row, and each plan would then be read again.
        std::vector<std::string> links;
        int tables = reconcile(g, &plans, format, subs, &links);
        if (tables) {
            IOwprintf(DBgetIOpipes(ctx), "  %s ", g.c_str());
            SYSerrorMessage(ctx, tables);
        }
        int last = tables;
        if (!subs.empty() && !files.empty()) SYSmessageShow(ctx, SECTION, 14, folderPath.c_str());
        std::vector<std::string> below = subs;
        below.insert(below.end(), links.begin(), links.end());
        for (const auto& s : below) {
            if (s.size() > 99) {
                bool absolute = s[0] == '\\' || s[0] == '/' || (s.size() > 1 && s[1] == ':');
                SYSmessageShow(ctx, SECTION, 13, absolute ? "" : folderPath.c_str(), s.c_str());
                continue;
            }
            // A link (or a folder that is a symbolic link) leading out of the register's tree is left as it
            // is; a folder inside it is changed only with the user's rights to it.
            std::string target, canonical;
            if (underRoot(folderPath, s, target)) {
                if (!insideTree(root, target, canonical)) {
                    SYSmessageShow(ctx, SECTION, 42, s.c_str());
                    continue;
                }
                if (!mayChange(ctx, canonical, needed)) {
                    last = 1;
                    continue;
                }
            }
            int rc = DBgdvRepair(ctx, g.c_str(), layer, s.c_str(), record);
            if (rc || verbose()) {
                IOwprintf(DBgetIOpipes(ctx), "  %s ", g.c_str());
                SYSerrorMessage(ctx, rc);
            }
            if (rc == 0) {
                int w = walk(s, g, depth + 1);
                if (w) last = w;
            } else {
                last = rc;
            }
        }
        // A folder whose tables are unusable keeps them as they are.
        if (tables) return last;
        for (const auto& f : plans) {
            std::size_t dot = f.find_last_of('.');
            std::string name = f.substr(0, dot), ext = f.substr(dot + 1);
            if (!multiformat && SYSstrcasecmp(ext.c_str(), format.c_str()) != 0) {
                if (verbose()) SYSmessageShow(ctx, SECTION, 38, f.c_str());
                continue;
            }
            GdvPlanEntry e{};
            int known = DBgdvReturnPlanByName(ctx, name.c_str(), &e, 1, g.c_str());
            if (known == 424 || allLimits) registerFile(folderPath, g, name, ext, format, known == 0);
            if (!noDup) remember(folderPath, name, ext);
        }
        GdvLayer own = record;
        if (subs.empty())
            std::strcpy(own.state, "R");
        else if (!files.empty())
            std::strcpy(own.state, "M");
        if (!format.empty())
            SYSstrlcpy(own.loader, format.c_str(), sizeof own.loader);
        else if (!files.empty())
            std::strcpy(own.loader, "RUZ");
        else {
            GdvLayer reg{};
            SYSstrlcpy(own.loader, DBgdvReturnLayer(ctx, layer, &reg, 1, nullptr) == 0 ? reg.loader : "RUZ",
                       sizeof own.loader);
        }
        DBgdvModifyLayer(ctx, record.number, 0x210, &own, 1, g.c_str());
        // The folder's limits into its entry of the register above.
        double b[8] = {1e7, 1e7, -1e7, -1e7, 1e7, 1e7, -1e7, -1e7};
        if (DBgdvUpdatePlanLimits(ctx, g.c_str(), layer, "", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6],
                                  &b[7], nullptr) == 0 &&
            b[0] <= b[2])
            DBgdvUpdatePlanLimits(ctx, parent.c_str(), layer, folder.c_str(), &b[0], &b[1], &b[2], &b[3],
                                  &b[4], &b[5], &b[6], &b[7], nullptr);
        return last;
    }

    // Plan names that occur more than once, with the folders that hold them.
    void reportDuplicates() {
        IOPipes* pipes = DBgetIOpipes(ctx);
        IOwprintf(pipes, "\n");
        if (overflow.empty()) {
            std::stable_sort(list.begin(), list.end(),
                             [](const RepairEntry& x, const RepairEntry& y) { return x.name < y.name; });
            for (std::size_t i = 1; i < list.size(); ++i) {
                if (list[i].name.empty() || list[i].name != list[i - 1].name) continue;
                if (i < 2 || list[i - 2].name != list[i].name) {
                    SYSmessageShow(ctx, SECTION, 21, list[i - 1].name.c_str(), ".",
                                   list[i - 1].extension.c_str());
                    IOwprintf(pipes, "%s\n", list[i - 1].folder.c_str());
                }
                IOwprintf(pipes, "%s\n", list[i].folder.c_str());
            }
            return;
        }
        // The overflow file: its lines ("name.ext in folder") sorted case-blind, then read in groups.
        std::vector<std::string> lines;
        if (spill()) {
            std::ifstream in(overflow);
            for (std::string line; std::getline(in, line);)
                lines.push_back(line);
            if (in.bad()) lines.clear(), overflowFailed = true;
        } else {
            overflowFailed = true;
        }
        std::remove(overflow.c_str());
        overflow.clear();
        if (overflowFailed) {
            SYSmessageShow(ctx, SECTION, 20);
            return;
        }
        auto key = [](const std::string& l) { return l.substr(0, l.find(' ')); };
        std::stable_sort(lines.begin(), lines.end(), [](const std::string& x, const std::string& y) {
            return SYSstrcasecmp(x.c_str(), y.c_str()) < 0;
        });
        auto rest = [](const std::string& l) {
            std::size_t at = l.find(" in ");
            return at == std::string::npos ? std::string() : l.substr(at + 4);
        };
        for (std::size_t i = 1; i < lines.size(); ++i) {
            if (SYSstrcasecmp(key(lines[i]).c_str(), key(lines[i - 1]).c_str()) != 0) continue;
            if (i < 2 || SYSstrcasecmp(key(lines[i - 2]).c_str(), key(lines[i]).c_str()) != 0) {
                SYSmessageShow(ctx, SECTION, 21, key(lines[i - 1]).c_str(), "", "");
                IOwprintf(pipes, "%s\n", rest(lines[i - 1]).c_str());
            }
            IOwprintf(pipes, "%s\n", rest(lines[i]).c_str());
        }
    }
};

int cmdRepair(WorkFile* ctx, const Args& a) {
    std::string word = a.plain[0];
    int layer = layerOf(ctx, word, nullptr);
    GdvLayer rec{};
    int rc = DBgdvReturnLayer(ctx, layer, &rec, 1, nullptr);
    if (rc) {
        if (getEcho(ctx) & ECHO_VERBOSE) {
            IOwprintf(DBgetIOpipes(ctx), "  %s ", word.c_str());
            if (rc == 424) SYSerrorMessage(ctx, rc);
        }
        return rc;
    }
    std::strcpy(rec.state, "D");
    std::strcpy(rec.loader, "PV");
    rec.v10 = 1;
    Repair r{ctx, a, rec, layer, a.has("MULTIFORMAT"), a.has("ALL_LIMITS"), a.has("FAST"), a.has("NODUP"),
             {},  {}};
    std::string del = a.value("DELFILES");
    if (!del.empty()) r.delPatterns = split(del, ";");
    char p[500];
    DBgdvReturnGdvName(ctx, p);
    r.root = directoryOf(slashes(p));
    if (!r.delPatterns.empty()) r.needed |= RIGHT_DELETE;
    // Nothing is changed unless the layer's folder lies inside the register's tree and the user may change
    // the register and every folder of the layer.
    std::string joined, layerDir;
    bool plain = underRoot(r.root, rec.name, joined);
    if (plain && !insideTree(r.root, rec.name, layerDir)) {
        SYSmessageShow(ctx, SECTION, 42, rec.name);
        return 1;
    }
    if (!mayChange(ctx, r.root, RIGHT_WRITE)) return 1;
    if (plain && !mayChangeAll(ctx, folderAndBelow(layerDir, true), r.needed)) return 1;
    // The register's own layer table first, then the layer's folder entry.
    int steps = r.reconcile(p, nullptr, "", {}, nullptr);
    if (steps == 0) steps = DBgdvRepair(ctx, p, layer, rec.name, rec);
    if (steps || r.verbose()) {
        IOwprintf(DBgetIOpipes(ctx), "\n  %s ", p);
        SYSerrorMessage(ctx, steps);
    }
    int walked = steps == 0 ? r.walk(rec.name, p, 0) : 0;
    if (!r.noDup) r.reportDuplicates();
    if (walked) return walked;
    if (steps) return steps;
    Args limits = a;
    limits.plain = {word};
    return updateFolderLimits(ctx, limits);
}

} // namespace

TERVALO_EXPORT CommandResult Planverwaltung(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, SECTION, 1);
        return 1;
    }
    Args a{argc, argv, {}};
    for (int i = 1; i < argc; ++i)
        if (!isSwitchWord(argv[i])) a.plain.push_back(argv[i]);
    std::string sub = upper(argv[0]);
    auto need = [&](std::size_t n, bool exact = false) {
        if (exact ? a.plain.size() == n : a.plain.size() >= n) return true;
        SYSmessageShow(ctx, SECTION, 1);
        return false;
    };
    if (sub == "CREATE" || sub == "OPEN") {
        if (!need(1)) return 1;
        std::string path = inPlanDirectory(ctx, a.plain[0]);
        if (path.empty()) {
            SYSmessageShow(ctx, "Load", 12, a.plain[0].c_str());
            return 1;
        }
        if (sub == "CREATE") {
            if (!mayChange(ctx, directoryOf(slashes(path)), RIGHT_WRITE)) return 1;
            int rc = DBgdvNewDatabase(path.c_str());
            printCoreText(ctx, rc);
            return 0;
        }
        int rc = DBgdvOpen(ctx, path.c_str(), 1);
        if (rc) rc = DBgdvOpen(ctx, path.c_str(), 0);
        if (rc) {
            char* t = SYSerrorString(rc);
            IOwprintf(DBgetIOpipes(ctx), "%s\n", t ? t : "");
            Free(t);
            return 1;
        }
        return 0;
    }
    if (sub == "CLOSE") {
        printCoreText(ctx, DBgdvClose(ctx));
        return 1;
    }
    if (sub == "GETTREE") {
        MemText text = SYSmemMerkerMake();
        DBgdvGetTree(ctx, &text, 0);
        return CR_fromText(SYSmemDetach(&text));
    }
    if (sub == "UPDATELIMITS") {
        if (!need(1)) return 1;
        return CR_fromNumber(updateFolderLimits(ctx, a));
    }
    if (sub == "LAYER") {
        if (!need(11, true)) return 1;
        return cmdLayer(ctx, a);
    }
    if (sub == "PLAN") {
        if (!need(6)) return 1;
        const auto& v = a.plain;
        double box[4];
        for (int i = 0; i < 4; ++i)
            box[i] = std::atof(v[1 + i].c_str());
        int layer = layerOf(ctx, v[5], nullptr);
        // The row goes into the named register's table, else into that of the layer's folder.
        std::string target = v.size() > 6 ? directoryOf(slashes(v[6])) : layerFolder(ctx, layer);
        if (!target.empty() && !mayChange(ctx, target, RIGHT_WRITE)) return 1;
        int rc = DBgdvInsertPlan(ctx, v[0].c_str(), box[0], box[1], box[2], box[3], layer,
                                 v.size() > 6 ? v[6].c_str() : nullptr, box[0], box[1], box[2], box[3], 0);
        printCoreText(ctx, rc);
        return CR_fromNumber(rc);
    }
    if (sub == "DELPLAN" || sub == "DELETEPLAN") {
        if (!need(1)) return 1;
        std::string pv = a.value("PV");
        const char* reg = argc == 2 || pv.empty() ? nullptr : pv.c_str();
        int layer = argc == 2 ? 0 : chosenLayer(ctx, a, 1, nullptr);
        // The row is deleted from every table that holds it: each of those folders must allow it.
        if (!mayChangeAll(ctx, foldersHolding(ctx, a.plain[0], layer, reg), RIGHT_WRITE)) return 1;
        int rc = layer == 0 ? DBgdvDeletePlan(ctx, a.plain[0].c_str(), reg)
                            : DBgdvDeletePlanInLayer(ctx, a.plain[0].c_str(), layer, reg);
        printCoreText(ctx, rc);
        return CR_fromNumber(rc);
    }
    if (sub == "GETPLAN") {
        if (!need(1)) return 1;
        return cmdGetPlan(ctx, a);
    }
    if (sub == "GETPLANS") return cmdGetPlans(ctx, a);
    if (sub == "GETLAYER") return cmdGetLayer(ctx, a);
    if (sub == "DELETELAYER") return cmdDeleteLayer(ctx, a);
    if (sub == "ADDPLANS") {
        if (!need(1)) return 1;
        return cmdAddPlans(ctx, a);
    }
    if (sub == "ADDHEADER") {
        if (!need(4, true)) return 1;
        if (!mayChangeRegister(ctx)) return 1;
        int rc = DBgdvInsertHeader(ctx, a.plain[0].c_str(), std::atoi(a.plain[1].c_str()), a.plain[2].c_str(),
                                   a.plain[3].c_str(), 0);
        SYSerrorMessage(ctx, rc);
        return 0;
    }
    if (sub == "INDEX") {
        if (!need(9, true)) return 1;
        if (!mayChangeRegister(ctx)) return 1;
        const auto& v = a.plain;
        int rc = DBgdvCreateIndex(ctx, std::atoi(v[0].c_str()), v[1].c_str(), std::atof(v[2].c_str()),
                                  std::atof(v[3].c_str()), static_cast<double>(std::atoi(v[4].c_str())),
                                  std::atof(v[5].c_str()), std::atof(v[6].c_str()), std::atoi(v[7].c_str()),
                                  std::atoi(v[8].c_str()));
        SYSerrorMessage(ctx, rc);
        return 0;
    }
    if (sub == "REPAIR") {
        if (!need(1)) return 1;
        return CR_fromNumber(cmdRepair(ctx, a));
    }
    return 1;
}
