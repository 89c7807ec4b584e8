// The object pass: one work-file object per block of a TAVEX file, with its attributes as information
// elements and its graphics as strings, symbols and texts numbered through the mapping rows. At the end
// of a block closed rings of one name become one area string with its holes, and the strings get their
// display keys.
//
// A file that breaks off with an error takes back everything the pass made (objects, and the elements and
// attributes it added to objects it merged into), so a broken file never leaves half of itself behind.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit.h"
#include "support/files.h"
#include "tavex_file.h"
#include "tavex_glue.h"

namespace tervalo::converters::tavexconv {

using namespace mapping;
using namespace format;

namespace {

// Upper bound on the strings flushRings looks at. Once rings_ holds this many, linePoint still
// makes strings but no longer enters them, so they are neither joined nor marked as holes.
constexpr int kRingSlots = 100000;
constexpr double kPi = 3.14159265358979323846;

bool equalsCaseBlind(const std::string& a, const std::string& b) {
    return a.size() == b.size() && SYSstrcasecmp(a.c_str(), b.c_str()) == 0;
}
// A missing cell counts as not skipped, so callers can pass the result of a cell lookup directly.
bool isSkip(const char* c) {
    return c && SYSstrcasecmp(c, "$SKIP") == 0;
}
// The fallback stands in for a missing cell only. A cell that is there but does not begin with a
// number gives 0, not the fallback: "12a" gives 12, "x" gives 0.
int cellInt(const MappingRow* r, int column, int fallback = 0) {
    const char* c = tavex_cell(r, column);
    return c ? static_cast<int>(std::strtol(c, nullptr, 10)) : fallback;
}
std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// One attribute line as held from ATTSEG until the object is opened. FLDID of an FTEXT refers to
// number, shortName is the name the object stores it under, and array makes storeAttribute join a
// repeated value instead of dropping it.
struct Attribute {
    int number = 0;
    std::string name, shortName, value;
    bool array = false;
};

// Turns the classified lines of one file into work-file objects. run feeds each line to line,
// which sends data lines to data and the rest to keyword. FACDEF resets the block, ATTSEG and its
// lines collect attributes, and the first PICTURE opens or finds the object; after that
// beginElement looks up the mapping row and elementData makes the graphics. endBlock joins rings,
// then sets display keys, then arrows. A handler that returns false stops the file, and run then
// undoes the work through rollBack. One instance serves one file.
class ObjectPass {
  public:
    ObjectPass(WorkFile* ctx, DBSegment* segment, DBPlan* plan, const char* path, const TavexParseOptions& o)
        : ctx_(ctx), segment_(segment), plan_(plan), path_(path ? path : ""), o_(o), t_(tavex_table()) {}
    int run();

  private:
    // ---- start ----
    bool start();
    bool buildAppendBuffer();
    // ---- lines ----
    bool line(const TavexLine& l);
    bool keyword(const TavexLine& l);
    bool data(const TavexLine& l);
    bool attributeLine(const TavexLine& l);
    bool elementData(const TavexLine& l);
    void beginBlock(int lineNumber);
    bool attseg(const TavexLine& l);
    bool picture();
    void beginElement(TavexKind kind, const std::string& name);
    bool linePoint(double x, double y);
    bool circle(double x, double y, double r);
    void symbol(double x, double y);
    void text(const TavexLine& l, double x, double y, const std::string& content);
    int refposMode(int fallback);
    void endBlock();
    // ---- objects and elements ----
    bool openObject();
    DBObject* findAppendTarget();
    void storeAttribute(DBObject* o, const std::string& name, const std::string& value, bool array);
    void addInfo(DBObject* o, const std::string& name, const std::string& value);
    void record(DBItem* item, const char* name, const std::string& value);
    DBString* newString();
    // Symbols and texts hang on the string made last in the block and on the object itself as long
    // as there is none.
    DBItem* owner() { return lastElement_ ? lastElement_ : static_cast<DBItem*>(object_); }
    void madeElement(DBElement* e);
    void model(const std::string& command);
    bool modelName(const std::string& name) const { return name.find('"') == std::string::npos; }
    // ---- rings, display keys, arrows ----
    bool isClosed(DBString* s);
    void flushRings();
    bool appendRing(DBString* outer, DBString* inner);
    void setDisplayKeys();
    void setArrows();
    // ---- messages ----
    bool syntaxError(const TavexLine& l, const char* reason);
    void warning(const TavexLine& l, const char* reason);
    void rollBack();

    WorkFile* ctx_;
    DBSegment* segment_;
    DBPlan* plan_;
    std::string path_;
    const TavexParseOptions& o_;
    MappingTable* t_;
    // Closing tolerance of isClosed; start replaces it with the resolution of the plan when that
    // is positive.
    double resolution_ = 0.001;

    // run data
    bool hasRel1_ = false, hasRel10_ = false;
    std::string rel1_, rel10_;
    // Where attseg begins its search for a free class number. It only moves upward during a file.
    int nextClass_ = 1;
    int arrowEnd_ = 10, arrowStart_ = 0;
    // Identifier and object of the segment's existing objects, sorted by identifier because
    // findAppendTarget searches it by bisection.
    std::vector<std::pair<std::string, DBObject*>> appendBuffer_;
    // Result per REFPOS code. An empty optional records that the code has no row, so its message
    // is printed once per file and not for every text.
    std::map<std::string, std::optional<int>> refposCache_;
    std::vector<DBObject*> created_;                 // objects made by this pass
    std::vector<DBElement*> addedToExisting_;        // elements it added to objects it merged into
    std::vector<std::pair<DBObject*, std::string>> addedInfos_; // attributes it added to those

    // block data
    enum class After { Nothing, Facdef, Picture } after_ = After::Nothing;
    // Line of the FACDEF, kept because openObject may write it as an attribute long after that
    // line was read.
    int facdefLine_ = 0;
    bool inBlock_ = false;
    // skip_ drops the whole block, noGeometry_ keeps the object and its attributes but makes no
    // graphics, relationBlock_ makes no object. attributesOpen_ routes data lines to
    // attributeLine, and opened_ keeps a second PICTURE from opening another object.
    bool skip_ = false, noGeometry_ = false, relationBlock_ = false, attributesOpen_ = false, opened_ = false;
    // True while object_ existed before this pass. It decides whether additions are noted one by
    // one for rollBack or go away together with the object.
    bool mergedInto_ = false;
    std::string className_;
    int classNumber_ = 0;
    DBObject* object_ = nullptr;
    DBItem* lastElement_ = nullptr;
    // The string that linePoint extends. Setting it to null forces the next line element to start
    // a new one.
    DBString* current_ = nullptr;
    double lastX_ = 0, lastY_ = 0;
    std::string currentName_;
    std::vector<std::string> coordinates_;
    std::vector<Attribute> attributes_;
    // Strings made by linePoint since the last flushRings, open ones included; the closed test
    // comes later. Circles are not entered.
    std::vector<DBString*> rings_;
    bool shadeOpen_ = false;
    std::string shadeName_;

    // element data
    TavexKind element_ = TavexKind::Data;
    std::string elementName_;
    // elementFirst_ marks the first point of an element, the one place where linePoint chooses
    // between continuing a string and starting one.
    bool elementStrings_ = false, elementFirst_ = true;
    bool circleCentre_ = false;
    double cx_ = 0, cy_ = 0;
    int symbolNumber_ = 0;
    double symbolOffset_ = 0;
    int tdky_ = 0, tart_ = 1, tmode_ = 3, thoehe_ = 300;
    // Set once a TEXT element has its point. From then on its data lines are content, so two
    // content lines make two texts at the same point.
    bool textPoint_ = false;
    double tx_ = 0, ty_ = 0;
    std::string refpos_, size_;
    bool hasAngle_ = false, hasSize_ = false, hasFldid_ = false;
    double angle_ = 0;
    int fldid_ = 0;
};

// ---------------------------------------------------------------------------------------------------------

int ObjectPass::run() {
    std::FILE* f = path_.empty() ? nullptr : util_openOnSearchPath(path_.c_str(), "r", 0);
    if (!f) {
        tavex_print(ctx_, "TAVEX-Datei nicht gefunden !\n");
        return 1;
    }
    if (!start()) {
        std::fclose(f);
        return 1;
    }
    TavexLineReader reader(f);
    TavexLine l;
    bool ok = true;
    while (ok && reader.next(l))
        ok = line(l);
    // next answers false both at the end of the input and on a read error, so the two have to be
    // told apart here; otherwise a partly read file would pass as complete.
    if (ok && reader.failed()) {
        SYSmessageEx(ctx_, "tavexParse", 10, 2, nullptr, reader.lineNumber());
        ok = false;
    }
    std::fclose(f);
    // The reader sees nothing wrong with a file cut off between FACDEF and ENDFAC. Without this
    // check its last object would stay without joined rings and display keys.
    if (ok && inBlock_) {
        // A file that ends inside a block has lost its end.
        TavexLine last;
        last.number = reader.lineNumber();
        ok = syntaxError(last, "Fehler: Dateiende innerhalb eines Objekts (ENDFAC fehlt)");
    }
    // Every failure after start ends here, so handlers only need to return false and never clean
    // up themselves.
    if (!ok) {
        tavex_print(ctx_, "Fehler beim Einlesen der Datei %s, Abbruch !\n", path_.c_str());
        rollBack();
        return 1;
    }
    return 0;
}

// Reads the settings that hold for the whole file. It answers false only when append mode cannot
// build its identifier list.
bool ObjectPass::start() {
    if (plan_) {
        PlanSettings ps{};
        if (DBreturnPlanSettings(plan_, &ps) == 0 && ps.resolution > 0) resolution_ = ps.resolution;
    }
    hasRel1_ = tavex_relationName(t_, 1, &rel1_);
    hasRel10_ = tavex_relationName(t_, 10, &rel10_);
    // New classes are numbered from 300 when a model is being built, otherwise from 1.
    nextClass_ = o_.model ? 300 : 1;
    if (MappingRow* r = maptab_findRow2(t_, 0, "PSYARROW", 1, "END")) arrowEnd_ = cellInt(r, 2, 10);
    if (MappingRow* r = maptab_findRow2(t_, 0, "PSYARROW", 1, "ANF")) arrowStart_ = cellInt(r, 2, 0);
    static const std::pair<const char*, int> kRefpos[] = {{"TL", 9},  {"CL", 25}, {"BL", 1},  {"FL", 41},
                                                          {"TC", 11}, {"CC", 27}, {"BC", 3},  {"FC", 43},
                                                          {"TR", 10}, {"CR", 26}, {"BR", 2},  {"FR", 42}};
    // Rows already in the table win: a code is added only when it is missing, so edited modes
    // survive.
    for (auto& [code, mode] : kRefpos)
        if (!maptab_findRow2(t_, 0, "TXT_REFPOS", 1, code))
            tavex_addRow(ctx_, t_, {"TXT_REFPOS", code, std::to_string(mode)});
    if (o_.append) return buildAppendBuffer();
    return true;
}

// Collects the append attribute of the objects in all plans of the segment, not just the target
// plan. Objects without the attribute are left out and can never be merged into.
bool ObjectPass::buildAppendBuffer() {
    std::size_t longest = 0;
    for (DBPlan* p = segment_ ? DBfirstPlanOfSegment(segment_) : nullptr; p; p = DBnextPlanOfSegment(p))
        for (DBObject* ob = DBfirstObjectOfPlan(p); ob; ob = DBnextObjectOfPlan(ob)) {
            std::string v;
            if (!tavex_attributeText(ob, o_.appendAttribute.c_str(), &v)) continue;
            longest = std::max(longest, v.size());
            appendBuffer_.emplace_back(v.substr(0, 19), ob);
        }
    // Keys hold 19 characters. A longer existing identifier would be cut and could match the wrong
    // object, so the pass refuses to start.
    if (longest > 19) {
        tavex_print(ctx_, "Fehler: ID-Puffer zu klein !\n");
        return false;
    }
    // The stable sort keeps objects with equal identifiers in work-file order, so the bisection
    // lands on the first of them.
    std::stable_sort(appendBuffer_.begin(), appendBuffer_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return true;
}

// ---- lines ----

bool ObjectPass::line(const TavexLine& l) {
    if (l.kind == TavexKind::Data) return data(l);
    // Any line that is not data ends a running list of object coordinates or base points. The
    // reset comes before the dispatch because FACDEF and PICTURE set after_ anew inside keyword.
    after_ = After::Nothing;
    return keyword(l);
}

bool ObjectPass::keyword(const TavexLine& l) {
    if (l.kind == TavexKind::Comment) return true;
    if (l.kind == TavexKind::Facdef) {
        if (inBlock_) return syntaxError(l, "Fehler: FACDEF vor dem ENDFAC des vorigen Objekts");
        beginBlock(l.number);
        return true;
    }
    if (l.kind == TavexKind::Endfac) {
        if (!inBlock_) return syntaxError(l, "Fehler: ENDFAC ohne FACDEF");
        endBlock();
        return true;
    }
    // Handled ahead of the skip_ test, so opening and closing lines stay paired in skipped blocks
    // too. Clearing current_ keeps lines inside and outside a shaded part in separate strings, and
    // clearing element_ demands a new element line before further points.
    if (l.kind == TavexKind::Shade) {
        current_ = nullptr;
        if (!shadeOpen_) {
            shadeOpen_ = true;
            shadeName_ = tavex_keywordValue(l.text);
        } else {
            shadeOpen_ = false;
        }
        element_ = TavexKind::Data;
        return true;
    }
    // Only FACDEF, ENDFAC, SHADE and comments have an effect in a skipped block; its ATTSEG and
    // PICTURE lines no longer do.
    if (skip_) return true;
    switch (l.kind) {
    case TavexKind::Attseg:
        return attseg(l);
    case TavexKind::Picture:
        return picture();
    default:
        break;
    }
    // A relation block has no object to carry graphics, so its elements and modifiers are passed
    // over here.
    if (relationBlock_) return true;
    if (tavex_isLineElement(l.kind) || l.kind == TavexKind::Symb || l.kind == TavexKind::Text ||
        l.kind == TavexKind::Ftext) {
        beginElement(l.kind, tavex_keywordValue(l.text));
        return true;
    }
    switch (l.kind) {
    case TavexKind::Refpos:
        refpos_ = tavex_keywordValue(l.text, TAVEX_REFPOS_MAX);
        break;
    case TavexKind::Angle:
        hasAngle_ = true;
        // Whole degrees become radians: ANGLE = 90 gives 90 / 180 * pi, about 1.5708.
        angle_ = tavex_intValue(tavex_keywordValue(l.text)) / 180.0 * kPi;
        break;
    case TavexKind::Size:
        hasSize_ = true;
        size_ = tavex_keywordValue(l.text, TAVEX_SIZE_MAX);
        break;
    case TavexKind::Fldid:
        hasFldid_ = true;
        fldid_ = tavex_intValue(tavex_keywordValue(l.text));
        break;
    default: // JUST has no effect
        break;
    }
    return true;
}

bool ObjectPass::data(const TavexLine& l) {
    // Tested before skip_, since the class that decides about skipping is named only after the
    // coordinates. The numbers are read just to validate the line; what is kept is its text, which
    // openObject later stores as _K1, _K2 and so on.
    if (after_ == After::Facdef) {
        std::string_view s = l.text;
        while (!s.empty() && (s[0] == ' ' || s[0] == '\t'))
            s.remove_prefix(1);
        double x = 0, y = 0;
        if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '-') || !tavex_readPoint(s, &x, &y) ||
            coordinates_.size() >= static_cast<std::size_t>(TAVEX_MAX_COORDINATES))
            return syntaxError(l, "Unbekanntes Schlüsselwort oder Fehler beim Scan der Objektkoordinate(n)");
        coordinates_.push_back(tavex_normalisePoint(l.text));
        return true;
    }
    if (after_ == After::Picture) {
        if (skip_ || relationBlock_) return true;
        std::string_view s = l.text;
        while (!s.empty() && (s[0] == ' ' || s[0] == '\t'))
            s.remove_prefix(1);
        double x = 0, y = 0;
        if (s.empty() || !(s[0] >= '0' && s[0] <= '9') || !tavex_readPoint(s, &x, &y))
            return syntaxError(l, "Unbekanntes Schlüsselwort oder Fehler beim Scan der Basispunkte");
        // Takes the first free name, so numbering goes on across several PICTURE lines and on
        // merged objects: with _B1 and _B2 present the next point becomes _B3. When all 99 names
        // are taken the line is an error.
        for (int i = 1;; ++i) {
            if (i > TAVEX_MAX_COORDINATES)
                return syntaxError(l, "Unbekanntes Schlüsselwort oder Fehler beim Scan der Basispunkte");
            std::string name = "_B" + std::to_string(i);
            if (object_ && DBinfoElementOfObjectByName(object_, name.c_str())) continue;
            if (object_) addInfo(object_, name, tavex_normalisePoint(l.text));
            break;
        }
        return true;
    }
    // The order matters: skipped blocks swallow everything, attribute lines come before the
    // relation test because the relation attribute itself is found among them, and a point needs
    // both an element and an open object.
    if (skip_) return true;
    if (attributesOpen_) return attributeLine(l);
    if (relationBlock_) return true;
    if (element_ != TavexKind::Data && object_) return elementData(l);
    return syntaxError(l, "Fehler: Zeile kann nicht ausgewertet werden");
}

// Clears what belongs to a block, including skip_ and relationBlock_, which deliberately outlive
// the previous ENDFAC. REFPOS, ANGLE, SIZE and FLDID are reset per element in beginElement
// instead.
void ObjectPass::beginBlock(int lineNumber) {
    inBlock_ = true;
    facdefLine_ = lineNumber;
    skip_ = noGeometry_ = relationBlock_ = attributesOpen_ = opened_ = mergedInto_ = false;
    attributes_.clear();
    object_ = nullptr;
    lastElement_ = nullptr;
    current_ = nullptr;
    currentName_.clear();
    rings_.clear();
    coordinates_.clear();
    shadeOpen_ = false;
    className_.clear();
    classNumber_ = 0;
    element_ = TavexKind::Data;
    after_ = After::Facdef;
}

bool ObjectPass::attseg(const TavexLine& l) {
    attributesOpen_ = true;
    attributes_.clear();
    // The class is the third blank-separated word, so the "=" must stand alone: "ATTSEG = ROAD"
    // gives ROAD, while "ATTSEG=ROAD" is a single word and an error.
    className_ = tavex_word(l.text, 2);
    if (className_.empty()) return syntaxError(l, "Fehler beim Attributsscan, Anzahl Worte ungleich 3");
    MappingRow* r = maptab_findRow2(t_, 0, "OBJ_PAR", 1, className_.c_str());
    if (!r) {
        // The first class number that no OBJ_PAR row holds, going on from the last one given in this file.
        std::vector<bool> used(32768, false);
        for (MappingRow* x = t_ ? t_->firstRow : nullptr; x; x = x->next) {
            const char* k = tavex_cell(x, 0);
            if (k && SYSstrcasecmp(k, "OBJ_PAR") == 0) {
                long n = std::strtol(tavex_cell(x, 2) ? tavex_cell(x, 2) : "0", nullptr, 10);
                if (n > 0 && n < 32768) used[static_cast<std::size_t>(n)] = true;
            }
        }
        // With 1, 2 and 5 in use and nextClass_ at 1, the new class gets 3. nextClass_ then stays
        // 3 rather than 4, because the row added below marks 3 as used for the next search, which
        // yields 4. If nothing below 32768 is free, no row is added.
        int n = nextClass_;
        while (n < 32768 && used[static_cast<std::size_t>(n)])
            ++n;
        if (n < 32768) {
            nextClass_ = n;
            r = tavex_addRow(ctx_, t_, {"OBJ_PAR", className_, std::to_string(n)});
        }
    }
    const char* c2 = tavex_cell(r, 2);
    // $SKIP in the number column drops the block: no object is made and its remaining lines are
    // ignored up to the next FACDEF.
    if (isSkip(c2)) {
        skip_ = true;
        return true;
    }
    classNumber_ = c2 ? static_cast<int>(std::strtol(c2, nullptr, 10)) : 0;
    const char* c3 = tavex_cell(r, 3);
    if (c3 && SYSstrcasecmp(c3, "$SKIPGEO") == 0) noGeometry_ = true;
    return true;
}

bool ObjectPass::attributeLine(const TavexLine& l) {
    TavexAttributeLine a;
    TavexAttributeResult res = tavex_readAttribute(l.text, &a);
    if (res == TavexAttributeResult::NoColon) return syntaxError(l, "Fehler beim Attributsscan");
    if (res != TavexAttributeResult::Ok)
        return syntaxError(l, "Fehler beim Attributsscan, Anzahl Worte ungleich 3");
    // The general row alone decides whether an attribute belongs to relations or links; such a
    // line is dropped before it can take up a place or add a mapping row.
    MappingRow* general = tavex_generalRow(t_, "ATR_PAR", a.name.c_str());
    const char* kind = tavex_cell(general, 4);
    if (kind && (SYSstrcasecmp(kind, "$RELATION") == 0 || SYSstrcasecmp(kind, "$LINK") == 0)) return true;
    if (attributes_.size() >= static_cast<std::size_t>(TAVEX_MAX_ATTRIBUTES)) {
        tavex_print(ctx_, "Fehler: Mehr als %d Attribute\n", TAVEX_MAX_ATTRIBUTES + 1);
        return syntaxError(l, "Fehler beim Attributsscan");
    }
    // A repeated number and name keeps the first value. The same name under another number passes,
    // which is how the values of an $ARRAY attribute come together.
    for (const Attribute& k : attributes_)
        if (k.number == a.number && equalsCaseBlind(k.name, a.name)) return true;
    // The class's own row wins over the general one. An unknown name adds a general row that maps
    // it to itself, so it is stored unchanged.
    MappingRow* r = maptab_findRowTTT(t_, 0, "ATR_PAR", 1, className_.c_str(), 2, a.name.c_str());
    if (!r) r = general;
    if (!r) r = tavex_addRow(ctx_, t_, {"ATR_PAR", "*", a.name, a.name});
    Attribute k;
    k.number = a.number;
    k.name = a.name;
    const char* shortName = tavex_cell(r, 3);
    k.shortName = shortName ? shortName : a.name;
    k.value = a.value;
    const char* own = tavex_cell(r, 4);
    if (own && SYSstrcasecmp(own, "$UPCASEID") == 0) k.value = tavex_caseSuffixed(k.value);
    if (own && SYSstrcasecmp(own, "$ARRAY") == 0) k.array = true;
    attributes_.push_back(std::move(k));
    return true;
}

// Ends the attribute section. The object is created this late because its class, keys and append
// identifier are known only once the attributes are complete.
bool ObjectPass::picture() {
    attributesOpen_ = false;
    shadeOpen_ = false;
    current_ = nullptr;
    element_ = TavexKind::Data;
    after_ = After::Picture;
    // An attribute named like relation role 1 makes this a relation block: no object is opened,
    // and the rest is ignored up to the next FACDEF.
    if (hasRel1_)
        for (const Attribute& a : attributes_)
            if (equalsCaseBlind(a.name, rel1_)) {
                relationBlock_ = true;
                return true;
            }
    // On a further PICTURE the strings so far are settled first. Later strings can still become
    // holes of earlier closed ones of the same name, but are not joined with them.
    if (object_) flushRings();
    if (opened_) return true;
    opened_ = true;
    return openObject();
}

// Sets object_ either to an existing object that has the append identifier or to a new one in the
// plan. It answers false only when no object could be created, which ends the pass.
bool ObjectPass::openObject() {
    if (o_.append && !appendBuffer_.empty()) {
        if (DBObject* hit = findAppendTarget()) {
            // mergedInto_ must be set before the first addInfo, or the attributes added here would
            // be missing from the list that rollBack works through.
            object_ = hit;
            mergedInto_ = true;
            for (const Attribute& a : attributes_) {
                if (isSkip(a.shortName.c_str())) continue;
                // Existing values of the object are never overwritten. This also lets rollBack
                // remove additions by name, since a name it recorded was not there before.
                if (DBinfoElementOfObjectByName(hit, a.shortName.c_str())) continue;
                if (o_.ignoreEmptyAttributes && a.value.empty()) continue;
                addInfo(hit, a.shortName, a.value);
            }
            // Object coordinates are stored on new objects only; a merged object keeps its own.
            coordinates_.clear();
            return true;
        }
    }
    std::vector<int16_t> keys{static_cast<int16_t>(classNumber_)};
    if (o_.model) {
        std::string name = className_ + "_" + std::to_string(o_.additionalKey);
        int16_t k2[2] = {static_cast<int16_t>(classNumber_), static_cast<int16_t>(o_.additionalKey)};
        // A class object is created only if neither its name nor its key pair is taken. Class ROAD
        // with number 7 and additional key 2 asks for "ROAD_2" with keys "7,2". If the keys belong
        // to another name, a message is printed and the work-file object is still made.
        bool byName = DBclassClassobjectByName(ctx_, name.c_str()) != nullptr;
        if (!byName && DBclassClassobjectByKeys(ctx_, 2, k2))
            tavex_print(ctx_, "Fehler: Klassenobjekt %s, Keys %d %d kann nicht angelegt werden !\n", name.c_str(),
                        classNumber_, o_.additionalKey);
        else if (!byName && modelName(name))
            model("ClassCreate " + quoted(name) + " " +
                  quoted(std::to_string(classNumber_) + "," + std::to_string(o_.additionalKey)) + " " +
                  quoted(o_.modelName));
    }
    if (o_.additionalKey > 0) keys.push_back(static_cast<int16_t>(o_.additionalKey));
    object_ = DBaddObject(plan_, keys.data(), static_cast<int>(keys.size()));
    if (!object_) {
        tavex_print(ctx_, "Fehler: Konnte kein Objekt anlegen, Abbruch !\n");
        return false;
    }
    created_.push_back(object_);
    // The class name is written under the short name of the general $ATTSEG row; a row for this
    // very class suppresses it.
    if (!maptab_findRowTTT(t_, 0, "ATR_PAR", 1, className_.c_str(), 2, "$ATTSEG"))
        if (const char* n = tavex_cell(tavex_generalRow(t_, "ATR_PAR", "$ATTSEG"), 3))
            addInfo(object_, n, className_);
    std::string modelClass = className_ + "_" + std::to_string(o_.additionalKey);
    for (const Attribute& a : attributes_) {
        if (isSkip(a.shortName.c_str())) continue;
        if (o_.ignoreEmptyAttributes && a.value.empty()) continue;
        // Skipped and, if so wished, empty attributes have been passed over by now, so they do not
        // reach the model either.
        storeAttribute(object_, a.shortName, a.value, a.array);
        if (o_.model && modelName(modelClass) && modelName(a.name) && modelName(a.shortName))
            model("ClassCreateObjectComponent " + quoted(modelClass) + " " + quoted(a.name) + " ATTRIBUT " +
                  quoted(a.shortName));
    }
    for (std::size_t i = 0; i < coordinates_.size(); ++i)
        addInfo(object_, "_K" + std::to_string(i + 1), coordinates_[i]);
    coordinates_.clear();
    if (o_.fileNameAttribute) addInfo(object_, o_.fileNameAttributeName, o_.fileNameText);
    if (o_.lineNumberAttribute) addInfo(object_, o_.lineNumberAttributeName, std::to_string(facdefLine_));
    // Marks objects made by this pass with the attribute of relation role 10; merged objects do
    // not get it.
    if (hasRel10_) addInfo(object_, rel10_, "1");
    return true;
}

// Only the first attribute that bears the append name is looked at. Without one, or without a
// match, the caller makes a new object.
DBObject* ObjectPass::findAppendTarget() {
    for (const Attribute& a : attributes_) {
        if (!equalsCaseBlind(a.shortName, o_.appendAttribute)) continue;
        std::string key = a.value.substr(0, 19);
        auto it = std::lower_bound(appendBuffer_.begin(), appendBuffer_.end(), key,
                                   [](const auto& e, const std::string& k) { return e.first < k; });
        if (it == appendBuffer_.end() || it->first != key) return nullptr;
        std::string whole;
        tavex_attributeText(it->second, o_.appendAttribute.c_str(), &whole);
        // The key is cut to 19 characters, so a longer value in the file can hit an object whose
        // identifier equals just its beginning. Comparing the whole value rejects that hit.
        if (whole != a.value) {
            tavex_print(ctx_, "Logikfehler in tavexParse\n");
            return nullptr;
        }
        return it->second;
    }
    return nullptr;
}

// A name that is already stored keeps its first value unless the attribute is an array: then "A"
// followed by "B" becomes "A,B".
void ObjectPass::storeAttribute(DBObject* o, const std::string& name, const std::string& value, bool array) {
    std::string old;
    if (tavex_attributeText(o, name.c_str(), &old)) {
        if (!array) return;
        std::string joined = old + "," + value;
        DBfindChangeInfoElement(o, name.c_str(), joined.c_str(), static_cast<int>(joined.size() + 1), 1, 1);
        return;
    }
    addInfo(o, name, value);
}

// The length passed on includes the terminating null, hence size + 1. An empty name stores
// nothing.
void ObjectPass::addInfo(DBObject* o, const std::string& name, const std::string& value) {
    if (name.empty()) return;
    DBInfo* info = DBaddInfo(o, name.c_str(), value.c_str(), static_cast<int>(value.size() + 1), 1);
    if (info && mergedInto_) addedInfos_.emplace_back(o, name);
}

void ObjectPass::record(DBItem* item, const char* name, const std::string& value) {
    DBaddInformationRecord(item, name, value.c_str(), static_cast<int>(value.size() + 1));
}

// Elements of objects this pass created need no entry, because rollBack deletes those objects
// themselves.
void ObjectPass::madeElement(DBElement* e) {
    if (mergedInto_ && e) addedToExisting_.push_back(e);
}

void ObjectPass::model(const std::string& command) {
    CommandResult r = SYSdispatchBefehl(ctx_, command.c_str());
    CR_free(r);
}

// ---- elements ----

void ObjectPass::beginElement(TavexKind kind, const std::string& name) {
    element_ = kind;
    elementName_ = name;
    elementFirst_ = true;
    circleCentre_ = false;
    textPoint_ = false;
    // Modifier lines follow their element line and hold for that element only; without this reset
    // an ANGLE or SIZE would carry over to the next text or symbol.
    if (kind == TavexKind::Symb || kind == TavexKind::Text || kind == TavexKind::Ftext) {
        refpos_.clear();
        size_.clear();
        hasAngle_ = hasSize_ = hasFldid_ = false;
        angle_ = 0;
        fldid_ = 0;
    }
    if (tavex_isLineElement(kind)) {
        bool skipped = false;
        // Whether the line closes to an area is not known before its last point, so a $SKIP in
        // either table, for the class or in general, is enough to drop it.
        for (const char* kw : {"AREA_PAR", "STR_PAR"}) {
            if (isSkip(tavex_cell(maptab_findRowTTT(t_, 0, kw, 1, className_.c_str(), 2, name.c_str()), 3)))
                skipped = true;
            if (isSkip(tavex_cell(tavex_generalRow(t_, kw, name.c_str()), 3))) skipped = true;
        }
        elementStrings_ = !skipped && !o_.ignoreStrings && !noGeometry_;
    } else if (kind == TavexKind::Symb) {
        MappingRow* r = tavex_specificOrGeneral(t_, "SYM_PAR", className_.c_str(), name.c_str());
        if (!r)
            r = tavex_addRow(ctx_, t_,
                             {"SYM_PAR", "*", name, std::to_string(tavex_firstFreeNumber(t_, "SYM_PAR"))});
        const char* n = tavex_cell(r, 3);
        // Number 0 means no symbol; symbol returns early on it.
        symbolNumber_ = !n || isSkip(n) ? 0 : static_cast<int>(std::strtol(n, nullptr, 10));
        symbolOffset_ = cellInt(r, 4) * (1.0 / 180.0) * kPi;
    } else {
        MappingRow* r = tavex_specificOrGeneral(t_, "TXT_PAR", className_.c_str(), name.c_str());
        if (!r)
            r = tavex_addRow(
                ctx_, t_,
                {"TXT_PAR", "*", name, std::to_string(tavex_firstFreeNumber(t_, "TXT_PAR")), "1", "3", "300"});
        const char* d = tavex_cell(r, 3);
        tdky_ = !d || isSkip(d) ? 0 : static_cast<int>(std::strtol(d, nullptr, 10));
        tart_ = cellInt(r, 4, 1);
        tmode_ = cellInt(r, 5, 3);
        thoehe_ = cellInt(r, 6, 300);
    }
}

bool ObjectPass::elementData(const TavexLine& l) {
    double x = 0, y = 0;
    // Has to come before the point is read: content lines are text and would fail as coordinates.
    if (element_ == TavexKind::Text && textPoint_) {
        std::string content = tavex_textContent(l.text);
        text(l, tx_, ty_, content);
        return true;
    }
    // Circle lines come in pairs. Clearing the flag after the radius makes the next line a centre
    // again, so one CIR element can hold several circles.
    if (element_ == TavexKind::Cir && circleCentre_) {
        double r = 0;
        if (!tavex_readNumber(l.text, &r))
            return syntaxError(l, "Unbekanntes Schlüsselwort oder Fehler beim Koordinatenscan");
        circleCentre_ = false;
        return circle(cx_, cy_, r);
    }
    if (!tavex_readPoint(l.text, &x, &y))
        return syntaxError(l, "Unbekanntes Schlüsselwort oder Fehler beim Koordinatenscan");
    switch (element_) {
    case TavexKind::Cir:
        circleCentre_ = true;
        cx_ = x;
        cy_ = y;
        return true;
    case TavexKind::Symb:
        symbol(x, y);
        return true;
    case TavexKind::Text:
        textPoint_ = true;
        tx_ = x;
        ty_ = y;
        return true;
    case TavexKind::Ftext: {
        const Attribute* found = nullptr;
        // The first attribute with the FLDID number supplies the text. Without a match a single
        // blank is used, which is not empty and therefore still makes a text.
        for (const Attribute& a : attributes_)
            if (hasFldid_ && a.number == fldid_) {
                found = &a;
                break;
            }
        if (!found) warning(l, "Achtung: FeldID nicht gefunden");
        text(l, x, y, found ? found->value : std::string(" "));
        return true;
    }
    default:
        return linePoint(x, y);
    }
}

DBString* ObjectPass::newString() {
    DBString* s = DBaddString(object_, 1, 1, 0);
    if (!s) return nullptr;
    madeElement(s);
    lastElement_ = s;
    return s;
}

// Consecutive elements of one name become one string when they meet. LINE A through (0,0) and
// (10,0), then ARC A starting at (10,0), goes on in the same string without a second point at
// (10,0). Another name, a start that differs at all from the last point, or switched-off
// aggregation begins a new string.
bool ObjectPass::linePoint(double x, double y) {
    bool first = elementFirst_;
    elementFirst_ = false;
    if (!elementStrings_) return true;
    bool fresh = !current_ || (!o_.stringAggregation && first) || currentName_ != elementName_ ||
                 (first && (x != lastX_ || y != lastY_));
    if (!fresh && first) return true; // continues the string at its last point
    if (fresh) {
        DBString* s = newString();
        if (!s) return true;
        // name, ARROW and SHADE are records that the end of the block works from; ARROW and SHADE
        // are removed again once they have been used.
        record(s, "_SG", className_);
        record(s, "name", elementName_);
        if (element_ == TavexKind::Arrow) record(s, "ARROW", "1");
        if (shadeOpen_) record(s, "SHADE", shadeName_);
        if (rings_.size() < static_cast<std::size_t>(kRingSlots)) rings_.push_back(s);
        current_ = s;
        currentName_ = elementName_;
    }
    // The link code belongs to the point it leads to: 3 begins a string, 2 is an arc, 4 a spline
    // and 1 a straight line.
    int link = fresh ? 3 : element_ == TavexKind::Arc ? 2 : element_ == TavexKind::Spline ? 4 : 1;
    const double xyz[3] = {x, y, 0};
    DBaddPointExisting(current_, xyz, link, 0, 0, 0);
    lastX_ = x;
    lastY_ = y;
    return true;
}

bool ObjectPass::circle(double x, double y, double r) {
    // A circle is a string of its own, so a following line element must not continue the one
    // before it.
    current_ = nullptr;
    if (!elementStrings_) return true;
    DBString* s = newString();
    if (!s) return true;
    record(s, "name", elementName_);
    if (shadeOpen_) record(s, "SHADE", shadeName_);
    // Two half circles made of arc points: start at the left, over the top to the right, then
    // under the bottom back to the start. Centre (5,5) with radius 2 gives (3,5), (5,7), (7,5),
    // (5,3), (3,5). The repeated first point makes isClosed hold.
    const double pts[5][2] = {{x - r, y}, {x, y + r}, {x + r, y}, {x, y - r}, {x - r, y}};
    for (int i = 0; i < 5; ++i) {
        const double xyz[3] = {pts[i][0], pts[i][1], 0};
        DBaddPointExisting(s, xyz, i == 0 ? 3 : 2, 0, 0, 0);
    }
    // The centre symbol hangs on the circle's string. Its number comes from the CIR_SYM row, which
    // is added with 1 when absent; a 0 there switches the symbol off.
    MappingRow* row = maptab_findRow(t_, 0, "CIR_SYM");
    if (!row) row = tavex_addRow(ctx_, t_, {"CIR_SYM", "1"});
    int number = row ? cellInt(row, 1) : 1;
    if (number != 0) madeElement(DBaddSymbol(s, number, x, y, 0, 0.0f, 1.0f));
    return true;
}

void ObjectPass::symbol(double x, double y) {
    if (o_.ignoreSymbols || noGeometry_ || symbolNumber_ <= 0) return;
    // The row's offset turns symbols of this name by a fixed angle on top of the ANGLE line; both
    // are in radians by now.
    double angle = (hasAngle_ ? angle_ : 0) + symbolOffset_;
    DBSymbol* s = DBaddSymbol(owner(), symbolNumber_, x, y, 0, static_cast<float>(angle), 1.0f);
    if (!s) return;
    madeElement(s);
    record(s, "_SG", className_);
    record(s, "name", elementName_);
    std::string cls = className_ + "_" + std::to_string(o_.additionalKey);
    if (o_.model && modelName(cls) && modelName(elementName_))
        model("ClassCreateObjectComponent " + quoted(cls) + " " + quoted(elementName_) + " SYMBOL " +
              std::to_string(symbolNumber_));
}

// The fallback is not cached, since it comes from the text's own row and differs between elements
// that share a code.
int ObjectPass::refposMode(int fallback) {
    auto it = refposCache_.find(refpos_);
    if (it == refposCache_.end()) {
        std::optional<int> mode;
        if (MappingRow* r = maptab_findRow2(t_, 0, "TXT_REFPOS", 1, refpos_.c_str()))
            mode = cellInt(r, 2);
        else
            tavex_print(ctx_, "Achtung: REFPOS %s fehlt im Logfile !\n", refpos_.c_str());
        it = refposCache_.emplace(refpos_, mode).first;
    }
    return it->second ? *it->second : fallback;
}

void ObjectPass::text(const TavexLine& l, double x, double y, const std::string& content) {
    if (content.empty()) {
        warning(l, "Achtung: Text ist leer");
        return;
    }
    // REFPOS, when given, overrides the mode of the TXT_PAR row. It is resolved before the ignore
    // tests, so a missing code is reported even when no text is made.
    int tmode = refpos_.empty() ? tmode_ : refposMode(tmode_);
    if (o_.ignoreTexts || noGeometry_ || tdky_ <= 0) return;
    // SIZE gives hundredths like the row's height column: "H3.5" yields 350, against 300 from a
    // newly added row.
    int height = hasSize_ ? tavex_sizeHeight(size_) : thoehe_;
    DBText* t = DBaddText(owner(), tdky_, x, y, 0, static_cast<float>(hasAngle_ ? angle_ : 0), 0.0f, 0, tart_,
                          height, 0, content.c_str(), nullptr, 0, tmode);
    if (!t) return;
    madeElement(t);
    record(t, "_SG", className_);
    record(t, "name", elementName_);
    if (hasSize_) record(t, "SIZE", tavex_sizeText(size_));
    std::string cls = className_ + "_" + std::to_string(o_.additionalKey);
    if (o_.model && modelName(cls) && modelName(elementName_))
        model("ClassCreateObjectComponent " + quoted(cls) + " " + quoted(elementName_) + " TEXT " +
              std::to_string(tdky_));
}

// ---- the end of a block ----

void ObjectPass::endBlock() {
    // The order is fixed: joining deletes strings and marks holes, and setDisplayKeys depends on
    // both to tell areas from lines and to leave the hole key alone.
    if (!skip_ && !relationBlock_ && object_) {
        flushRings();
        setDisplayKeys();
        setArrows();
    }
    // A skipped or relation block stays so up to the next FACDEF: what follows it is ignored with it.
    inBlock_ = false;
    object_ = nullptr;
    lastElement_ = nullptr;
    current_ = nullptr;
    attributesOpen_ = false;
    element_ = TavexKind::Data;
    mergedInto_ = false;
}

// Closed means at least three points and a distance between first and last below the resolution,
// so small rounding gaps in the file still count as closed.
bool ObjectPass::isClosed(DBString* s) {
    StringSettings ss{};
    if (DBreturnStringSettings(s, &ss) != 0 || ss.pointCount < 3) return false;
    PointSettings a{}, b{};
    DBreturnPointSettings(DBfirstPointOfString(s), &a);
    DBreturnPointSettings(DBlastPointOfString(s), &b);
    return GEOdistance(a.x, a.y, b.x, b.y) < resolution_;
}

namespace {
std::string recordText(const DBItem* item, const char* name, bool* found = nullptr) {
    if (found) *found = false;
    DBInfoRecord* r = DBfindInformationRecord(item, name);
    if (!r) return {};
    if (found) *found = true;
    int length = 0;
    // The first call asks for the length alone, the second fills the buffer. Trailing nulls are
    // cut because records are written with their terminator.
    DBreturnInformationRecord(r, nullptr, nullptr, nullptr, &length);
    std::string v(static_cast<std::size_t>(std::max(length, 0)), '\0');
    if (length > 0) DBreturnInformationRecord(r, nullptr, nullptr, v.data(), &length);
    while (!v.empty() && v.back() == '\0')
        v.pop_back();
    return v;
}
std::string nameOf(DBItem* s) {
    return recordText(s, "name");
}
bool firstPoint(DBString* s, double* x, double* y) {
    PointSettings p{};
    DBPoint* first = DBfirstPointOfString(s);
    if (!first || DBreturnPointSettings(first, &p) != 0) return false;
    *x = p.x;
    *y = p.y;
    return true;
}
// Tests just the first point of s, which is enough for rings that do not cross each other.
bool inside(DBString* ring, DBString* s) {
    double x = 0, y = 0;
    return firstPoint(s, &x, &y) && (DBippIsInsideString(ring, x, y) & 1) != 0;
}
} // namespace

void ObjectPass::flushRings() {
    // Holes: closed strings of the list inside a closed string of the object made before.
    for (DBString* s = DBfirstStringElementOfObject(object_); s; s = DBnextStringElementOfObject(s)) {
        // Strings still in rings_ are left to the joining step below. What remains are closed
        // strings from before this list, and circles.
        if (std::find(rings_.begin(), rings_.end(), s) != rings_.end() || !isClosed(s)) continue;
        std::string name = nameOf(s);
        for (auto it = rings_.begin(); it != rings_.end();) {
            if (isClosed(*it) && equalsCaseBlind(nameOf(*it), name) && inside(s, *it)) {
                StringSettings ss{};
                ss.dka = 64;
                // setDisplayKeys recognises the value 64 and leaves this key untouched. Leaving
                // rings_ also keeps the hole from being joined with other rings.
                DBmodifyStringSettings(*it, STM_DKA, &ss);
                it = rings_.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Rings: closed strings of one name become one string, the outer ring first.
    for (bool joined = true; joined;) {
        joined = false;
        // Each join removes an entry and moves the indices, so the search starts over. It ends
        // because a successful join makes the list one shorter.
        for (std::size_t i = 0; i < rings_.size() && !joined; ++i) {
            if (!isClosed(rings_[i])) continue;
            for (std::size_t j = i + 1; j < rings_.size() && !joined; ++j) {
                if (!isClosed(rings_[j]) || !equalsCaseBlind(nameOf(rings_[i]), nameOf(rings_[j]))) continue;
                std::size_t outer = i, inner = j;
                // By default the earlier ring is the outer one; they swap when the later one
                // contains it. Rings of one name that lie side by side are joined as well, in the
                // order they were made.
                if (inside(rings_[j], rings_[i])) std::swap(outer, inner);
                if (appendRing(rings_[outer], rings_[inner])) {
                    rings_.erase(rings_.begin() + static_cast<std::ptrdiff_t>(inner));
                    joined = true;
                }
            }
        }
    }
    rings_.clear();
    current_ = nullptr;
}

// Copies the points of inner to the end of outer, returns to outer's end point and deletes inner.
// On success the pointer inner is no longer valid, and the caller drops it from rings_.
bool ObjectPass::appendRing(DBString* outer, DBString* inner) {
    if (!outer || !inner) {
        tavex_print(ctx_, "Fehler 1 in append_umr\n");
        return false;
    }
    // Taken before any copying, since the copied points become the new end of outer.
    DBPoint* last = DBlastPointOfString(outer);
    PointSettings lastSettings{};
    if (!last || DBreturnPointSettings(last, &lastSettings) != 0) {
        tavex_print(ctx_, "Fehler 1 in append_umr\n");
        return false;
    }
    bool firstCopied = true;
    for (DBPoint* p = DBfirstPointOfString(inner); p; p = DBnextPointOfString(p)) {
        DBPoint* copy = DBcopyPoint(p, outer);
        if (!copy) {
            tavex_print(ctx_, "Fehler 2 in append_umr\n");
            return false;
        }
        if (firstCopied) {
            PointSettings ps{};
            // Link code 3 starts the copied ring afresh, so no edge runs from the outer ring to
            // it.
            ps.linkCode = 3;
            DBmodifyPointSettings(copy, PM_LINK, &ps);
            firstCopied = false;
        }
    }
    // Going back to the old end keeps the string closed: with an outer ring from (0,0) to (0,0)
    // and an inner one at (2,2), the last point is (0,0) again. isClosed therefore still holds,
    // and a third ring can be joined.
    DBPoint* back = DBcopyPoint(last, outer);
    if (!back) {
        tavex_print(ctx_, "Fehler 3 in append_umr\n");
        return false;
    }
    PointSettings ps{};
    ps.linkCode = 3;
    DBmodifyPointSettings(back, PM_LINK, &ps);
    // inner is about to be deleted, so it must first leave the undo list and hand its role as
    // owner of later symbols and texts to outer.
    addedToExisting_.erase(std::remove(addedToExisting_.begin(), addedToExisting_.end(), inner),
                           addedToExisting_.end());
    if (lastElement_ == inner) lastElement_ = outer;
    if (DBdeleteElement(inner) != 0) {
        tavex_print(ctx_, "Fehler 4 in append_umr\n");
        return false;
    }
    return true;
}

// Covers every named string of the object, on a merged object also those it had before.
void ObjectPass::setDisplayKeys() {
    std::string cls = className_ + "_" + std::to_string(o_.additionalKey);
    for (DBString* s = DBfirstStringElementOfObject(object_); s; s = DBnextStringElementOfObject(s)) {
        bool hasName = false;
        std::string name = recordText(s, "name", &hasName);
        if (!hasName) continue;
        bool shaded = false;
        std::string shade;
        if (DBInfoRecord* r = DBfindInformationRecord(s, "SHADE")) {
            shaded = true;
            shade = recordText(s, "SHADE");
            DBdeleteInformationRecord(s, r);
        }
        // A shaded string never counts as an area: its line key comes from STR_PAR and its area
        // key from SHADE_PAR.
        bool closed = !shaded && isClosed(s);
        // For a closed string AREA_PAR is asked first and STR_PAR second. If neither has a row, a
        // new one goes into the table that fits the string, with the next free number as its line
        // key.
        MappingRow* row = closed ? tavex_specificOrGeneral(t_, "AREA_PAR", className_.c_str(), name.c_str()) : nullptr;
        if (!row) row = tavex_specificOrGeneral(t_, "STR_PAR", className_.c_str(), name.c_str());
        if (!row) {
            if (closed)
                row = tavex_addRow(ctx_, t_,
                                   {"AREA_PAR", "*", name, std::to_string(tavex_firstFreeNumber(t_, "AREA_PAR")),
                                    std::to_string(classNumber_)});
            else
                row = tavex_addRow(ctx_, t_,
                                   {"STR_PAR", "*", name, std::to_string(tavex_firstFreeNumber(t_, "STR_PAR")), "0"});
        }
        if (!row) continue;
        // beginElement makes no strings for such names, so meeting $SKIP here is reported and the
        // string keeps the keys it has.
        if (isSkip(tavex_cell(row, 3))) {
            tavex_print(ctx_, "Fehler in edit_dkydka\n");
            continue;
        }
        int dky = cellInt(row, 3);
        int dka = cellInt(row, 4);
        if (shaded) {
            MappingRow* sr = tavex_specificOrGeneral(t_, "SHADE_PAR", className_.c_str(), shade.c_str());
            if (!sr) sr = tavex_addRow(ctx_, t_, {"SHADE_PAR", "*", shade, std::to_string(classNumber_)});
            dka = cellInt(sr, 3);
        }
        StringSettings old{};
        DBreturnStringSettings(s, &old);
        StringSettings ss{};
        ss.dky = static_cast<uint16_t>(dky);
        ss.dka = static_cast<uint16_t>(dka);
        // An area key of 64 was set by flushRings to mark a hole; for those strings only the line
        // key is changed.
        DBmodifyStringSettings(s, old.dka == 64 ? STM_DKY : (STM_DKY | STM_DKA), &ss);
        if (o_.model && modelName(cls) && modelName(name))
            model("ClassCreateObjectComponent " + quoted(cls) + " " + quoted(name) + " STRING " +
                  std::to_string(dky));
    }
}

void ObjectPass::setArrows() {
    for (DBString* s = DBfirstStringElementOfObject(object_); s; s = DBnextStringElementOfObject(s)) {
        DBInfoRecord* r = DBfindInformationRecord(s, "ARROW");
        if (!r) continue;
        // The record served only as a marker. With it gone, a later block that merges into the
        // same object does not treat this string as an arrow again.
        DBdeleteInformationRecord(s, r);
        PointSettings ps{};
        ps.pointSymbol = static_cast<int16_t>(arrowStart_);
        if (DBPoint* p = DBfirstPointOfString(s)) DBmodifyPointSettings(p, PM_SYMBOL, &ps);
        ps.pointSymbol = static_cast<int16_t>(arrowEnd_);
        if (DBPoint* p = DBlastPointOfString(s)) DBmodifyPointSettings(p, PM_SYMBOL, &ps);
    }
}

// ---- messages and taking back ----

bool ObjectPass::syntaxError(const TavexLine& l, const char* reason) {
    tavex_print(ctx_, "\nFehler in Zeile %d: %s\n", l.number, l.text.c_str());
    tavex_print(ctx_, "%s\n", reason);
    return false;
}

// Prints in the same form as syntaxError, but reading goes on.
void ObjectPass::warning(const TavexLine& l, const char* reason) {
    tavex_print(ctx_, "\nFehler in Zeile %d: %s\n", l.number, l.text.c_str());
    tavex_print(ctx_, "%s\n", reason);
}

// Elements go in reverse order of creation, so a symbol or text is deleted before the string it
// hangs on. Mapping rows added on the way stay in the table.
void ObjectPass::rollBack() {
    for (auto it = addedToExisting_.rbegin(); it != addedToExisting_.rend(); ++it)
        DBdeleteElement(*it);
    // Deleting by name is sound because on merged objects a name is added only when the object did
    // not have it.
    for (auto& [object, name] : addedInfos_)
        if (DBInfo* info = DBinfoElementOfObjectByName(object, name.c_str())) DBdeleteElement(info);
    for (auto it = created_.rbegin(); it != created_.rend(); ++it)
        DBdeleteObjectReal(*it);
    created_.clear();
    addedToExisting_.clear();
    addedInfos_.clear();
}

} // namespace

// The pass keeps a reference to options and takes the table from tavex_table(), so the table
// should be open before this call.
int tavexParse(WorkFile* ctx, DBSegment* segment, DBPlan* plan, const char* path, const TavexParseOptions& options) {
    ObjectPass pass(ctx, segment, plan, path, options);
    return pass.run();
}

} // namespace tervalo::converters::tavexconv
