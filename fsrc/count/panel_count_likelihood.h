// The panel count likelihood with support points (model code 21,
// EvaluatePanelCountLikelihood): a Poisson model whose heterogeneity is a discrete
// distribution over M support points (latent classes). Class m has its own coefficients c_m
// on R class-varying variables z and a probability p_m = exp(q_m) / sum_j exp(q_j); every
// period of a group belongs to the same class, so
//   L_i = sum_m p_m prod_t L_mt,   L_mt = omega_t P_mt + (1 - omega_t) [y_t = 0],
//   P_mt = Poisson(y_t; lambda_mt),  lambda_mt = exp(beta'x_t + c_m'z_t),
// with omega_t = 1, or the probit or logit participation probability F(d'w_t). Parameters:
// beta (K), c_1 .. c_M (R each), q_1 .. q_M, d (S). F = -sum ln L_i (groups unweighted);
// curvature: the groups' score outer products.
//
// Each class's product over a group's periods is summed in logs and the mixture over classes
// is a log-sum-exp, so a group with large counts (or many periods) keeps its exact likelihood
// and score however small its likelihood is: there is no cap on the mean and no floor.
//
// Guards (error 137, the point is not computable): |q_m| > 20, |beta'x_t| > 30, a class index
// above 700 (its mean would overflow), and with the logit participation |d'w_t| > 30. Periods
// with a missing value are left out; a group without a usable period is counted in
// `empty_groups` and adds nothing.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kPanelCountCriterionCode = 21;

struct PanelCountSample {
  int K = 0;     // common regressors x
  int R = 0;     // class-varying variables z
  int M = 1;     // support points
  int S = 0;     // participation variables w (0: no participation equation)
  int link = 0;  // participation: 1 probit, otherwise logit
  // Per usable period: y, its data row and K + R + S values (x, z, w).
  std::vector<double> y, v;
  std::vector<int> row;
  // Group g holds periods first[g] .. first[g + 1] - 1.
  std::vector<int> first;
  // Groups without a usable period (set by every evaluation).
  int empty_groups = 0;
  // The fit's restrictions, under which the criterion is given the free parameters; none: it
  // is given all of them.
  const ParameterRestrictionTable* restrictions = nullptr;

  int width() const { return K + R + S; }
  int groups() const { return first.empty() ? 0 : static_cast<int>(first.size()) - 1; }
  int Parameters() const { return K + M * R + M + S; }
};

// Loads the groups of the current sample: period_word T > 0 a fixed group size, -v the size in
// variable v on each group's first row; the variables of x, z and w (ONE is 1) and y. The rows
// the command's listwise deletion took out (listwise_deleted_rows) count as periods with
// missing values. false when the groups do not fit the sample.
bool LoadPanelCountSample(PanelCountSample& s, int y, const std::vector<int>& x,
                          const std::vector<int>& z, const std::vector<int>& w, int period_word,
                          const std::vector<int>& listwise_deleted_rows);

void EvaluatePanelCountLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, PanelCountSample& sample);

// What the listing mode gives for each usable period at the full parameters b: the most likely
// class of its group (the first of equal posteriors), its posterior (floored at e^-30), and
// that class's fitted mean and period likelihood.
struct PanelCountListing {
  std::vector<int> cls;
  std::vector<double> posterior, fitted, probability;
};
PanelCountListing ListPanelCountClasses(const PanelCountSample& s, const std::vector<double>& b);

}  // namespace tbk
