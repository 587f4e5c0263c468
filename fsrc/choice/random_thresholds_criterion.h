// Kind 4 of the simulated criterion of code 39: minus the simulated log likelihood of the
// random-thresholds ordered probit or logit. For observation t of group i and replication r:
//
//   index      I = sum_k (beta_k + sum_m Delta_km h_m + sigma_k v_k) x_k
//   scale      s = exp(gamma'c) exp(theta u)
//   thresholds mu_0 = 0, mu_j = mu_(j-1) + exp(alpha_j + tau_j w_j) exp(delta'z), j = 1..J'
//   cells      A_j = (mu_j - I)/s, P(y = j) = F(A_j) - F(A_(j-1)) (F(A_-1) = 0, F(A_J'+1) = 1)
//
// with the observed cell's probability floored at 1e-9. The draws are standard normal and
// shared by the group's rows: D per replication, the J' threshold draws w (one draw copied to
// every threshold under the common-draw form), then K coefficient draws v with random
// coefficients, then the scale draw u with the random scale. Unit i (from 1) takes the D R
// uniforms of the shared draw stream of code 39 (Halton indices (i - 1) D R + d + 10 in base 7,
// or the generator reseeded with base + 123 i, less 1 for even i), replication r using
// d = (r - 1) D + 1 .. r D, each turned into Phi^-1(u). L_i is the average over the R
// replications of the product of the group's probabilities; the gradient is analytic and H,
// when curvature is asked for, the BHHH sum of the groups' weighted outer products.
//
// Parameters (full form): beta (K), alpha (J'), tau (J'), delta (Z), sigma (K, with random
// coefficients), gamma (V), theta (1, with the random scale), Delta (K M, the M of regressor
// k together).
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

struct SimulationDraws;

// The data of the random-thresholds criterion, filled by the driver; row o (0-based).
struct RandomThresholdsSample {
  int K = 0;  // latent regressors
  int J = 1;  // J', the estimated thresholds; the outcomes are 0..J'+1
  int Z = 0;  // threshold covariates
  int V = 0;  // variance covariates
  int M = 0;  // variables in the means of the random coefficients
  bool random_coefficients = false;
  bool random_scale = false;
  bool common_draw = false;
  bool logistic = false;
  int N = 0;
  std::vector<int> first;  // group starts, first.back() == N (one row each without a panel)
  std::vector<int> y;
  std::vector<double> w;   // weight (scale included); a group takes its last row's
  std::vector<double> x;   // K per row
  std::vector<double> tz;  // Z per row
  std::vector<double> hc;  // V per row
  std::vector<double> hm;  // M per row

  // What an evaluation with curvature leaves: the averaged derivatives of P(y = j),
  // j = 0..J'+1, with respect to the index (S), the threshold covariates' term (Sz) and the
  // log scale (Sv), each the sum over rows and replications divided by R N.
  std::vector<double> S, Sz, Sv;

  // The standard normal draws of every group (D R each), made at the first evaluation and
  // kept while the settings they were made with hold; none when they would pass
  // kDrawCacheLimit values.
  std::vector<double> draw_cache;
  int cache_R = 0, cache_D = 0, cache_groups = 0;
  bool cache_halton = false;
  double cache_seed = 0.0;

  // The fit's restrictions (;Rst=, ;Cml: and the driver's fixed scales), set by the driver
  // before its search; none: every parameter free.
  const ParameterRestrictionTable* restrictions = nullptr;
  const ParameterRestrictionTable& Restrictions() const { return RestrictionsOrNone(restrictions); }

  int Groups() const { return static_cast<int>(first.size()) - 1; }
  int Dimension() const { return J + (random_coefficients ? K : 0) + (random_scale ? 1 : 0); }
  int Parameters() const {
    return K + 2 * J + Z + (random_coefficients ? K : 0) + V + (random_scale ? 1 : 0) + K * M;
  }
};

// Group g's ln L_g and score[1..n] over all n parameters at the full vector b (b[1] first),
// with the group's standard normal draws e[0 .. D R - 1].
void RandomThresholdsGroupTerms(const RandomThresholdsSample& s, const double* b, int g,
                                const double* e, int R, double& lnL, double* score);

// The standard normal draws of unit i (from 1): D R values into e.
void RandomThresholdsDraws(const SimulationDraws& draws, int D, int i, double* e);

// The criterion of kind 4 (reached through ComputeProbitTypeCriterion): F, g and, with
// curvature, the BHHH H over the free parameters of s's restrictions; S, Sz and Sv.
void ComputeRandomThresholdsCriterion(const CriterionRequest& request, Vec1<const double> b,
                                      CriterionOutput& out, RandomThresholdsSample& s,
                                      const SimulationDraws& draws);

}  // namespace tbk
