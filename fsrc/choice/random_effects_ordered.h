// The random-effects ordered model of ORDERED;Pds=: after the pooled ordered model, the model
// with a normal individual effect in the index of every row of a group, integrated by the
// Gauss-Hermite rule of the probit family's random-effects criterion (random_effects_probit.h,
// model code 1). The parameters are beta, the J-2 free thresholds and theta; the table reports
// Sigma = |theta|/sqrt(2), the effect's standard deviation, with the covariance carried by
// sign(theta)/sqrt(2), and the stored results take RHO = Sigma^2/(1 + Sigma^2) with VARRHO.
// The marginal effects, the set-up for PARTIALS and the predictions use the population-averaged
// model: beta and the thresholds over sqrt(1 + Sigma^2), their covariance by the delta method.
#pragma once

#include <functional>
#include <vector>

#include "fsrc/choice/ordered_choice_model.h"
#include "fsrc/core/engine_name.h"

namespace tbk {

// What the pooled ordered fit hands the random-effects stage.
struct OrderedPanelStage {
  std::vector<int> listwise_deleted_rows;  // the command's (ModelCommandRecord)
  int panel = 0;                           // T > 0, or minus the group-size variable
  int K = 0;
  int J = 0;
  OrderedLink link = OrderedLink::kNormal;
  int y = 0;             // the dependent variable
  std::vector<int> reg;  // 1-based regressor variables
  EngineName lhs;
  const OrderedSampleRecord* sample = nullptr;  // the pooled sample (no variance list)
  int weight_variable = 0;
  std::vector<double> b;  // pooled estimates, 1-based: beta(1..K), mu(1..J-2)
  double logl = 0.0;
  double N = 0.0;
  // ;Keep, ;Res, ;Prob and ;List at the scaled estimates (beta and the thresholds over
  // sqrt(1 + Sigma^2), 1-based) and their covariance (by rows); called after the results are
  // posted.
  std::function<void(const std::vector<double>&, const std::vector<double>&)> predictions;
};

// Fits, reports and stores the random-effects ordered model.
void EstimateRandomEffectsOrdered(const OrderedPanelStage& stage);

}  // namespace tbk
