// objref on the work file: strings of the selection, a point's coordinates and link code, closed strings, an
// object's first symbol and one-symbol objects.
#pragma once

#include "core.h"

int objref_countSelectedStrings(WorkFile* ctx) noexcept;
// The strings of the selection in selection order, in a new array of the core allocator (freed with Free).
// An empty selection gives true with no array and count 0; error 407 and false when memory is short.
bool objref_selectedStringsArray(WorkFile* ctx, DBString*** strings, int* count) noexcept;
// False (outputs untouched) when the point cannot be read.
bool objref_pointXY(DBPoint* point, double* x, double* y) noexcept;
bool objref_setPointXY(DBPoint* point, double x, double y) noexcept;
// The link code (1 to 4); 0 when the point cannot be read.
int objref_pointLinkCode(DBPoint* point) noexcept;
bool objref_isLinkCode1(DBPoint* point) noexcept;
bool objref_isArcPoint(DBPoint* point) noexcept;
bool objref_isLinkCode3(DBPoint* point) noexcept;
bool objref_isLinkCode4(DBPoint* point) noexcept;
// First and last point exist and have equal coordinates (GEOcmpPoints).
bool objref_isClosedString(DBElement* string) noexcept;
// The position of the object's first symbol; false (outputs untouched) when it has none or it cannot be read.
bool objref_firstSymbolXY(DBObject* object, double* x, double* y) noexcept;
// An object in the open plan with one key, the low word of `keys` (the pair as the commands hold it), and one
// symbol at (x, y).
bool objref_addSymbolObject(WorkFile* ctx, double x, double y, int32_t keys, int16_t number) noexcept;
