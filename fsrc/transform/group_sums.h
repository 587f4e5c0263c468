// Group sums and the small variable utilities of CREATE. AggregateGroupSums computes, over
// the current sample, a weighted sum, a weighted mean or the logarithm of a weighted sum of a
// variable within the cells of a grouping key by an integer index, and gives every
// observation its cell's value; RunGroupAggregates reads CREATE's [BY(...)] form and calls it
// once per part. CreateVariableWithValue, WriteNameText and CheckRoomForVariable help other
// routines make variables.
#pragma once

#include "fsrc/core/engine_name.h"

namespace tbk {

inline constexpr int kGroupSumGroups = 2500;
inline constexpr int kGroupSumIndexValues = 100;

enum GroupStatistic : int { kGroupSum = 0, kGroupMean = 1, kGroupLogSum = 2 };

// The request CREATE fills before calling AggregateGroupSums.
struct GroupSumRequestRecord {
  int key = 0;     // data column of the grouping variable; -1, -2 the tag sets; 0 none
  int index = 0;   // data column of the index variable
  int target = 0;  // data column of the target (VariableCount + 1 for a new one)
  int x = 0;       // data column of the variable aggregated
  int weight = 0;  // data column of the weight, 0 for weight 1
  int statistic = kGroupSum;
};

// Performs GroupSumRequest for the target name; status 0, or 1 with the reason in
// MessageBuffer (nothing stored).
void AggregateGroupSums(const EngineName& name, int& status);

// CREATE;[BY(a,b)]t=FN(x,w)/t2=FN(x2)...$ in CommandBuffer (from position 1): every part
// through AggregateGroupSums; a fault gives error 512. status 0 or 1.
void RunGroupAggregates(int& status);

// Creates (or refills) the variable name with the missing-value code in every row of the
// current sample by a composed CREATE command; slot := its VariableNameTable slot (unchanged
// when no such variable exists afterwards).
void CreateVariableWithValue(const EngineName& name, int& slot);

// name := CommandBuffer from position up to the first ";", "$" or "," among the next eight
// positions (eight characters when none); status of CheckNameValidity.
void WriteNameText(EngineName& name, int position, int& status);

// count when VariableCount + count < ColumnsPerRow - 1 (status 0); otherwise error 451
// twice ("No room for new variable", then text) and 0 (status 1).
int CheckRoomForVariable(int count, std::string_view text, int& status);

}  // namespace tbk
