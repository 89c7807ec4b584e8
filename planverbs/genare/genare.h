// Genare: area objects from a line network, steered by three selection files.
//
// One run (genare_command.cpp) owns, from the reading of the selection files to the end of the command:
// the three selections (genare_selection.cpp), the network of knots and edges and the seeds with their rings
// (genare_network.cpp, genare_polygons.cpp); the area output (genare_output.cpp) reads them. All of it is
// per thread and emptied at the start and the end of every run, so one run never sees another's records.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core.h"
#include "edit.h"
#include "genare/genare_geometry.h"
#include "selection.h"

// A position as a hash key, compared exactly (+0.0 and -0.0 alike).
struct GenareXYKey {
    double x, y;
    bool operator==(const GenareXYKey& o) const { return x == o.x && y == o.y; }
};
struct GenareXYHash {
    std::size_t operator()(const GenareXYKey& k) const {
        double x = k.x == 0 ? 0.0 : k.x, y = k.y == 0 ? 0.0 : k.y;
        uint64_t a, b;
        std::memcpy(&a, &x, 8);
        std::memcpy(&b, &y, 8);
        return std::hash<uint64_t>()(a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6)));
    }
};

// Positions numbered in the order they were first added, in one open-addressed table of 8-byte slots
// beside the positions in number order: the network's knots and the seeds are a few hundred thousand, and
// a node per entry, or a slot that holds its position, costs a cache miss more for every look-up.
class GenareXYIndex {
  public:
    // The number of the position: the one it had, or the next one for a new position (*made then true).
    int add(double x, double y, bool* made) {
        if ((keys_.size() + 1) * 2 > slots_.size()) grow();
        uint64_t h = hashOf(x, y);
        std::size_t i = probe(x, y, h);
        *made = slots_[i] == 0;
        if (!*made) return static_cast<int>((slots_[i] & 0xFFFFFFFFu) - 1);
        keys_.push_back({x, y});
        slots_[i] = (h & ~uint64_t(0xFFFFFFFFu)) | keys_.size();
        return static_cast<int>(keys_.size() - 1);
    }
    // The number of the position; -1 when it was never added (a NaN never is).
    int find(double x, double y) const {
        if (slots_.empty()) return -1;
        uint64_t s = slots_[probe(x, y, hashOf(x, y))];
        return static_cast<int>((s & 0xFFFFFFFFu)) - 1;
    }

  private:
    std::vector<uint64_t> slots_; // hash high half, number + 1 (0: empty)
    std::vector<GenareXYKey> keys_;

    static uint64_t hashOf(double x, double y) {
        uint64_t i = GenareXYHash()({x, y});
        i = (i ^ (i >> 29)) * 0xBF58476D1CE4E5B9ull;
        return i ^ (i >> 32);
    }
    std::size_t probe(double x, double y, uint64_t h) const {
        std::size_t mask = slots_.size() - 1;
        uint64_t high = h & ~uint64_t(0xFFFFFFFFu);
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            uint64_t s = slots_[i];
            if (s == 0) return i;
            if ((s & ~uint64_t(0xFFFFFFFFu)) == high) {
                const GenareXYKey& k = keys_[(s & 0xFFFFFFFFu) - 1];
                if (k.x == x && k.y == y) return i;
            }
        }
    }
    void grow() {
        slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, 0);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t n = 0; n < keys_.size(); ++n) {
            uint64_t h = hashOf(keys_[n].x, keys_[n].y);
            std::size_t i = h & mask;
            while (slots_[i] != 0)
                i = (i + 1) & mask;
            slots_[i] = (h & ~uint64_t(0xFFFFFFFFu)) | (n + 1);
        }
    }
};

// ---- Selections ----
// A value list: the expansion of a number list, values in the order of the list; absent when not given.
using GenareValueList = std::optional<std::vector<int>>;

struct GenareTextCriterion {
    int dky = -1, dka = -1, font = -1, size = -1;
    GenareValueList pcl;
    int reference = 0;
};
struct GenareLineCriterion {
    int dky = -1, dka = -1;
    GenareValueList pcl, psy;
    int newValue[2] = {0, 0};
};
struct GenareSymbolCriterion {
    int number = -1;
    GenareValueList pcl;
    int newValue = 0;
};
struct GenareAttributeCriterion {
    std::string name;
};
struct GenareRule {
    int dky = -1, dka = -1, font = -1, size = -1, number = -1;
    GenareValueList pcl, psy, addKeys;
    int deleteFlag = 0, textOff = 0;
    int enclave[4] = {0, 0, 0, 0};
    std::string attribute;
    GenareValueList oldKeys;
    std::string areaAttribute, areaFormat;
    bool hasAreaAttribute = false;
    int symbolAdd[3][2] = {{0, 0}, {0, 0}, {0, 0}}; // plain, enclave, exclave
    int newValue = 0;
};

// The criteria lists hold the blocks of a file in reverse order of writing (a new one goes to the front).
struct GenareKeyEntry {
    int key = 0;
    std::vector<GenareTextCriterion> texts;
    std::vector<GenareLineCriterion> lines; // control: without PSY values
    std::vector<GenareSymbolCriterion> symbols;
    std::vector<GenareLineCriterion> psyLines; // control: with PSY values
    std::vector<GenareAttributeCriterion> attributes;
    std::unique_ptr<GenareRule> textRule, lineRule, symbolRule;
    bool hasBlock = false; // reference: the first block of the key was filed
};

// Selection numbers 1 control, 2 boundary, 3 reference; entries newest first.
std::vector<std::unique_ptr<GenareKeyEntry>>& genare_selection(int number);
GenareKeyEntry* genare_findKeyEntry(int number, int key);
int genare_readSelFile(WorkFile* ctx, int number, const char* name);
// The parser on the word reader's current input (genare_setInput): 0 accepted, 1 syntax error.
int genare_parseSelection(WorkFile* ctx, int number);
void genare_freeSelections();
// The full path of a selection file: the directory of "PLM$PARAMETER" (else its standard directory), the
// name and ".SEL". The parameter check and the reader use the same path.
std::string genare_selFilePath(WorkFile* ctx, const char* name);

// ---- Parameters and counts ----
struct GenareParameters {
    int mode = 1;
    std::string boundary, reference, control;
    double tolerance = 0.01;
    int sheetType = 0;
    int konvPL = 0, minus = 1, ctTest = 0, intersectionTest = 1;
};

enum GenareCount {
    GC_MAIN_SEEDS,
    GC_SUB2_SEEDS,
    GC_SUB3_SEEDS,
    GC_EDGES,
    GC_FOUND_MAIN,
    GC_FOUND_SUB2,
    GC_FOUND_SUB3,
    GC_DUPLICATES,
    GC_ZERO1,
    GC_ZERO2,
    GC_NOT_FOUND,
    GC_ZERO3,
    GC_ZERO4,
    GC_COUNT
};
struct GenareRunCounts {
    int n[GC_COUNT] = {};
};

// ---- Network and seeds ----
struct GenareKnot {
    double x, y;
    DBPoint* point;
    // Its edges: knotEdges[firstEdge] on, edgeCount of them, in the order they were linked.
    int firstEdge = 0, edgeCount = 0;
};
struct GenareEdge {
    DBPoint* from;
    DBPoint* to;
    double fx, fy, tx, ty;
    int startKnot = -1, endKnot = -1;
    int pathMark = 0;
    int orientation = 0;
    bool used = false;
    int number = 0;
    bool arc = false; // the to point has link code 2: the arc point is the point before it
    double ax = 0, ay = 0;
};
struct GenareRingEdge {
    DBPoint* from;
    DBPoint* to;
    int number;
};
struct GenareSeed {
    double x, y;
    std::vector<GenareRingEdge> ring;
    int result = 0;
    int number = 0;
    int kind = 0; // 1 text, 2 symbol, 3 line, 0 sub-seed
    std::vector<GenareSeed> sub3, sub2;
};

struct GenareNetwork {
    std::vector<GenareKnot> knots;
    std::vector<GenareEdge> edges; // in the order made; the network's list runs newest first
    std::vector<int> knotEdges;    // the edges of every knot, one knot after the other (indexes into edges)
    std::vector<GenareSeed> seeds; // main seeds, in list order
};
GenareNetwork& genare_network();

int genare_collectNetwork(WorkFile* ctx);
void genare_countSeeds(WorkFile* ctx, GenareRunCounts& counts, const GenareParameters& params);
void genare_checkIntersections(WorkFile* ctx);
void genare_freeNetwork();
void genare_freeSeeds();

void genare_buildPolygons(WorkFile* ctx, const GenareParameters& params, GenareRunCounts& counts);
void genare_writeAreas(WorkFile* ctx, const GenareParameters& params);

// ---- Reports ----
void genare_reportMessage(WorkFile* ctx, DBItem* object, int number, int kind);
void genare_reportMessage(WorkFile* ctx, DBItem* object, int number, int kind, int parameter);
void genare_reportFaultyObject(WorkFile* ctx, DBObject* object, int kind, const char* text);

// Reads a string's points (x, y, link code, point symbol, class) once.
struct GenareStringPoint {
    DBPoint* point;
    double x, y;
    int link;
    int symbol;
    int pointClass;
};
void genare_readString(DBString* s, std::vector<GenareStringPoint>& out);
