// Orthogonal dimensioning: the measure texts of an orthogonal dimensioning, each written by one routine that
// makes the text, finds its place and angle by the placement kind, and can put an end-measure symbol under it.
#pragma once

#include <vector>

#include "annotation/dim_common.h"

struct OrthoText {
    int textMessage = 0;        // message of "DIV" that asks for the text
    int symbolMode = 0;         // 0 no end-measure symbol, 1 always, 3 for placements 2 and 3, else asked
    double theta = 0.0;         // direction of the line the text belongs to
    DBObject* object = nullptr; // receives the text and the symbol
    int key = 0;                // drawing key of the text
    int size = 0;               // text size in text units
    const std::vector<int>* symbols = nullptr; // end-measure symbols, longer texts taking later ones
    int textMode = 1;           // 0 asked, 1 the value, 2 a numbered placeholder
    int positionMessage = 0;    // message of "DIV" that asks for the position
    DimPoint p, q;              // the measured point and the point it is measured from
    double offset = 0.0;        // distance of the text from its line, plan units
    int decimals = 2;
    bool right = false;         // on the other side, turned
    bool autoPosition = true;   // derive the position from the kind (else ask)
    int kind = 3;               // 1 beyond P along the line, 3 at P across it, other in the middle of P and Q
    int font = 1;
    bool optText = false;       // no text where an element already lies
    int dka = 0;
    double extra = 0.0;         // added to the measured distance
};

// Places one measure text (and its end-measure symbol); nothing for an empty text.
void dim_orthoText(WorkFile* ctx, const OrthoText& t) noexcept;
// Starts the numbered placeholders of a run again from the variable "SwapTextBase".
void dim_resetPlaceholders() noexcept;
