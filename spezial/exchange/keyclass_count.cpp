// SAGzaehlen and UWAzaehlen: count the selected objects and their elements by classes of the first object
// key, to check a data delivery against what was expected.
//
// The class list runs from the class of the last argument group to the first and ends with the total
// "gesamt" (keys 0 to 65535); an object belongs to the first class whose range holds its key, so a later
// group wins where ranges overlap. Objects that only "gesamt" holds are reported and kept apart in a record
// of their own, which is not printed. Every object also counts in the total.
//
// Keys are stored as 16-bit words; they are read here as 0 to 65535, the range the total covers, so that
// every key has a class (a key above 32767 read as a negative number would fall outside every class).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core.h"
#include "exchange/exchange_common.h"

namespace spezial::exchange {
namespace {

constexpr const char* kSection = "SPEZ";

struct NameCount {
    std::string name;
    long count = 0;
};

struct CountClass {
    std::string name;
    long lowest = 0, highest = 0;
    std::vector<NameCount> names; // UWAzaehlen only, in print order
    long objects = 0, points = 0, points3 = 0, points1 = 0, points2 = 0, points4 = 0;
    long strings = 0, symbols = 0, symbolsUnrotated = 0, symbolsRotated = 0;
    long texts = 0, textsUnrotated = 0, textsRotated = 0, infos = 0;
};

bool isSlashWord(const char* w) {
    return w && w[0] == '/';
}

// The class list: the argument groups in reverse order, then the total.
std::vector<CountClass> buildClasses(int argc, char** argv, bool withNames) {
    std::vector<const char*> words;
    for (int i = 0; i < argc; ++i)
        if (argv[i] && !isSlashWord(argv[i])) words.push_back(argv[i]);
    std::vector<CountClass> list;
    for (std::size_t g = 0; g + 4 <= words.size(); g += 4) {
        CountClass c;
        c.name = words[g];
        c.lowest = std::strtol(words[g + 1], nullptr, 10);
        c.highest = std::strtol(words[g + 2], nullptr, 10);
        if (withNames) {
            // Each name goes in front of the list, so the names print in reverse order.
            std::string all = words[g + 3];
            std::size_t start = 0;
            while (start <= all.size()) {
                std::size_t comma = all.find(',', start);
                std::string name =
                    all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
                if (!name.empty()) c.names.insert(c.names.begin(), NameCount{name, 0});
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        list.insert(list.begin(), std::move(c));
    }
    CountClass total;
    total.name = "gesamt";
    total.lowest = 0;
    total.highest = 65535;
    list.push_back(std::move(total));
    return list;
}

void countElements(DBObject* object, CountClass& cls, CountClass& total) {
    cls.objects++;
    total.objects++;
    for (DBElement* e = DBfirstElementOfObject(object); e; e = DBnextElementOfObject(e)) {
        switch (DBreturnPointerTyp(e)) {
        case 8:
            cls.strings++;
            total.strings++;
            for (DBPoint* p = DBfirstPointOfString(e); p; p = DBnextPointOfString(p)) {
                PointSettings ps{};
                DBreturnPointSettings(p, &ps);
                for (CountClass* c : {&cls, &total}) {
                    c->points++;
                    switch (ps.linkCode) {
                    case 1:
                        c->points1++;
                        break;
                    case 2:
                        c->points2++;
                        break;
                    case 3:
                        c->points3++;
                        break;
                    case 4:
                        c->points4++;
                        break;
                    default:
                        break;
                    }
                }
            }
            break;
        case 14: {
            TextSettings ts{};
            DBreturnTextSettings(static_cast<DBText*>(e), &ts);
            bool unrotated = ts.angle == 0.0f; // also -0
            for (CountClass* c : {&cls, &total}) {
                c->texts++;
                (unrotated ? c->textsUnrotated : c->textsRotated)++;
            }
            break;
        }
        case 16: {
            SymbolSettings ss{};
            DBreturnSymbolSettings(static_cast<DBSymbol*>(e), &ss);
            bool unrotated = ss.angle == 0.0f;
            for (CountClass* c : {&cls, &total}) {
                c->symbols++;
                (unrotated ? c->symbolsUnrotated : c->symbolsRotated)++;
            }
            break;
        }
        case 12: {
            std::string name = ex_infoText(static_cast<DBInfo*>(e)).name;
            NameCount* hit = nullptr;
            for (NameCount& n : cls.names)
                if (SYSstrcasecmp(n.name.c_str(), name.c_str()) == 0) {
                    hit = &n;
                    break;
                }
            if (hit)
                hit->count++;
            else
                cls.infos++;
            total.infos++;
            break;
        }
        default:
            break;
        }
    }
}

CommandResult countByKeyClasses(int argc, char** argv, WorkFile* ctx, bool uwa) {
    if (ex_helpAsked(argc, argv)) {
        SYSmessageEx(ctx, kSection, uwa ? 13 : 10, ex_helpStyle(ctx));
        return 0;
    }
    std::vector<CountClass> list = buildClasses(argc, argv, uwa);
    CountClass& total = list.back();
    CountClass unassigned;
    unassigned.name = "gesamt";
    unassigned.highest = 65535;

    for (DBObject* o = DBfirstObjectOfSelectionList(ctx); o; o = DBnextObjectOfSelectionList(o)) {
        int n = 1;
        int16_t key = 0;
        if (DBreturnObjectKeys(o, &n, &key) != 0 || n < 1) key = 0;
        long k = static_cast<uint16_t>(key);
        CountClass* cls = &total;
        for (CountClass& c : list)
            if (k >= c.lowest && k <= c.highest) {
                cls = &c;
                break;
            }
        if (cls == &total) {
            SYSmessageEx(ctx, kSection, 11, MSG_REPORT, nullptr, k);
            cls = &unassigned;
        }
        countElements(o, *cls, total);
    }

    IOPipes* out = DBgetIOpipes(ctx);
    SYSmessageEx(ctx, kSection, uwa ? 8 : 9, MSG_REPORT);
    for (const CountClass& c : list) {
        if (!uwa) {
            IOwprintf(out, "%15s %4ld-%5ld: %5ld | %5ld | %5ld | %5ld %5ld %5ld | %5ld %5ld %5ld | %5ld\n",
                      c.name.c_str(), c.lowest, c.highest, c.objects, c.points, c.strings, c.symbols,
                      c.symbolsUnrotated, c.symbolsRotated, c.texts, c.textsUnrotated, c.textsRotated,
                      c.infos);
            continue;
        }
        std::string line = c.name;
        for (long v : {c.lowest, c.highest, c.objects, c.points, c.points3, c.points1, c.points2, c.points4,
                       c.strings, c.symbols, c.symbolsUnrotated, c.symbolsRotated, c.texts, c.textsUnrotated,
                       c.textsRotated, c.infos})
            line += "\t" + std::to_string(v);
        for (const NameCount& nc : c.names)
            line += "\t" + nc.name + "\t" + std::to_string(nc.count);
        IOwprintf(out, "%s\n", line.c_str());
    }
    SYSmessageEx(ctx, kSection, 12, MSG_REPORT, nullptr, unassigned.objects);
    return 0;
}

} // namespace
} // namespace spezial::exchange

TERVALO_EXPORT CommandResult SAGzaehlen(int argc, char** argv, WorkFile* ctx) {
    return spezial::exchange::countByKeyClasses(argc, argv, ctx, false);
}

TERVALO_EXPORT CommandResult UWAzaehlen(int argc, char** argv, WorkFile* ctx) {
    return spezial::exchange::countByKeyClasses(argc, argv, ctx, true);
}
