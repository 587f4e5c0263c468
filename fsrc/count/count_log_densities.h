// Log densities of the Poisson and binomial laws that keep their digits for counts of any size
// (arguments need not be whole numbers): the large terms of ln x! and of x ln(x / m) are
// combined before they are rounded, so a count of 1e9 costs what a count of 10 costs and
// loses no more than a few units in the last place.
#pragma once

namespace tbk {

// ln x! - ((x + 1/2) ln x - x + ln sqrt(2 pi)), x > 0.
double StirlingError(double x);
// x ln(x / m) + m - x, x >= 0, m > 0, formed without cancellation when x is near m.
double CountDeviance(double x, double m);
// ln(m^x e^-m / x!), x >= 0, m > 0.
double LogPoissonDensity(double x, double m);
// ln(C(n, x) p^x q^(n - x)), 0 <= x <= n, p + q = 1, 0 < p < 1.
double LogBinomialDensity(double x, double n, double p, double q);

// ln y!, the parameter-free term of a count's ln L: for the whole counts 0 .. 1,000 read from a
// table formed once (each entry as LogGamma(y + 1) forms it, so the bits are LogGamma's), for
// any other y LogGamma(y + 1). The criteria read it at every evaluation instead of forming it.
double LogFactorialOfCount(double y);
// ln max(1, y), from the same table for the whole counts 0 .. 1,000.
double LogAtLeastOneOfCount(double y);

}  // namespace tbk
