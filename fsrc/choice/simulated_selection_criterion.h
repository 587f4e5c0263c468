// The simulated criterion of model code 39 (ComputeProbitTypeCriterion): minus the simulated
// log likelihood of a model in which one standard normal latent variable e is shared by a
// main outcome equation and a probit selection (or endogeneity) equation. Each unit's
// likelihood is the average over R draws of e of the conditional likelihood, its score the
// average of the conditional derivatives over that average; H, when curvature is asked for,
// is the BHHH sum of the units' weighted outer products. The kinds:
//
//   2    binary logit with probit selection: beta (K), gamma (K2), sigma, theta
//   3    multinomial logit of J outcomes with probit selection: J blocks of K coefficients,
//        the loadings lambda_1..lambda_J, gamma (K2), theta
//   12   geometric-probability logit with probit selection: as kind 2, P = L^y (1 - L)
//   128  Poisson count with an endogenous regressor d: pi (K2), theta, sigma, beta (K),
//        lambda; d = pi'z + theta e + u/sigma, ln E[y] = beta'x + lambda e
//   129  the same with a negative binomial count: ..., lambda, alpha
//   4    random-thresholds ordered probit or logit (random_thresholds_criterion.h)
//   1    stochastic frontier with probit selection (gamma held fixed): beta (K), omega_u,
//        omega_v, rho; sigma_u = exp(-omega_u), sigma_v = exp(omega_v); simulated over
//        half-normal draws of the inefficiency or, with closed_form, in closed form
//
// The selection index is a = gamma'w over the selection variables; in kinds 2, 3 and 12 an
// unselected observation contributes Phi(-(a + theta e)) averaged over the draws. Units are
// the loaded observations. Draws: unit i (from 1) either reseeds a private copy of the
// engine's generator with base + 123 i (less 1 for even i) and takes R uniforms, or takes the
// Halton values of indices (i - 1) R + r + 10 in base 7; kinds other than 1 turn each uniform
// into Phi^-1(u), kind 1 into |Phi^-1(u)|. Repeated evaluations at one b are identical, and
// identical for any number of worker lanes.
//
// Refused trial values (err 141): kinds 128 and 129 a sigma <= 0 or (129) alpha <= 1e-8;
// kind 1 |rho| >= 1, and in closed form moments that are no covariance.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/numerics/random_stream.h"

namespace tbk {

struct RandomThresholdsSample;

inline constexpr int kSimulatedSelectionCriterionCode = 39;

// The kinds of the criterion.
enum SimulatedSelectionKind : int {
  kFrontierSelectionKind = 1,
  kLogitSelectionKind = 2,
  kMultinomialSelectionKind = 3,
  kRandomThresholdsKind = 4,
  kGeometricSelectionKind = 12,
  kPoissonEndogenousKind = 128,
  kNegbinEndogenousKind = 129,
};

// The draws of the criterion: R per unit, Halton or pseudo-random from the base seed. The
// pseudo-random stream starts from `generator`, a copy of the engine's generator state when
// the command began (the twister of unit 1 is seeded from its MRG word).
struct SimulationDraws {
  int R = 100;
  bool halton = false;
  double base_seed = 0.0;
  RandomGeneratorStateRecord generator{};
};

// The data of one evaluation, filled by the driver; row o (0-based) of each array.
struct SimulatedSelectionSample {
  int kind = kLogitSelectionKind;
  int K = 0;   // main-equation regressors (kind 3: per outcome block)
  int J = 2;   // outcomes of kind 3
  int K2 = 0;  // selection variables (kinds 128, 129: the variables of d's equation)
  int N = 0;
  SimulationDraws draws;
  std::vector<double> y;         // the outcome (kind 3: 0..J-1)
  std::vector<double> w;         // the weight, scale included
  std::vector<double> x;         // K per row
  std::vector<double> z;         // K2 per row: the selection (or d's equation) variables
  std::vector<double> selected;  // 1 selected, 0 not (kinds 1, 2, 3, 12)
  std::vector<double> d;         // kinds 128, 129: the endogenous regressor
  // Kind 1: the frontier's sign (+1 production, -1 cost), the held selection coefficients,
  // every row counted as selected, the closed form.
  double sign = 1.0;
  std::vector<double> gamma;
  bool all_selected = false;
  bool closed_form = false;
  // Kind 4: the random-thresholds ordered model (random_thresholds_criterion.h).
  RandomThresholdsSample* thresholds = nullptr;

  // What an evaluation leaves (kind 1): each row's inefficiency estimate (missing code where
  // the closed form has none), the count of selected rows, each row's ln L (0 when not
  // selected) and, with curvature asked for, the two-step products: C (n x K2, by rows) the
  // sum of w s_i (d ln L_i / d gamma)' and R (n x K2) the sum of w s_i q_i', q_i the first-step
  // probit score of the row.
  std::vector<double> inefficiency;
  int selected_count = 0;
  std::vector<double> logl;
  std::vector<double> two_step_C;
  std::vector<double> two_step_R;

  // The draws of every unit, made at the first evaluation and reused while the settings they
  // were made with hold (the draws never change between evaluations); none when N R exceeds
  // kDrawCacheLimit.
  std::vector<double> draw_cache;
  SimulationDraws cache_settings{};
  int cache_kind = 0;
  int cache_rows = 0;
};

inline constexpr std::size_t kDrawCacheLimit = 20000000;

// The full parameter count of the sample's kind.
int SimulatedSelectionParameterCount(const SimulatedSelectionSample& s);

// Unit o's ln L and score s(1..n) over all n parameters at the full vector b (base pointer,
// b[1] first); false when the row adds nothing (kind 1: a row not selected).
bool SimulatedSelectionUnitTerms(const SimulatedSelectionSample& s, const double* b, int o,
                                 double& lnL, double* score);

// The criterion routine of code 39 (RegisterModelCriterion).
void ComputeProbitTypeCriterion(const CriterionRequest& request, Vec1<const double> b,
                                CriterionOutput& out, SimulatedSelectionSample& sample);

// The uniforms of unit i (from 1) into u[0..R-1], as the criterion draws them.
void SimulatedSelectionUniforms(const SimulationDraws& draws, int i, double* u);

}  // namespace tbk
