// The Cox partial likelihood (model code 12): the negative Breslow partial log likelihood
// of the proportional hazards model, with its gradient and Hessian, stratum by stratum, with
// observation weights and delayed entry. The driver sorts the sample into CoxModelSetup and
// hands it to the optimiser as the criterion's data.
#pragma once

#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kCoxCriterionCode = 12;

struct CoxModelSetup {
  int N = 0;  // observations
  int K = 0;  // parameters: the regressors, then the group effects
  // In duration order (ascending), one entry per observation.
  std::vector<double> t;       // duration
  std::vector<char> failed;    // 1 failure, 0 censored
  std::vector<double> weight;  // observation weight (1 without ;Wts=)
  std::vector<int> stratum;    // 1..S
  std::vector<double> entry;   // entry time (used when has_entry)
  std::vector<double> x;       // N x K by rows
  std::vector<int> row;        // data row of the observation
  bool has_entry = false;
  int S = 1;
  // Blocks of equal durations: block d holds ordinals block_start[d] .. block_start[d+1]-1.
  std::vector<int> block_start;
  // Left by every evaluation with the Hessian: the per-time scores (one K-vector per block
  // and stratum with a failure), for the robust covariance; and for each of those times its
  // block, stratum, hazard increment W / S0 (weighted failures over the weighted risk-set
  // sum) and risk-set mean S1 / S0 (K values), for the observations' score residuals.
  std::vector<double> time_scores;
  std::vector<int> time_block, time_stratum;
  std::vector<double> time_hazard, time_means;
  // The fit's restrictions (;Rst=, ;Cml:, the fixed last group effect); none when not set.
  const ParameterRestrictionTable* restrictions = nullptr;
};

// The criterion routine of code 12 over the setup c. b, g and H are over the free parameters
// of c's restrictions (all K without restrictions).
void ComputeCoxCriterion(const CriterionRequest& request, Vec1<const double> b,
                         CriterionOutput& out, CoxModelSetup& c);

// The score residuals of the observations at the full K-vector b (b[1..K]), from the
// per-time records of the last evaluation with the Hessian at b: for observation i (in
// duration order) the weighted residual w_i U_i, U_i = d_i (x_i - m(t_i)) - exp(x_i'b)
// sum_t (W_t / S0_t) (x_i - m_t) over the failure times t of its stratum at which it is at
// risk. The residuals sum to the score; U holds N x K values by rows.
void ComputeCoxScoreResiduals(const CoxModelSetup& c, const double* b, std::vector<double>& U);

}  // namespace tbk
