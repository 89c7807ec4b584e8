// Profile: bands along the open string from profile records, first those right of it (positive positions),
// then those left of it. Records on the string itself (position 0) are split between the two sides: each
// side draws them with half their widths, just inside its own nearest band.
#include <algorithm>
#include <vector>

#include "construction/profile_lines.h"

namespace {
constexpr int kRoom = 1000;

// By position; equal positions by start station, onwards on the right and the axis, backwards on the left.
bool before(const ProfileRecord& a, const ProfileRecord& b) {
    if (a.position != b.position) return a.position < b.position;
    return a.position >= 0.0 ? a.start < b.start : a.start > b.start;
}

int fail(WorkFile* ctx, int number) {
    SYSmessageEx(ctx, "Profile", number, MSG_WARNING);
    return number;
}
} // namespace

TERVALO_EXPORT CommandResult Profile(int argc, char** argv, WorkFile* ctx) {
    if (argc < 1 || SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageEx(ctx, "Profile", 999, MSG_WARNING);
        return 1;
    }
    DBElement* axis = DBgetOpenElement(ctx);
    if (!axis || DBreturnPointerTyp(axis) != 8) return fail(ctx, 3);
    if (!DBgetOpenPlan(ctx)) return fail(ctx, 7);
    std::vector<ProfileRecord> records(kRoom);
    int count = cons_readProfileRecords(argc, argv, records.data(), kRoom, ctx);
    if (count <= 0) {
        SYSmessageEx(ctx, "Profile", 4, MSG_WARNING, nullptr, count);
        return 4;
    }
    records.resize(static_cast<std::size_t>(count));
    DBObject* target = SYShasSwitch(argc, argv, "MULTIOBJECT") ? nullptr : records[0].object;
    std::stable_sort(records.begin(), records.end(), before);

    int a = -1, b = -1, c = -1;
    for (int i = 0; i < count; ++i) {
        if (records[i].position == 0.0) {
            if (a < 0) a = i;
            b = i;
        } else if (records[i].position > 0.0 && c < 0) {
            c = i;
        }
    }
    if (a >= 0)
        for (int i = a; i <= b; ++i) {
            records[i].width *= 0.5;
            records[i].widthAtStart *= 0.5;
            records[i].widthAtEnd *= 0.5;
        }

    // Arcs are drawn along their chords, on a copy that goes again at the end.
    DBElement* chords = nullptr;
    for (DBPoint* p = DBfirstPointOfString(axis); p; p = DBnextPointOfString(p)) {
        PointSettings s{};
        if (DBreturnPointSettings(p, &s, 1) == 0 && s.linkCode == 2) {
            chords = DBcopyElement(axis, DBownerOfElement(axis), 1, 1, 1, 0, 0, 0, 0, 0);
            break;
        }
    }
    if (chords)
        for (DBPoint* p = DBfirstPointOfString(chords); p; p = DBnextPointOfString(p)) {
            PointSettings s{};
            if (DBreturnPointSettings(p, &s, 1) == 0 && s.linkCode == 2) {
                s.linkCode = 1;
                DBmodifyPointSettings(p, PM_LINK, &s);
            }
        }
    DBElement* line = chords ? chords : axis;
    auto done = [&](int result) {
        if (chords) DBdeleteElement(chords);
        return result ? fail(ctx, result) : 0;
    };

    int start = a >= 0 ? a : c;
    if (start >= 0) {
        if (a >= 0)
            for (int i = a; i <= b; ++i)
                records[i].position = c >= 0 ? 0.5 * records[c].position : 0.1;
        if (!cons_buildProfileLines(ctx, line, target, 1, records.data(), count, &start)) return done(6);
    }

    start = b;
    if (a < 0)
        for (int i = 0; i < count && records[i].position < 0.0; ++i)
            start = i;
    if (start >= 0) {
        if (a >= 0) {
            double offset = a > 0 ? 0.5 * records[a - 1].position : -0.1;
            for (int i = a; i <= b; ++i)
                records[i].position = offset;
            std::stable_sort(records.begin() + a, records.begin() + b + 1, before);
        }
        if (!cons_buildProfileLines(ctx, line, target, 0, records.data(), count, &start)) return done(6);
    }
    return done(0);
}
