// Saving into a plan directory: through the stored format of the plan's register layer, followed by the
// plan's register row (and the summary rows of the registers above it); a plan grown too big is split into
// the tile plans of a grid instead, and a plan made up of several stored plans can be put back into them.
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "pv_plugin.h"
#include "pv_tiles.h"
#include "support/conv/conv.h"

namespace pvconv {
namespace {

// Saves a plan through its layer's stored format and keeps the register rows in step with it.
// pv_writePlan reads the settings and tries splitBigPlan when the plan is too big; otherwise, or
// when objects remain, it may hand objects to stored plans through distributeToTile, then writes
// what is left and enters the extents in the register and in those above it. Both ways move
// objects between plans of one work file rather than copying them. Tiles are written through the
// converter's write slot, which can split them again; a counter per thread bounds that.
constexpr int ERR_SAVE = 419;
constexpr int ERR_REFUSED = 116;
constexpr int ERR_NO_REGISTER = 422;
constexpr int ERR_PV_ITSELF = 466;
constexpr const char* SECTION = "Planverwaltung";

// maxObjects 0 switches splitting off, waitReload is in seconds, and frameKey 0 leaves new tiles
// without a frame.
struct SaveSettings {
    long maxObjects = 0;
    double bigPlanSize = 10000000;
    long waitReload = 0;
    bool deleteSplit = false;
    double scaleFactor = 1;
    int frameKey = 0, frameDka = 0;
};

// Text that is no number counts as 0, as atof gives it.
double numberVariable(WorkFile* ctx, const char* name, const char* fallback) {
    char buffer[64];
    DBgetVariableText(ctx, name, buffer, fallback, 8, -1);
    return std::atof(buffer);
}

SaveSettings settingsOf(WorkFile* ctx) {
    SaveSettings s;
    s.maxObjects = static_cast<long>(numberVariable(ctx, "SYSTEM.Formate.PV.Save.MaxObjects", "0"));
    s.bigPlanSize = numberVariable(ctx, "SYSTEM.Formate.PV.Save.BigPlanSize", "10000000");
    s.waitReload = static_cast<long>(numberVariable(ctx, "SYSTEM.Formate.PV.Save.WaitReload", "0"));
    s.deleteSplit = numberVariable(ctx, "SYSTEM.Formate.PV.Save.DeleteSplittedPlans", "0") != 0;
    s.scaleFactor = std::max<double>(1, DBgetVariableLong(ctx, "SYSTEM.Formate.PV.Save.scaleFactor", 1, 8));
    char frame[64];
    DBgetVariableText(ctx, "SYSTEM.Formate.PV.Save.Autorahmen", frame, "", 8, -1);
    // "12,3" gives 12 and 3, since atoi stops at the comma; without a comma the second number
    // stays 0.
    s.frameKey = std::atoi(frame);
    if (const char* comma = std::strchr(frame, ',')) s.frameDka = std::atoi(comma + 1);
    return s;
}

int objectCount(DBPlan* plan) {
    int n = 0;
    for (DBObject* o = DBfirstObjectOfPlan(plan); o; o = DBnextObjectOfPlan(o))
        ++n;
    return n;
}

// Clears the bit that isChanged tests, so a plan just written does not count as changed any more.
void markSaved(DBPlan* plan) {
    PlanSettings s{};
    if (DBreturnPlanSettings(plan, &s, 1) != 0) return;
    s.changeMark = 0;
    s.flags &= static_cast<uint8_t>(~PLAN_MODIFIED);
    DBmodifyPlanSettings(plan, PLM_FLAGS, &s, 2);
}

bool isChanged(DBPlan* plan) {
    PlanSettings s{};
    return DBreturnPlanSettings(plan, &s, 1) == 0 && (s.flags & PLAN_MODIFIED);
}

// ---- which objects lie in a tile ----

bool inside(double x, double y, double xmin, double ymin, double xmax, double ymax) {
    // A point on a shared edge lies in both tiles; the first tile visited takes the object, which
    // has then left the big plan.
    return x >= xmin && x <= xmax && y >= ymin && y <= ymax;
}

// One point is enough; a line that crosses the tile without having a point in it does not count.
bool pointsInside(DBPoint* first, double xmin, double ymin, double xmax, double ymax) {
    for (DBPoint* p = first; p; p = DBnextPointOfString(p)) {
        PointSettings s{};
        if (DBreturnPointSettings(p, &s) == 0 && inside(s.x, s.y, xmin, ymin, xmax, ymax)) return true;
    }
    return false;
}

// The object's extent meets the tile and one of its string, symbol, point-element or text points lies in it
// (edges count as inside).
bool objectInTile(DBObject* o, double xmin, double ymin, double xmax, double ymax) {
    ObjectSettings os{};
    // An object with an inverted extent lies in no tile and so stays in the big plan.
    if (DBreturnObjectSettings(o, &os) != 0 || os.xmax < os.xmin) return false;
    if (os.xmax < xmin || os.xmin > xmax || os.ymax < ymin || os.ymin > ymax) return false;
    for (DBElement* e = DBfirstElementOfObject(o); e; e = DBnextElementOfObject(e)) {
        switch (DBreturnPointerTyp(e)) {
        case PT_STRING:
            if (pointsInside(DBfirstPointOfString(static_cast<DBString*>(e)), xmin, ymin, xmax, ymax))
                return true;
            break;
        case PT_SYMBOL: {
            SymbolSettings s{};
            if (DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &s) == 0 &&
                inside(s.x, s.y, xmin, ymin, xmax, ymax))
                return true;
            break;
        }
        case PT_POINTELEMENT: {
            PointelementSettings s{};
            if (DBreturnPointelementSettings(static_cast<DBPointElement*>(e), &s) == 0 &&
                inside(s.x, s.y, xmin, ymin, xmax, ymax))
                return true;
            break;
        }
        case PT_TEXT: {
            TextSettings s{};
            if (DBreturnTextSettings(static_cast<DBText*>(e), &s) == 0 &&
                inside(s.x, s.y, xmin, ymin, xmax, ymax))
                return true;
            break;
        }
        default:
            break;
        }
    }
    return false;
}

// Moves the big plan's objects that lie in the tile into the tile plan; answers how many.
int moveInto(DBPlan* big, DBPlan* tile, double xmin, double ymin, double xmax, double ymax,
             std::vector<DBObject*>* moved = nullptr) {
    int n = 0;
    for (DBObject* o = DBfirstObjectOfPlan(big); o;) {
        // Fetched before the move, which takes the object out of this plan's chain.
        DBObject* next = DBnextObjectOfPlan(o);
        // An object whose move fails stays where it is and is not counted.
        if (objectInTile(o, xmin, ymin, xmax, ymax) && DBmoveObjectToPlan(o, tile) == 0) {
            ++n;
            if (moved) moved->push_back(o);
        }
        o = next;
    }
    return n;
}

// ---- tile plans of the register ----

struct Distribution {
    WorkFile* ctx;
    int argc;
    char** argv;
    DBPlan* big;
    // Copied when the distribution is set up; the name and extent of listed plans are compared
    // with these values.
    PlanSettings bigSettings;
    const ConverterDescriptor* pv;
    // Below 1 no stored plan is read, and only tiles already loaded are used.
    long waitMs;
    DBPlan* lastTile = nullptr;
    int flags; // 1 load a missing tile plan, 2 save it after moving, 4 drop it after a good save
};

// The tile plan of that name: the loaded one of the big plan's segment, else the stored one read for changes,
// waiting for a plan another holds while the wait time allows.
DBPlan* loadTilePlan(Distribution& d, const char* name, const char* directory, bool* loadedHere) {
    *loadedHere = false;
    DBSegment* seg = DBownerOfPlan(d.big);
    if (DBPlan* p = DBplanOfSegmentByName(seg, name)) return p;
    if (d.waitMs < 1 || !d.pv || !d.pv->conv_read) return nullptr;
    // Tries go on while 2 to the power of `next` stays within waitMs, with a longer pause each
    // time. 1000 allows ten reads with pauses of 200, 400 and so on up to 1800 ms between them; 1
    // allows a single read.
    for (int o = 0;; ++o) {
        std::intptr_t r = d.pv->conv_read(0, nullptr, d.pv, name, directory, 1, d.ctx, nullptr, seg,
                                          o == 0 ? 0 : 1, 0, 0, 0);
        // The slot answers a plan address or a small code in the same number; values up to 65535
        // are taken as codes, and the type test confirms the rest.
        auto* p = r > 0xFFFF ? reinterpret_cast<DBPlan*>(r) : nullptr;
        if (p && DBreturnPointerTypOf(d.ctx, p) == PT_PLAN) {
            PlanSettings s{};
            DBreturnPlanSettings(p, &s, 1);
            if (s.flags & PLAN_WRITABLE) {
                *loadedHere = true;
                return p;
            }
            DBdeletePlan(p); // held by another: of no use to move objects into
        }
        int next = o + 1;
        if ((100L << next) > d.waitMs) return nullptr;
        SYSmessageEx(d.ctx, SECTION, 31, MSG_ERROR, nullptr, name);
        std::this_thread::sleep_for(std::chrono::milliseconds(next * 200));
    }
}

// Called for each plan the listing reports. It answers 1 to end the listing once the big plan is
// empty, and passes over the big plan itself and plans whose extent misses it.
int distributeToTile(const PlanSettings* listed, void* data, WorkFile* ctx) {
    auto& d = *static_cast<Distribution*>(data);
    if (!DBfirstObjectOfPlan(d.big)) return 1;
    if (SYSstrcasecmp(listed->name, d.bigSettings.name) == 0) return 0; // the plan itself
    PvArea big{1, d.bigSettings.xmin, d.bigSettings.ymin, d.bigSettings.xmax, d.bigSettings.ymax};
    if (!overlaps(big, listed->xmin, listed->ymin, listed->xmax, listed->ymax)) return 0;
    bool verbose = getEcho(ctx) & ECHO_VERBOSE;
    IOPipes* io = DBgetIOpipes(ctx);
    DBPlan* tile = nullptr;
    bool loadedHere = false;
    int moved = 0;
    for (DBObject* o = DBfirstObjectOfPlan(d.big); o;) {
        DBObject* next = DBnextObjectOfPlan(o);
        if (objectInTile(o, listed->xmin, listed->ymin, listed->xmax, listed->ymax)) {
            // The tile is fetched only when the first object lying in it is found, so plans that
            // would receive nothing are not read.
            if (!tile) {
                if (!(d.flags & 1)) break;
                if (verbose) IOwprintf(io, "Lade %s\n", listed->name);
                std::string directory(listed->directory);
                // The listing can report a folder as "a/b|"; the bar and what follows it are cut
                // off here.
                tile = loadTilePlan(d, listed->name, directory.substr(0, directory.find('|')).c_str(),
                                    &loadedHere);
                if (!tile) break;
                if (verbose) IOwprintf(io, "geladen\n");
            }
            if (DBmoveObjectToPlan(o, tile) == 0) ++moved;
        }
        o = next;
    }
    if (tile) {
        d.lastTile = tile;
        if (verbose) IOwprintf(io, "%d Objekte mehr\n", moved);
        // If the save fails the tile stays in the work file, and with it the objects just moved
        // there.
        if (d.flags & 2) {
            if (verbose) IOwprintf(io, "Sichere %s\n", listed->name);
            // Only plans this distribution loaded leave the work file again.
            if (DBsavePlan(tile, nullptr, nullptr, 0) == 0 && (d.flags & 4) && loadedHere) DBdeletePlan(tile);
        }
    }
    if (verbose) IOwprintf(io, "Fertig %s\n", listed->name);
    return DBfirstObjectOfPlan(d.big) ? 0 : 1;
}

// ---- splitting ----

// A frame object along the four corners of a new tile plan.
void addFrame(DBPlan* tile, const SaveSettings& s, double x0, double y0, double x1, double y1) {
    int16_t key = static_cast<int16_t>(s.frameKey);
    DBObject* o = DBaddObject(tile, &key, 1);
    DBString* st = o ? DBaddString(o, 0, 0, s.frameDka) : nullptr;
    if (!st) return;
    // Five points close the ring: the last one repeats the first corner.
    double corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
    for (int i = 0; i < 5; ++i) {
        double xyz[3] = {corners[i][0], corners[i][1], 0};
        DBaddPointExisting(st, xyz, i == 0 ? 3 : 1, 0, 0, 1);
    }
}

// Counts the splits nested on this thread, since writing a tile can split that tile in turn.
thread_local int t_splitDepth = 0;

// Answers 0 only when the plan was emptied into tiles. After any other answer pv_writePlan goes on
// with the plain save, so objects that found no tile are kept.
int splitBigPlan(int argc, char** argv, const ConverterDescriptor* pv, DBPlan* plan, WorkFile* ctx, int flags,
                 std::intptr_t ninth, const SaveSettings& s) {
    char reg[1000];
    DBgdvReturnGdvName(ctx, reg);
    if (!*reg) {
        SYSmessageEx(ctx, SECTION, 30, MSG_ERROR, nullptr);
        SYSerrorMessage(ctx, ERR_NO_REGISTER);
        return ERR_NO_REGISTER;
    }
    PlanSettings ps{};
    DBreturnPlanSettings(plan, &ps, 3);
    double w = ps.xmax - ps.xmin, h = ps.ymax - ps.ymin, f = s.scaleFactor;
    // Refused when both sides are small: at factor 1 a plan of 100 by 60 is refused, one of 100 by
    // 70 is split. Sides that are not numbers are refused too.
    if (!(f * w > 125 || f * h > 62.5)) {
        SYSmessageEx(ctx, SECTION, 32, MSG_WARNING, nullptr, ps.name);
        return ERR_REFUSED;
    }
    if (f * w > 120000000 || f * h > 120000000) {
        SYSmessageEx(ctx, SECTION, 33, MSG_WARNING, nullptr, ps.name);
        return ERR_REFUSED;
    }
    // Tiles too big for their contents are split again, down to the smallest tile size.
    if (t_splitDepth > 12) return ERR_REFUSED;
    // The destructor lowers the counter on each way out, also after an exception; a count left
    // standing would make later splits on this thread be refused.
    struct Depth {
        Depth() { ++t_splitDepth; }
        ~Depth() { --t_splitDepth; }
    } depth;
    TileGrid g = tileGrid(ps.xmin, ps.ymin, ps.xmax, ps.ymax, f);
    std::string folder = folderText(ps.directory);
    bool verbose = getEcho(ctx) & ECHO_VERBOSE;
    if (verbose)
        SYSmessageEx(ctx, SECTION, 29, MSG_REPORT, nullptr, folder.c_str(), ps.name, g.columns, g.rows,
                     g.tileWidth, g.tileHeight);
    std::error_code ec;
    // The error code keeps a failure from being thrown; the split goes on without the folder.
    std::filesystem::create_directories(folder + "backup", ec);
    DBSegment* seg = DBownerOfPlan(plan);
    GdvLayer layer{};
    std::string folderReg = folderRegister(folder);
    // Falls back to the folder's own layer when the segment's number finds none in this register.
    if (DBgdvReturnLayer(ctx, DBidFromSegment(seg), &layer, 1, folderReg.c_str()) != 0)
        DBgdvReturnLayer(ctx, 0, &layer, 3, folderReg.c_str());
    DBgdvModifyLayer(ctx, layer.number, 16 | 512, &layer, 1, folderReg.c_str());
    std::string prefix = tileNamePrefix(ps.name, layer.name);
    int before = objectCount(plan);
    // At least 1 ms, as loadTilePlan reads nothing below that; without a configured wait a stored
    // tile is tried once.
    Distribution loader{ctx, argc, argv, plan, ps, pv, std::max<long>(1, s.waitReload * 1000), nullptr, 1};
    for (int c = 0; c < g.columns; ++c) {
        for (int r = 0; r < g.rows; ++r) {
            double x0 = g.x0 + c * g.tileWidth, y0 = g.y0 + r * g.tileHeight;
            double x1 = x0 + g.tileWidth, y1 = y0 + g.tileHeight;
            if (!tileSizeValid(f * g.tileWidth, f * g.tileHeight)) continue;
            std::string name = tileName(x0, y0, g.tileWidth, g.tileHeight, prefix, f);
            GdvPlanEntry row{};
            int known = DBgdvReturnPlanByName(ctx, name.c_str(), &row, 1, folderReg.c_str());
            DBPlan* tile = nullptr;
            bool fresh = false;
            // 424 means the register has no plan of this name, so a new one can be made without
            // replacing a stored tile.
            if (known == 424) {
                if (verbose) SYSmessageEx(ctx, SECTION, 23, MSG_REPORT, nullptr, name.c_str());
                tile = DBaddPlan(seg, name.c_str(), 1, x0, y0, ps.scale, x1, y1, folder.c_str(), 1, 0, 0, 3,
                                 "PV", ps.resolution);
                if (!tile) continue;
                fresh = true;
                DBmodifySegmentSelectability(tile, 1);
                if (s.frameKey) addFrame(tile, s, x0, y0, x1, y1);
            } else {
                // A stored tile takes the objects only once it is loaded: a new plan of its name would
                // replace its file.
                bool loadedHere = false;
                tile = loadTilePlan(loader, name.c_str(), folder.c_str(), &loadedHere);
                if (!tile) continue;
            }
            std::vector<DBObject*> moved;
            if (known != 414) moveInto(plan, tile, x0, y0, x1, y1, &moved);
            // Dropped before the write, so a new tile without objects leaves no file behind.
            if (fresh && !DBfirstObjectOfPlan(tile)) {
                DBdeletePlan(tile);
                continue;
            }
            // A stored tile that received nothing and was not changed before needs no write.
            if (!isChanged(tile)) continue;
            if (pv->conv_write(argc, argv, pv, tile, ctx, name.c_str(), folder.c_str(), flags, ninth) != 0) {
                // What the tile could not keep stays with the big plan.
                for (DBObject* o : moved)
                    DBmoveObjectToPlan(o, plan);
                continue;
            }
            markSaved(tile);
            // A tile can be empty here when its own write split it further.
            if (s.deleteSplit && !DBfirstObjectOfPlan(tile))
                DBdeletePlan(tile);
            else if (conv_findPlanInSegment(seg, name.c_str()))
                DBresetSysflags(tile, 1, 3);
        }
    }
    // Still here are the objects that lie in no tile and those whose tile could not be made,
    // loaded or written.
    int left = objectCount(plan);
    if (left > 0) {
        if (verbose) SYSmessageEx(ctx, SECTION, 28, MSG_WARNING, nullptr, ps.name, before, left);
        return ERR_SAVE;
    }
    if (verbose) SYSmessageEx(ctx, SECTION, 26, MSG_REPORT, nullptr, ps.name);
    // pv_writePlan reads this mark and lowers its limit to 1, so while splitting is switched on, a
    // plan split once is split again as soon as it holds an object.
    if (!DBfindInformationRecord(plan, ".KE")) DBaddInformationRecord(plan, ".KE", "1", 2);
    char prename[100] = "";
    if (DBgdvReturnPlanPrename(ctx, reg, prename, sizeof prename) > 0) {
        PlanSettings renamed{};
        SYSstrlcpy(renamed.name, (std::string(prename) + ps.name).c_str(), sizeof renamed.name);
        DBmodifyPlanSettings(plan, PLM_NAME, &renamed, 2);
    }
    // The plan holds no objects now, so this write stays below the limit and takes the plain path
    // instead of splitting again.
    if (isChanged(plan) && pv->conv_write(argc, argv, pv, plan, ctx, nullptr, nullptr, flags, ninth) == 0) {
        markSaved(plan);
        DBresetSysflags(plan, 1, 3);
    }
    if (verbose) SYSmessageEx(ctx, SECTION, 27, MSG_REPORT, nullptr, ps.name);
    return 0;
}

// Enters the summary of a register into the register one folder up, and so on while the layers above are
// kept hierarchically.
void enterUpwards(WorkFile* ctx, std::string folder, GdvLayer layer) {
    // Each turn gathers the limits of one folder's register and enters them in the parent's
    // register under the folder's name. walkSubRegisters later reads that row to decide whether an
    // area reaches the sub-register. The climb ends after 64 levels at the latest.
    for (int guard = 0; guard < 64 && layer.hierarchy == 1 && !folder.empty(); ++guard) {
        double b[8] = {1e7, 1e7, -1e7, -1e7, 1e7, 1e7, -1e7, -1e7};
        if (DBgdvUpdatePlanLimits(ctx, folderRegister(folder).c_str(), layer.number, "", &b[0], &b[1], &b[2],
                                  &b[3], &b[4], &b[5], &b[6], &b[7], nullptr) != 0)
            return;
        std::error_code ec;
        // The folder's last name becomes the row's name, so "." and ".." must be resolved first.
        // The final slash is cut because it would leave filename() empty.
        std::filesystem::path here =
            std::filesystem::weakly_canonical(folder.substr(0, folder.size() - 1), ec);
        std::filesystem::path up = here.parent_path();
        // A root folder is its own parent and ends the climb.
        if (ec || up == here || here.filename().empty()) return;
        std::string parent = folderText(up.string());
        std::string name = here.filename().string();
        struct stat st {};
        if (::stat((parent + "GDVdefault.dbf").c_str(), &st) != 0) return;
        int rc = DBgdvInsertOrUpdatePlan(ctx, name.c_str(), nullptr, b[0], b[1], b[2], b[3], layer.number,
                                         folderRegister(parent).c_str(), b[4], b[5], b[6], b[7], 0, nullptr,
                                         0, nullptr);
        if (rc != 0) {
            SYSerrorMessage(ctx, rc);
            return;
        }
        // The parent is the folder of the next turn, and its own layer decides whether the climb
        // goes on.
        folder = parent;
        if (DBgdvReturnLayer(ctx, 0, &layer, 3, folderRegister(folder).c_str()) != 0) return;
    }
}

} // namespace

// The order matters: the extent is refreshed before the size test uses it, and the file is written
// before the register row, so a failed write enters no row for the plan.
std::intptr_t pv_writePlan(int argc, char** argv, const ConverterDescriptor* d, DBPlan* plan, WorkFile* ctx,
                           const char* fileName, const char* directory, int flags, std::intptr_t ninth) {
    if (DBreturnPointerTypOf(ctx, plan) != PT_PLAN) return ERR_NO_PLAN;
    try {
        SaveSettings s = settingsOf(ctx);
        // One above the maximum because the test below is `>=`: with 1000 objects allowed, the
        // split starts at 1001.
        long limit = s.maxObjects ? s.maxObjects + 1 : 0;
        if (s.maxObjects && std::atof(conv_recordText(plan, ".KE").c_str()) != 0) limit = 1;
        PlanSettings ps{};
        DBreturnPlanSettings(plan, &ps, 3);
        if (ps.extentStale) {
            PlanSettings before = ps;
            DBmodifyPlanSettings(plan, PLM_REFRESH_EXTENT, &ps);
            DBreturnPlanSettings(plan, &ps, 2);
            if (ps.xmin < before.xmin) IOpprintf("\n%s: minX: %lf > %lf\n", ps.name, before.xmin, ps.xmin);
            if (ps.ymin < before.ymin) IOpprintf("\n%s: minY: %lf > %lf\n", ps.name, before.ymin, ps.ymin);
            if (ps.xmax > before.xmax) IOpprintf("\n%s: maxX: %lf < %lf\n", ps.name, before.xmax, ps.xmax);
            if (ps.ymax > before.ymax) IOpprintf("\n%s: maxY: %lf < %lf\n", ps.name, before.ymax, ps.ymax);
        }
        if (s.maxObjects) {
            int count = objectCount(plan);
            // Width plus height: 6,000,000 by 5,000,000 makes 11,000,000 and passes the default
            // limit of 10,000,000 even with a single object.
            double size = (ps.xmax - ps.xmin) + (ps.ymax - ps.ymin);
            if (count >= limit || (size > s.bigPlanSize && count > 0)) {
                // A split that is refused or leaves objects over ends in the plain save of what is left.
                if (splitBigPlan(argc, argv, d, plan, ctx, flags, ninth, s) == 0) return 0;
                // The split may have moved objects out before it gave up, so the settings are read
                // again.
                DBreturnPlanSettings(plan, &ps, 3);
            }
        }
        std::string folder = folderText(directory ? directory : ps.directory);
        GdvLayer layer{};
        if (DBgdvReturnLayer(ctx, 0, &layer, 3, folderRegister(folder).c_str()) != 0) return ERR_SAVE;
        // A given file name or directory means a save to that place, so objects are handed to
        // other stored plans only when neither is given.
        if ((flags & 4) && !fileName && !directory) {
            char reg[1000];
            DBgdvReturnGdvName(ctx, reg);
            std::string where = ps.directory;
            GdvLayer own{};
            if (*reg && layerOfNumber(ctx, DBidFromSegment(DBownerOfPlan(plan)), own) == 0)
                where = folderText(conv_directoryPart(reg) + own.name);
            // With no wait time the first pass uses only tiles already loaded. The second one, run
            // when objects remain and a wait is configured, may also read stored tiles.
            Distribution dist{ctx, argc, argv, plan, ps, d, 0, nullptr, 1 | 2 | 4};
            PvArea area{1, ps.xmin, ps.ymin, ps.xmax, ps.ymax};
            // Flag 8 makes the listing report sheet extents, and distributeToTile uses the
            // reported extents as tile borders.
            pv_enumeratePlansInArea(where.c_str(), d, ctx, distributeToTile, &dist, 8, &area,
                                    DBownerOfPlan(plan), argc, argv);
            if (DBfirstObjectOfPlan(plan) && s.waitReload) {
                dist.waitMs = s.waitReload * 1000;
                pv_enumeratePlansInArea(where.c_str(), d, ctx, distributeToTile, &dist, 8, &area,
                                        DBownerOfPlan(plan), argc, argv);
            }
        }
        // Writing through "PV" again would lead back into this function without end.
        if (isPvFormat(layer.loader)) return ERR_PV_ITSELF;
        const ConverterDescriptor* stored = storedFormat(ctx, layer);
        if (!stored || !stored->conv_write) return ERR_SAVE;
        if (layer.state[0] == 'I') return 0; // index layers keep no plan files
        // With this switch no plan file is written here and only the register row is renewed.
        if (!SYShasSwitch(argc, argv, "ONLY_ENTER_IN_PV")) {
            std::intptr_t rc =
                stored->conv_write(argc, argv, stored, plan, ctx, fileName, directory, flags, ninth);
            if (rc != 0) return rc;
        }
        PlanSettings one{}, two{};
        DBreturnPlanSettings(plan, &one, 1);
        DBreturnPlanSettings(plan, &two, 2);
        int rc = DBgdvInsertOrUpdatePlan(ctx, fileName && *fileName ? fileName : one.name, nullptr, one.xmin,
                                         one.ymin, one.xmax, one.ymax, layer.number,
                                         folderRegister(folder).c_str(), two.sxmin, two.symin, two.sxmax,
                                         two.symax, objectCount(plan), nullptr, one.version, nullptr);
        // The registers above are updated only when this row went in. A failure here is returned
        // even though the plan file may already be written.
        if (rc == 0)
            enterUpwards(ctx, folder, layer);
        else
            SYSerrorMessage(ctx, rc);
        return rc;
    } catch (...) {
        // Exceptions end here, so none of them passes through the slot to its caller.
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return ERR_OUT_OF_MEMORY;
    }
}

} // namespace pvconv
