// SELECT;MLE and TREATMENT;MLE: the selection model estimated jointly by maximum likelihood
// (criterion code 3, selection_ml_criterion.h) from the two-step estimates, the probit
// coefficients free; the treatment-effects form (every observation carries the outcome, the
// treatment dummy the last regressor), the censored outcome (;Tobit) and the two-regime
// movers and stayers form (;All, a second list for regime 0 and ;Start= values). Selection on
// z = 0 (;Limits) is estimated on 1 - z and reported for z. The covariance is the inverse of
// the outer products of the observations' gradients (BHHH). The estimated probit replaces the
// held coefficients (the held equation is then a probit).
#pragma once

#include <vector>

namespace tbk {

struct SelectionMlInput {
  int y = 0;
  std::vector<int> reg;   // the K outcome regressors (regime 1)
  std::vector<int> reg0;  // regime 0's regressors (two regimes only)
  int z = 0;              // the selection indicator
  std::vector<int> W;     // its variables
  std::vector<double> alpha;
  int e0 = 0;  // 0: z = 1 carries the outcome; 1: z = 0 does; -1: every observation
  bool treatment = false;
  bool two_regimes = false;
  // ;SDV: the two regimes' correlations are estimated as they are, not through t = atanh(rho).
  bool correlations_as_rho = false;
  bool censored = false;
  bool margin = false;
  int wv = 1;  // the weighting variable (1: none)
  // Start values of the one-regime forms: slopes, sigma and rho (the two-step estimates).
  std::vector<double> beta;
  double sigma = 1.0;
  double rho = 0.0;
  // ;Hfn=: the variance variables of the heteroscedastic fit that follows, the probit's
  // covariance (nW x nW by rows) and the ;Start= position kept for that fit.
  std::vector<int> hfn;
  std::vector<double> Va;
  int start_position = 0;
  // After the fit: every estimate as reported (1-based; gamma for z).
  std::vector<double> estimates;
};

// The maximum likelihood stage; reports its own errors (false). On success the one-regime
// forms leave their estimated slopes, sigma and rho (for z) in beta, sigma and rho.
bool FitSelectionLikelihood(SelectionMlInput& in);

struct SelectionLikelihoodSample;

// The observations of the likelihood: those with z and the selection variables present and,
// where an outcome is carried, y and its regressors present (and the variance variables, for
// the heteroscedastic fit); the weights scaled to sum to N. Under ;Limits z is replaced by
// 1 - z. The heteroscedastic fit keeps one regime and the probit's alpha, its sign changed
// under ;Limits; the homoscedastic fits keep the regimes, the transform and the censoring.
SelectionLikelihoodSample LoadSelectionLikelihoodSample(const SelectionMlInput& in,
                                                        bool heteroscedastic);

// The criterion at b (its own parameters, 1-based): F, g and, with curvature, the outer
// products.
bool EvaluateSelectionLikelihood(SelectionLikelihoodSample& s, const std::vector<double>& b,
                                 bool curvature, double& F, std::vector<double>& g,
                                 std::vector<double>& H);

// The search over the criterion's own parameters: b the start in (room for (n + 2)^2 + 1
// values) and the estimates out (n + 1 values), by the optimiser and then the outer-product
// steps; V (n x n by rows, 1-based) the inverse of the outer products at the estimates and F
// the criterion there. false when the optimiser stops short, or (the exit code set) when the
// outer products cannot be computed or are singular.
bool SearchSelectionLikelihood(SelectionLikelihoodSample& s, std::vector<double>& b,
                               std::vector<double>& V, double& F);
// Each observation's weighted ln L at the criterion's last evaluation into LOGL_OBS, when the
// data hold that variable.
void StoreSelectionLoglObs(const SelectionLikelihoodSample& s);

}  // namespace tbk
