// Linearly restricted least squares: REGRESS;Cls:restrictions. Three moments of a REGRESS
// run: the early parse (before anything is estimated; inequality restrictions go to the
// inequality-constrained estimator), the restricted fit after the ordinary one (b* and V*
// from the saved (X'X)^-1, the F test of the restrictions against the unrestricted fit), and
// the bordered fit that estimates a model whose X'X is singular when the restrictions
// identify it:
//   [X'WX R'] [b]   [X'Wy]
//   [R    0 ] [l] = [q   ].
// The restricted fit leaves its results in RegressionFit (b, V scaled and full, s2, s, R2,
// SS, DW, rho, df) and the results box in the page buffer; REGRESS posts and stores them.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/restriction_spec.h"

namespace tbk {

struct LeastSquaresBoxWordsRecord;

// The work of one restricted REGRESS run, held by the run and handed to each moment.
struct RestrictedFitRecord {
  bool requested = false;           // ;Cls: given (impose mode)
  std::vector<double> xtx_inverse;  // (X'WX)^-1, packed, 1-based
  RestrictionSystem restrictions;   // R, q and, after the fit, the multipliers
  double wald = 0.0;
  double s2_unrestricted = 1.0;
  double f = 0.0;
  double p = 1.0;
  int J = 0;
};

// The record of the last REGRESS run, kept for the tests that read its F test afterwards.
const RestrictedFitRecord& LastRestrictedFit();
void KeepLastRestrictedFit(const RestrictedFitRecord& fit);

// The early parse. false when the command ends here: a parse error (reported), no
// restriction found, or inequality restrictions (handed to the inequality estimator).
bool ParseRegressionRestrictions(RestrictedFitRecord& fit, int K, const int* regressors);

// Forms X'WX over the sample and keeps its inverse; false when it is singular.
bool KeepCrossProductInverse(RestrictedFitRecord& fit, int K, const int* regressors,
                             int weight_variable, double scale);

// The bordered fit: b and V (unscaled) from the bordered system, the sample's n, ybar and s_y,
// the regressor means. false after error 131 (EXITCODE 2).
bool FitBorderedRestrictedRegression(RestrictedFitRecord& fit, int y, const int* regressors, int K,
                                     int weight_variable, double scale);

// The restricted fit after the ordinary one (bordered: false -- b and V are replaced from the
// saved inverse) or after the bordered fit (true), through the results box. false after a
// reported error (EXITCODE 5). For two-stage least squares (two_stage: true) the saved
// inverse is (X^'X^)^-1 of the first-stage fits, the residuals use the regressors themselves
// and s2 divides SS by n (by n - K + J under ;DFC), as for the unrestricted estimates.
bool FinishRestrictedRegression(RestrictedFitRecord& fit, int y, const int* regressors, int K,
                                int weight_variable, double scale, bool bordered,
                                bool two_stage = false);

// What the results box of a linearly restricted regression shows.
struct RestrictedBoxNumbers {
  int K = 0;  // the regressors, J of them taken by the restrictions
  int J = 0;
  double df = 0.0;          // the residual degrees of freedom
  double F = 0.0, p = 1.0;  // the restrictions' F test and its p value
  int y = 0;                // the dependent variable
  double ybar = 0.0, s_y = 0.0, r2 = 0.0, s = 0.0, n = 0.0;
  int type = 0;  // the box's type
};
// Clears the page buffer and prints the box: box (its other words set by the caller) gets the
// F test, the title line "Linearly restricted regression" and, where the analysis of variance
// does not apply, the Durbin-Watson switch.
void PrintRestrictedRegressionBox(const RestrictedBoxNumbers& v, LeastSquaresBoxWordsRecord& box);

// Keeps the K x K inverse (full, by rows, 0-based) as the saved inverse of the restricted fit.
void KeepRestrictedFitInverse(RestrictedFitRecord& fit, const std::vector<double>& inverse, int K);

// The inequality-constrained least-squares estimator (and least absolute deviations).
void EstimateLadOrIcls();

}  // namespace tbk
