// IntersectNet2Net: the overlay of two nets of closed strings by the core, whose pieces become objects of
// the open plan, and the transfer of the attributes named for net A and for net B from the strings each
// piece came from (net B's values written last, so they win on a shared name).
#include <cstdio>
#include <string>
#include <vector>

#include "construction/cons_common.h"
#include "construction/ip2net.h"
#include "selection.h"
#include "support/raba/objref.h"
#include "support/raba/objrefdb.h"

namespace {
std::string handle(const void* p) {
    char h[32];
    std::snprintf(h, sizeof h, "PTR_%lx", reinterpret_cast<unsigned long>(p));
    return h;
}

// Open strings and empty entries leave the net, which closes up; answers how many left.
int net2net_dropOpenStrings(DBString** net, int& count) {
    // Works in place and keeps the order: closed, open, closed becomes two entries, and 1 is
    // returned. Run it before the overlay, because the indices the core answers refer to the
    // closed-up array.
    int kept = 0;
    for (int i = 0; i < count; ++i)
        if (net[i] && ip2net_isClosedArea(net[i])) net[kept++] = net[i];
    int dropped = count - kept;
    count = kept;
    return dropped;
}

// count has three meanings: -1 with all set copies every attribute, 0 copies none, and a positive
// number is the length of both name arrays. The destructor frees the arrays only in the last case,
// so a Transfer must be passed by reference and not copied.
struct Transfer {
    bool all = false;
    char **targets = nullptr, **sources = nullptr;
    int count = 0;
    ~Transfer() {
        if (count > 0) {
            objref_freeTextArray(&targets, count);
            objref_freeTextArray(&sources, count);
        }
    }
};

// The named list of a net; false (with its message) when it is unusable.
bool readTransfer(WorkFile* ctx, int argc, char** argv, const char* name, int invalid, int empty, Transfer& t,
                  bool& given) {
    const char* text = SYShasValueSwitchText(argc, argv, name);
    given = text != nullptr;
    // A missing list is no error: count stays 0 and nothing is copied from that net.
    if (!text) return true;
    // Only the first character is looked at, so a text that merely begins with '*' also selects
    // all attributes.
    if (*text == '*') {
        t.all = true;
        t.count = -1;
        return true;
    }
    if (!parseQtxList(ctx, text, &t.targets, &t.sources, &t.count)) {
        SYSmessageEx(ctx, "IntersectNet2Net", invalid, MSG_REPORT, nullptr, text);
        // Back to 0, so that the destructor does not free arrays after a failed parse.
        t.count = 0;
        return false;
    }
    if (t.count == 0) {
        cons_show(ctx, "IntersectNet2Net", empty);
        return false;
    }
    return true;
}

// The attributes go to the piece's first graphical element; a piece without one is a failure. An
// empty list counts as success, which matters when only one of the two nets has a list.
bool net2net_transferToPiece(WorkFile* ctx, DBObject* piece, DBString* source, const Transfer& t) {
    if (!piece || !source) return false;
    DBElement* target = DBfirstGraphicalElementOfObject(piece);
    if (!target) return false;
    if (t.all) return ip2net_copyAllAttributes(ctx, target, source);
    if (t.count == 0) return true;
    if (!t.targets || !t.sources) return false;
    return ip2net_copyNamedAttributes(ctx, target, source, t.targets, t.sources, t.count);
}

// A net from a "PTR_" list: every entry a string; false (with its messages) otherwise.
bool readNet(WorkFile* ctx, const char* text, int invalid, int notString, DBString*** net, int* count) {
    DBItem** items = nullptr;
    if (!objref_parsePtrList(ctx, text, &items, count)) {
        SYSmessageEx(ctx, "IntersectNet2Net", invalid, invalid == 5 ? MSG_REPORT : MSG_ERROR, nullptr, text);
        return false;
    }
    *net = reinterpret_cast<DBString**>(items);
    // The check runs to the end, so each entry that is not a string gets its own message. Null
    // entries pass here and are dropped later with the open strings. The array is already in *net,
    // so the caller must free it even after false.
    bool ok = true;
    for (int i = 0; i < *count; ++i)
        if (items[i] && DBreturnPointerTyp(items[i]) != PT_STRING) {
            std::string h = handle(items[i]);
            SYSmessageEx(ctx, "IntersectNet2Net", notString, MSG_ERROR, nullptr, h.c_str());
            ok = false;
        }
    return ok;
}
} // namespace

TERVALO_EXPORT CommandResult IntersectNet2Net(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        cons_show(ctx, "IntersectNet2Net", 1);
        return 0;
    }
    DBPlan* plan = DBgetOpenPlan(ctx);
    bool trace = getEcho(ctx) & 0x10;
    // After the help exit, errors set this flag and do not return, so every path reaches the calls
    // at the end that free the arrays.
    bool failed = false;
    DBString **netA = nullptr, **netB = nullptr;
    int countA = 0, countB = 0;
    // A missing or empty list for net A only gives a message. countA stays 0, the overlay is
    // skipped, and the command can still answer 0.
    if (const char* text = SYShasValueSwitchText(argc, argv, "AF")) {
        if (!readNet(ctx, text, 5, 8, &netA, &countA))
            failed = true;
        else if (countA == 0)
            cons_show(ctx, "IntersectNet2Net", 6);
    } else {
        cons_show(ctx, "IntersectNet2Net", 17);
    }
    if (!failed && countA > 0) {
        int dropped = net2net_dropOpenStrings(netA, countA);
        if (trace && dropped > 0) SYSmessageEx(ctx, "IntersectNet2Net", 18, MSG_REPORT, nullptr, dropped);
    }
    if (!failed) {
        if (const char* text = SYShasValueSwitchText(argc, argv, "BF")) {
            // Without BF, the selected strings form net B.
            if (!readNet(ctx, text, 3, 9, &netB, &countB)) failed = true;
        } else if (!objref_selectedStringsArray(ctx, &netB, &countB)) {
            failed = true;
        }
        if (!failed) {
            int dropped = net2net_dropOpenStrings(netB, countB);
            if (trace && dropped > 0) SYSmessageEx(ctx, "IntersectNet2Net", 19, MSG_REPORT, nullptr, dropped);
            if (countB == 0) cons_show(ctx, "IntersectNet2Net", 7);
        }
    }
    Transfer ta, tb;
    bool givenA = false, givenB = false;
    // A bad list for net A stops the test, so the list for net B is then not read.
    if (!failed && (!readTransfer(ctx, argc, argv, "AQTX", 10, 12, ta, givenA) ||
                    !readTransfer(ctx, argc, argv, "BQTX", 11, 13, tb, givenB)))
        failed = true;
    int16_t* keys = nullptr;
    int keyCount = 0;
    if (!failed) {
        if (const char* text = SYShasValueSwitchText(argc, argv, "KEY"))
            if (!objref_parseShortList(ctx, text, &keys, &keyCount)) {
                SYSmessageEx(ctx, "IntersectNet2Net", 2, MSG_ERROR, nullptr, text);
                failed = true;
            }
        if (!failed && !plan) {
            SYSerrorMessage(ctx, 102);
            failed = true;
        }
    }
    DBObject** pieces = nullptr;
    int *origins = nullptr, *pairs = nullptr;
    int pieceCount = 0, originCount = 0, pairCount = 0;
    if (!failed && countA > 0 && countB > 0) {
        int rc = DBippOverlay(ctx, netA, countA, netB, countB, 1, plan, keys, keyCount, &pieces, &pieceCount,
                              &origins, &originCount, &pairs, &pairCount);
        if (rc == 11342) {
            cons_show(ctx, "IntersectNet2Net", 16);
            failed = true;
        } else if (rc == 11341) {
            // Unlike 11342, this code does not fail the command: the strings concerned are listed
            // in pairs, and any pieces are still processed below.
            cons_show(ctx, "IntersectNet2Net", 15);
            for (int i = 0; i < pairCount; ++i) {
                // Two integers per pair, an index into net A and one into net B; pair 1 is at
                // positions 2 and 3. An index outside its net is shown as "-".
                int a = pairs[2 * i], b = pairs[2 * i + 1];
                std::string ha = a >= 0 && a < countA ? handle(netA[a]) : "-",
                            hb = b >= 0 && b < countB ? handle(netB[b]) : "-";
                SYSmessageEx(ctx, "IntersectNet2Net", 20, MSG_REPORT, nullptr, ha.c_str(), hb.c_str());
            }
        }
        if (!failed && pieceCount > 0 && originCount > 0 && (givenA || givenB)) {
            bool ok = true;
            for (int i = 0; i < originCount && ok; ++i) {
                // Three integers per record: the string of net A, the string of net B and the
                // piece; record 2 is at positions 6 to 8. A negative index means no string from
                // that net, which is allowed if the other net has one.
                int a = origins[3 * i], b = origins[3 * i + 1], p = origins[3 * i + 2];
                DBString* sa = a >= 0 && a < countA ? netA[a] : nullptr;
                DBString* sb = b >= 0 && b < countB ? netB[b] : nullptr;
                DBObject* piece = p >= 0 && p < pieceCount ? pieces[p] : nullptr;
                // An index past the end of a net, a record without a piece or one without any
                // source ends the transfer and fails the command. Pieces already created are not
                // removed here.
                if (a >= countA || b >= countB || !piece || (!sa && !sb)) {
                    ok = false;
                    break;
                }
                if (sa) ok = net2net_transferToPiece(ctx, piece, sa, ta);
                if (sb) ok = net2net_transferToPiece(ctx, piece, sb, tb);
            }
            if (!ok) failed = true;
        }
        if (trace) SYSmessageEx(ctx, "IntersectNet2Net", 14, MSG_REPORT, nullptr, pieceCount);
    }
    // Only the arrays are freed; the strings and piece objects they point to are left alone.
    Free(netA);
    Free(netB);
    Free(keys);
    Free(pieces);
    Free(origins);
    Free(pairs);
    return failed ? 1 : 0;
}
