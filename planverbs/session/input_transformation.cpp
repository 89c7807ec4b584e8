// The digitiser's input transformation: TransformationOn and TransformationOff switch it, SetTransformation
// fits it to pass points. The user digitises points of a map whose true coordinates are known, types those
// true (target) coordinates, judges the residuals, corrects or excludes points, and the accepted points go to
// the core, into the work file (segment 65065, for the next session) and into a ".tra" protocol.
//
// The mathematics are the core's (SYStransformCoordinate); this module collects, judges and shows the points.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core.h"
#include "planetransform.h"
#include "session/answers.h"
#include "session/pass_points.h"
#include "support/files.h"
#include "transform.h"

using tervalo::passpoints::PassPoints;

namespace {

using planverbs::session::trimmed;

constexpr int kMaxPassPoints = 300;
constexpr int kPassPointSegment = SEG_PASS_POINTS;

struct KindName {
    const char* name;
    int kind;
};
constexpr KindName kKinds[] = {{"HELMERT", 2},  {"HELMERT_RK", 3}, {"POLAR", 6},     {"AFFIN", 4},
                               {"AFFIN_RK", 5}, {"EXTERN", 7},     {"HELMERT_3P", 8}};

// The method of SetTransformation: its code, the kind it fits, the least number of points.
struct Method {
    int code = 0;
    int kind = 0;
    int least = 0;
};
Method methodOf(int code) {
    switch (code) {
    case 1:
        return {1, 2, 3};
    case 2:
        return {2, 4, 4};
    case 3:
        return {3, 2, 0};
    case 5:
        return {5, 6, 2};
    case 8:
        return {8, 8, 2};
    default:
        return {};
    }
}
// A method by name: "ORT3" (four letters) or the first three letters of "ORT", "AFF", "CLB", "POL", "H3P".
int methodCode(const char* name, bool argument) {
    if (argument && SYSstrncasecmp(name, "ORT3", 4) == 0) return 8;
    struct {
        const char* word;
        int code;
    } names[] = {{"ORT", 1}, {"AFF", 2}, {"CLB", 3}, {"POL", 5}, {"H3P", 8}};
    for (const auto& n : names)
        if (SYSstrncasecmp(name, n.word, 3) == 0) return n.code;
    return 0;
}

bool containsOld(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s.find("old") != std::string::npos;
}

// One answer line of up to 300 characters; empty at the end of input.
std::string answer(WorkFile* ctx) {
    char line[301] = "";
    if (IOgetText(ctx, line, sizeof line) < 0) return std::string();
    return trimmed(line);
}

// Module state: the display object of the pass points, and the format texts kept for the life of the module.
DBObject* g_display = nullptr;
char* g_format155 = nullptr;
char* g_format157 = nullptr;

const char* format(int number) {
    char*& slot = number == 155 ? g_format155 : g_format157;
    if (!slot) slot = SYSmessageString("TRA", number, 1);
    return slot ? slot : "";
}

std::string formatted(const char* fmt, const MessageArg* args, int count) {
    char* t = SYSformatMessage(fmt, args, count);
    std::string s = t ? t : "";
    Free(t);
    return s;
}

bool isExcluded(int index, const std::vector<int>& excluded) {
    for (int e : excluded)
        if (e == index) return true;
    return false;
}

// The included points as the four lists of the core's fit.
struct Included {
    std::vector<double> tx, ty, dx, dy;
};
Included included(const PassPoints& p, const std::vector<int>& excluded) {
    Included in;
    for (int i = 0; i < p.count(); ++i) {
        if (isExcluded(i, excluded)) continue;
        in.tx.push_back(p.tx[i]);
        in.ty.push_back(p.ty[i]);
        in.dx.push_back(p.dx[i]);
        in.dy.push_back(p.dy[i]);
    }
    return in;
}

// The target of point i mapped into the digitised system by the fit of the included points; false when the
// points do not determine the kind.
bool mapped(int kind, const Included& in, double tx, double ty, double& x, double& y) {
    x = tx;
    y = ty;
    int n = static_cast<int>(in.tx.size());
    return n > 0 && SYStransformCoordinate(&x, &y, kind, n, in.tx.data(), in.ty.data(), in.dx.data(),
                                           in.dy.data()) == 0;
}

// The residual table, on the console and into the protocol file when one is given.
void showResiduals(WorkFile* ctx, const PassPoints& p, const std::vector<int>& excluded, int kind,
                   std::FILE* file) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    char* head = SYSmessage(ctx, "TRA", 154, nullptr);
    if (file && head) std::fprintf(file, "%s\n", head);
    Free(head);
    Included in = included(p, excluded);
    double sum = 0;
    int m = 0;
    for (int i = 0; i < p.count(); ++i) {
        double x, y;
        if (!mapped(kind, in, p.tx[i], p.ty[i], x, y)) {
            x = p.dx[i];
            y = p.dy[i];
        }
        double rx = x - p.dx[i], ry = y - p.dy[i];
        bool out = isExcluded(i, excluded);
        std::string line;
        if (out) {
            MessageArg args[] = {tervalo_detail::toMessageArg(p.tx[i]), tervalo_detail::toMessageArg(p.ty[i]),
                                 tervalo_detail::toMessageArg(p.dx[i]), tervalo_detail::toMessageArg(p.dy[i]),
                                 tervalo_detail::toMessageArg(rx),      tervalo_detail::toMessageArg(ry)};
            line = formatted(format(157), args, 6);
        } else {
            MessageArg args[] = {tervalo_detail::toMessageArg(i + 1),   tervalo_detail::toMessageArg(p.tx[i]),
                                 tervalo_detail::toMessageArg(p.ty[i]), tervalo_detail::toMessageArg(p.dx[i]),
                                 tervalo_detail::toMessageArg(p.dy[i]), tervalo_detail::toMessageArg(rx),
                                 tervalo_detail::toMessageArg(ry)};
            line = formatted(format(155), args, 7);
            sum += rx * rx + ry * ry;
            ++m;
        }
        IOwprintf(pipes, "%s\n", line.c_str());
        if (file) std::fprintf(file, "%s\n", line.c_str());
    }
    double rms = m > 0 ? std::sqrt(sum / m) : 0.0;
    // The message call hands back its format: formatted again for the file.
    char* closing = SYSmessage(ctx, "TRA", 156, nullptr, rms);
    if (file && closing) {
        MessageArg args[] = {tervalo_detail::toMessageArg(rms)};
        std::fprintf(file, "%s\n", formatted(closing, args, 1).c_str());
    }
    Free(closing);
}

void newDisplay(WorkFile* ctx) {
    if (g_display) DBdeleteObject(g_display);
    g_display = DBnewDisplayObject(ctx);
}

void addNumberedPoint(double x, double y, int number) {
    double xyz[3] = {x, y, 0};
    DBaddPointElement(g_display, xyz, 3, 0, 6, 0);
    char label[16];
    std::snprintf(label, sizeof label, "%d", number);
    DBaddText(g_display, 0, x, y, 0, 0.0f, 0.0f, 0, 0, 1000, 0.0, label, nullptr, 0, 0);
}

// The digitised points with their numbers, and each residual as a vector to the mapped target.
void drawPassPoints(WorkFile* ctx, const PassPoints& p, const std::vector<int>& excluded, int kind) {
    newDisplay(ctx);
    if (!g_display) return;
    Included in = included(p, excluded);
    for (int i = 0; i < p.count(); ++i) {
        if (isExcluded(i, excluded)) continue;
        addNumberedPoint(p.dx[i], p.dy[i], i + 1);
        double x, y;
        if (!mapped(kind, in, p.tx[i], p.ty[i], x, y)) continue;
        if (DBString* s = DBaddString(g_display, 0, 0, 0)) {
            double a[3] = {p.dx[i], p.dy[i], 0}, b[3] = {x, y, 0};
            DBaddPointExisting(s, a, 3, 0, 0, 0);
            DBaddPointExisting(s, b, 1, 0, 0, 0);
        }
    }
}

void drawDigitisedPoints(WorkFile* ctx, const PassPoints& p, const std::vector<int>& excluded) {
    newDisplay(ctx);
    if (!g_display) return;
    for (int i = 0; i < p.count(); ++i)
        if (!isExcluded(i, excluded)) addNumberedPoint(p.dx[i], p.dy[i], i + 1);
}

void dropExcluded(PassPoints& p, std::vector<int>& excluded) {
    PassPoints kept;
    for (int i = 0; i < p.count(); ++i)
        if (!isExcluded(i, excluded)) kept.add(p.tx[i], p.ty[i], p.dx[i], p.dy[i]);
    p = kept;
    excluded.clear();
}

// Reads a point number (1-based) after message TRA 152; 0 when it is outside 1 to the count (TRA 153).
int askPointNumber(WorkFile* ctx, int count) {
    SYSmessageShow(ctx, "TRA", 152);
    int k = std::atoi(answer(ctx).c_str());
    if (k < 1 || k > count) {
        SYSmessageShow(ctx, "TRA", 153);
        return 0;
    }
    return k;
}

// A typed coordinate; false (with TRA 158) when the text is no coordinate, so that the question is asked
// again. An empty text gives false with `empty` set.
bool typedCoordinate(WorkFile* ctx, const std::string& text, double& x, double& y) {
    int status = 0;
    double px = 0, py = 0;
    if (DBconvertToCoordinates(ctx, text.c_str(), &status, &px, &py, 0) != 0 || status < 1 || status > 4) {
        SYSmessageShow(ctx, "TRA", 158, text.c_str());
        return false;
    }
    x = px;
    y = py;
    return true;
}

// Asks for a coordinate text after the point-number prompt until one reads; false on an empty answer.
bool askCoordinate(WorkFile* ctx, int number, double& x, double& y) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    char* fmt = SYSmessageString("TRA", 149, 1);
    for (;;) {
        MessageArg args[] = {tervalo_detail::toMessageArg(number)};
        IOwprintf(pipes, "%s", formatted(fmt ? fmt : "%d: ", args, 1).c_str());
        std::string text = answer(ctx);
        if (text.empty()) {
            Free(fmt);
            return false;
        }
        if (typedCoordinate(ctx, text, x, y)) {
            Free(fmt);
            return true;
        }
    }
}

void install(WorkFile* ctx, int kind, const PassPoints& p) {
    IOPipes* pipes = DBgetIOpipes(ctx);
    IOsetTransformation(pipes, kind);
    IOsetTransformParams(pipes, p.count(), p.tx.data(), p.ty.data(), p.dx.data(), p.dy.data());
}

} // namespace

TERVALO_EXPORT CommandResult TransformationOn(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        SYSmessageShow(ctx, "TRA", 2);
        return 0;
    }
    int kind = DBgetVariableLong(ctx, "TRA", 2, 8);
    if (argc > 0 && argv[0] && argv[0][0] != '/') {
        kind = -1;
        for (const KindName& k : kKinds)
            if (SYSstrcasecmp(argv[0], k.name) == 0) kind = k.kind;
        if (kind < 0) {
            SYSmessageEx(ctx, "TRA", 4, 3, nullptr, argv[0]);
            return 1;
        }
    }
    if (IOsetTransformation(DBgetIOpipes(ctx), kind) != 0) {
        // A kind stored in the variable that the core does not know.
        SYSmessageEx(ctx, "TRA", 4, 3, nullptr, std::to_string(kind).c_str());
        return 1;
    }
    DBsetVariableLong(ctx, "TRA", kind, 8);
    return 0;
}

TERVALO_EXPORT CommandResult TransformationOff(int argc, char** argv, WorkFile* ctx) {
    (void)argc;
    (void)argv;
    IOsetTransformation(DBgetIOpipes(ctx), 0);
    return 0;
}

TERVALO_EXPORT CommandResult SetTransformation(int argc, char** argv, WorkFile* ctx) {
    if (SYShasSwitch(argc, argv, "HELP")) {
        uint32_t echo = getEcho(nullptr);
        int style = (echo & 0x20) && (echo & 0x40) ? 64 : 160;
        SYSmessageEx(ctx, "TRA", 1, style);
        return 0;
    }
    IOPipes* pipes = DBgetIOpipes(ctx);
    g_display = nullptr; // the next redraw makes a new one; the old one stays visible
    IOsetTransformation(pipes, 0);

    Method method;
    bool keep = false;
    for (int i = 0; i < argc; ++i) {
        if (!argv[i] || SYSstrncasecmp(argv[i], "typ/", 4) != 0) continue;
        const char* value = argv[i] + 4;
        int code = 0, flag = 0;
        if (*value >= '0' && *value <= '9') {
            // The number pair: method code and keep flag. The code carries the kind of its named method.
            if (std::sscanf(value, "%d,%d", &code, &flag) >= 1) {
                method = methodOf(code);
                keep = flag != 0 && method.code != 0;
            }
            if (method.code == 0) SYSmessageShow(ctx, "TRA", 146, value);
            continue;
        }
        std::string name = value;
        std::string rest;
        if (std::size_t comma = name.find(','); comma != std::string::npos) {
            rest = name.substr(comma + 1);
            name = name.substr(0, comma);
        }
        method = methodOf(methodCode(name.c_str(), true));
        if (method.code == 0) {
            SYSmessageShow(ctx, "TRA", 146, name.c_str());
            continue;
        }
        if (containsOld(rest.c_str())) keep = true;
    }
    bool fresh = SYShasSwitch(argc, argv, "NEW");
    bool returnIt = SYShasSwitch(argc, argv, "RETURNIT");

    PassPoints points;
    std::vector<int> excluded;
    int firstNew = 0;
restart:
    if (method.code == 0) {
        SYSmessageShow(ctx, "TRA", 145);
        std::string text = answer(ctx);
        if (text.empty()) return 0;
        // Answers count by their first three letters: the rigid Helmert is "H3P" here, "ORT3" is "ORT".
        method = methodOf(methodCode(text.c_str(), false));
        if (method.code == 0) {
            SYSmessageShow(ctx, "TRA", 146, text.c_str());
            return 1;
        }
        if (method.code != 3 && containsOld(text.c_str() + 3)) keep = true;
    }
    DBPlan* openPlan = DBgetOpenPlan(ctx);
    if (method.code == 3 && !openPlan) {
        SYSerrorMessage(ctx, ERR_NO_PLAN);
        return 1;
    }

    PassPoints stored;
    tervalo::passpoints::load(ctx, kPassPointSegment, stored);
    if (keep) {
        points = stored;
        if (points.count() > 0) drawPassPoints(ctx, points, excluded, method.kind);
    } else if (stored.count() > 0 && !fresh) {
        drawPassPoints(ctx, stored, excluded, method.kind);
        showResiduals(ctx, stored, excluded, method.kind, nullptr);
        if (IOyesNo2(ctx, "TRA", 3, 0, 0) == 1) {
            install(ctx, method.kind, stored);
            return 0;
        }
    }
    firstNew = points.count();
    int keptCount = firstNew;

    if (method.code != 3) {
        SYSmessageShow(ctx, "TRA", 147);
        char* fmt = SYSmessageString("TRA", 149, 1);
        bool first = true;
        while (points.count() < kMaxPassPoints) {
            if (!first) DBnewDisplayMarker(ctx, points.dx.back(), points.dy.back(), 2);
            MessageArg args[] = {tervalo_detail::toMessageArg(points.count() + 1)};
            IOwprintf(pipes, "%s", formatted(fmt ? fmt : "%d: ", args, 1).c_str());
            int status = 0;
            double x = 0, y = 0;
            int r = SYSgetCoordinate(ctx, &status, &x, &y, 0x400000);
            if (!(r & 1) || status == 5) {
                if (first && points.count() == 0) {
                    Free(fmt);
                    return 1;
                }
                break;
            }
            first = false;
            DBnewDisplayMarker(ctx, x, y, 3);
            points.add(x, y, x, y);
        }
        Free(fmt);
    } else {
        if (!DBgetOpenSegment(ctx)) {
            SYSerrorMessage(ctx, ERR_NO_SEGMENT);
            return 1;
        }
        PlanSettings ps{};
        DBreturnPlanSettings(openPlan, &ps);
        double corners[4][2] = {
            {ps.xmin, ps.ymin}, {ps.xmax, ps.ymin}, {ps.xmax, ps.ymax}, {ps.xmin, ps.ymax}};
        points = PassPoints();
        excluded.clear();
        for (auto& c : corners) {
            DBnewDisplayMarker(ctx, c[0], c[1], 2);
            points.add(c[0], c[1], c[0], c[1]);
        }
        drawDigitisedPoints(ctx, points, excluded);
        firstNew = 0;
        keptCount = 0;
    }

    if (points.count() < method.least) {
        SYSmessageShow(ctx, "TRA", 150, method.least);
        return 1;
    }

    // Targets, from the first new point (all after "ACT").
    auto askTargets = [&](int from) {
        drawPassPoints(ctx, points, excluded, method.kind);
        SYSmessageShow(ctx, "TRA", 148);
        for (int i = from; i < points.count(); ++i) {
            double x, y;
            if (!askCoordinate(ctx, i + 1, x, y)) return false;
            points.tx[i] = x;
            points.ty[i] = y;
            drawPassPoints(ctx, points, excluded, method.kind);
        }
        return true;
    };
    if (!askTargets(firstNew)) return 1;

    excluded.clear();
    showResiduals(ctx, points, excluded, method.kind, nullptr);
    if (IOyesNo3(ctx, "Ergebnis akzeptiert ?", 1, 0, __FILE__, __LINE__, 0) != 1) {
        for (;;) {
            SYSmessageShow(ctx, "TRA", 151);
            std::string option = answer(ctx);
            if (option.empty()) break;
            auto is = [&](const char* word) { return SYSstrncasecmp(option.c_str(), word, 3) == 0; };
            int remaining = points.count() - static_cast<int>(excluded.size());
            if (is("ALL")) {
                points = PassPoints();
                excluded.clear();
                method = Method();
                keep = false;
                fresh = true; // the stored points were dealt with already
                newDisplay(ctx);
                goto restart;
            } else if (is("ACT")) {
                drawDigitisedPoints(ctx, points, excluded);
                keep = false;
                keptCount = 0;
                if (!askTargets(0)) return 1;
                showResiduals(ctx, points, excluded, method.kind, nullptr);
                if (IOyesNo3(ctx, "Ergebnis akzeptiert ?", 1, 0, __FILE__, __LINE__, 0) == 1) break;
            } else if (is("CHN") || is("CHA")) {
                bool target = is("CHA");
                int k = askPointNumber(ctx, points.count());
                if (k == 0) continue;
                SYSmessageShow(ctx, "TRA", target ? 148 : 147);
                double x, y;
                if (!askCoordinate(ctx, k, x, y)) return 1; // given up: nothing installed
                (target ? points.tx : points.dx)[k - 1] = x;
                (target ? points.ty : points.dy)[k - 1] = y;
                drawPassPoints(ctx, points, excluded, method.kind);
                showResiduals(ctx, points, excluded, method.kind, nullptr);
            } else if (is("CLE")) {
                int k = askPointNumber(ctx, points.count());
                if (k == 0) break;
                if (!isExcluded(k - 1, excluded)) {
                    excluded.push_back(k - 1);
                    --remaining;
                }
                drawPassPoints(ctx, points, excluded, method.kind);
                showResiduals(ctx, points, excluded, method.kind, nullptr);
                if (remaining < method.least) {
                    SYSmessageShow(ctx, "TRA", 150, method.least);
                    return 1;
                }
            } else if (is("REA")) {
                int k = askPointNumber(ctx, points.count());
                if (k == 0) continue;
                for (std::size_t e = 0; e < excluded.size(); ++e)
                    if (excluded[e] == k - 1) {
                        excluded.erase(excluded.begin() + static_cast<std::ptrdiff_t>(e));
                        break;
                    }
                drawPassPoints(ctx, points, excluded, method.kind);
                showResiduals(ctx, points, excluded, method.kind, nullptr);
            } else {
                SYSmessageShow(ctx, "TRA", 499, option.c_str());
            }
        }
    }

    // Accepted.
    dropExcluded(points, excluded);
    if (returnIt) return CR_fromText(SYSstrdup(tervalo::passpoints::text(points).c_str()));

    if (!tervalo::passpoints::store(ctx, kPassPointSegment, points)) {
        // The stored points stay as they were; the accepted ones are installed all the same.
    } else {
        PassPoints back;
        if (tervalo::passpoints::load(ctx, kPassPointSegment, back) && back.count() == points.count())
            points = back;
    }
    if (keptCount > 0) IOwprintf(pipes, "\n\n\n\nAnzahl alter Werte : %d\n", keptCount);
    IOwprintf(pipes, "\n\n\n\nAnzahl aller Werte gesamt : %d\n", points.count());
    IOwprintf(pipes, "\n-----------------------------\n");
    showResiduals(ctx, points, excluded, method.kind, nullptr);
    if (openPlan) {
        MemText name = SYSmemMerkerMake();
        DBreturnAttributeValue(openPlan, "$name", &name);
        std::string planName = name.text ? name.text : "";
        SYSmemMerkerRemove(&name);
        // The plan name becomes a file name in the result directory: only its last path component counts.
        // It is the plan's name with ".tra" in place of its extension, so that a plan named after its data
        // file never writes its protocol over that file; a protocol not written whole is not reported as
        // saved.
        std::string file = tervalo::passpoints::protocolName(planName);
        if (!file.empty()) {
            file = util_reportName(file, ".tra");
            char opened[UTIL_PATH_SIZE] = {};
            if (std::FILE* f =
                    util_openInVariableDir(ctx, file.c_str(), "w", "PLM$RESULT", ".tra", 18, opened)) {
                showResiduals(ctx, points, excluded, method.kind, f);
                bool ok = !std::ferror(f);
                ok = std::fclose(f) == 0 && ok;
                if (ok) {
                    IOwprintf(pipes, "Protokoll in Datei %s gesichert\n", file.c_str());
                } else {
                    std::remove(opened);
                    SYSerrorMessage(ctx, ERR_WRITE);
                }
            }
        }
    }
    drawPassPoints(ctx, points, excluded, method.kind);
    install(ctx, method.kind, points);
    return 0;
}
