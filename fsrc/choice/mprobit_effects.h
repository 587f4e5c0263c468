// MPROBIT;Marginal effects: the partial effects of each equation's conditional mean
// E[y_m | the other outcomes = 1, x] = Prob[all M = 1] / Prob[the others = 1] at the means of
// the regressors, with standard errors from a parametric bootstrap over the slopes.
//
// Both probabilities are simulated by GHK with the Halton points 11 .. 10 + R (the same at
// every evaluation, so that the differences below share their draws); their derivatives in
// the M indices are central differences with the step max(1e-6, 1e-4 |a|). A replication draws
// K1 standard normals z from the engine's generator (DrawRandom) and takes the slopes
// b + L z, L the symmetric square root of the slopes' covariance (square roots of the
// absolute eigenvalues); the last replication is the estimates themselves. The effect of a
// variable sums its coefficients over the equations that hold it. B = ;NBT when above 50, else
// 50 replications; the variance is the replications' own plus the squared distance of their
// mean from the effect at the estimates.
//
// Per equation: a box, the table of the union of the regressors (means, coefficients in the
// first five equations, effects) and the effects posted as a coefficient table over the K1
// slope positions (ONE 0). Fewer than 20 replications with both probabilities above 1e-9:
// error 586, and no further effects.
#pragma once

#include <vector>

#include "fsrc/estimation/results/coefficient_table.h"

namespace tbk {

// The label column of the model's coefficient table and of the effects' tables.
inline TableHeadingLabels MprobitTableHeading() {
  return {EngineName(), EngineName("MVProbit")};
}

struct MprobitEffectsInput {
  int M = 0;
  std::vector<int> y;                 // the outcomes
  std::vector<std::vector<int>> rhs;  // each equation's regressors
  int K1 = 0;
  std::vector<double> b;      // 1..NP: the slopes, then the correlations r(2,1), r(3,1), ...
  std::vector<double> V;      // NP x NP by rows (only the slopes' block is read)
  std::vector<double> means;  // 1..K1, per slope position
  int replications = 100;     // R of the simulator
  int bootstrap = 0;          // ;NBT (0 when not given)
};

// Writes the reports; false after error 586.
bool ReportMultivariateProbitEffects(const MprobitEffectsInput& in);

// The conditional mean of equation m (1-based) at the indices a(1..M) and the correlation matrix
// R (M x M by rows, 1-based), with its derivatives dE(1..M) in the indices: E = P_all / P_oth.
// Returns false when either probability is not above 1e-9.
bool MprobitConditionalMean(int M, int m, const std::vector<double>& R, const double* a,
                            int replications, double& E, double* dP_all, double* dP_oth,
                            double& P_all, double& P_oth);

}  // namespace tbk
