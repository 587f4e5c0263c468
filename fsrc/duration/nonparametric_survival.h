// SURVIVAL without regressors: per stratum of an optional ;Str= variable (values 1 to 9) a
// life table over equal intervals (actuarial estimator with Greenwood errors and the hazard
// rate), the product-limit (Kaplan-Meier) listings of ;List, and with several strata the
// log-rank and generalized Wilcoxon tests of their equality.
#pragma once

#include <vector>

#include "fsrc/core/records/plot_request_block.h"

namespace tbk {

// The command routine (chosen by DispatchSurvivalCommand); plot_texts: the command's.
void EstimateNonparametricSurvival(const PlotRequestBlockRecord& plot_texts);

// One interval of a life table.
struct LifeTableRow {
  double lower = 0.0, upper = 0.0;
  int enter = 0, censored = 0, exits = 0;
  double at_risk = 0.0, survival = 0.0, survival_se = 0.0, hazard = 0.0, hazard_se = 0.0;
};

// The life table of L equal intervals of (0, max t] for durations t and failures (status
// true). Empty when the largest duration is not positive.
std::vector<LifeTableRow> ComputeLifeTable(const std::vector<double>& t,
                                           const std::vector<bool>& failed, int L);

// One product-limit step per observation, the observations sorted by duration with failures
// before censored observations at equal durations: survival and Greenwood standard error
// after the observation.
struct ProductLimitStep {
  double survival = 1.0, se = 0.0;
};
std::vector<ProductLimitStep> ComputeProductLimit(const std::vector<bool>& failed_sorted);

// The log-rank and generalized Wilcoxon chi-squared statistics for the equality of S strata
// (stratum 1..S per observation), negative values reported as 0.
void ComputeHomogeneityTests(const std::vector<double>& t, const std::vector<bool>& failed,
                             const std::vector<int>& stratum, int S, double& logrank,
                             double& wilcoxon);

}  // namespace tbk
