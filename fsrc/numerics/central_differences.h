// Central-difference derivatives of functions of a parameter vector, for the likelihoods
// that take their gradients numerically (the latent class regression's group terms) and for
// the checks of analytic gradients: one loop, with the step rule of the caller's choice.
#pragma once

#include <functional>
#include <span>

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

// The gradient check every analytic gradient is held to: each component steps b_i by
// h_i = relative_step |b_i| (relative_step when b_i is 0) both ways and takes
// (f(b + h_i e_i) - f(b - h_i e_i)) / (2 h_i). The function may refuse a point (return false);
// the routine then returns false.
using DifferencedFunction = std::function<bool(std::span<const double> b, double& value)>;

bool ComputeCentralDifferenceGradient(const DifferencedFunction& f, std::span<const double> b,
                                      double relative_step, std::span<double> gradient);

}  // namespace tbk
