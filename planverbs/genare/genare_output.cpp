// Genare's area output: every main seed with a ring of its own becomes an area object, built from the
// source object that the reference selection finds at the seed (its keys, attributes, texts, symbols and
// lines as the rule says), with the rings of its enclaves and exclaves, an area value and symbols inside.
//
// The source objects of a reference key are looked up by their element positions through an index made
// from the key's selection; an area object that a later selection of that key would take makes the index
// be made again, so the sources found are those of a fresh selection.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "akima.h"
#include "genare/genare.h"

namespace {

using Sources = std::vector<std::pair<DBObject*, DBElement*>>;

// Per position the objects (in selection order) with their first element there.
class SourceMap {
  public:
    Sources& operator[](GenareXYKey k) {
        bool made = false;
        int i = at_.add(k.x, k.y, &made);
        if (made) lists_.emplace_back();
        return lists_[static_cast<std::size_t>(i)];
    }
    // None when no object has an element there.
    const Sources* find(GenareXYKey k) const {
        // The pointer leads into lists_, so adding a position or clearing the map ends its life.
        // Callers that go on to change the map must copy the list first, as run does.
        int i = at_.find(k.x, k.y);
        return i < 0 ? nullptr : &lists_[static_cast<std::size_t>(i)];
    }
    void clear() {
        // Both members are reset together. Stale numbers in at_ would otherwise point past the end
        // of the emptied lists_.
        at_ = GenareXYIndex();
        lists_.clear();
    }

  private:
    GenareXYIndex at_;
    std::vector<Sources> lists_;
};

// Lookup tables for one reference key, split by element type so that a text seed cannot hit a
// symbol or line at the same place. It starts out not valid, which makes run build it on first
// use.
struct SourceIndex {
    bool valid = false;
    SourceMap texts, symbols, lines;
};

// Fills the three maps from a new selection of the key. The selection is read into a vector first,
// so the order of the objects in the lists is the selection order, which in turn is the order in
// which run makes area objects.
void build(WorkFile* ctx, int key, SourceIndex& ix) {
    ix.texts.clear();
    ix.symbols.clear();
    ix.lines.clear();
    // Keys are handled as 16-bit values in the database calls, so the parameter is narrowed here
    // just as invalidate narrows it before comparing.
    int16_t k = static_cast<int16_t>(key);
    DBselectObjectsByKeylist(ctx, SEL_NEW, &k, 1);
    std::vector<DBObject*> objects;
    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o))
        objects.push_back(o);
    auto put = [](auto& map, double x, double y, DBObject* o, DBElement* e) {
        auto& v = map[GenareXYKey{x, y}];
        // Objects are entered one after another, so if this object is already listed at the
        // position it must be the last entry; looking at the back is enough. A closed string whose
        // first and last points coincide thus gives one entry there, not two.
        if (v.empty() || v.back().first != o) v.push_back({o, e});
    };
    for (DBObject* o : objects) {
        for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
            TextSettings ts{};
            if (DBreturnTextSettings(t, &ts) == 0) put(ix.texts, ts.x, ts.y, o, t);
        }
        for (DBSymbol* y = DBfirstSymbolElementOfObject(o); y; y = DBnextSymbolElementOfObject(y)) {
            SymbolSettings ys{};
            if (DBreturnSymbolSettings(y, &ys) == 0) put(ix.symbols, ys.x, ys.y, o, y);
        }
        // Lines are entered under the position of their points, stored with the string and not the
        // point. A line seed therefore finds its source from a vertex of the string, but not from
        // a place between two vertices.
        for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s))
            for (DBPoint* p = DBfirstPointOfString(s); p; p = DBnextPointOfString(p)) {
                PointSettings ps{};
                if (DBreturnPointSettings(p, &ps) == 0) put(ix.lines, ps.x, ps.y, o, s);
            }
    }
    // Set last, after the three maps are filled; invalidate takes it back when a new object would
    // belong to the key's selection.
    ix.valid = true;
}

// "%" and the format must make one floating-point conversion with nothing but plain text after it.
bool validAreaFormat(const std::string& f) {
    // Walks the parts of a printf conversion in their fixed order: flags, width, precision,
    // length, letter. "8.2f m2" passes, "d" fails on the letter and "5.1f %" fails on the trailing
    // percent sign. A "*" for width or precision fails too, since it would need a further
    // argument.
    std::size_t i = 0;
    while (i < f.size() && std::strchr("-+ #0", f[i]))
        ++i;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i])))
        ++i;
    if (i < f.size() && f[i] == '.') {
        ++i;
        while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i])))
            ++i;
    }
    // One length letter is taken. With "llf" the second l stands where the conversion letter must
    // be, so the format is refused.
    if (i < f.size() && (f[i] == 'l' || f[i] == 'L')) ++i;
    if (i >= f.size() || !std::strchr("fFeEgG", f[i])) return false;
    // The text after the conversion may not hold a percent sign, not even a doubled one, since
    // formatArea passes a single value.
    for (++i; i < f.size(); ++i)
        if (f[i] == '%') return false;
    return true;
}

std::string formatArea(const std::string& f, double value) {
    // A validated format: one double conversion (the optional length letter L means long double).
    std::string fmt = "%" + f;
    char buf[512];
    // L counts as a length letter when it stands before the conversion letter. In "10.2f L" it is
    // plain text, so a double is passed; in "10.2Lf" a long double is passed. A mismatch between
    // the format and the argument type would be undefined behaviour.
    bool isLong = fmt.find('L') != std::string::npos && fmt.find('L') < fmt.find_first_of("fFeEgG");
    // snprintf cuts the result at 511 characters, so a very large width shortens the text instead
    // of overrunning the buffer.
    if (isLong)
        std::snprintf(buf, sizeof buf, fmt.c_str(), static_cast<long double>(value));
    else
        std::snprintf(buf, sizeof buf, fmt.c_str(), value);
    return buf;
}

// Lets an absent value list be read as an empty one. The subscript does no check, so callers must
// test size() before they read a value.
struct ValueListView {
    const std::vector<int>* v;
    std::size_t size() const { return v ? v->size() : 0; }
    int operator[](std::size_t i) const { return (*v)[i]; }
};
// The view points at the list inside the rule or criterion and copies nothing, so that owner must
// outlive the view.
ValueListView view(const GenareValueList& l) {
    return {l ? &*l : nullptr};
}

// Holds the references and the sorted seed index shared by the steps below. The parameters and the
// network are not copied, so both must stay in place while the object lives.
class Writer {
  public:
    Writer(WorkFile* ctx, const GenareParameters& p) : ctx_(ctx), p_(p), net_(genare_network()) {
        for (std::size_t i = 0; i < net_.seeds.size(); ++i)
            byX_.push_back(i);
        // The indices of the main seeds are sorted by x once, so that seedsInside can jump to the
        // x range of a ring by binary search. Seeds must not be added, removed or moved after this
        // point, or the order and the indices no longer fit.
        std::sort(byX_.begin(), byX_.end(),
                  [&](std::size_t a, std::size_t b) { return net_.seeds[a].x < net_.seeds[b].x; });
    }

    void run() {
        SYSmessageShow(ctx_, "GENARE", 62);
        DBSegment* target = nullptr;
        // With sheet type 0 there is no target segment, and the area objects go into the plan of
        // their source. Otherwise the segment with that number is looked up and added when
        // missing, and directory_ is kept for the plans that targetPlan may add.
        if (p_.sheetType != 0) {
            char dir[CORE_PATH_MAX] = "";
            DBgetVariableText(ctx_, "PLM$DBB", dir, "..\\rahmen\\dbb\\", 8);
            // Sixteen extra characters hold the longest 32-bit number (11 with its sign), the
            // backslash and the terminator after a directory of full length.
            char made[CORE_PATH_MAX + 16];
            std::snprintf(made, sizeof made, "%s%d\\", dir, p_.sheetType);
            directory_ = made;
            target = DBsegmentFromID(ctx_, p_.sheetType);
            if (!target) target = DBaddSegment(ctx_, p_.sheetType);
        }
        auto& refs = genare_selection(3);
        // One index per reference key, in the order of refs, built when a seed first needs it.
        std::vector<SourceIndex> index(refs.size());
        // Source objects to delete are gathered and removed after the loop. The same object may be
        // the source for several seeds, and the indexes hold pointers to it until then.
        std::vector<DBObject*> deletions;
        for (GenareSeed& seed : net_.seeds) {
            // Seeds with a non-zero result or without a ring give no area object of their own.
            if (seed.result != 0 || seed.ring.empty()) continue;
            for (std::size_t r = 0; r < refs.size(); ++r) {
                const GenareKeyEntry& ref = *refs[r];
                // The kind picks the map below: 1 text, 2 symbol, 3 line. The check sits inside
                // the loop over the keys, so another kind is reported once per reference key.
                if (seed.kind < 1 || seed.kind > 3) {
                    SYSmessageEx(ctx_, "GENARE", 31, MSG_REPORT);
                    continue;
                }
                // This also rebuilds an index that an earlier area object made out of date, so
                // that object can itself be found as a source by a later lookup.
                if (!index[r].valid) build(ctx_, ref.key, index[r]);
                auto& map = seed.kind == 1   ? index[r].texts
                            : seed.kind == 2 ? index[r].symbols
                                             : index[r].lines;
                const Sources* at = map.find(GenareXYKey{seed.x, seed.y});
                if (!at) continue;
                Sources sources = *at; // a copy: the index may be made again meanwhile
                for (auto& [object, element] : sources) {
                    DBPlan* plan = DBplanOfObject(object);
                    if (target) plan = targetPlan(target, plan);
                    if (!plan) continue;
                    // The casts rely on the choice of map above: a seed of kind 1 reads from
                    // texts, which holds text elements, and one of kind 2 reads from symbols.
                    DBText* text = seed.kind == 1 ? static_cast<DBText*>(element) : nullptr;
                    DBSymbol* symbol = seed.kind == 2 ? static_cast<DBSymbol*>(element) : nullptr;
                    DBObject* made = nullptr;
                    // When no area object could be made, the source is neither marked for deletion
                    // nor are the indexes touched, so nothing is lost without a replacement.
                    if (!buildAreaObject(plan, object, seed, ref, text, symbol, &made)) continue;
                    const GenareRule* rule = ruleOf(ref);
                    // The search keeps an object from being listed twice, and so from being
                    // deleted twice, when it serves more than one seed or key.
                    if (rule && rule->deleteFlag &&
                        std::find(deletions.begin(), deletions.end(), object) == deletions.end())
                        deletions.push_back(object);
                    invalidate(made, refs, index);
                }
            }
        }
        for (DBObject* o : deletions)
            DBdeleteObject(o);
    }

  private:
    WorkFile* ctx_;
    const GenareParameters& p_;
    GenareNetwork& net_;
    std::string directory_;
    std::vector<std::size_t> byX_;

    // The text rule goes before the symbol rule, and that before the line rule. The result may be
    // null when the entry has none of them, so callers must test it.
    static const GenareRule* ruleOf(const GenareKeyEntry& e) {
        if (e.textRule) return e.textRule.get();
        if (e.symbolRule) return e.symbolRule.get();
        return e.lineRule.get();
    }

    // A new area object that a selection of a reference key would take: that key's index is made again.
    void invalidate(DBObject* made, const std::vector<std::unique_ptr<GenareKeyEntry>>& refs,
                    std::vector<SourceIndex>& index) {
        if (!made) return;
        // n goes in as the room in keys and is used afterwards as the number of keys read. If the
        // keys cannot be read, the indexes stay as they are.
        int16_t keys[100];
        int n = 100;
        if (DBreturnObjectKeys(made, &n, keys) != 0) return;
        for (std::size_t r = 0; r < refs.size(); ++r)
            for (int i = 0; i < n; ++i)
                if (keys[i] == static_cast<int16_t>(refs[r]->key)) index[r].valid = false;
    }

    // The target plan of the source plan's name in the target segment, made when missing.
    DBPlan* targetPlan(DBSegment* segment, DBPlan* source) {
        PlanSettings ps{};
        if (DBreturnPlanSettings(source, &ps) != 0) return nullptr;
        // Names are compared without regard to case, and the first match wins. A missing plan is
        // added with the name, version, limits, scale, format and resolution of the source plan. A
        // null result makes run skip that source.
        for (DBPlan* p = DBfirstPlanOfSegment(segment); p; p = DBnextPlanOfSegment(p)) {
            PlanSettings ts{};
            if (DBreturnPlanSettings(p, &ts) == 0 && strcasecmp(ts.name, ps.name) == 0) return p;
        }
        return DBaddPlan(segment, ps.name, ps.version, ps.xmin, ps.ymin, ps.scale, ps.xmax, ps.ymax,
                         directory_.c_str(), 1, 0, 0, 3, ps.format, ps.resolution);
    }

    // A closed ring that begins inside a run of curve points would cut that run in two at its first point:
    // it is read from its first point that a straight piece reaches instead, so the run stays whole.
    static void startAtStraightPoint(std::vector<GenareStringPoint>& pts) {
        std::size_t n = pts.size();
        // Fewer than four points, or a last point that differs from the first, leaves the list
        // alone. The link code belongs to the piece that reaches a point, so code 4 on both the
        // last and the second point means the run passes through the start.
        if (n < 4 || pts[0].x != pts[n - 1].x || pts[0].y != pts[n - 1].y) return;
        if (pts[n - 1].link != 4 || pts[1].link != 4) return;
        // The repeated last point is dropped before turning the ring, or it would end up as a
        // double point in the middle. Its link code moves to the first point, which is now reached
        // by that closing piece.
        std::vector<GenareStringPoint> ring(pts.begin(), pts.end() - 1);
        ring[0].link = pts[n - 1].link;
        std::size_t k = 1;
        // Code 2 is passed over as well, because starting there would cut an arc. If no point has
        // code 1 or 3, the ring is left unchanged.
        while (k < ring.size() && ring[k].link != 1 && ring[k].link != 3)
            ++k;
        if (k == ring.size()) return;
        // Example with link codes in brackets: A(3) B(4) C(1) D(4) A(4) gives k = 2 and becomes
        // C(3) D(4) A(4) B(4) C(1). The run D, A, B is whole, and the closing C has its own code 1
        // back.
        std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(k), ring.end());
        ring[0].link = 3;
        ring.push_back(ring[0]);
        ring.back().link = pts[k].link;
        pts = std::move(ring);
    }

    // The point list of a written ring string: arcs by chords, runs of curve points by their Akima curve, first
    // point repeated at the end.
    std::vector<GenarePoint> pointList(DBString* s) {
        std::vector<GenareStringPoint> pts;
        genare_readString(s, pts);
        startAtStraightPoint(pts);
        std::vector<GenarePoint> out;
        for (std::size_t i = 0; i < pts.size(); ++i) {
            // A code 2 point with a neighbour on both sides is taken as the middle of an arc from
            // the point before it to the point after it.
            if (pts[i].link == 2 && i > 0 && i + 1 < pts.size()) {
                const GenareStringPoint &a = pts[i - 1], &m = pts[i], &b = pts[i + 1];
                double r, cx, cy;
                if (GEOarcFrom3Points(a.x, a.y, m.x, m.y, b.x, b.y, &r, &cx, &cy) == 0) {
                    // Counter-clockwise from the arc's start, or from its end for a clockwise arc, reversed.
                    GenarePoint c{cx, cy}, from = r >= 0 ? GenarePoint{a.x, a.y} : GenarePoint{b.x, b.y},
                                           to = r >= 0 ? GenarePoint{b.x, b.y} : GenarePoint{a.x, a.y};
                    GenarePoint buf[50];
                    int n = 0, res = 3;
                    // A coarser tolerance needs fewer chords. It starts at 0.02 and grows by 0.01
                    // while the result is 3, so that the arc can fit the 50 points of buf.
                    for (double tol = 0.02; res == 3 && tol < 1e6; tol += 0.01)
                        res = genare_arcToPolyline(c, from, to, 1, tol, 10, 50, buf, &n);
                    // Arcs too small for the chord tolerance are taken with a finer one.
                    for (double tol = std::fabs(r) / 4; res == 2 && tol >= 2e-5; tol /= 2)
                        res = genare_arcToPolyline(c, from, to, 1, tol, 10, 50, buf, &n);
                    if (res == 0) {
                        if (r < 0) std::reverse(buf, buf + n);
                        // Starts at 1 because buf[0] is the start of the arc, which was put out
                        // with the previous point.
                        for (int k = 1; k < n; ++k)
                            out.push_back(buf[k]);
                        ++i; // the arc's end came with the arc
                        continue;
                    }
                }
            }
            if (pts[i].link == 4 && i > 0) {
                // A run of curve points: the Akima curve through the point before it and the run.
                std::size_t end = i;
                while (end + 1 < pts.size() && pts[end + 1].link == 4)
                    ++end;
                std::vector<double> wx, wy;
                // The curve needs the point before the run as its start, so the arrays begin at i
                // - 1 and hold one more point than the run.
                for (std::size_t k = i - 1; k <= end; ++k) {
                    wx.push_back(pts[k].x);
                    wy.push_back(pts[k].y);
                }
                // Piece k ends at point k. A run of three curve points gives four array entries
                // and three pieces, so 120 points. Where the parameters cannot be had, the piece
                // becomes a straight line to its end point.
                for (int k = 1; k < static_cast<int>(wx.size()); ++k) {
                    AkimaState state{};
                    if (GEOakimaParameter(wx.data(), wy.data(), static_cast<int>(wx.size()), k, &state) != 0) {
                        out.push_back({wx[k], wy[k]});
                        continue;
                    }
                    // The parameter goes from 0.025 to 1 in 40 steps. Zero is left out because
                    // that point is already in the list as the end of the piece before.
                    for (int m = 1; m <= 40; ++m) {
                        GenarePoint q{};
                        GEOakimaInterpolation(&state, 0.025 * m, &q.x, &q.y);
                        out.push_back(q);
                    }
                }
                i = end;
                continue;
            }
            out.push_back({pts[i].x, pts[i].y});
        }
        // The callers count on a closed list: the centroid step drops the last point as a repeat
        // of the first. An empty list stays empty.
        if (!out.empty() && (out.front().x != out.back().x || out.front().y != out.back().y))
            out.push_back(out.front());
        return out;
    }

    // Main seeds inside the point list (angle test).
    int seedsInside(const std::vector<GenarePoint>& ring) {
        if (ring.empty()) return 0;
        double x0 = ring[0].x, x1 = x0, y0 = ring[0].y, y1 = y0;
        for (const GenarePoint& q : ring) {
            x0 = std::fmin(x0, q.x);
            x1 = std::fmax(x1, q.x);
            y0 = std::fmin(y0, q.y);
            y1 = std::fmax(y1, q.y);
        }
        // The ring's bounding box narrows the work: binary search finds the first seed with x of
        // at least x0, the loop ends past x1, and the y test drops further seeds before the costly
        // polygon test.
        auto lo = std::lower_bound(byX_.begin(), byX_.end(), x0,
                                   [&](std::size_t i, double v) { return net_.seeds[i].x < v; });
        int n = 0;
        for (auto it = lo; it != byX_.end() && net_.seeds[*it].x <= x1; ++it) {
            const GenareSeed& s = net_.seeds[*it];
            if (s.y < y0 || s.y > y1) continue;
            if (genare_pointInPolygon(ctx_, 1, ring.data(), static_cast<int>(ring.size()), {s.x, s.y},
                                      {0, 0}) == 1)
                ++n;
        }
        return n;
    }

    // Writes one ring as a string of the area object; the first point written in *first.
    DBString* writeRing(DBObject* area, const GenareSeed& seed, int dky, int dka, GenarePoint* first) {
        const std::vector<GenareRingEdge>& ring = seed.ring;
        PointSettings f{}, t{};
        DBreturnPointSettings(ring[0].from, &f);
        DBreturnPointSettings(ring[0].to, &t);
        // The angle at the seed from one end of the first edge to the other tells which way the
        // edge turns. For a seed at (0,0) and an edge from (1,0) to (0,1) it is a quarter turn:
        // with minus 0 the string starts at (0,1) and runs clockwise, otherwise at (1,0) and
        // counter-clockwise.
        double a = genare_ccwAngle({seed.x, seed.y}, {f.x, f.y}, {seed.x, seed.y}, {t.x, t.y});
        bool fromFirst = (a <= 3.14159265358979323846) == (p_.minus != 0);
        DBString* s = DBaddString(area, 0, dky, dka);
        if (!s) return nullptr;
        const PointSettings& startP = fromFirst ? f : t;
        double xyz[3] = {startP.x, startP.y, startP.z};
        // With konvPL set, the start gets link code 1 instead of 3; the same replacement is made
        // for later points below.
        DBaddPointExisting(s, xyz, p_.konvPL ? 1 : 3, startP.pointSymbol, startP.pointClass, 0);
        *first = {startP.x, startP.y};
        GenarePoint cur = *first;
        // The edges may be stored in either direction, so the string is chained by position: each
        // round looks for an edge not yet written that has an end at cur, within the tolerance.
        // The marks keep an edge from being walked back at once.
        std::vector<char> written(ring.size(), 0);
        for (std::size_t done = 0; done < ring.size(); ++done) {
            std::size_t pick = ring.size();
            bool forward = true;
            PointSettings pf{}, pt{};
            for (std::size_t k = 0; k < ring.size(); ++k) {
                if (written[k]) continue;
                // pf and pt are used after the search, so the loop must stop at the match; reading
                // one more edge would replace the settings of the picked one.
                DBreturnPointSettings(ring[k].from, &pf);
                DBreturnPointSettings(ring[k].to, &pt);
                if (GEOcmpPointsWithTolerance(pf.x, pf.y, cur.x, cur.y, p_.tolerance)) {
                    pick = k;
                    forward = true;
                    break;
                }
                if (GEOcmpPointsWithTolerance(pt.x, pt.y, cur.x, cur.y, p_.tolerance)) {
                    pick = k;
                    forward = false;
                    break;
                }
            }
            // No edge continues from here, so the string ends with what has been written so far.
            if (pick == ring.size()) break;
            written[pick] = 1;
            const PointSettings& farP = forward ? pt : pf;
            // An arc (its end has link code 2) keeps its middle point, whichever way it is walked.
            bool arc = pt.linkCode == 2;
            if (arc) {
                // The middle point is the one before the edge's end in the original string. It
                // must be added before the far end, so that pointList later finds start, middle
                // and end in a row.
                PointSettings mid{};
                if (DBPoint* m = DBpreviousPointOfString(ring[pick].to);
                    m && DBreturnPointSettings(m, &mid) == 0) {
                    double mx[3] = {mid.x, mid.y, mid.z};
                    DBaddPointExisting(s, mx, 2, mid.pointSymbol, mid.pointClass, 0);
                }
            }
            // Likewise a curve piece (its end is a curve point) stays curved whichever way it is walked.
            bool curve = !arc && pt.linkCode == 4;
            // On a backward walk the far point is the edge's start, whose code describes the piece
            // before it. A 2 or 4 found there on a straight edge is therefore written as 1, or the
            // edge would be read as curved.
            int link = arc ? 2 : curve ? 4 : (farP.linkCode == 2 || farP.linkCode == 4 ? 1 : farP.linkCode);
            if (p_.konvPL && link == 3) link = 1;
            double fx[3] = {farP.x, farP.y, farP.z};
            DBaddPointExisting(s, fx, link, farP.pointSymbol, farP.pointClass, 0);
            cur = {farP.x, farP.y};
        }
        return s;
    }

    // Returns false when the object itself could not be added. Once it exists the result is true,
    // even if a string or ring is left out, so run treats the source as used.
    bool buildAreaObject(DBPlan* plan, DBObject* source, const GenareSeed& seed, const GenareKeyEntry& ref,
                         DBText* text, DBSymbol* symbol, DBObject** madeOut) {
        (void)symbol;
        // A default rule stands in when the entry has none, so the code below can read its fields
        // without testing for null.
        static const GenareRule kNone;
        const GenareRule& rule = ruleOf(ref) ? *ruleOf(ref) : kNone;
        // Keys of the area strings.
        DBString* owner = static_cast<DBString*>(DBownerOfPoint(seed.ring[0].from));
        StringSettings os{};
        DBreturnStringSettings(owner, &os);
        int dky = static_cast<int16_t>(os.dky), dka = static_cast<int16_t>(os.dka);
        ValueListView pcl = view(rule.pcl), psy = view(rule.psy);
        // Two values in pcl alone are the new pair itself. Longer lists in pcl with one pair in
        // psy give that pair for whatever the string had.
        if (pcl.size() == 2 && psy.size() == 0) {
            dky = pcl[0];
            dka = pcl[1];
        } else if (pcl.size() >= 3 && psy.size() == 2) {
            dky = psy[0];
            dka = psy[1];
        } else if (pcl.size() >= 3 && psy.size() >= 3) {
            // Both lists are read as pairs, old in pcl and new in psy. With pcl 10,1,20,1 and psy
            // 30,2,40,2 a string keyed 20,1 becomes 40,2. The first match wins, no match keeps the
            // string's own pair, and a single value left over at the end is ignored.
            for (std::size_t i = 0; i + 1 < pcl.size() && i + 1 < psy.size(); i += 2)
                if (pcl[i] == dky && pcl[i + 1] == dka) {
                    dky = psy[i];
                    dka = psy[i + 1];
                    break;
                }
        }
        // Object keys: the added keys, then the old keys that the source carries.
        std::vector<int16_t> keys;
        if (rule.addKeys)
            for (int k : *rule.addKeys)
                keys.push_back(static_cast<int16_t>(k));
        if (rule.oldKeys) {
            int16_t have[100];
            int n = 100;
            if (DBreturnObjectKeys(source, &n, have) == 0)
                for (int k : *rule.oldKeys)
                    if (std::find(have, have + n, static_cast<int16_t>(k)) != have + n)
                        keys.push_back(static_cast<int16_t>(k));
        }
        DBObject* area = DBaddObject(plan, keys.data(), static_cast<int>(keys.size()));
        if (!area) {
            genare_reportMessage(ctx_, source, 302, MSG_WARNING);
            return false;
        }
        *madeOut = area;
        // text is null for symbol and line seeds, so this attribute is made for text seeds. The
        // length includes the terminating zero.
        if (!rule.attribute.empty() && text) {
            char* content = DBreturnTextString(text);
            if (content)
                DBaddInfo(area, rule.attribute.c_str(), content, static_cast<int>(std::strlen(content) + 1),
                          1);
            Free(content);
        }
        // Texts, symbols and lines of the source as the criteria say.
        for (const GenareTextCriterion& c : ref.texts)
            for (DBText* t = DBfirstTextElementOfObject(source); t; t = DBnextTextElementOfObject(t)) {
                TextSettings ts{};
                if (DBreturnTextSettings(t, &ts) != 0) continue;
                // The four values must match exactly. A text that meets two criteria is copied
                // once for each of them.
                if (static_cast<int16_t>(ts.dky) != c.dky || static_cast<int16_t>(ts.dka) != c.dka ||
                    static_cast<int16_t>(ts.size) != c.size || static_cast<int16_t>(ts.font) != c.font)
                    continue;
                // The list replaces key values by position: dky, dka, size, font. Values beyond
                // its end stay as in the source, so a list of two changes the keys and keeps size
                // and font.
                ValueListView v = view(c.pcl);
                int ndky = v.size() > 0 ? v[0] : ts.dky, ndka = v.size() > 1 ? v[1] : ts.dka;
                int nsize = v.size() > 2 ? v[2] : ts.size, nfont = v.size() > 3 ? v[3] : ts.font;
                char* content = DBreturnTextString(t);
                DBaddText(area, ndky, ts.x, ts.y, ts.z, ts.angle, ts.beta, ndka, nfont, nsize, ts.length,
                          content ? content : "", nullptr, ts.flags & 1, ts.mode);
                Free(content);
            }
        for (const GenareSymbolCriterion& c : ref.symbols) {
            // A symbol criterion with a pcl list copies nothing here.
            if (c.pcl) continue;
            for (DBSymbol* y = DBfirstSymbolElementOfObject(source); y; y = DBnextSymbolElementOfObject(y)) {
                SymbolSettings ys{};
                if (DBreturnSymbolSettings(y, &ys) != 0 || ys.number != c.number) continue;
                // A new value of 0 keeps the symbol number of the source.
                DBaddSymbol(area, c.newValue != 0 ? c.newValue : ys.number, ys.x, ys.y, ys.z, ys.angle,
                            ys.scale);
            }
        }
        std::vector<GenareStringPoint> pts;
        for (const GenareLineCriterion& c : ref.lines)
            for (DBString* s = DBfirstStringElementOfObject(source); s; s = DBnextStringElementOfObject(s)) {
                StringSettings ss{};
                if (DBreturnStringSettings(s, &ss) != 0 || static_cast<int16_t>(ss.dky) != c.dky ||
                    static_cast<int16_t>(ss.dka) != c.dka)
                    continue;
                // The copy gets the key pair of the criterion, while its points keep their
                // coordinates and link codes, so arcs and curves stay as they were.
                DBString* copy = DBaddString(area, 0, c.newValue[0], c.newValue[1]);
                if (!copy) continue;
                ValueListView ps = view(c.psy), pc = view(c.pcl);
                for (DBPoint* q = DBfirstPointOfString(s); q; q = DBnextPointOfString(q)) {
                    PointSettings qs{};
                    if (DBreturnPointSettings(q, &qs) != 0) continue;
                    int sym = qs.pointSymbol, cls = qs.pointClass;
                    // The first two values are old and new: with psy 5,7 a point symbol 5 becomes
                    // 7 and other symbols stay. Point classes are handled likewise through pcl.
                    if (ps.size() >= 2 && sym == ps[0]) sym = ps[1];
                    if (pc.size() >= 2 && cls == pc[0]) cls = pc[1];
                    double xyz[3] = {qs.x, qs.y, qs.z};
                    DBaddPointExisting(copy, xyz, qs.linkCode, sym, cls, 0);
                }
            }
        for (const GenareAttributeCriterion& c : ref.attributes)
            for (DBInfo* i = DBfirstInfoElementOfObject(source); i; i = DBnextInfoElementOfObject(i)) {
                InfoSettings is{};
                if (DBreturnInfoSettings(i, &is, 2) != 0) continue;
                // The comparison runs over the length of the criterion's name, so it is a prefix
                // test: "AB" also takes "ABC", and an empty name takes every named attribute.
                if (is.name && std::strncmp(is.name, c.name.c_str(), c.name.size()) == 0)
                    DBaddInfo(area, is.name, is.value, static_cast<int>(is.valueLength), is.kind);
                Free(is.name);
                Free(is.value);
            }
        // The rings: the seed's own, then the enclaves (three-point lines), then the exclaves (two-point).
        struct Part {
            const GenareSeed* seed;
            int kind; // 0 own, 3 enclave, 2 exclave
        };
        // The own ring must come first: it sets mainFirst for the connecting lines and creates the
        // area attribute that later parts change.
        std::vector<Part> parts{{&seed, 0}};
        for (const GenareSeed& s : seed.sub3)
            if (s.result == 0 && !s.ring.empty()) parts.push_back({&s, 3});
        for (const GenareSeed& s : seed.sub2)
            if (s.result == 0 && !s.ring.empty()) parts.push_back({&s, 2});
        bool newDka = false;
        double total = 0;
        GenarePoint mainFirst{};
        // If the format fails the check, no area attribute is written, because formatArea hands
        // the format to snprintf.
        bool wantArea = rule.hasAreaAttribute && validAreaFormat(rule.areaFormat);
        // Both values of the first pair must be set for symbols to be added to any part; the
        // second value of each part's own pair is then the symbol number.
        bool wantSymbol = rule.symbolAdd[0][0] && rule.symbolAdd[0][1];
        for (const Part& part : parts) {
            // The flag stays set once an enclave has been met. As enclaves precede exclaves in
            // parts, the new value also applies to the exclaves that follow.
            if (part.kind == 3 && rule.newValue != 0) newDka = true;
            int ringDka = newDka ? rule.newValue : dka;
            GenarePoint first{};
            // A two-point line with its own key pair joins the start of the main ring to the first
            // edge of the enclave or exclave, at height 0.
            if (part.kind != 0 && rule.enclave[0] != 0) {
                PointSettings a{};
                DBreturnPointSettings(part.seed->ring[0].from, &a);
                DBString* link = DBaddString(area, 0, rule.enclave[0], rule.enclave[1]);
                if (link) {
                    double p0[3] = {mainFirst.x, mainFirst.y, 0}, p1[3] = {a.x, a.y, 0};
                    DBaddPointExisting(link, p0, 3, 0, 0, 0);
                    DBaddPointExisting(link, p1, 1, 0, 0, 0);
                }
            }
            DBString* ring = writeRing(area, *part.seed, dky, ringDka, &first);
            if (part.kind == 0) mainFirst = first;
            // The attributes of the boundary object, once each.
            if (DBObject* bo = DBownerOfElement(DBownerOfPoint(part.seed->ring[0].from)))
                for (DBInfo* i = DBfirstInfoElementOfObject(bo); i; i = DBnextInfoElementOfObject(i)) {
                    InfoSettings is{};
                    if (DBreturnInfoSettings(i, &is, 2) != 0) continue;
                    bool have = is.name && DBinfoElementOfObjectByName(area, is.name);
                    if (!have) DBcopyElement(i, area, 1, 1, 1, 0, 0, 0, 0, 0);
                    Free(is.name);
                    Free(is.value);
                }
            if (!ring) continue;
            std::vector<GenarePoint> list;
            int which = part.kind == 0 ? 0 : part.kind == 3 ? 1 : 2;
            // Arcs and curves are broken into points just when the seed count or a symbol needs
            // them.
            if (p_.ctTest || (wantSymbol && rule.symbolAdd[which][1])) list = pointList(ring);
            if (p_.ctTest) {
                int n = seedsInside(list);
                if (n > 1) genare_reportMessage(ctx_, area, 301, MSG_WARNING, n);
            }
            if (wantArea || wantSymbol) {
                double value = 0;
                DBcomputeStringArea(ctx_, ring, 0, &value);
                // The sign of the computed area is dropped, so the direction in which the ring was
                // written does not matter; the kind of the part decides the sign below.
                value = std::fabs(value);
                if (wantArea) {
                    // Enclaves count against the total and exclaves add to it. An own ring of 100
                    // with an enclave of 20 and an exclave of 5 gives 100, then 80, then 85, and
                    // the attribute is rewritten after each part.
                    if (part.kind == 3) value = -value;
                    total += value;
                    std::string v = formatArea(rule.areaFormat, part.kind == 0 ? value : total);
                    if (part.kind == 0)
                        DBaddInfo(area, rule.areaAttribute.c_str(), v.c_str(), static_cast<int>(v.size() + 1),
                                  1);
                    else
                        DBfindChangeInfoElement(area, rule.areaAttribute.c_str(), v.c_str(),
                                                static_cast<int>(v.size() + 1));
                }
                if (wantSymbol && rule.symbolAdd[which][1] && list.size() > 1) {
                    std::vector<double> xs, ys;
                    // The closing point is left out so that the first corner is not handed over
                    // twice.
                    for (std::size_t k = 0; k + 1 < list.size(); ++k) {
                        xs.push_back(list[k].x);
                        ys.push_back(list[k].y);
                    }
                    GenarePoint inner{};
                    if (genare_polygonCentroid(xs.data(), ys.data(), static_cast<int>(xs.size()), &inner) ==
                        0) {
                        // The centroid of a bent ring, such as a U shape, can lie outside it. The
                        // symbol is placed when the point is inside; otherwise message 300 is
                        // reported and the part has no symbol.
                        if (genare_pointInPolygon(ctx_, 1, list.data(), static_cast<int>(list.size()), inner,
                                                  {0, 0}) == 1)
                            DBaddSymbol(area, rule.symbolAdd[which][1], inner.x, inner.y, 0, 0, 1);
                        else
                            genare_reportMessage(ctx_, area, 300, MSG_WARNING);
                    }
                }
            }
        }
        return true;
    }
};
} // namespace

// The seeds must already carry their rings and results, and the reference selection must be
// filled, as both are read from shared state. The Writer lives for this one call, which keeps its
// reference to params valid.
void genare_writeAreas(WorkFile* ctx, const GenareParameters& params) {
    Writer(ctx, params).run();
}
