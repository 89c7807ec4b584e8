// The parameter set of the route cross-section: switches first, then the ".PAR" file in the directory of
// "PLM$PARAMETER", then prompts for the essential values still missing, then defaults. The text definitions
// exist only in the file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core.h"

// One item of a key list: one key, or a range (low <= high).
struct CrossKeyRange {
    int low, high;
};
// Items in the reverse of the written order, as the file's lists keep them.
using CrossKeyList = std::vector<CrossKeyRange>;
bool cons_keyInList(const CrossKeyList& list, int key);

struct CrossTextDefinition {
    int side;  // -1 beyond the tick's first end, 1 beyond its second end
    CrossKeyList keys;
    std::string dky, dka;  // a number; dky with a leading sign is added to the crossed line's DKY
    int a, b;              // handed on with the text; b is the size in 1/100 mm at the cross-section scale
    int literal;           // 0: placeholders are filled from the crossed object's attributes
    std::string text;
};

struct CrossSectionParameters {
    std::optional<double> scale;
    std::optional<int> qdky, wqdky, sdky, wsdky;
    std::optional<int> sqdky;
    int sqdkyMode = 0;  // 0 absent, 1 plain, 2 written with "-", 3 written with "+"
    std::optional<double> wqlen, wslen;
    std::optional<double> sqlen;
    double sqlenLast = 0;
    int sqlenMode = 0;  // 0 absent, 1 one value, 2 two values
    std::optional<double> dist, predist, postdist, tdist;
    std::optional<CrossKeyList> leitkeys, keys;
    bool noSelObj = false;
    std::vector<CrossTextDefinition> texts;
};

// Fills the set for one run. Answers 1 when complete, 0 when the user declined to name a file (the command
// ends with 0), -1 when the file is missing or holds no text definition (the command ends with 1).
int cons_gatherCrossSectionParameters(WorkFile* ctx, int argc, char** argv, CrossSectionParameters& p) noexcept;

// Reads a ".PAR" file's lines into the set; false (with its message) when it holds no text definition.
bool cons_readCrossSectionFile(WorkFile* ctx, std::FILE* file, CrossSectionParameters& p);

// The text behind its leading blanks and tabs; none for none.
const char* cons_skipBlanks(const char* text) noexcept;
