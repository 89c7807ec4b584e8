// The attribute lists and transfers of the area commands: a QtxList names target and source attributes
// ("target=source,..."; "*" for all), and the transfers copy values from an area string (or its object)
// onto the object of another element.
#pragma once

#include "core.h"

// Parses "target=source,...": two arrays of equal length (Calloc, each name Calloc; freed with
// objref_freeTextArray) and their count. An empty text gives count 0; one bad item fails the whole list.
bool parseQtxList(WorkFile* ctx, const char* text, char*** targets, char*** sources, int* count) noexcept;
// Every attribute of the source's object onto the target's object; nothing when both are one object.
bool ip2net_copyAllAttributes(WorkFile* ctx, DBElement* target, DBElement* source) noexcept;
// Each named pair in order; a failed pair is reported and the others are still tried.
bool ip2net_copyNamedAttributes(WorkFile* ctx, DBElement* target, DBElement* source, char** targets,
                                char** sources, int count) noexcept;
// True when every ring of the string (a new ring at each point of link code 3) ends where it begins, so that
// an area with holes counts as closed as a single ring does.
bool ip2net_isClosedArea(DBElement* string) noexcept;
