// LOU text files: map objects as text, each with object keys, strings of 2-D or 3-D points, symbols, texts
// and attributes. The reader turns each LOU object into an object of a given plan; the comparison with the
// work file (DiffLouAndWF) runs the top-level loop over a file.
//
// A file is read word by word: blank, tab, line feed and carriage return separate words. Coordinates are
// whole numbers scaled by the head line of the file ("&H" or "&H1": name, optionally "T<n>", X offset, Y
// offset, three numbers not used, the scale S, optionally "R"): with R, x = X offset + n / (S * 0.1), without
// it x = n / (S * 0.1); heights are n / (S * 0.1) with R, and the "&L3" points of a file without R are taken
// as they stand. The texts of a file are code page 1252 (UTF-8 files are accepted as well).
#pragma once

#include <cstddef>
#include <string>

#include "core.h"

// The keywords and their codes; every other word is 15, the end of the file -1.
enum LouKeyword : int {
    LOU_EOF = -1,
    LOU_H = 1,
    LOU_H1 = 2,
    LOU_H3 = 3,
    LOU_O = 4,
    LOU_L = 5,
    LOU_L3 = 6,
    LOU_S = 7,
    LOU_A = 8,
    LOU_T = 9,
    LOU_T2 = 10,
    LOU_TA = 11,
    LOU_OK = 12,
    LOU_ST = 13,
    LOU_E = 14,
    LOU_OTHER = 15,
};

// An open LOU file: its bytes (in code page 1252) and the reading position. The caller owns it.
struct LouFile {
    std::string bytes;
    std::size_t pos = 0;
    // The last word that lou_readKeyword read, and the head section's "$OK" flag (which lets the text
    // parameter words carry their justification letter). Both belong to the file being read.
    std::string lastWord;
    bool okFlag = false;
};

// The values of a head line. The scale is kept as S * 0.1; a head line without a usable scale leaves 1.
struct LouValue {
    std::string name;
    int t = 0;
    double xOffset = 0, yOffset = 0, unused[3] = {0, 0, 0}, scale = 1;
    bool r = false;
};

// Reads the file into `file` (a UTF-16 file or one that cannot be read is refused: false and a reason).
bool lou_open(const char* path, LouFile& file, std::string& why);
int lou_readKeyword(LouFile& file);
bool lou_readValueText(LouFile& file, LouValue& value);
// 1 at the end of the file; 2 when a record keyword ends the head section (put back).
int lou_readHeader(LouFile& file);
// 1 at the end of the file; 2 when a keyword that is no element ends the object (put back). The new object is
// stored (none when it could not be made).
int lou_readObject(WorkFile* ctx, LouFile& file, DBPlan* plan, DBObject** object, const LouValue& head);
