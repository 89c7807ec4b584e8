// selectcpx: the condition language of the criterion CONDITION of Select.
//
// The words begin with the criterion word ("CONDITION" or "CONDITION/<levels>", the levels O object, E
// elements, P points); the clauses follow, each from a word that begins with "#(" to the next one: the
// expression (one word holding name-value pairs and "( name OP operands )" groups), then an operator word and
// its operands, which the clause's counter of matching items must pass.
#pragma once

#include <vector>

#include "core.h"

constexpr int SELECTCPX_MAX_CLAUSES = 200;

// The position of the next word that begins with "#(" at or after `from`, else the word count.
int selectcpx_nextClause(int wordCount, char** words, int from) noexcept;
// The position of the first operator word (GT GE LT LE EQ NE NOTIN IN BETWEEN) at or after `from`, else the
// word count.
int selectcpx_findOperator(int wordCount, char** words, int from) noexcept;
// The operator test: words[0] is the operator, the operands follow (wordCount words in all).
bool selectcpx_testQuantifier(int wordCount, char** words, long value) noexcept;
// The clauses of the words (from word 1 on): start, length, operator position and the number of words from the
// operator to the clause's end (0 when the operator lies beyond it); answers their number.
int selectcpx_splitClauses(int wordCount, char** words, int* starts, int* lengths, int* operatorPositions,
                           int* operandCounts) noexcept;
// 1 when the object passes the condition, 0 when not.
int CheckObject(WorkFile* ctx, DBObject* object, int wordCount, char** words) noexcept;
// The selection walk of Select's CONDITION with the combination mode; words begin with the criterion word.
// Answers 0.
int selectcpx_selectByCondition(WorkFile* ctx, int mode, const int* values, int count, int argc,
                                char** argv) noexcept;
