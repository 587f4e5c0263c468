// Derivatives by central differences, the check every analytic gradient is held to: each
// component steps b_i by h_i = relative_step |b_i| (relative_step when b_i is 0) both ways and
// takes (f(b + h_i e_i) - f(b - h_i e_i)) / (2 h_i). The function may refuse a point (return
// false); the routine then returns false.
#pragma once

#include <functional>
#include <span>

namespace tbk {

using DifferencedFunction = std::function<bool(std::span<const double> b, double& value)>;

bool ComputeCentralDifferenceGradient(const DifferencedFunction& f, std::span<const double> b,
                                      double relative_step, std::span<double> gradient);

}  // namespace tbk
