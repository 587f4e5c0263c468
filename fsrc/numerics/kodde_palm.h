// Critical values of the mixed chi-squared distribution of a likelihood-ratio test whose null
// puts parameters on the boundary of the parameter space (Kodde and Palm, 1986): the c with
// 0.5 P(chi2(d-1) > c) + 0.5 P(chi2(d) > c) = alpha. Degrees of freedom 1 to 40 come from the
// published table at the 5% and 1% levels; above 40 the rule is solved by bisection.
#pragma once

namespace tbk {

// The published 5% and 1% critical values for d = 1..40 (index d - 1).
extern const double kKoddePalm5[40];
extern const double kKoddePalm1[40];

// The critical value at level alpha for d >= 1 degrees of freedom: the table for d <= 40 at
// alpha 0.05 or 0.01, the rule otherwise. 0 for d < 1 or alpha outside (0, 0.5).
double KoddePalmCriticalValue(int d, double alpha);

// The rule itself (no table), for any d >= 1.
double KoddePalmRule(int d, double alpha);

}  // namespace tbk
