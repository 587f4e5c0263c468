// The Cox partial likelihood (model code 12): the negative Breslow partial log likelihood
// of the proportional hazards model, with its gradient and Hessian, stratum by stratum, with
// observation weights and delayed entry. The driver sorts the sample into CoxModelSetup and
// hands it to the optimiser as aux.
#pragma once

#include <vector>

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
  // and stratum with a failure), for the robust covariance.
  std::vector<double> time_scores;
};

// The criterion routine (CriterionRoutine of criterion_dispatch.h); aux is a CoxModelSetup.
// b, g and H are over the nfree free parameters of the restriction table (all K without
// restrictions).
void ComputeCoxCriterion(double& F, double* g, int& err, int nfree, const double* b, double* H,
                         void* aux);

}  // namespace tbk
