// The per-observation terms of the fixed-effects estimator for the count forms beyond the
// plain Poisson and negative binomial: the Poisson with a censoring or truncation limit, the
// zero-inflated Poisson and negative binomial (the inflation index held at its first-step
// value), the negative binomial of an on-site sample (endogenous stratification) and the
// binomial regression. Each works on the index z = a(i) + b'x and leaves L, d1 = d ln L/dz,
// d2 = d2 ln L/dz2 and the terms of its ancillary parameter in FemObservationTerms
// (fixed_effects_contributions.h). Nothing here keeps state or reads an engine record.
#pragma once

#include "fsrc/fixedeffects/fixed_effects_contributions.h"

namespace tbk {

// Type codes handed over by the count and loglinear drivers besides those of
// fixed_effects_contributions.h.
inline constexpr int kFemZeroInflatedPoisson = 23;
inline constexpr int kFemZeroInflatedNegbin = 24;
inline constexpr int kFemStratifiedNegbin = 215;
inline constexpr int kFemBinomial = 30;

// The limit forms of the Poisson: kept values y >= limit + 1 (truncation from below), y <=
// limit (truncation from above), or any y with y >= limit recorded as censored.
enum class FemCountLimit { kNone, kCensored, kTruncatedBelow, kTruncatedAbove };

// The Poisson at lambda = exp(z) (z within +-50) with the limit c (an integer count): a
// censored observation has L = Pr[Y >= c]; a truncated one Pr[Y = y] divided by the
// probability of the kept region (floored at 1e-10). Exact second derivatives.
void LimitedPoissonContribution(FemCountLimit form, double c, double y, double z,
                                FemObservationTerms& t);

// The mean of the Poisson's kept values at lambda: E[Y | Y > c], E[Y | Y <= c], or lambda for
// the censored form.
double LimitedPoissonMean(FemCountLimit form, double c, double lambda);

// The zero-inflated forms: L = p (1 - F) + F [y = 0] (floored at 1e-8), F = Lambda(g) the
// probability of the always-zero regime at the inflation index g, p the Poisson or negative
// binomial probability of y (theta its one ancillary parameter).
void ZeroInflatedContribution(bool negbin, double theta, double g, double y, double z,
                              FemObservationTerms& t);

// The negative binomial of an on-site sample (y >= 1): variance lambda + theta lambda^2 and the
// probability of y times y/lambda; theta the one ancillary parameter.
void StratifiedNegbinContribution(double theta, double y, double z, FemObservationTerms& t);

// The binomial regression of y successes in N trials with p = Lambda(z) (z not bounded).
void BinomialContribution(double N, double y, double z, FemObservationTerms& t);

}  // namespace tbk
