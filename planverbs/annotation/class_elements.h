// Class element definitions: the kinds of strings, texts and symbols that objects of a class carry, named
// by the class object's information elements "ELN.S<n>", "ELN.P<n>" and "ELN.T<n>" (n the symbol number or
// the drawing key; "ELN.S_FKT7" and the like carry a qualifier before the number), with the companions
// "ELV.P<n>" (the area key) and "ELV.T<n>" (the text definition line "DKA | TXI | TXM | x |A|content").
// The lookups read the class object only. Each answers 0 when the kind is defined, 1 when not (after core
// error 123 when the object has no class); outputs not found stay as the caller set them.
#pragma once

#include <cstddef>

#include "core.h"

int sym_findClassSymbolDefinition(WorkFile* ctx, DBObject* object, const char* name, int* symbolNumber);
int cons_findClassStringDefinition(WorkFile* ctx, DBObject* object, const char* name, int* drawingKey,
                                   int* areaKey);
// `content` has room for `contentSize` bytes (the definitions hold at most 199 characters).
int text_findClassTextDefinition(WorkFile* ctx, DBObject* object, const char* name, int* drawingKey, int* areaKey,
                                 int* textSize, int* fontNumber, int* expand, char* content,
                                 std::size_t contentSize, int* attributeText);
