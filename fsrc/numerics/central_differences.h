// Central-difference derivatives of functions of a parameter vector, for the likelihoods
// that take their gradients numerically (the latent class regression's group terms, and any
// criterion that needs the same steps): one step rule, one loop.
#pragma once

#include <functional>

namespace tbk {

// The difference step of a parameter: max(1e-4 |b|, 1e-6).
double ParameterDifferenceStep(double b);

// The m functions values(b, out) (out[0..m-1]; false when they cannot be computed) differenced
// in each of the n parameters b[1..n]: b(k) is moved to b(k) + h_k and b(k) - h_k with
// h_k = ParameterDifferenceStep(b(k)), and jac[i * n + k - 1] receives
// (out_i(+) - out_i(-)) / (2 h_k). b is restored. false when values failed at some point.
bool CentralDifferenceJacobian(double* b, int n, int m,
                               const std::function<bool(const double*, double*)>& values,
                               double* jac);

}  // namespace tbk
