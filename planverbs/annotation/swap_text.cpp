// SwapText: placeholder texts ("SWT<n>", made by AddText) of the open segment replaced by final texts, typed
// or taken from the loaded text table: one placeholder by its number, a sequence from a number on, or
// placeholders picked one by one ("/LOOP"), each shown zoomed ("ZOOM/size") and marked while it is asked.
//
// The placeholder list is sorted by content length and then by character order, so that "SWT2" comes before
// "SWT10"; a sequence walks it in that order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "annotation/anno_common.h"
#include "annotation/text_common.h"
#include "support/raba/raba.h"
#include "support/raba/rabadb.h"

namespace {
// Collects the texts whose content begins with SWT, in any letter case, and replaces them one
// after another. The words of the command are read first, then the sorted list is built, then the
// fixed replacement or the prompt is settled, and only then are numbers from the words or from
// picks worked off. A number becomes a list index, and the exchange writes the text and erases the
// entry, so the list shrinks and an index holds only until the next successful exchange. With a
// zoom, the display is saved before the first exchange and put back at the end.
constexpr const char* kSection = "SWT";
constexpr int kLine = 2048;

struct Placeholder {
    DBText* text;
    std::string content;
};

bool before(const std::string& a, const std::string& b) {
    // Length decides first, so a padded number sorts behind shorter ones: "SWT02" comes after
    // "SWT9". The sort and the sequence search must share this order.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string contentOf(DBText* t) {
    std::vector<char> buffer(kLine + 1, '\0');
    DBreturnTextString(t, buffer.data(), static_cast<int>(buffer.size()));
    return buffer.data();
}

class Swapper {
  public:
    Swapper(WorkFile* ctx, int argc, char** argv) : ctx_(ctx), argc_(argc), argv_(argv) {}
    CommandResult run();

  private:
    WorkFile* ctx_;
    int argc_;
    char** argv_;
    std::vector<Placeholder> list_;
    bool loop_ = false, single_ = false;
    double zoom_ = 0;
    int tex_ = 0;
    // Filled only with /SINGLE; when it is not empty it goes ahead of the table and of typed input
    // in every exchange.
    std::string fixed_;
    std::string prompt_;

    bool collect();
    int locate(int number, bool sequence) const;
    bool exchange(std::size_t index, int entry);
    void locateAndExchange(int number, bool sequence);
    bool pick(int& number, bool& sequence);
};

bool Swapper::collect() {
    DBSegment* seg = DBgetOpenSegment(ctx_);
    if (!seg) {
        DBPlan* plan = DBgetOpenPlan(ctx_);
        // Without an open segment the one that owns the open plan is searched; with neither, the
        // list stays empty, which still counts as success here and is reported by the caller.
        seg = plan ? DBownerOfPlan(plan) : nullptr;
    }
    try {
        for (DBObject* o = seg ? DBfirstObjectOfSegment(seg) : nullptr; o; o = DBnextObjectOfSegment(o))
            for (DBText* t = DBfirstTextElementOfObject(o); t; t = DBnextTextElementOfObject(t)) {
                std::string c = contentOf(t);
                if (SYSstrncasecmp(c.c_str(), "SWT", 3) == 0) list_.push_back({t, c});
            }
        std::stable_sort(list_.begin(), list_.end(),
                         [](const Placeholder& a, const Placeholder& b) { return before(a.content, b.content); });
    } catch (...) {
        SYSmessageShow(ctx_, kSection, 105);
        return false;
    }
    return true;
}

// The placeholder "SWT<number>" itself, or with a sequence the first one not before it; -1 when none.
int Swapper::locate(int number, bool sequence) const {
    // With SWT2, SWT10 and SWT12 in the list, number 5 alone finds nothing, while a sequence from
    // 5 starts at SWT10, because the longer content is not before "SWT5".
    std::string name = "SWT" + std::to_string(number);
    for (std::size_t i = 0; i < list_.size(); ++i) {
        if (!sequence && list_[i].content == name) return static_cast<int>(i);
        if (sequence && !before(list_[i].content, name)) return static_cast<int>(i);
    }
    return -1;
}

// One placeholder exchanged; false when the user gave no replacement (the exchange ends).
bool Swapper::exchange(std::size_t index, int entry) {
    // This reference ends with the erase below, so nothing may use it after that.
    Placeholder& p = list_[index];
    std::string replacement = fixed_;
    // An empty table entry leaves the replacement empty and so falls through to asking the user.
    if (replacement.empty() && entry > 0) {
        char buffer[kLine + 1] = "";
        DBgetTexttabEntry(ctx_, buffer, sizeof buffer, entry);
        replacement = buffer;
    }
    if (replacement.empty()) {
        TextSettings ts{};
        // The view moves only when a text has to be typed; ZOOM/50 passes 25 for both directions.
        if (zoom_ > 0 && DBreturnTextSettings(p.text, &ts, 1) == 0) {
            DBzoomAbsolut(ctx_, zoom_ / 2, zoom_ / 2, -2);
            DBmoveAbsolut(ctx_, ts.x, ts.y, -2);
        }
        DBhighlight(p.text, 2);
        IOputs(DBgetIOpipes(ctx_), (prompt_ + p.content + "\n").c_str());
        std::string line(4 * kLine + 8, '\0');
        if (IOgetText(ctx_, line.data(), static_cast<int>(line.size())) < 0) line[0] = '\0';
        // The string was created at full buffer length, so it must be cut at its terminator;
        // otherwise the test for an empty answer could never succeed.
        line.resize(std::strlen(line.c_str()));
        if (line.empty() || !text_acceptContent(ctx_, line.c_str(), kLine, -1)) {
            // On an empty or refused answer the mark is removed, and the placeholder keeps its
            // content and its place in the list.
            DBhighlight(p.text, 0);
            return false;
        }
        replacement = line;
    }
    DBmodifyTextString(p.text, replacement.c_str());
    DBhighlight(p.text, 0);
    // Erasing moves the next placeholder to this same index, which the sequence loop relies on.
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

void Swapper::locateAndExchange(int number, bool sequence) {
    // A sequence must start at 1 or higher; a lower start is reported like a number that was not
    // found.
    int at = sequence && number < 1 ? -1 : locate(number, sequence);
    if (at < 0) {
        SYSmessageShow(ctx_, kSection, 104, number);
        return;
    }
    if (!sequence) {
        exchange(static_cast<std::size_t>(at), tex_);
        return;
    }
    // Each following placeholder takes the next table entry; an exchange the user ends stops the sequence.
    for (int entry = tex_; static_cast<std::size_t>(at) < list_.size(); entry = tex_ ? entry + 1 : 0)
        if (!exchange(static_cast<std::size_t>(at), entry)) break;
}

// One pick: a placeholder of the list by its number, or a typed number or sequence; false on a cancel.
bool Swapper::pick(int& number, bool& sequence) {
    for (;;) {
        char typed[256] = "";
        int kind = 0;
        double x = 0, y = 0;
        int got = SYSgetCoordinate(ctx_, &kind, &x, &y, 0x210, typed, static_cast<int>(sizeof typed),
                                   anno_text(kSection, 2));
        // Typed text is handled before the position bit, and an answer that is no number, sequence
        // or cancel leads to another round.
        if (got & 0x10) {
            if (raba_isCancelInput(typed)) return false;
            sequence = SYSstrncasecmp(typed, "SEQ", 3) == 0;
            if (sequence) {
                // "SEQ/12" starts at 12 and a bare "SEQ" at 1; "SEQ/" without digits gives 0,
                // which the exchange step refuses.
                number = SYSstrncasecmp(typed, "SEQ/", 4) == 0 ? std::atoi(typed + 4) : 1;
                return true;
            }
            if (std::sscanf(typed, "%d", &number) == 1) return true;
            SYSmessageShow(ctx_, kSection, 107);
            continue;
        }
        if (!(got & 1)) return false;
        DBPoint* hits[16];
        int count = 16;
        DBidentifyObjectUsingKnots(ctx_, x, y, 0, &count, hits, IDK_TEXTS, nullptr);
        for (int i = 0; i < count; ++i) {
            DBElement* owner = DBownerOfPoint(hits[i]);
            // Only texts still in the list count, so a hit on another text or on one already
            // replaced is passed over. The number is read behind the three letters: "SWT12" gives
            // 12.
            for (const Placeholder& p : list_)
                if (p.text == owner && std::sscanf(p.content.c_str() + 3, "%d", &number) == 1) {
                    sequence = false;
                    return true;
                }
        }
        SYSmessageShow(ctx_, kSection, 107);
    }
}

CommandResult Swapper::run() {
    int number = 0;
    bool given = false, sequence = false;
    for (int i = 0; i < argc_; ++i) {
        const char* w = argv_[i];
        if (!w) continue;
        if (SYSstrncasecmp(w, "-h", 2) == 0 || SYSstrncasecmp(w, "/h", 2) == 0) {
            SYSmessageShow(ctx_, kSection, 1);
            return 0;
        }
        // "SEQ/" has to be tested before "SEQ", which would also match "SEQ/12" and start at 1. A
        // later number or sequence word overrides an earlier one.
        if (SYSstrcasecmp(w, "/LOOP") == 0) loop_ = true;
        else if (SYSstrcasecmp(w, "/SINGLE") == 0) single_ = true;
        else if (SYSstrncasecmp(w, "ZOOM/", 5) == 0) zoom_ = std::strtod(w + 5, nullptr);
        else if (SYSstrncasecmp(w, "TEX/", 4) == 0) tex_ = std::atoi(w + 4);
        else if (SYSstrncasecmp(w, "SEQ/", 4) == 0) given = sequence = true, number = std::atoi(w + 4);
        else if (SYSstrncasecmp(w, "SEQ", 3) == 0) given = sequence = true, number = 1;
        else if (std::sscanf(w, "%d", &number) == 1) given = true, sequence = false;
    }
    if (!raba_takeToleranceFromPlan(ctx_)) return 1;
    if (!collect()) return 1;
    if (list_.empty()) {
        SYSmessageShow(ctx_, kSection, 106);
        return 1;
    }
    // The single replacement is settled once, before any placeholder is touched; without a usable
    // text the command ends with nothing changed.
    if (single_) {
        if (tex_) {
            char buffer[kLine + 1] = "";
            DBgetTexttabEntry(ctx_, buffer, sizeof buffer, tex_);
            fixed_ = buffer;
        } else {
            SYSmessageShow(ctx_, kSection, 4);
            std::string line(4 * kLine + 8, '\0');
            if (IOgetText(ctx_, line.data(), static_cast<int>(line.size())) < 0) line[0] = '\0';
            fixed_ = line.c_str();
            if (!fixed_.empty() && !text_acceptContent(ctx_, fixed_.c_str(), kLine, -1)) fixed_.clear();
        }
        if (fixed_.empty()) return 1;
    } else {
        prompt_ = std::string(anno_text(kSection, 3)) + "  ";
    }
    double cx = 0, cy = 0, hw = 0, hh = 0;
    // The sign is dropped and a value within tolerance of zero becomes exactly 0, so the later
    // tests for a positive zoom are enough: ZOOM/-40 works as 40.
    zoom_ = raba_equalTol(zoom_, 0) ? 0 : std::abs(zoom_);
    if (zoom_ > 0) {
        DBgetDisplayCenter(ctx_, &cx, &cy);
        DBgetDisplayRange(ctx_, &hw, &hh);
    }
    if (given) {
        locateAndExchange(number, sequence);
    } else {
        // Without /LOOP there is one pick. A number that is not found only shows its message, so
        // with /LOOP the asking goes on until a cancel or an empty list.
        do {
            if (!pick(number, sequence)) break;
            locateAndExchange(number, sequence);
        } while (loop_ && !list_.empty());
    }
    if (zoom_ > 0) {
        DBzoomAbsolut(ctx_, hw, hh, -2);
        DBmoveAbsolut(ctx_, cx, cy, -2);
    }
    return 0;
}
} // namespace

TERVALO_EXPORT CommandResult SwapText(int argc, char** argv, WorkFile* ctx) {
    Swapper s(ctx, argc, argv);
    return s.run();
}
