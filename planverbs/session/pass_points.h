// Pass points of a plane transformation: their text form "TRA,n,tx,ty,dx,dy,..." (target, then digitised),
// their stored form in a fixed segment of the work file, and the name of the protocol file.
#pragma once

#include <string>
#include <vector>

#include "core.h"

namespace tervalo::passpoints {

struct PassPoints {
    std::vector<double> tx, ty, dx, dy; // target (first system) and digitised (second system)
    int count() const { return static_cast<int>(tx.size()); }
    void add(double targetX, double targetY, double digitisedX, double digitisedY) {
        tx.push_back(targetX);
        ty.push_back(targetY);
        dx.push_back(digitisedX);
        dy.push_back(digitisedY);
    }
};

// "TRA,%d" and ",%f,%f,%f,%f" per point.
std::string text(const PassPoints& points);
// Reads the text form; false when the head "TRA,<n>" is missing, n is below 1 or above `limit`, or a point
// lacks one of its four numbers.
bool parse(const char* text, PassPoints& points, int limit = 100000);

// Segment `segment`: plan "Passpnt", one object, one string of point pairs (target with link code 3, the
// digitised point with 1). Storing writes the new object before the old ones go, so that a failure keeps the
// stored points; false (with the core error shown) when it fails. Loading reads at most 300 pairs; false with
// error 107 for a pair without its second point, and an empty list when there is nothing stored.
bool store(WorkFile* ctx, int segment, const PassPoints& points);
bool load(WorkFile* ctx, int segment, PassPoints& points);

// The protocol file's name for a plan name: its last path component, without characters that a file name
// cannot carry; empty when nothing is left.
std::string protocolName(const std::string& planName);

} // namespace tervalo::passpoints
