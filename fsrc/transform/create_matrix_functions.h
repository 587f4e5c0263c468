// CREATE functions that need more than a row-by-row formula, handed over by RunCreateCommand
// when it meets them: name=Mtx(matrix,variable,list) multiplies the matrix row that a
// variable selects into a list of variables; list=RMN(...) draws a multivariate normal
// sample whose sample mean and covariance are exactly the ones given; Rnk(variable) ranks a
// variable over the current sample for the evaluator (function 77); name=Seq(variable)
// numbers the distinct values in order of first appearance and name=Prd(variable) counts the
// observations within runs of equal values. Each reads its arguments from CommandBuffer
// (upper case, no blanks, ended by "$") at the positions CREATE passes, walks the current
// sample, and checks everything before it writes anything.
#pragma once

#include <string_view>

#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kRankObservationLimit = 100000;
inline constexpr int kSequenceValueLimit = 200000;
inline constexpr int kNormalSampleVariableLimit = 100;

// The ranks that Rnk(variable) prepared: rank[k] is the rank of the k-th observation of the
// sample (1 for the smallest value), k = 1..count.
struct CreateRankTableRecord {
  int count = 0;
  DynamicTable<int> rank;
};

// Forgets the ranks (RESET).
void ResetCreateRankTable();

// The rank of the observation with this ordinal in the sample; 0 outside the table.
int RankOfObservation(int ordinal);

// name=Mtx(matrix,variable,list)$ with pos the first character after "MTX(" and end the one
// before the ")". On success MessageBuffer is blank; a refusal leaves its message there for
// CREATE's error 512 (a name refused by the name check has also had that check's own report).
// A new result variable with no free column is error 52, reported here; the buffer is then
// left blank. Nothing is written unless every check passed; rows outside the sample, and rows
// where a variable of the list is missing, are missing in the result.
void CreateMtxFunction(std::string_view name, int pos, int end);

// list=RMN(K)$, RMN(mu)$, RMN(V)$ or RMN(mu,V)$ with pos the first character after "RMN(" and
// end the one before the ")": the sample goes into the namelist (its members, or the new
// variables name01, name02, ..., name99, and name[1:5]100). err 1 after error 794 (or a name
// check's own report); nothing is written by a refusal. When the sample covariance of the
// draws cannot be inverted (N <= K) the draws are kept as drawn, error 794 says so and err is
// 1.
void CreateMultivariateNormalSample(std::string_view name, int pos, int end, int& err);

// Rnk(variable) with pos the first character after "RNK(": fills CreateRankTable. err 1
// after error 512.
void CreateRankVariable(int pos, int& err);

// name=SEQ(variable)$ (mode 0) or name=PRD(variable)$ (mode 1) with eq the position of "=" and
// end that of the ")". Errors 57 (no such source), 402 and 52 (the result), 782 (more than
// 200,000 distinct values).
void CreateSequenceVariable(int eq, int end, int mode);

}  // namespace tbk
