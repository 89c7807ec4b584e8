// Dimensioning: what the linear, span and orthogonal dimensioning commands share: point input with its
// input status, temporary markers, the marker string of the last dimension end, the reference direction,
// the value texts and the undo frame of the object drawn into.
#pragma once

#include <string>

#include "core.h"

struct DimPoint {
    double x = 0.0, y = 0.0, z = 0.0;
};

// Input status of a position: 1 to 4 the way it was given, 5 anything else (a break-off, the end of the
// input, a text where a position was wanted).
constexpr int kDimBreak = 5;

// Shows message `number` of `section` (none when 0) and reads one position into `p` (z 0); the status.
int dim_askPoint(WorkFile* ctx, const char* section, int number, DimPoint& p) noexcept;
// Shows the message and reads one typed line of up to size - 1 characters; false at the end of the input.
bool dim_askLine(WorkFile* ctx, const char* section, int number, char* buffer, int size) noexcept;
// A temporary marker at (x, y) in a new display object.
void dim_marker(WorkFile* ctx, double x, double y) noexcept;
// The one point of the marker string in the system plan "Bemassung" of segment 0xfffd: the end of the last
// dimension. Creation failures end quietly.
void dim_previewString(WorkFile* ctx, double x, double y) noexcept;
// The reference direction "HOR2" in radians (0 when not set).
double dim_referenceAngle(WorkFile* ctx) noexcept;
// The distance between the feet of a and b on a line of direction theta.
double dim_projectedDistance(const DimPoint& a, const DimPoint& b, double theta) noexcept;
// The value with `decimals` decimals and the suffix (" m" or none).
std::string dim_formatValue(double value, int decimals, const char* suffix) noexcept;
// A two-point string (codes 3, 1) with the key; none when it cannot be made.
DBString* dim_addLine(DBObject* object, int key, const DimPoint& a, const DimPoint& b) noexcept;
// True when the text begins with `prefix`, compared case-blind.
bool dim_beginsWith(const char* text, const char* prefix) noexcept;
