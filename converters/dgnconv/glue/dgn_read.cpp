// The DGN reader: one version-7 design file into a plan of the work file.
//
// The file is read whole and checked by the format code first (DgnDesign::parse); a fault stops the read
// with the element's offset before the work file is touched. Then the element stream is walked once, front
// to back, and every element the system takes becomes an object, string, text, symbol or copy; what its
// level, symbology and cell name become is looked up in the mapping table ("dgn.log"), which gains a row
// for every combination it does not know.
//
// State and lifecycle of a read (one Read, nothing outlives it):
//   open (openFile: file read and checked) -> segment and lock (chooseSegment, takeLock)
//   -> table and plan (makePlan; the work file is marked as loading) -> element loop (convert, per element)
//   -> end (finish: shared-cell definitions deleted, counters reported, plan box set, loading mark cleared)
//   -> clean-up (~Read: table closed, lock released unless the plan keeps it).
// When an object cannot be made the loop stops and takeBack removes what this read added (the plan and the
// segment it made, or the objects it added to a given plan): a read is whole or it is nothing.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "support/conv/conv.h"
#include "dgn_glue.h"
#include "dgn_linkage.h"
#include "dgn_numbers.h"
#include "support/files.h"

namespace tervalo::converters::dgnconv {

using namespace format;

void dgn_showFormatError(WorkFile* ctx, const std::string& path, const DgnError& e) {
    SYSmessageEx(ctx, "DGN", 230 + static_cast<int>(e.code), MSG_ERROR, nullptr, path.c_str(),
                 static_cast<long>(e.offset), e.type, e.detail.c_str());
}

bool dgn_segmentForRead(WorkFile* ctx, int argc, char** argv, const char* fullPath, const char* directory,
                        const char* shownPath, DBSegment** segment, int* number, bool* made) {
    int32_t typ = 0;
    bool hasTyp = SYShasValueSwitchLong(argc, argv, "TYP", &typ) != 0;
    *made = false;
    if (fullPath && *fullPath) {
        if (!hasTyp) {
            SYSmessageShow(ctx, "DGN", 105, shownPath);
            return false;
        }
        *number = typ;
    } else if (hasTyp) {
        *number = typ;
    } else {
        *number = conv_trailingNumber(directory ? directory : "");
        if (*number == 0) {
            SYSmessageShow(ctx, "DGN", 106);
            *number = 150;
        }
    }
    *segment = nullptr;
    for (DBSegment* s = DBfirstSegment(ctx); s && !*segment; s = DBnextSegment(s)) {
        SegmentSettings ss{};
        DBreturnSegmentSettings(s, &ss);
        if (ss.number == *number) *segment = s;
    }
    if (!*segment && (*segment = DBaddSegment(ctx, *number)) != nullptr) {
        *made = true;
        DBsetOpenSegment(ctx, *segment);
    }
    if (!*segment) {
        SYSerrorMessage(ctx, ERR_NO_SEGMENT_CREATED);
        return false;
    }
    return true;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Counters {
    long lines = 0, lineStrings = 0, shapes = 0, arcs = 0, arcsNotTaken = 0, ellipses = 0,
         ellipsesNotTaken = 0, texts = 0, complexHeaders = 0, cells = 0;
};

struct Definition {
    uint16_t name[2];
    DBObject* object;
};

std::string number(long v) {
    return std::to_string(v);
}

// The first six characters of a shared cell's name, blank-padded, as two RAD50 words.
void packName(const std::string& name, uint16_t out[2]) {
    std::string six = name.substr(0, 6);
    six.resize(6, ' ');
    out[0] = out[1] = 0;
    dgn_rad50Pack(six.c_str(), 6, out, 2);
}

class Read {
  public:
    Read(WorkFile* ctx, int argc, char** argv) : ctx_(ctx), argc_(argc), argv_(argv) {}
    ~Read();
    std::intptr_t run(const char* planName, const char* directory, int updateFlag, const char* fullPath,
                      DBItem* target, int flags);

  private:
    bool openFile(const char* planName, const char* directory, const char* fullPath, int updateFlag);
    bool chooseSegment(const char* fullPath, const char* directory);
    bool takeLock(int flags, int* updateFlag);
    bool makePlan(int updateFlag);
    void header(const DgnElement& e);
    bool convert(const DgnElement& e);
    DBObject* objectFor(const DgnElement& e, bool component, bool grouped = true);
    bool polygonCell(std::size_t at) const;
    DBString* joinString(DBObject* o, const DgnMapResult& m, const DgnElement& e);
    void elementRecords(DBItem* element, const DgnElement& e);
    void linkages(const DgnElement& e, DBObject* object, DBItem* target, uint16_t* fill);
    void applyLinkages(const DgnLinkages& l, DBObject* object, DBItem* target, uint16_t* fill);
    DBString* addString(DBObject* o, const DgnMapResult& m, const std::vector<double>& xyz,
                        const std::vector<uint8_t>& links, const DgnElement& e);
    const DgnMapResult& symbology(const char* kind, const DgnElement& e, int size = 0);
    void widen(double x, double y);
    double cx(double v) const { return v * scale_ + offset_[0]; }
    double cy(double v) const { return v * scale_ + offset_[1]; }
    double cz(double v) const { return v * scale_ + offset_[2]; }
    void finish();
    void takeBack();

    WorkFile* ctx_;
    int argc_;
    char** argv_;
    bool echo_ = false;
    DgnDesign design_;
    std::string composed_, found_, planName_, directory_, user_;
    MappingTable* table_ = nullptr;
    DBSegment* segment_ = nullptr;
    int segmentNumber_ = 0;
    bool segmentMade_ = false;
    DBPlan* plan_ = nullptr;
    bool planMade_ = false;
    bool lockTaken_ = false, keepLock_ = false;
    bool loading_ = false;
    int dimension_ = 2;
    bool headerSeen_ = false;
    double scale_ = 0, offset_[3] = {0, 0, 0};
    double planScale_ = 0; // the plan's scale, which text sizes are measured at
    double planScale() {
        if (planScale_ <= 0 && plan_) {
            PlanSettings ps{};
            DBreturnPlanSettings(plan_, &ps);
            planScale_ = ps.scale > 0 ? ps.scale : 1000;
        }
        return planScale_ > 0 ? planScale_ : 1000;
    }
    double box_[4] = {-200000, -200000, 200000, 200000};
    bool firstPoint_ = true;
    DBObject* current_ = nullptr;
    long count_ = 0;
    bool wordMode_ = false;
    // The components of a complex chain or shape (and the shapes of a cell around a polygon with holes) are
    // joined into one string: a component that starts where the last one ended continues it, any other (and
    // every ring of a polygon) starts a new piece of it. In a complex shape a piece that has closed on its
    // first point is a whole ring: the next component starts the next ring even where it touches it.
    bool joining_ = false, rings_ = false, shape_ = false;
    DBString* join_ = nullptr;
    // The area key of the string a complex shape or a polygon cell joins (from the "Shape" row of its
    // header's level and fill colour), -1 for a complex chain. GDAL leaves the level and colour of a feature
    // on the header of a complex element or polygon cell and writes the components on level 0, so a joined
    // string is mapped with its header's symbology (header_).
    int areaDka_ = -1;
    const DgnElement* header_ = nullptr;
    double joinEnd_[3] = {0, 0, 0}, pieceStart_[3] = {0, 0, 0};
    // The graphic group of the element that opened the current object: a following element of the same
    // group belongs to it.
    uint16_t group_ = 0;
    // The string of the last shape or complex shape outside a complex element, and its level and symbology:
    // the next one of the same graphic group and symbology is a further polygon of the same area (as our
    // writer puts the polygons of an area of several parts), a further ring of that string.
    DBString* area_ = nullptr;
    std::array<int, 4> areaSymbology_{};
    std::size_t index_ = 0;
    std::vector<Definition> definitions_;
    std::vector<DBObject*> made_;
    const uint8_t* deferredArea_ = nullptr; // a text node's attribute area, kept for the next text
    std::size_t deferredSize_ = 0;
    Counters n_;
    std::vector<double> xyz_;
    std::vector<uint8_t> links_;
    // The rows of a read, by their keys: a level's or a symbology's row, once found or added, stays its row
    // for the rest of the read, so the table is searched once per combination instead of once per element.
    std::map<int, std::vector<int16_t>> levels_;
    std::map<std::tuple<std::string, int, int, int, int>, DgnMapResult> symbologies_;
};

const DgnMapResult& Read::symbology(const char* kind, const DgnElement& e, int size) {
    auto key = std::make_tuple(std::string(kind), e.level, e.style, e.weight, e.colour);
    auto it = symbologies_.find(key);
    if (it != symbologies_.end()) return it->second;
    DgnMapResult m = std::strcmp(kind, "Text") == 0
                         ? dgn_mapText(table_, e.level, e.style, e.weight, e.colour, 1, size, e.font)
                         : dgn_mapSymbology(table_, kind, e.level, e.style, e.weight, e.colour);
    return symbologies_.emplace(key, std::move(m)).first->second;
}

Read::~Read() {
    if (loading_) DBsetLoadingStatus(ctx_, 0);
    if (lockTaken_ && !keepLock_)
        SYSlockEntsperren(found_.c_str(), "DGN", segmentNumber_, 0, DBgetWorkfile(ctx_), "W", "");
    dgn_closeTable(table_);
}

bool Read::openFile(const char* planName, const char* directory, const char* fullPath, int updateFlag) {
    char buffer[CORE_PATH_MAX] = "";
    const char* file = fullPath && *fullPath ? fullPath : planName;
    const char* dir = fullPath && *fullPath ? "" : (directory ? directory : "");
    if (file && *file && SYSfullPath(nullptr, nullptr, file, ".DGN", buffer, dir, dir, 0, sizeof buffer) == 0)
        composed_ = buffer;
    else
        composed_ = file ? file : "";
    char opened[UTIL_PATH_SIZE] = "";
    std::FILE* f = composed_.empty()
                       ? nullptr
                       : util_openOnSearchPath(composed_.c_str(), updateFlag ? "r+b" : "rb", 0, opened);
    if (!f && !composed_.empty()) f = util_openOnSearchPath(composed_.c_str(), "rb", 0, opened);
    if (!f) {
        SYSmessageEx(ctx_, "DGN", 100, MSG_ERROR, nullptr, composed_.c_str());
        return false;
    }
    found_ = *opened ? opened : composed_;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        SYSmessageEx(ctx_, "DGN", 100, MSG_ERROR, nullptr, composed_.c_str());
        return false;
    }
    SYSmessageShow(ctx_, "DGN", 101, composed_.c_str());
    DgnError err = design_.parse(std::move(bytes), SYShasSwitch(argc_, argv_, "FORCE2D") != 0);
    if (err) {
        dgn_showFormatError(ctx_, found_, err);
        return false;
    }
    return true;
}

bool Read::chooseSegment(const char* fullPath, const char* directory) {
    if (plan_) segment_ = DBownerOfPlan(plan_);
    if (!segment_) {
        return dgn_segmentForRead(ctx_, argc_, argv_, fullPath, directory, composed_.c_str(), &segment_,
                                  &segmentNumber_, &segmentMade_);
    }
    SegmentSettings ss{};
    DBreturnSegmentSettings(segment_, &ss);
    segmentNumber_ = ss.number;
    return true;
}

bool Read::takeLock(int flags, int* updateFlag) {
    if (plan_ || !*updateFlag) return true;
    int state = 1;
    LockRecord holder{};
    SYSlockSperren(ctx_, found_.c_str(), &state, user_.c_str(), DBgetWorkfile(ctx_), 'W', "DGN",
                   segmentNumber_, 0, "", &holder);
    if (state == 0) {
        lockTaken_ = true;
        return true;
    }
    if (flags & 1) {
        SYSmessageEx(ctx_, "DGN", 110, MSG_WARNING, nullptr, planName_.c_str(), holder.user, holder.workFile,
                     holder.kind, holder.time, holder.mode);
        return false;
    }
    SYSmessageEx(ctx_, "DGN", 107, MSG_WARNING, nullptr, planName_.c_str(), holder.user, holder.workFile,
                 holder.kind, holder.time, holder.mode);
    *updateFlag = 0;
    return true;
}

bool Read::makePlan(int updateFlag) {
    table_ = dgn_openTable(ctx_, argc_, argv_);
    DBsetLoadingStatus(ctx_, 1);
    loading_ = true;
    if (plan_) return true;
    double scale = dgn_mapScale(table_, planName_.c_str());
    plan_ = DBaddPlan(segment_, planName_.c_str(), 1, -200, -200, scale, 200, 200, directory_.c_str(),
                      updateFlag, 0, 0, 3, "DGN", 0.001);
    if (!plan_)
        plan_ = DBaddPlan(segment_, planName_.c_str(), 1, -200, -200, scale, 200, 200, directory_.c_str(), 0,
                          0, 0, 3, "DGN", 0.001);
    if (!plan_) {
        SYSmessageEx(ctx_, "DGN", 102, MSG_ERROR, nullptr, planName_.c_str());
        return false;
    }
    planMade_ = true;
    return true;
}

std::intptr_t Read::run(const char* planName, const char* directory, int updateFlag, const char* fullPath,
                        DBItem* target, int flags) {
    echo_ = (getEcho(ctx_) & 0x10) != 0;
    if (target) {
        uint16_t kind = DBreturnPointerTyp(target);
        if (kind == PT_PLAN)
            plan_ = static_cast<DBPlan*>(target);
        else if (kind == PT_SEGMENT)
            segment_ = static_cast<DBSegment*>(target);
        else if (kind != PT_ROOT)
            return 0;
    }
    user_ = conv_sessionUser(ctx_);
    if (user_.empty()) user_ = "NONAME";
    if (!openFile(planName, directory, fullPath, updateFlag)) return 0;
    // The plan takes the name part of the path; its directory is the rest (".\" when there is none).
    std::string name = conv_fileNamePart(composed_);
    std::size_t dot = name.find_last_of('.');
    planName_ = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    directory_ = conv_directoryPart(composed_);
    if (directory_.empty()) directory_ = ".\\";
    if (!chooseSegment(fullPath, directory)) return 0;
    if (!takeLock(flags, &updateFlag)) return 0;
    SYSmessageShow(ctx_, "DGN", 108, planName_.c_str());
    if (!makePlan(updateFlag)) return 0;

    for (index_ = 0; index_ < design_.elements().size(); ++index_) {
        const DgnElement& e = design_.elements()[index_];
        if (echo_) {
            IOwprintf(DBgetIOpipes(ctx_), "Type=%4d words=%4d del=%4d pos=%d\n", e.type, e.wordsToFollow,
                      e.deleted ? 1 : 0, static_cast<int>(e.offset + 4));
        }
        if (e.deleted) continue;
        if (!convert(e)) {
            SYSerrorMessage(ctx_, ERR_NO_OBJECT_CREATED);
            takeBack();
            return 0;
        }
    }
    finish();
    keepLock_ = true;
    return reinterpret_cast<std::intptr_t>(plan_);
}

void Read::takeBack() {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        if (!planMade_) DBdeleteObjectReal(*it);
    made_.clear();
    if (planMade_ && plan_) DBdeletePlan(plan_);
    if (segmentMade_ && segment_) DBdeleteSegment(segment_);
    plan_ = nullptr;
}

void Read::widen(double x, double y) {
    if (wordMode_ && count_ > 0) return; // the components of a shared cell definition are no part of the plan
    if (firstPoint_) {
        box_[0] = box_[2] = x;
        box_[1] = box_[3] = y;
        firstPoint_ = false;
        return;
    }
    box_[0] = std::min(box_[0], x);
    box_[1] = std::min(box_[1], y);
    box_[2] = std::max(box_[2], x);
    box_[3] = std::max(box_[3], y);
}

void Read::header(const DgnElement& e) {
    if (echo_)
        SYSmessageShow(ctx_, "DGN", 199, static_cast<int>(e.wordsToFollow), e.level,
                       static_cast<long>(e.offset));
    if (headerSeen_) return;
    headerSeen_ = true;
    const DgnUnits& u = design_.units();
    if (u.subunitsPerMaster >= 1 && u.uorPerSubunit >= 1)
        scale_ = 1.0 / (double(u.subunitsPerMaster) * double(u.uorPerSubunit));
    else
        scale_ = 1.0; // a header without units: design-file units are taken as plan units
    dimension_ = design_.dimension();
    if (dimension_ == 3 && echo_) SYSmessageShow(ctx_, "DGN", 186);
    int axes = dimension_ == 3 ? 3 : 2;
    for (int k = 0; k < axes; ++k)
        offset_[k] = u.origin[k] != 0 ? -u.origin[k] * scale_ : 0.0;
    if (dimension_ == 2 && echo_) IOwprintf(DBgetIOpipes(ctx_), "Origin: (%f,%f)\n", offset_[0], offset_[1]);
}

DBObject* Read::objectFor(const DgnElement& e, bool component, bool grouped) {
    if (component && current_) return current_;
    if (grouped && e.graphicGroup != 0 && e.graphicGroup == group_ && current_ && !wordMode_) return current_;
    group_ = grouped ? e.graphicGroup : 0;
    auto known = levels_.find(e.level);
    if (known == levels_.end()) known = levels_.emplace(e.level, dgn_mapLevel(table_, e.level)).first;
    const std::vector<int16_t>& keys = known->second;
    DBObject* o = DBaddObject(plan_, keys.data(), static_cast<int>(keys.size()));
    if (!o) return nullptr;
    made_.push_back(o);
    current_ = o;
    std::string lvl = number(e.level), pos = number(static_cast<long>(e.offset));
    DBaddInfo(o, "LVL", lvl.c_str(), static_cast<int>(lvl.size()) + 1, 1);
    DBaddInfo(o, "DGN_FPOS", pos.c_str(), static_cast<int>(pos.size()) + 1, 1);
    if (!component) wordMode_ = false;
    return o;
}

// A cell header followed by shapes only, at least one with the hole bit (bit 15 of the properties): the cell
// GDAL writes around a polygon with holes. Its shapes are the rings of one area, not a symbol.
bool Read::polygonCell(std::size_t at) const {
    const std::vector<DgnElement>& all = design_.elements();
    bool hole = false;
    std::size_t shapes = 0;
    for (std::size_t k = at + 1; k < all.size(); ++k) {
        const DgnElement& c = all[k];
        if (c.deleted) continue;
        if (!c.complexBit) break;
        if (c.type != 6) return false;
        ++shapes;
        hole = hole || (c.properties & 0x8000) != 0;
    }
    return shapes > 0 && hole;
}

// The string of the current element (xyz_, links_): a string of its own, or the joined string of the
// complex element it belongs to.
DBString* Read::joinString(DBObject* o, const DgnMapResult& m, const DgnElement& e) {
    const std::size_t n = links_.size();
    if (n == 0) return nullptr;
    if (!joining_ || !join_) {
        DBString* s = addString(o, m, xyz_, links_, e);
        if (s && joining_ && areaDka_ >= 0) {
            StringSettings ss{};
            DBreturnStringSettings(s, &ss);
            ss.dka = static_cast<uint16_t>(areaDka_);
            DBmodifyStringSettings(s, STM_DKA, &ss);
        }
        if (joining_) join_ = s;
        if (joining_ && shape_) area_ = s;
        std::copy(xyz_.begin(), xyz_.begin() + 3, pieceStart_);
        std::copy(xyz_.end() - 3, xyz_.end(), joinEnd_);
        return s;
    }
    auto same = [](const double* a, const double* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; };
    std::size_t from = 0;
    if (!rings_ && same(xyz_.data(), joinEnd_) && !(shape_ && same(joinEnd_, pieceStart_))) from = 1;
    if (from == 0) std::copy(xyz_.begin(), xyz_.begin() + 3, pieceStart_);
    links_[0] = 3;
    if (from < n) {
        DBaddPointsExisting(join_, static_cast<int>(n - from), xyz_.data() + 3 * from, links_.data() + from,
                            dimension_ == 3 ? 1 : 0);
        for (std::size_t i = from; i < n; ++i)
            widen(xyz_[3 * i], xyz_[3 * i + 1]);
    }
    std::copy(xyz_.end() - 3, xyz_.end(), joinEnd_);
    return join_;
}

void Read::elementRecords(DBItem* element, const DgnElement& e) {
    std::string s = number(e.style), w = number(e.weight), c = number(e.colour);
    DBaddInformationRecord(element, "STYLE", s.c_str(), static_cast<int>(s.size()) + 1);
    DBaddInformationRecord(element, "WEIGHT", w.c_str(), static_cast<int>(w.size()) + 1);
    DBaddInformationRecord(element, "COLOR", c.c_str(), static_cast<int>(c.size()) + 1);
}

void Read::applyLinkages(const DgnLinkages& l, DBObject* object, DBItem* target, uint16_t* fill) {
    if (l.fillColourSet && fill) *fill = l.fillColour;
    std::vector<const char*> names;
    std::vector<const void*> values;
    std::vector<int> lengths;
    std::vector<std::string> padded;
    padded.reserve(l.values.size());
    for (const DgnLinkageValue& v : l.values) {
        if (v.onElement && target) {
            DBaddInformationRecord(target, v.name.c_str(), v.value.c_str(), static_cast<int>(v.value.size()));
            continue;
        }
        // Values stored longer than their text (the 40 bytes of a dump) carry zeros behind it.
        std::string value = v.value;
        if (static_cast<int>(value.size()) + 1 < v.length)
            value.resize(static_cast<std::size_t>(v.length) - 1, '\0');
        padded.push_back(std::move(value));
        names.push_back(v.name.c_str());
        values.push_back(padded.back().c_str());
        lengths.push_back(v.length);
    }
    if (object && !names.empty())
        DBaddInfos(object, static_cast<int>(names.size()), names.data(), values.data(), lengths.data(),
                   nullptr);
}

void Read::linkages(const DgnElement& e, DBObject* object, DBItem* target, uint16_t* fill) {
    if (e.type == 17 && deferredArea_) {
        // A text of a text node carries the node's linkages first; its own follow.
        DgnLinkages node = dgn_decodeLinkageArea(deferredArea_, deferredSize_);
        if (!node.anyKnown) SYSmessageShow(ctx_, "DGN", 221, static_cast<long>(deferredSize_));
        deferredArea_ = nullptr;
        deferredSize_ = 0;
        applyLinkages(node, object, target, fill);
    }
    if (e.attrSize == 0) return;
    DgnLinkages own = dgn_decodeLinkageArea(design_.attributeArea(e), e.attrSize);
    if (!own.anyKnown) SYSmessageShow(ctx_, "DGN", 221, static_cast<long>(e.attrSize));
    applyLinkages(own, object, target, fill);
}

DBString* Read::addString(DBObject* o, const DgnMapResult& m, const std::vector<double>& xyz,
                          const std::vector<uint8_t>& links, const DgnElement& e) {
    bool d3 = dimension_ == 3;
    DBString* s = DBaddString(o, d3 ? 1 : 0, m.dky, m.dka);
    if (!s) return nullptr;
    DBaddPointsExisting(s, static_cast<int>(links.size()), xyz.data(), links.data(), d3 ? 1 : 0);
    elementRecords(s, e);
    for (std::size_t i = 0; i < links.size(); ++i)
        widen(xyz[3 * i], xyz[3 * i + 1]);
    return s;
}

// One element that is not deleted. False when its object cannot be made.
bool Read::convert(const DgnElement& e) {
    const bool d3 = dimension_ == 3;
    const int t = e.type;
    const std::array<int, 4> symbologyOf = {e.level, e.style, e.weight, e.colour};
    // A polygon that continues the area before it; any other element outside a complex element ends that
    // area.
    const bool morePolygons = count_ == 0 && (t == 6 || t == 14) && area_ && current_ && !wordMode_ &&
                              e.graphicGroup != 0 && e.graphicGroup == group_ &&
                              symbologyOf == areaSymbology_;
    if (count_ == 0 && !morePolygons) area_ = nullptr;
    if (t == 9) {
        header(e);
    } else if (t == 12 || t == 14) {
        ++n_.complexHeaders;
        DBObject* o = objectFor(e, false);
        if (!o) return false;
        count_ = e.count;
        wordMode_ = false;
        joining_ = count_ > 0;
        rings_ = false;
        shape_ = t == 14;
        join_ = nullptr;
        if (morePolygons) {
            // The rings of a further polygon join the area's string; its first component starts a new ring.
            join_ = area_;
            std::copy(joinEnd_, joinEnd_ + 3, pieceStart_);
        }
        if (shape_) areaSymbology_ = symbologyOf;
        header_ = &design_.elements()[index_];
        uint16_t fill = 0;
        linkages(e, o, nullptr, &fill);
        areaDka_ = shape_ ? dgn_mapShape(table_, e.level, fill) : -1;
        return true;
    } else if (t == 2 && count_ == 0 && polygonCell(index_)) {
        ++n_.cells;
        DBObject* o = objectFor(e, false);
        if (!o) return false;
        count_ = 0;
        for (std::size_t k = index_ + 1; k < design_.elements().size() &&
                                         (design_.elements()[k].deleted || design_.elements()[k].complexBit);
             ++k)
            if (!design_.elements()[k].deleted) ++count_;
        wordMode_ = false;
        joining_ = true;
        rings_ = true;
        shape_ = false;
        join_ = nullptr;
        header_ = &design_.elements()[index_];
        uint16_t fill = 0;
        linkages(e, o, nullptr, &fill);
        areaDka_ = dgn_mapShape(table_, e.level, fill);
        return true;
    } else if (t == 34) {
        current_ = nullptr;
        DBObject* o = objectFor(e, false, false);
        if (!o) return false;
        Definition d{};
        packName(e.text, d.name);
        if (definitions_.size() < 1000) definitions_.push_back({{d.name[0], d.name[1]}, o});
        count_ = static_cast<long>(e.count) - e.wordsToFollow + 17;
        wordMode_ = true;
        dgn_mapSymbol(table_, e.level, e.style, e.weight, e.colour, d.name);
        linkages(e, o, nullptr, nullptr);
        return true;
    }

    const bool component = count_ > 0;
    bool ok = true;
    switch (t) {
    case 9:
        break;
    case 3:
    case 4:
    case 6: {
        DBObject* o = objectFor(e, component);
        if (!o) return false;
        const char* kind = t == 3 ? "Line" : "Polyline";
        if (t == 3)
            ++n_.lines;
        else if (t == 4)
            ++n_.lineStrings;
        else
            ++n_.shapes;
        // A component of a joined string takes its header's level and symbology.
        const DgnElement& own = component && joining_ && header_ ? *header_ : e;
        const DgnMapResult& m = symbology(kind, own);
        DBString* s = nullptr;
        if (!m.ignore && !e.vertices.empty()) {
            xyz_.clear();
            links_.clear();
            // Bit 15 pairs the vertices of a line string into segments; on a shape it marks a hole.
            bool pairs = t == 4 && (e.properties & 0x8000);
            for (std::size_t i = 0; i < e.vertices.size(); ++i) {
                const DgnVertex& v = e.vertices[i];
                xyz_.insert(xyz_.end(), {cx(v.x), cy(v.y), d3 ? cz(v.z) : 0.0});
                links_.push_back(static_cast<uint8_t>(i == 0 ? 3 : pairs ? (i % 2 == 0 ? 3 : 1) : 1));
            }
            // A shape is closed; one stored without its closing vertex gets it.
            const DgnVertex &v = e.vertices[0], &last = e.vertices.back();
            if (t == 6 &&
                (e.vertices.size() < 2 || v.x != last.x || v.y != last.y || (d3 && v.z != last.z))) {
                xyz_.insert(xyz_.end(), {cx(v.x), cy(v.y), d3 ? cz(v.z) : 0.0});
                links_.push_back(1);
            }
            if (component) {
                s = joinString(o, m, own);
            } else if (morePolygons) {
                s = area_;
                links_[0] = 3;
                DBaddPointsExisting(s, static_cast<int>(links_.size()), xyz_.data(), links_.data(),
                                    d3 ? 1 : 0);
                for (std::size_t i = 0; i < links_.size(); ++i)
                    widen(xyz_[3 * i], xyz_[3 * i + 1]);
            } else {
                s = addString(o, m, xyz_, links_, e);
                if (t == 6) {
                    area_ = s;
                    areaSymbology_ = symbologyOf;
                }
            }
        }
        uint16_t fill = 0;
        linkages(e, o, s, &fill);
        // The ring of a complex shape or polygon cell has the key of its area already.
        if (t == 6 && !(component && areaDka_ >= 0)) {
            int dka = dgn_mapShape(table_, e.level, fill);
            if (s) {
                StringSettings ss{};
                DBreturnStringSettings(s, &ss);
                ss.dka = static_cast<uint16_t>(dka);
                DBmodifyStringSettings(s, STM_DKA, &ss);
            }
        }
        break;
    }
    case 15:
    case 16: {
        DBObject* o = objectFor(e, component);
        if (!o) return false;
        double a = e.primary * scale_, b = e.secondary * scale_;
        if (t == 15)
            ++n_.ellipses;
        else
            ++n_.arcs;
        if (std::fabs(a - b) >= 0.00001) {
            if (t == 15)
                ++n_.ellipsesNotTaken;
            else
                ++n_.arcsNotTaken;
            SYSmessageEx(ctx_, "DGN", 109, MSG_WARNING, nullptr, static_cast<long>(e.offset), a, b);
            break;
        }
        double r = (a + b) / 2;
        const DgnElement& own = component && joining_ && header_ ? *header_ : e;
        DgnMapResult m = symbology(t == 15 ? "Circle" : "Arc", own);
        const DgnVertex& c = e.vertices[0];
        double ox = cx(c.x), oy = cy(c.y), oz = d3 ? cz(c.z) : 0.0;
        DBString* s = nullptr;
        if (!m.ignore) {
            xyz_.clear();
            links_.clear();
            auto put = [&](double dx, double dy, int link) {
                double x = dx, y = dy, z = 0;
                if (d3) dgn_rotateByQuaternion(dx, dy, 0, e.quaternion, &x, &y, &z);
                xyz_.insert(xyz_.end(), {ox + x, oy + y, oz + z});
                links_.push_back(static_cast<uint8_t>(link));
            };
            if (t == 15) {
                double theta = d3 ? 0.0 : (e.rotation / 360000) * kPi / 180.0;
                const double offs[5][2] = {{r, 0}, {0, r}, {-r, 0}, {0, -r}, {r, 0}};
                for (int k = 0; k < 5; ++k) {
                    double ct = std::cos(theta), st = std::sin(theta);
                    put(offs[k][0] * ct - offs[k][1] * st, offs[k][0] * st + offs[k][1] * ct, k == 0 ? 3 : 2);
                }
            } else {
                double rho = d3 ? 0.0 : e.rotation / 360000.0 * kPi / 180.0;
                double t1 = rho + e.start / 360000.0 * kPi / 180.0;
                double t2 = t1 + e.sweep / 360000.0 * kPi / 180.0;
                double tm = (t1 + t2) / 2;
                put(r * std::cos(t1), r * std::sin(t1), 3);
                put(r * std::cos(tm), r * std::sin(tm), 2);
                put(r * std::cos(t2), r * std::sin(t2), 2);
            }
            s = component ? joinString(o, m, own) : addString(o, m, xyz_, links_, e);
        }
        linkages(e, o, s, nullptr);
        break;
    }
    case 17: {
        DBObject* o = objectFor(e, component);
        if (!o) return false;
        ++n_.texts;
        const int size = dgn_textSize(e.heightMultiplier, scale_, planScale());
        const DgnMapResult& m = symbology("Text", e, size);
        DBText* made = nullptr;
        if (!m.ignore) {
            const DgnVertex& v = e.vertices[0];
            double rotation = 0;
            float beta = 0;
            double z = 0;
            if (d3) {
                z = cz(v.z);
                const int32_t* q = e.quaternion;
                double nq = std::sqrt(double(q[0]) * q[0] + double(q[1]) * q[1] + double(q[2]) * q[2] +
                                      double(q[3]) * q[3]);
                if (nq > 0) {
                    double w = q[0] / nq, b = q[2] / nq, c = q[3] / nq;
                    rotation = 2 * std::acos(std::clamp(w, -1.0, 1.0));
                    if (c >= 0) rotation = -rotation;
                    double den = 1 - w * w;
                    if (std::sqrt(std::fabs(den)) < 0.0005) den = 1;
                    if ((b * b + c * c) / den >= 0.0005) {
                        double a2 = std::atan2(c, b);
                        if (a2 < 0) a2 += 2 * kPi;
                        beta = static_cast<float>(a2);
                    }
                }
            } else {
                rotation = (e.rotation / 360000) * kPi / 180.0;
            }
            std::string text = dgn_textToUtf8(e.text);
            made = DBaddText(o, m.dky, cx(v.x), cy(v.y), z, static_cast<float>(rotation), beta, m.dka, e.font,
                             size, 0, text.c_str(), nullptr, 0, 1);
            if (made) {
                elementRecords(made, e);
                widen(cx(v.x), cy(v.y));
            } else {
                SYSmessageEx(ctx_, "DGN", 103, MSG_WARNING, nullptr, text.c_str());
            }
        }
        linkages(e, o, made, nullptr);
        break;
    }
    case 7:
        SYSmessageShow(ctx_, "DGN", 191, static_cast<int>(e.wordsToFollow), e.level,
                       static_cast<long>(e.offset));
        if (e.count != 0 && e.attrSize > 0) {
            deferredArea_ = design_.attributeArea(e);
            deferredSize_ = e.attrSize;
        }
        break;
    case 2: {
        DBObject* o = objectFor(e, component);
        if (!o) return false;
        ++n_.cells;
        DgnMapResult m = dgn_mapSymbol(table_, e.level, e.style, e.weight, e.colour, e.cellName);
        int i12 = 1, i21 = d3 ? 3 : 2;
        double t11 = e.transform[0] * 10000.0 / 2147483647.0, t12 = e.transform[i12] * 10000.0 / 2147483647.0,
               t21 = e.transform[i21] * 10000.0 / 2147483647.0;
        double len = std::sqrt(t11 * t11 + t21 * t21);
        double angle = len > 0 ? std::acos(std::clamp(t11 / len, -1.0, 1.0)) : 0.0;
        if (t12 > 0) angle = 2 * kPi - angle;
        SYSmessageShow(ctx_, "DGN", d3 ? 194 : 195, static_cast<long>(e.transform[0]),
                       static_cast<long>(e.transform[i12]), static_cast<long>(e.transform[i21]), t11, t12,
                       t21);
        DBSymbol* sym = nullptr;
        const DgnVertex& v = e.vertices[0];
        if (!m.ignore) {
            sym = DBaddSymbol(o, m.symbol, cx(v.x), cy(v.y), d3 ? cz(v.z) : 0.0, static_cast<float>(angle),
                              1.0f);
            if (sym) {
                elementRecords(sym, e);
                widen(cx(v.x), cy(v.y));
            }
        }
        linkages(e, o, sym, nullptr);
        break;
    }
    case 35: {
        uint16_t name[2];
        packName(e.text, name);
        dgn_mapSymbol(table_, e.level, e.style, e.weight, e.colour, name);
        int coefficients = d3 ? 9 : 4;
        double c[9];
        double sum = 0;
        for (int k = 0; k < coefficients; ++k) {
            c[k] = e.transform[k] * 10000.0 / 2147483647.0;
            sum += c[k] * c[k];
        }
        if ((d3 ? c[0] > 1 : std::fabs(c[0]) > 1) && sum > 0)
            for (int k = 0; k < coefficients; ++k)
                c[k] /= std::sqrt(sum);
        double t11 = c[0], t12 = c[1], t21 = c[d3 ? 3 : 2];
        double s = std::sqrt(t11 * t11 + t21 * t21);
        double angle = s > 0 ? std::acos(std::clamp(t11 / s, -1.0, 1.0)) : 0.0;
        if (t12 > 0) angle = 2 * kPi - angle;
        const DgnVertex& v = e.vertices[0];
        double x = cx(v.x), y = cy(v.y);
        widen(x, y);
        for (const Definition& d : definitions_)
            if (d.name[0] == name[0] && d.name[1] == name[1]) {
                DBObject* copy = DBcopyObject(d.object, plan_, s, s, 1.0, x, y, 0, angle, 1);
                if (copy) {
                    made_.push_back(copy);
                    linkages(e, copy, nullptr, nullptr);
                }
                break;
            }
        break;
    }
    case 5:
        SYSmessageShow(ctx_, "DGN", 196, static_cast<int>(e.wordsToFollow), e.level,
                       static_cast<long>(e.offset));
        break;
    case 8:
        SYSmessageShow(ctx_, "DGN", 198, static_cast<int>(e.wordsToFollow), e.level,
                       static_cast<long>(e.offset));
        break;
    case 10:
        SYSmessageShow(ctx_, "DGN", 197, static_cast<int>(e.wordsToFollow), e.level,
                       static_cast<long>(e.offset));
        break;
    case 11:
        SYSmessageShow(ctx_, "DGN", 193, static_cast<int>(e.wordsToFollow), e.level,
                       static_cast<long>(e.offset));
        break;
    case 66:
        SYSmessageShow(ctx_, "DGN", 188, static_cast<int>(e.wordsToFollow), e.level,
                       static_cast<long>(e.offset));
        break;
    case 87:
        SYSmessageShow(ctx_, "DGN", 190, static_cast<int>(e.wordsToFollow), e.level,
                       static_cast<long>(e.offset));
        break;
    case 88:
        SYSmessageShow(ctx_, "DGN", 189, static_cast<int>(e.wordsToFollow), e.level,
                       static_cast<long>(e.offset));
        break;
    case 21:
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
        SYSmessageShow(ctx_, "DGN", 192, t, static_cast<int>(e.wordsToFollow), e.level,
                       static_cast<long>(e.offset));
        break;
    default:
        SYSmessageShow(ctx_, "DGN", 187, t, static_cast<int>(e.wordsToFollow), e.level,
                       static_cast<long>(e.offset));
        break;
    }
    if (component) {
        count_ -= wordMode_ ? static_cast<long>(e.words()) : 1;
        if (count_ <= 0) {
            count_ = 0;
            wordMode_ = false;
            joining_ = false;
            join_ = nullptr;
            areaDka_ = -1;
            header_ = nullptr;
        }
    }
    return ok;
}

void Read::finish() {
    for (const Definition& d : definitions_) {
        for (auto it = made_.begin(); it != made_.end(); ++it)
            if (*it == d.object) {
                made_.erase(it);
                break;
            }
        DBdeleteObject(d.object);
    }
    SYSmessageEx(ctx_, "DGN", 185, MSG_REPORT, nullptr, n_.lines, n_.lineStrings, n_.shapes, n_.arcs,
                 n_.arcsNotTaken, n_.ellipses, n_.ellipsesNotTaken, n_.texts, n_.complexHeaders, n_.cells);
    PlanSettings ps{};
    DBreturnPlanSettings(plan_, &ps);
    ps.xmin = box_[0];
    ps.ymin = box_[1];
    ps.xmax = box_[2];
    ps.ymax = box_[3];
    DBmodifyPlanSettings(plan_, PLM_EXTENT, &ps);
    DBmodifySegmentSelectability(plan_, 1);
    DBsetLoadingStatus(ctx_, 0);
    loading_ = false;
}

} // namespace

std::intptr_t dgn_readDesignFile(int argc, char** argv, const ConverterDescriptor*, const char* planName,
                                 const char* directory, int updateFlag, WorkFile* ctx, const char* fullPath,
                                 DBItem* target, int flags, std::intptr_t, std::intptr_t, std::intptr_t) {
    if (!ctx) return 0;
    try {
        Read read(ctx, argc, argv);
        return read.run(planName, directory, updateFlag ? 1 : 0, fullPath, target, flags);
    } catch (...) {
        SYSerrorMessage(ctx, ERR_OUT_OF_MEMORY);
        return 0;
    }
}

} // namespace tervalo::converters::dgnconv
