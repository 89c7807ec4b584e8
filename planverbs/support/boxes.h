// The overlap test of two axis-parallel boxes, shared by the command libraries.
#pragma once

// True when box a (xmin, ymin, xmax, ymax) and box b overlap; boxes that only touch overlap.
bool sel_boxesOverlap(double axmin, double aymin, double axmax, double aymax, double bxmin, double bymin,
                      double bxmax, double bymax) noexcept;
