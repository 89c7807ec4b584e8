// SmallworldBemassung: dimensions taken over from Smallworld arrive as loose parts (one object a part, its
// lines as strings, its measured values as attributes) without texts. The measured values are written as
// texts into the parts, at the ends of the measure line and turned with it; within a group of several parts
// the texts are shifted together off the measure line by the shortest end segment of its P parts.
#include <cmath>
#include <string>
#include <vector>

#include "core.h"
#include "edit.h"
#include "smallworld/sw_common.h"

using namespace spezial::smallworld;

namespace {

constexpr double kRightAngle = 1.5707963267948966;
constexpr int kTextSize = 75;

// The strings of a part by their role; where several have one key the last counts.
struct PartLines {
    DBString *measure = nullptr, *leader1 = nullptr, *leader2 = nullptr, *auxiliary = nullptr;
};

PartLines linesOf(DBObject* o, const SwLineKeys& k) {
    PartLines l;
    for (DBString* s = DBfirstStringElementOfObject(o); s; s = DBnextStringElementOfObject(s)) {
        StringSettings ss{};
        if (DBreturnStringSettings(s, &ss, 1) != 0) continue;
        if (ss.dky == k.measure) l.measure = s;
        if (ss.dky == k.leader1) l.leader1 = s;
        if (ss.dky == k.leader2) l.leader2 = s;
        if (ss.dky == k.auxiliary) l.auxiliary = s;
    }
    return l;
}

struct Offset {
    double dx = 0, dy = 0;
    bool zero() const { return dx == 0.0 && dy == 0.0; }
};

class Builder {
  public:
    Builder(WorkFile* ctx, const SwLineKeys& keys) : ctx_(ctx), keys_(keys) {}

    void run(const std::vector<SwPart>& parts) {
        for (std::size_t i = 0; i < parts.size();) {
            std::size_t j = i + 1;
            while (j < parts.size() && sw_sameGroup(parts[i], parts[j]))
                ++j;
            buildRun(parts, i, j);
            i = j;
        }
    }

  private:
    void buildRun(const std::vector<SwPart>& parts, std::size_t from, std::size_t to) {
        if (to - from == 1) {
            const SwPart& p = parts[from];
            if (sw_isG1(p)) buildG1(p.object, {});
            else if (sw_isP(p)) buildP(p.object, {});
            return;
        }
        Offset offset = groupOffset(parts, from, to);
        for (std::size_t i = from; i < to; ++i)
            if (sw_isP(parts[i])) buildP(parts[i].object, offset);
        for (std::size_t i = from; i < to; ++i)
            if (sw_isG1(parts[i])) buildG1(parts[i].object, offset);
    }

    // The last segment, from its start to its end, of the P part whose measure line ends in the shortest one.
    Offset groupOffset(const std::vector<SwPart>& parts, std::size_t from, std::size_t to) const {
        bool held = false;
        double heldLength = 0;
        Offset offset;
        for (std::size_t i = from; i < to; ++i) {
            if (!sw_isP(parts[i])) continue;
            DBString* m = linesOf(parts[i].object, keys_).measure;
            if (!m) continue;
            std::vector<SwPoint> pts = sw_points(m);
            if (pts.size() < 2) continue;  // a line of one point has no last segment
            const SwPoint& s = pts[pts.size() - 2];
            const SwPoint& e = pts.back();
            double length = GEOdistance(s.x, s.y, e.x, e.y);
            if (!held || heldLength == 0.0 || length < heldLength) {
                held = true;
                heldLength = length;
                offset = {s.x - e.x, s.y - e.y};
            }
        }
        return offset;
    }

    void keep(DBObject* o) { DBtransactionKeepObject(ctx_, o); }

    DBText* addText(DBObject* o, const std::string& text, double x, double y, double angle, int mode) {
        return DBaddText(o, static_cast<uint16_t>(keys_.measure), x, y, 0.0, static_cast<float>(angle), 0.0f, 0, 1,
                         kTextSize, 0.0, text.c_str(), nullptr, 0, mode);
    }

    void buildP(DBObject* o, Offset offset) {
        DBString* m = linesOf(o, keys_).measure;
        if (!m) return;
        std::vector<SwPoint> pts = sw_points(m);
        if (pts.empty()) return;
        const SwPoint &f = pts.front(), &l = pts.back();
        keep(o);
        addText(o, sw_formatValue(sw_measuredValue(o, "gemwert1")), l.x + offset.dx, l.y + offset.dy,
                GEOangle(f.x, f.y, l.x, l.y), offset.zero() ? 25 : 26);
    }

    void buildG1(DBObject* o, Offset offset) {
        PartLines lines = linesOf(o, keys_);
        int sum = (lines.auxiliary ? 1 : 0) + (lines.leader1 ? 2 : 0) + (lines.leader2 ? 4 : 0) +
                  (lines.measure ? 8 : 0);
        if (sum != 8 && sum != 10 && sum != 12 && sum != 14) {
            SYSmessageEx(ctx_, "SPEZ", 15, MSG_REPORT, nullptr, sum);
            return;
        }
        std::vector<SwPoint> pts = sw_points(lines.measure);
        if (pts.empty()) return;
        const SwPoint &f = pts.front(), &l = pts.back();
        double a = GEOangle(l.x, l.y, f.x, f.y) + kRightAngle;
        keep(o);
        addText(o, sw_formatValue(sw_measuredValue(o, "gemwert2")), l.x + offset.dx, l.y + offset.dy, a, 42);
        addText(o, "0.0", f.x + offset.dx, f.y + offset.dy, a, 10);
        if (sum == 10) setLeaderModes(o, lines.leader1, false, offset);
        else if (sum == 12) setLeaderModes(o, lines.leader2, false, offset);
        else if (sum == 14) setLeaderModes(o, lines.leader1, true, offset);
    }

    // The modes tell on which side the texts stand: turned against the leader line by more than a radian,
    // they stand the other way round.
    void setLeaderModes(DBObject* o, DBString* leader, bool lastSegment, Offset offset) {
        DBText* first = DBfirstTextElementOfObject(o);
        if (!first) return;
        int s = 2;
        if (offset.zero()) {
            std::vector<SwPoint> pts = sw_points(leader);
            if (!pts.empty()) {
                const SwPoint& e = pts.back();
                const SwPoint& b = lastSegment && pts.size() >= 2 ? pts[pts.size() - 2] : pts.front();
                TextSettings ts{};
                DBreturnTextSettings(first, &ts, 1);
                double d = GEOangle(b.x, b.y, e.x, e.y) - ts.angle;
                if (d > 1.0 || d < -1.0) s = 1;
            }
        }
        setMode(first, s + 40);
        if (DBText* second = DBnextTextElementOfObject(first)) setMode(second, s + 8);
    }

    static void setMode(DBText* t, int mode) {
        TextSettings ts{};
        if (DBreturnTextSettings(t, &ts, 1) != 0) return;
        ts.mode = static_cast<uint16_t>(mode);
        DBmodifyTextSettings(t, TM_MODE, &ts, 1);
    }

    WorkFile* ctx_;
    SwLineKeys keys_;
};

} // namespace

TERVALO_EXPORT CommandResult SmallworldBemassung(int argc, char** argv, WorkFile* ctx) {
    SwLineKeys keys;
    if (!sw_readLineKeys(argc, argv, keys)) return 1;
    Builder(ctx, keys).run(sw_collectParts(ctx));
    return 0;
}
