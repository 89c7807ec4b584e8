/*
 * Compares the two boxes' ranges axis by axis.
 */
#include "support/boxes.h"

bool sel_boxesOverlap(double axmin, double aymin, double axmax, double aymax, double bxmin, double bymin,
                      double bxmax, double bymax) noexcept {
    // A NaN in any bound gives false.
    return axmin <= bxmax && axmax >= bxmin && aymin <= bymax && aymax >= bymin;
}
