// The Poe et al. test that a value drawn from the empirical distribution of x1 minus one drawn
// from that of x2 is positive, for CALC's POE(x1, x2 [, 1]): alpha is the share of the
// differences that are not positive, over all N1 N2 differences (full convolution) or, paired,
// the N1 differences x1(i) - x2(i).
#pragma once

#include <span>

namespace tbk {

// alpha (0 for 10 differences or fewer). paired needs samples of one size (the caller checks).
// listing prints alpha and the form of the test. Throws std::bad_alloc when the differences do
// not fit in memory.
double TestDifferenceOfDistributions(std::span<const double> x1, std::span<const double> x2,
                                     bool paired, bool listing);

}  // namespace tbk
