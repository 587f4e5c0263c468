// The numerical library adapter: the distribution and special-function routines the engine
// once took from a closed numerical library, here computed by Boost.Math. One function per
// library routine, named for what it computes. Every call is total: Boost runs under a
// policy that never throws, and arguments outside a routine's domain give the documented
// limiting value (or NaN where no value makes sense) instead of an exception.
#pragma once

namespace tbk::numlib {

// Standard normal distribution function Phi(x) (the library's DNORDF).
double NormalDistribution(double x);

// Standard normal quantile Phi^-1(p) (DNORIN); -inf/+inf at p = 0/1, NaN outside [0, 1].
double NormalInverse(double p);

// Digamma function psi(x) (DPSI); NaN at the poles x = 0, -1, -2, ...
double Psi(double x);

// F distribution function P(F <= x) with df1 and df2 degrees of freedom (DFDF);
// 0 for x <= 0, NaN when a degree of freedom is not positive.
double FDistribution(double x, double df1, double df2);

}  // namespace tbk::numlib
