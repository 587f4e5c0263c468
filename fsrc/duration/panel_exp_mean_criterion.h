// The panel criteria of the exponential-mean models, group by group over a panel whose groups
// are runs of consecutive observations.
//
// Code 18 (EvaluatePanelExpMeanCriterion): seven forms in six modes chosen by four words
// (R random, NB negbin, M mixing, C2 second_list), with the parameters after the K slopes:
//   A  conditional (fixed-effects) Poisson: R 0, NB 0; none
//   B  conditional (fixed-effects) negative binomial: R 0, NB 1; none
//   C  random-effects Poisson, gamma effect: R 1, NB 0, M 0; theta
//   D  random-effects Poisson, normal effect: R 1, NB 0, M 1; theta
//   D  random-effects binomial, normal effect: R 1, NB 0, M 1, C2 1; theta, then the C
//      zero-inflation coefficients gamma
//   E  random-effects negative binomial, normal effect: R 1, NB 1, M 1; r, theta
//   F  random-effects negative binomial, gamma-type effect: R 1, NB 1, M 0; a, d
// Curvature: the exact Hessian in mode A, the groups' score outer products otherwise. The
// normal effect is integrated by the installed Gauss-Hermite rule, each node with both signs:
// L_i = (1/sqrt(pi)) sum_k omega_k prod_t f(index_t + theta z_k), so theta = sqrt(2) sigma_u.
//
// Code 41 (EvaluateRandomEffectsLoglinearCriterion): the exponential or geometric regression of
// LOGLINEAR with a normal effect per group, parameters the K slopes and theta; curvature the
// groups' score outer products.
//
// Failures of code 18 are error 246: the parameter guards (C: theta in (0, 1e5]; E: theta > 0,
// r > 0.001; F: a, d > 0.01), lambda or the group's running sum below 0.001 in the negative
// binomial modes, a group's sum of lambda below 1e-100, and u = theta/(theta + Lambda) outside
// (1e-80, 1 - 1e-15] in mode C. A group whose integrated likelihood falls to the floor (1e-80
// for code 18, 1e-100 for code 41) contributes w ln(floor) with a zero score. Numerical trouble
// inside a group (an effect-shifted lambda below 1e-90, q out of range in mode E, lambda below
// 1e-80 in mode C) leaves the group out. Groups without usable observations, and
// fixed-effects Poisson groups without a positive outcome, are skipped and counted in
// `skipped`, which every evaluation of code 18 sets afresh.
//
// With rows recorded (store_terms), every evaluation writes each usable row's share of its
// group's log likelihood, w ln L_i / m, into LOGL_OBS, and in code 18 with second_list 0 hands
// ln L_i to StoreExpValueInDataCell.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kPanelExpMeanCriterionCode = 18;
inline constexpr int kRandomEffectsLoglinearCode = 41;
inline constexpr int kPanelExpMeanError = 246;

enum class PanelExpMeanMode {
  kFixedPoisson,    // A
  kFixedNegbin,     // B
  kGammaPoisson,    // C
  kNormalPoisson,   // D
  kNormalBinomial,  // D, binomial data
  kNormalNegbin,    // E
  kGammaNegbin,     // F
};

// A panel loaded once by its driver: the usable observations of every group in data order.
struct ExpMeanPanel {
  // The mode words of code 18.
  int random = 0;       // R
  int negbin = 0;       // NB
  int mixing = 0;       // M: 1 the normal effect
  int second_list = 0;  // C2: 1 binomial data (with R = M = 1, NB = 0)
  // Code 41: the LOGLINEAR form, exponential (4) or geometric (12).
  int form = 4;
  int K = 0;
  int C = 0;  // binomial: the zero-inflation variables (constant first)
  // Per usable observation: y, the offset added to the index (ln exposure), binomial trials,
  // the K regressors then the C zero-inflation values, and the data row (0: none).
  std::vector<double> y, offset, trials, x;
  std::vector<int> row;
  // first[g] .. first[g + 1] - 1: the observations of group g; w[g] its weight.
  std::vector<int> first;
  std::vector<double> w;
  int largest = 0;  // the largest group
  // The non-negative half of the Gauss-Hermite rule (weight e^-z^2).
  std::vector<double> node, weight;
  // Write LOGL_OBS (and the exp-value cells) on every evaluation.
  bool store_terms = false;
  // Groups skipped in the last evaluation of code 18.
  int skipped = 0;

  int groups() const { return static_cast<int>(first.size()) - 1; }
  PanelExpMeanMode mode() const;
  // The parameters of code 18 in the current mode.
  int Parameters() const;
};

// The installed Gauss-Hermite rule (CurrentQuadratureRule) into the panel.
void InstallExpMeanPanelNodes(ExpMeanPanel& p);

// What the loader reads: variables of the current sample (ONE is 1).
struct ExpMeanPanelSpec {
  int y = 0;
  std::vector<int> x;                 // the K regressors
  std::vector<int> z;                 // binomial zero-inflation list
  int exposure = 0;                   // above 1: ln of its value is added to the index
  int trials_variable = 0;            // above 1: binomial trials per observation
  double fixed_trials = 0.0;          // otherwise
  int weight = 0;                     // above 1: the weight variable
  double weight_scale = 1.0;          // 0: the group weights are scaled to mean 1
  int period_word = 0;                // T > 0 fixed group size, -v: the value of v on the first row
  bool weight_from_last_row = false;  // code 41: the group's last row gives its weight
  bool round_size = false;            // code 41: the size variable read as int(value + 0.4)
};

// Loads the panel from the current sample (rows a listwise deletion took out count as
// observations with missing values). Returns false when the groups do not fit the sample.
bool LoadExpMeanPanel(ExpMeanPanel& p, const ExpMeanPanelSpec& spec);

// The criterion routines (full parameters as in the table above; restrictions in force are
// honoured through the free parameters).
void EvaluatePanelExpMeanCriterion(const CriterionRequest& request, Vec1<const double> b,
                                   CriterionOutput& out, ExpMeanPanel& panel);
void EvaluateRandomEffectsLoglinearCriterion(const CriterionRequest& request, Vec1<const double> b,
                                             CriterionOutput& out, ExpMeanPanel& panel);

}  // namespace tbk
