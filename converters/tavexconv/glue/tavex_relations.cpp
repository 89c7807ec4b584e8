// The relations pass: the relation blocks of a TAVEX file, read after its objects exist, become attributes
// of the objects they start from. The attribute names of the roles come from the REL_PAR rows 1 to 11.
//
// The whole file is read before anything is written: a file that breaks off with an error writes no
// relation at all, instead of those before the error.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/files.h"
#include "tavex_file.h"
#include "tavex_glue.h"

namespace tervalo::converters::tavexconv {

using namespace mapping;
using namespace format;

namespace {

// Limit on the distinct attributes of one block. The 256th ends the pass with an error.
constexpr int kMaxRecords = 255;

struct Record {
    int number = 0;
    std::string name, value;
};

// A change that block() has decided on and apply() carries out later. The object is only
// referenced here and has to stay alive until then.
struct Write {
    DBObject* object;
    std::string name;
    std::string value;
    bool link;
};

// Compares without regard to case; differing lengths settle it before the character comparison.
bool same(const std::string& a, const std::string& b) {
    return a.size() == b.size() && SYSstrcasecmp(a.c_str(), b.c_str()) == 0;
}

// Serves a single run: buffer_ and writes_ grow over the whole pass and are not reset, while
// records_ is emptied for each block.
class RelationsPass {
  public:
    RelationsPass(WorkFile* ctx, DBSegment* segment, const char* path)
        : ctx_(ctx), segment_(segment), path_(path ? path : ""), t_(tavex_table()) {}
    int run();

  private:
    bool buildBuffer(bool* empty);
    void block();
    void show(const char* message);
    const Record* role(int r) const;
    void apply();

    WorkFile* ctx_;
    DBSegment* segment_;
    std::string path_;
    MappingTable* t_;
    // Indexed directly by role number 1 to 11, so element 0 stays unused.
    std::string roles_[12];
    // Identifier and object, sorted by identifier once buildBuffer is done; the binary search in
    // block() relies on that order.
    std::vector<std::pair<std::string, DBObject*>> buffer_;
    bool suffix_ = false;
    std::vector<Record> records_;
    std::vector<Write> writes_;
};

// Returns 0 on success and 1 on error. Blocks that cannot be resolved are reported or skipped
// without turning the result into an error.
int RelationsPass::run() {
    for (int r = 1; r <= 11; ++r)
        if (!tavex_relationName(t_, r, &roles_[r])) {
            tavex_print(ctx_, "Fehler: Relation im Logfile nicht parametrisiert !\n");
            return 1;
        }
    std::FILE* f = path_.empty() ? nullptr : util_openOnSearchPath(path_.c_str(), "r", 0);
    if (!f) {
        tavex_print(ctx_, "TAVEX-Datei nicht gefunden !\n");
        return 1;
    }
    bool empty = false;
    if (!buildBuffer(&empty)) {
        std::fclose(f);
        return 1;
    }
    // With no object to start from, no relation could be attached, so the file is not scanned and
    // the pass counts as successful.
    if (empty) {
        std::fclose(f);
        return 0;
    }
    TavexLineReader reader(f);
    TavexLine l;
    bool section = false, ok = true;
    while (ok && reader.next(l)) {
        switch (l.kind) {
        case TavexKind::Attseg:
            section = true;
            records_.clear();
            break;
        // Ends the collecting but keeps the records gathered so far; the next Endfac still
        // evaluates them, unless another Attseg clears them first.
        case TavexKind::Picture:
        case TavexKind::Facdef:
            section = false;
            break;
        case TavexKind::Endfac:
            section = false;
            if (!records_.empty()) block();
            records_.clear();
            break;
        case TavexKind::Data: {
            // Data lines outside an attribute section are not even parsed, so their form cannot
            // cause an error.
            if (!section) break;
            TavexAttributeLine a;
            if (tavex_readAttribute(l.text, &a) != TavexAttributeResult::Ok) {
                ok = false;
            } else {
                // A repeated attribute with the same number and name is dropped and the first
                // value stays. The break below leaves the switch, since the loop has already
                // ended.
                bool known = false;
                for (const Record& r : records_)
                    if (r.number == a.number && same(r.name, a.name)) known = true;
                if (known) break;
                if (static_cast<int>(records_.size()) >= kMaxRecords) {
                    tavex_print(ctx_, "Fehler: Mehr als %d Attribute\n", kMaxRecords + 1);
                    ok = false;
                } else {
                    records_.push_back({a.number, a.name.substr(0, 127), a.value});
                }
            }
            if (!ok) {
                tavex_print(ctx_, "\nFehler in Zeile %d: %s\n", l.number, l.text.c_str());
                tavex_print(ctx_, "Fehler beim Attributsscan\n");
            }
            break;
        }
        default:
            break;
        }
    }
    if (ok && reader.failed()) {
        tavex_print(ctx_, "Fehler beim Parsen der Datei %s\n", path_.c_str());
        ok = false;
    }
    std::fclose(f);
    // Any error up to here returns before apply(), which is the only place that changes objects.
    if (!ok) return 1;
    apply();
    return 0;
}

// Collects the objects of all plans in the segment that carry both the role 10 and the role 4
// attribute. Role 10 only has to be present, its text is not used; role 4 supplies the identifier.
bool RelationsPass::buildBuffer(bool* empty) {
    std::size_t longest = 0;
    for (DBPlan* p = segment_ ? DBfirstPlanOfSegment(segment_) : nullptr; p; p = DBnextPlanOfSegment(p))
        for (DBObject* o = DBfirstObjectOfPlan(p); o; o = DBnextObjectOfPlan(o)) {
            std::string marker, id;
            if (!tavex_attributeText(o, roles_[10].c_str(), &marker)) continue;
            if (!tavex_attributeText(o, roles_[4].c_str(), &id)) continue;
            id = id.substr(0, 127);
            longest = std::max(longest, id.size());
            buffer_.emplace_back(id, o);
        }
    if (longest >= 20) {
        tavex_print(ctx_, "Fehler: ID-Puffer zu klein !\n");
        return false;
    }
    *empty = buffer_.empty();
    // Uses the same case-sensitive order as the search in block(). Being stable, it leaves objects
    // with equal identifiers in plan order.
    std::stable_sort(buffer_.begin(), buffer_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // One identifier of 17 to 19 characters is enough to have every start identifier suffixed
    // before its lookup; with 16 or fewer they are looked up as written.
    suffix_ = longest > 16;
    return true;
}

// Finds the first record of the current block whose name matches the role's attribute name. The
// pointer goes into records_ and is valid only until that vector changes.
const Record* RelationsPass::role(int r) const {
    for (const Record& x : records_)
        if (same(x.name, roles_[r])) return &x;
    return nullptr;
}

void RelationsPass::show(const char* message) {
    tavex_print(ctx_, "%s\nRelation:\n", message);
    for (std::size_t i = 0; i < records_.size(); ++i)
        tavex_print(ctx_, "Attribut %d: %s %s\n", static_cast<int>(i), records_[i].name.c_str(),
                    records_[i].value.c_str());
}

// Turns the collected records into pending writes. A block without a type, without a usable
// ATR_PAR row or of a kind other than $LINK and $RELATION is passed over silently; missing roles
// or an unknown start object are reported.
void RelationsPass::block() {
    const Record* type = role(1);
    if (!type) return;
    MappingRow* row = tavex_generalRow(t_, "ATR_PAR", type->value.c_str());
    const char* shortName = tavex_cell(row, 3);
    const char* kind = tavex_cell(row, 4);
    if (!row || !shortName || !kind) return;
    bool link = SYSstrcasecmp(kind, "$LINK") == 0;
    if (!link && SYSstrcasecmp(kind, "$RELATION") != 0) return;
    const Record* from = role(2);
    // The two kinds keep their target in different attributes: role 11 for a link, role 3 for a
    // relation.
    const Record* target = role(link ? 11 : 3);
    const Record* match6 = role(6);
    const Record* match7 = role(7);
    if (!from || !target || !match6 || !match7) {
        show(link ? "Fehler: Unplausibler Link kann nicht importiert werden !"
                  : "Fehler: Unplausible Relation kann nicht importiert werden !");
        return;
    }
    std::string id = suffix_ ? tavex_caseSuffixed(from->value) : from->value;
    auto lo = std::lower_bound(buffer_.begin(), buffer_.end(), id,
                               [](const auto& e, const std::string& k) { return e.first < k; });
    if (lo == buffer_.end() || lo->first != id) {
        show("Fehler: VonObjekt der Relation kann nicht ermittelt werden !");
        return;
    }
    // Only the first five characters of the role 7 value count, so "1234567" matches an object
    // whose role 9 text is exactly "12345".
    std::string want9 = match7->value.substr(0, 5);
    // Identifiers need not be unique. Each object with this one whose role 8 and role 9 texts also
    // match gets its own write.
    for (auto it = lo; it != buffer_.end() && it->first == id; ++it) {
        std::string v8, v9;
        if (!tavex_attributeText(it->second, roles_[8].c_str(), &v8) || v8 != match6->value) continue;
        if (!tavex_attributeText(it->second, roles_[9].c_str(), &v9) || v9 != want9) continue;
        writes_.push_back({it->second, shortName, target->value, link});
    }
}

void RelationsPass::apply() {
    for (const Write& w : writes_) {
        if (w.link) {
            // Links are kept apart in numbered attributes, using the first free number. With the
            // short name "REF" and REF1 and REF2 present, the value goes into REF3; if all 255
            // exist, nothing is added.
            for (int n = 1; n <= 255; ++n) {
                std::string name = w.name + std::to_string(n);
                if (DBinfoElementOfObjectByName(w.object, name.c_str())) continue;
                DBaddInfo(w.object, name.c_str(), w.value.c_str(), static_cast<int>(w.value.size() + 1), 1);
                break;
            }
            continue;
        }
        // Relations share one attribute, with values joined by a space in file order: "A1"
        // followed by "B2" becomes "A1 B2". The lengths passed on include the terminating zero.
        std::string old;
        if (tavex_attributeText(w.object, w.name.c_str(), &old)) {
            std::string joined = old + " " + w.value;
            DBfindChangeInfoElement(w.object, w.name.c_str(), joined.c_str(), static_cast<int>(joined.size() + 1), 1,
                                    1);
        } else {
            DBaddInfo(w.object, w.name.c_str(), w.value.c_str(), static_cast<int>(w.value.size() + 1), 1);
        }
    }
}

} // namespace

// A null segment yields an empty buffer and so success without any write, provided the role names
// are found and the file opens; a null path counts as file not found.
int tavex_readRelations(WorkFile* ctx, DBSegment* segment, const char* path) {
    RelationsPass pass(ctx, segment, path);
    return pass.run();
}

} // namespace tervalo::converters::tavexconv
