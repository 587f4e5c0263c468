// Variable classification and sample sums: two small services over the current sample.
// ClassifyVariableValues tells whether a variable holds fractions, zero-one values, integers
// or general measurements, for commands that treat a variable by its kind; AccumulateSampleSums
// computes once per command the count, mean, standard deviation, largest and smallest value
// of every data variable (honouring a FOR[] prefix), for CREATE's centring and standardising
// functions and for CALC.
#pragma once

#include <string>

#include "fsrc/core/table.h"

namespace tbk {

// Kind codes of ClassifyVariableValues with their 8-character names.
inline constexpr int kVariableKindCount = 5;

// code := 0 "Constant", 1 "Fraction", 2 "Binary  ", 3 "Integers" or 4 "Measure " for the
// variable with VariableNameTable slot `variable` over the current sample.
void ClassifyVariableValues(int variable, int& code, std::string& name);

// Means, standard deviations and counts by data column 1 .. VariableCount (the arrays must
// hold VariableCount + 1 entries); nothing when computed is 1 or there are no variables.
// Sets computed := 1. The largest and smallest values stay in this module.
void AccumulateSampleSums(DynamicTable<double>& means, DynamicTable<double>& deviations,
                          DynamicTable<double>& counts, int& computed);

// The number of observations a walk over the current sample visits: SampleCount, or
// ActiveRowCount when the count is 0 (nothing has set a sample yet). NextObservation walks
// flagged rows up to ActiveRowCount, which may lie beyond the rows read.
int CurrentSampleLength();

// The largest and smallest value of data column j found by the last AccumulateSampleSums.
double SampleSumsMaximum(int column);
double SampleSumsMinimum(int column);

}  // namespace tbk
