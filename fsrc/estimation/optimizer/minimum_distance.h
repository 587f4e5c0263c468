// MTMD: the minimum-distance decomposition of k estimated vectors B1..Bk (matrices of the
// workspace named in ;Lhs) into one common vector scaled by one factor per vector,
// Bi ~ Theta(i) beta, by alternating least squares over the first m + 1 elements (m the
// number of ;Rhs variables). beta's elements are Gamma (1..m-1), Alpha (m) and Sigma (m + 1).
// Results: THETA_HC (k x 1), GAMMA_HC (Gamma and Alpha, m x 1), SIGMA_HC; the fitted index
// x'beta(1..m) of every observation of the sample in the ;Keep variable. With ;Table the
// ;Lhs list is B1,...,Bk,V1,...,Vk and a coefficient table of (Gamma, Alpha) follows, its
// variances the Theta-weighted sums of the Vi's diagonals.
#pragma once

#include "fsrc/core/records/model_command.h"
#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The most vectors and the most elements of a vector the decomposition takes.
inline constexpr int kMinimumDistanceVectors = 20;
inline constexpr int kMinimumDistanceElements = 50;

// The MTMD model routine (no arguments; reads the pre-scan's lists and switches).
void EstimateMinimumDistance(ModelCommandRecord& command);

// What the pre-scan asks of MTMD (dispatch registers it with the model number): its lists name
// matrices, not variables, so it needs no ;Rhs= and meets no missing values.
const ModelOptionTable& MinimumDistancePrescanRules();

}  // namespace tbk
