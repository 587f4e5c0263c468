// The weighted column moments of every variable over the current sample: mean, standard
// deviation and the third and fourth central moments of ONE and each data variable, with the
// sum of the weights. The model pre-scan computes them when a command carries ;Wts= (and the
// MATRIX data transforms unweighted), into a record of the caller's.
#pragma once

#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"

namespace tbk {

// Entries 1 .. NVAR+1 (1 = ONE, j+1 = data column j) are valid after a call.
struct ColumnMomentsRecord {
  Table<double, kObservationSlots> mean{};
  Table<double, kObservationSlots> deviation{};  // standard deviation
  Table<double, kObservationSlots> third{};      // third central moment
  Table<double, kObservationSlots> fourth{};     // fourth central moment
};

// Two passes over the current sample with the weights w = X(weight_variable) * weight_scale:
// the weighted means, then the central moments sum w (x - mean)^p / d with
// d = max(sum of weights - 1, 1). ONE has mean 1 and moments 0. Missing values are not
// screened (a missing cell enters with its code). An empty sample (sum of weights 0) leaves
// the means 0. out := the moments, sum_of_weights := the sum of the weights.
void ComputeWeightedColumnMoments(int weight_variable, double weight_scale,
                                  ColumnMomentsRecord& out, double& sum_of_weights);

}  // namespace tbk
