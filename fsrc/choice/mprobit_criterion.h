// The simulated likelihood of MPROBIT, model code 22 of the shared optimiser.
//
// M binary outcomes y_i = 1[x_i'b_i + e_i > 0] with e ~ N(0, R), R a correlation matrix whose
// M(M-1)/2 free entries r(2,1), r(3,1), r(3,2), r(4,1), ... (row by row of the lower
// triangle) follow the slopes b_1 .. b_M in the parameter vector, untransformed. The
// probability of a row's outcomes is the rectangle probability of e, with limits
// (-inf, a_i) for y_i = 1 and (a_i, +inf) for y_i = 0 (a_i = x_i'b_i), simulated by GHK with
// R_sim replications. Row t (1-based in the sample) takes the Halton points
// 10 + (t-1) R_sim + 1 .. 10 + t R_sim, the same at every evaluation and in every pass, so
// that repeated evaluations agree and the central differences below are taken under common
// random numbers.
//
// The gradient comes from central differences of the simulated probability in the row's
// indices (chained to the slopes) and in its correlations; a correlation the restriction map
// fixes is not perturbed. F = -sum w ln P; with curvature H is the sum of the weighted outer
// products of the rows' scores. A row whose probability is at most 1e-38 (among them every
// row of a correlation matrix that is not positive definite) adds w ln(1e-38) and no score,
// so that such a trial point never looks better than a proper one.
//
// Forms: the selection rule (the last equation says whether the others are observed: a row
// with y_M = 0 contributes Phi(-a_M) alone) and the panel form (row o uses its first Mo
// equations, Mo from a size variable or a fixed number; an outcome below 0.5 in any equation
// but the row's last takes the limits of a 1).
//
// err: 142 when a correlation lies outside [-1, 1]; 130 when no more rows than parameters
// have a usable probability; 137 when the sample is not filled.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kMultivariateProbitCriterionCode = 22;
inline constexpr int kMultivariateProbitEquationLimit = 20;
// The smallest row probability that enters with its logarithm and score.
inline constexpr double kSmallestMprobitProbability = 1e-38;

// The rows an MPROBIT model is estimated from, filled by the driver.
struct MultivariateProbitSample {
  bool active = false;
  int M = 0;
  int N = 0;
  std::vector<int> count;  // regressors of equation i (count[i - 1])
  int K1 = 0;              // the sum of the counts
  bool selection = false;  // the last equation is a selection rule
  int replications = 100;
  std::vector<double> y;  // M per row
  std::vector<double> x;  // K1 per row, equation 1's regressors first
  std::vector<double> w;  // weight times its scale
  std::vector<int> Mo;    // equations of each row (M unless the panel form)
  bool panel = false;
  // Fixed correlations (by the restriction map): fixed[k - 1] for correlation k.
  std::vector<char> fixed;
  // w ln P of each row at the last evaluation (every row, also one outside the selection).
  std::vector<double> logl;
  // The fit's restrictions (;Rst=, ;Cml:), set by the driver before its search; none: every
  // parameter free.
  const ParameterRestrictionTable* restrictions = nullptr;
  const ParameterRestrictionTable& Restrictions() const { return RestrictionsOrNone(restrictions); }

  int K2() const { return M * (M - 1) / 2; }
  int NP() const { return K1 + K2(); }
};

// Row o (0-based) at the full parameters b (1-based, NP values): ln P and, when G is given,
// G(1..NP) the score of ln P. used: the probability was above 1e-38 (otherwise ln P =
// ln 1e-38 and G = 0).
double MultivariateProbitRowTerms(const MultivariateProbitSample& s, const double* b, int o,
                                  double* G, bool& used);

// The probability of row o's outcomes at b with the row's own limits (no derivatives), the
// kept value of MPROBIT;Keep=: Phi(-a_M) for a row outside the selected sample.
double MultivariateProbitRowProbability(const MultivariateProbitSample& s, const double* b, int o);

// The Halton point before the first of row o's stretch.
long long MultivariateProbitFirstPoint(const MultivariateProbitSample& s, int o);

void EvaluateMultivariateProbitLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                          CriterionOutput& out, MultivariateProbitSample& sample);

}  // namespace tbk
