// REGRESS;Stratum=s;Cluster=c;MLE: the three-level random-effects regression
//   y(t,i,j) = b'x(t,i,j) + u(j) + v(i,j) + e(t,i,j)
// (u the stratum effect, v the effect of cluster i within stratum j, e the observation's
// disturbance; normal and independent with variances s2u, s2v and s2e), fitted by maximum
// likelihood after the least-squares results. The parameters are (b, -ln s2e, ln(s2v/s2e),
// ln(s2u/s2e)); the least-squares fit gives the start values and the log-likelihood without
// effects. The nesting comes from the caller, read from the design the pre-scan numbered
// (ReadNestedSampleLayout): the observations of the sample, in order, fill the clusters of
// the strata.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"

namespace tbk {

// The model code of the criterion.
inline constexpr int kNestedRandomEffectsCriterionCode = 36;

// The data of one fit, shared by the driver and the criterion (the criterion's data). The
// observations are held in sample order; the clusters of each stratum take them in turn.
struct NestedRandomEffectsSetup {
  int K = 0;
  int N = 0;
  std::vector<double> y;
  std::vector<double> x;                        // N x K by rows
  std::vector<std::vector<int>> cluster_sizes;  // per stratum, the size of each cluster
  double sum_of_squares = 0.0;                  // left by the pass with curvature asked for
};

// The criterion of code 36: F the negative log-likelihood at b (n = K + 3), g its gradient.
// With curvature asked for, H also receives the packed leading K x K block X' Omega^-1 X
// of the Hessian (the slopes' information) and the setup the sum of squared residuals.
// err 137 when the setup holds no sample, b is not of its size or the layout does not cover
// the sample; 141 when a variance parameter lies outside the range of the exponential.
void EvaluateNestedRandomEffectsCriterion(const CriterionRequest& request, Vec1<const double> b,
                                          CriterionOutput& out, NestedRandomEffectsSetup& setup);

// The request: ;MLE (method word 1) with a stratum and a cluster variable.
bool NestedRandomEffectsRequested();

// The entry checks of the request: the last failing condition is reported as error 604 and
// false returned. instruments: an instrument list was given; hatanaka: ;Hat; random_parameters:
// the command's random-parameters switch.
bool CheckNestedRandomEffectsRequest(bool instruments, bool hatanaka, bool random_parameters);

// What the fit leaves for the final storing of REGRESS.
struct NestedFitOutcome {
  std::vector<double> b;  // 1-based, K
  std::vector<double> V;  // 1-based, K x K by rows
  double log_likelihood = 0.0;
  double s2e = 0.0, s2v = 0.0, s2u = 0.0;
  double sum_of_squares = 0.0;
  double mean_clusters = 0.0;      // clusters per stratum
  double mean_cluster_size = 0.0;  // observations per cluster
  int strata = 0;
};

// The fit after the least-squares results: the optimisation from b (1-based, K) and the
// least-squares sum of squares ss over n observations, the 21-line box, the coefficient
// table (through the replication hook) and the set-up for partial effects. means: the
// regressor means (1-based); layout: the strata and cluster sizes of the sample;
// table_switches: the command's requests the table carries. False when the command ends here
// (a failure, with EXITCODE set, or a quiet imputation pass).
bool FitNestedRandomEffectsRegression(int y, const int* reg, int K, const std::vector<double>& b,
                                      const std::vector<double>& means, double ss, double n,
                                      const NestedSampleLayoutRecord& layout,
                                      const CoefficientTableSwitchesRecord& table_switches,
                                      NestedFitOutcome& out);

}  // namespace tbk
