// compare: the comparison of two objects within a tolerance (the LOU comparison and the search for duplicate
// objects). Not part of core.h: only its callers include it.
#pragma once

#include "core.h"

// Flags of DBcompTwoObjects.
enum CompareFlags : uint32_t {
    COMP_NO_ATTRIBUTES = 0x10, // "NOQTX": information elements are not compared
    COMP_GET_BETTER = 0x40,    // "GETBETTER": of two equal objects, say which one to report
    COMP_NO_SETS = 0x80,       // "NOSETS": set elements and set entries are not compared
};

// Compares object `a` with object `b`. They agree when
// - every key of `a` is a key of `b` (marks that `b` got from earlier comparisons do not count against it);
// - unless COMP_NO_ATTRIBUTES, both carry the same information elements (names case-blind, values byte for
//   byte), leaving out the names of `ignore` (a list separated by blanks or commas, case-blind; none: none);
// - their graphical elements agree one by one in their order: strings with their DKY and DKA and point by
//   point (x and y within `tolerance`, z not compared; link code, except at the first point, point class and
//   symbol equal), texts (position within `tolerance`, DKY, font, size and content), symbols (position,
//   number) and point elements (position); text and symbol angles agree within 0.0001 unless `noAngle`;
// - unless COMP_NO_SETS, they hold as many set elements, master entries and member entries.
// Answers 0 when they agree, 1 when they differ or a handle is none. With COMP_GET_BETTER two objects that
// agree answer 2 when `b` is the one to report and 3 when `a` is: the better object is kept, that is the one
// with the greater value of the attribute `better` (numbers compared as numbers; an object without it is the
// worse), else the one with more information elements, else `a`.
TERVALO_CORE int DBcompTwoObjects(DBObject* a, DBObject* b, double tolerance, uint32_t flags, int noAngle,
                                  const char* ignore, const char* better) noexcept;
