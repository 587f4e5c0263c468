// The FOR[...] iteration of model commands: REGRESS;...;FOR[variable]$ runs the model once
// for each value of the variable (or each label of an observation tag, FOR[[tagset]]) on the
// subsample of the current sample that has it, optionally once more on the pooled sample
// (a "*" first in the value list), and with FOR[(TEST)...] ends with a test that the
// subsample estimates are alike: the sums-of-squares form for linear regressions, the
// likelihood-ratio form for other models.
//   for    -> "FOR[" ["(TEST)"] (name | "[" tagset "]" | "{" tagset "}") ["=" ["*,"] values] "]"
//   values -> number {"," number} | label {"," label}
// A tag set in braces keeps to the rows whose GROUPSET is 1. The command
// loop calls the three routines below through its hooks: the set-up before the first pass,
// the pass end after each, the finish after the last. The base sample is marked by the
// variable LOOPSMP_ and given back after every pass; the sample after the command is the one
// before it.
#pragma once

#include <string>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kForValueLimit = 100;

struct ForIterationStateRecord {
  int active = 0;                      // 1 while the model command runs as a FOR iteration
  int variable = 0;                    // data variable number; -1 or -2 the first or second tag set
  int braces = 0;                      // 1: rows with GROUPSET = 1 only
  int bracket_position = 0;            // the "]" of an inner [tagset], 0 otherwise
  Table<int, kForValueLimit> value{};  // the values of the passes (variable form)
  Table<EngineName, kForValueLimit> label{};  // the labels of the passes (tag form)
  Table<int, kForValueLimit + 1> count{};     // observations per value; N + 1 is the pool
  int value_count = 0;                        // N
  int pooled = 0;                             // 1: a pass over the pooled sample follows
  int test = 0;                               // 1: the homogeneity test is computed
  int pass = 0;                               // the last pass finished
  int model = 0;                              // the model number of the last pass
  double statistic = 0.0;
  int degrees_of_freedom = 0;
  int passes_summed = 0;
  std::string command_copy;  // the model command without its FOR[...] part
};
// The state of the FOR[...] passes (read-only: for the tests).
const ForIterationStateRecord& ForIterationPasses();

// Reads a FOR[...] part of the model command in CommandBuffer (iterating := true when there
// is one), reports the passes, marks the base sample and prepares the first pass. Returns
// the number of passes: 1 without FOR[...], 0 after a reported error (498; no model runs).
int SetUpForIteration(bool& iterating);
// After pass `pass` (the base sample already given back): the homogeneity sums, then the next
// pass's subsample and command text.
void EndForIterationPass(int pass);
// After the last pass: the homogeneity test, and the base sample given back once more.
void FinishForIteration();

}  // namespace tbk
