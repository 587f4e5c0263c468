// The fit of LOGIT's sequential form (SEQL): the continuation-ratio logit of an ordered outcome
// 0..L, stage h with its own coefficients, P(y = j) = prod_{h<=j} Lambda(b_h'x) (1 -
// Lambda(b_{j+1}'x)), estimated through model code 54 on the observations the LOGIT driver
// read. The covariance is the inverse of the exact Hessian at the estimates.
#pragma once

#include <vector>

namespace tbk {

struct LogitSampleRecord;
struct ParameterRestrictionTable;

// What the fit leaves: the n = K L estimates and their covariance (n x n by rows, 1-based,
// expanded to all n under ;Rst=/;Cml:), LogL, the gradient at the estimates, and whether the
// Hessian was singular.
struct SequentialLogitFit {
  std::vector<double> b, V;
  double logl = 0.0;
  int singular = 0;
};

// Fits from the nfree free start values b[1..nfree] (the driver read ;Start=, ;Rst= and ;Cml:
// into the fit's table t). False after a failed optimisation or a criterion failing at the
// estimates (EXITCODE 4, error 137 reported).
bool FitSequentialLogit(const LogitSampleRecord& s, const ParameterRestrictionTable& t, int nfree,
                        const std::vector<double>& b, SequentialLogitFit& fit);

// The J = L + 1 probabilities P[0..L] of the sequential model at the index values of one
// observation x[0..K-1] under the full coefficients b[1..K L].
void SequentialLogitProbabilities(int K, int L, const double* x, const double* b, double* P);

}  // namespace tbk
