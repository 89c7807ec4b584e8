// The circle through three points, for the arcs of strings (start, middle and end point).
#pragma once

namespace corecircle {
// The centre (mx, my) and radius r of the circle through a, b and c, and its sense from a over b to c
// (1 counter-clockwise, -1 clockwise); false when the points are (nearly) on one line.
bool circleThrough(double ax, double ay, double bx, double by, double cx, double cy, double& mx, double& my,
                   double& r, int& sense);
} // namespace corecircle
