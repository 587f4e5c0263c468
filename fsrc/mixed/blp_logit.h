// BLPL: the random-coefficients logit of market shares, estimated by GMM with instruments in
// its approximate form (the "ABLP estimator"). Each row is one product of one market (the
// panel's groups); the utility of product j is xi_j + x_j'beta + sum_r (b_r + sigma_r nu_r) w_jr
// with standard normal tastes nu (Halton draws shared by every market) and the outside good at
// 0. The criterion (model code 51) inverts the share equations by one Newton step from the
// current expansion point xi; the driver's outer loop re-centres xi at the last solution,
// re-estimates the weighting matrix and minimises again until the parameters stop moving.
#pragma once

#include <vector>

#include "fsrc/core/records/model_command.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kBlpCriterionCode = 51;

// Limits of the command.
inline constexpr int kBlpMaxRows = 12500;
inline constexpr int kBlpMaxMarkets = 500;
inline constexpr int kBlpMaxProducts = 250;
inline constexpr int kBlpMaxAttributes = 50;
inline constexpr int kBlpMaxInstruments = 100;
inline constexpr int kBlpMaxRandom = 25;
inline constexpr int kBlpMaxParameters = 100;
inline constexpr int kBlpMinDraws = 5;
inline constexpr int kBlpMaxDraws = 5000;

// What the criterion reads and the xi it leaves. Rows are 0-based in sample order; the
// parameters theta are beta (K), then the random coefficients' means b (NRP), then their
// scales sigma (NRP).
struct BlpEstimationState {
  int K = 0;    // attributes with fixed coefficients
  int NRP = 0;  // attributes with random coefficients
  int NZ = 0;   // instruments
  int R = 0;    // draws
  int N = 0;    // rows
  int KX() const { return K + NRP; }
  int NP() const { return K + 2 * NRP; }
  std::vector<int> market_first;  // T + 1 entries: market m holds rows [first[m], first[m+1])
  int T() const { return static_cast<int>(market_first.size()) - 1; }
  std::vector<double> log_share;  // ln s
  std::vector<double> xi;         // the expansion point of the share inversion
  std::vector<double> xi_new;     // the xi of the last unperturbed evaluation
  std::vector<double> x;          // N x KX by rows: the RHS attributes, then the ;RPL ones
  std::vector<double> z;          // N x NZ by rows: the instruments
  std::vector<double> taste;      // R x NRP by rows: nu(d, r)
  std::vector<double> weight;     // NZ x NZ: W
  std::vector<char> fixed;        // NP marks: a parameter held at its value (zero gradient)
  // With curvature asked for: true, the covariance of theta; false, the search's curvature.
  bool covariance_request = false;
  // The reported estimates (scales positive) and their covariance (NP x NP by rows).
  std::vector<double> estimates, covariance;
};

// The state of the last BLPL command (rebuilt by every one).
BlpEstimationState& BlpState();

// One evaluation of the GMM criterion Q(theta) = gbar' W gbar with gbar = (1/T) Z' xi_new.
// gbar (NZ) receives the moments; with store the xi_new of the rows is kept in s.xi_new.
// Returns 0, or 137 when a market's share Jacobian is singular or a share not computable.
int EvaluateBlpMoments(BlpEstimationState& s, const double* theta, double& Q, double* gbar,
                       bool store);

// The criterion of model code 51: F = Q(theta), its gradient by central differences and, with
// curvature asked for, either the Gauss-Newton matrix 2 D'WD (packed) for the search or, with
// s.covariance_request, the covariance of theta in H (NP x NP, by rows): with D the moments'
// Jacobian and S = (1/T) sum_i xi_i^2 z_i z_i' at the xi_new of theta,
// V = (D'WD)^-1 D'WSWD (D'WD)^-1 / T. err 137: not computable (or D'WD singular).
void EvaluateBlpCriterion(const CriterionRequest& request, Vec1<const double> theta,
                          CriterionOutput& out, BlpEstimationState& s);

// The outer loop's convergence: the change in theta (Euclidean) at or below which the
// estimates count as converged once the weights have been re-estimated. Tests lower it to
// follow the ten iterations of a loop that does not converge.
struct BlpOuterLoopSettingsRecord {
  double convergence = 0.00001;
};

// BLPL;Lhs=share;Rhs=...;Inst=...;RPL=...;Pds=...;Draws=R$ (the command routine): the
// estimator with the default outer-loop settings.
void EstimateBlpLogit(ModelCommandRecord& command);
// The estimator with the outer-loop settings given.
void EstimateBlpLogitWith(const BlpOuterLoopSettingsRecord& settings);

// sqrt(sum d_i^2) with d_i = |a_i| (mode 0) or |a_i - b_i| (mode 1); maxAbs := max d_i.
double ComputeVectorDistance(const double* a, const double* b, int n, int mode, double& maxAbs);

}  // namespace tbk
