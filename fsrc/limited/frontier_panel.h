// FRONTIER on panel data (;Pds= or ;Panel): after the pooled fit, the random-effects frontiers
// of Pitt and Lee (half normal, or truncated normal with a constant mean or a mean list, both
// with the heteroscedasticity lists scaling r = s2u/s2v and sigma(u)), the exponential panel
// frontier and the time-varying model of Battese and Coelli (1992) with eta (or a z list, or
// the split form). Groups are the sample's consecutive rows (T each, or the size variable's
// value at the group's first row); a row with a missing value is skipped and keeps its place
// as the Battese-Coelli time index.
//
// The group log-likelihoods (parameters b, 1-based; e(t) = y(t) - x(t)'b, eps = S e):
//   Pitt-Lee (forms 0, 1)  b, [mu~ or delta (R)], r, sigma(u), gv (V), gu (U)
//       r_i = r exp(gu'w) / exp(gv'h), su_i = su sqrt(exp(gu'w)) (exponents within +/-10),
//       D = 1 + T r_i, a = mu~/D - T r_i S ebar/(su_i D),
//       ln L = [T ln r_i - r_i sum e^2/su_i^2 - ln D + a^2 D - mu~^2]/2 - T(ln su_i + ln 2pi/2)
//              - ln Phi(mu~) + ln Phi(a sqrt D)              (mu~ = 0 for the half normal)
//   exponential (form 4)   b, theta, sv, gu (U): theta_i = theta exp(gu'w),
//       A = -(sv theta_i/T + S ebar/sv),
//       ln L = [-sum e^2/sv^2 - ln T - (T-1) ln 2pi + T A^2]/2 + ln Phi(sqrt T A)
//              - (T-1) ln sv + ln theta_i
//   Battese-Coelli 1992    b, delta (R), gamma, sigma^2, eta | d (Z) | d (Z/2), c
//       eta_t = exp(eta (T - t)) | exp(d'z_t) | exp(d'z_t,a + c d'z_t,b)
//   normal-Rayleigh (14)   b, ln sv, ln su, gv (V), gu (U): sv_i^2 = exp(2 ln sv + 2 gv'h),
//       su_i^2 = exp(2 ln su + 2 gu'w), s^2 = su^2 sv^2/(T su^2 + sv^2),
//       a = -S T su^2 ebar/(T su^2 + sv^2), z = a/s,
//       ln L = ln(s phi(z) + a Phi(z)) - T ln sv^2/2 - ln su^2 + ln s^2/2 - sum e^2/(2 sv^2)
//              + z^2/2 - (T-1) ln 2pi/2
// w, h and the mean list's z are the values at the group's last usable row. The scores are
// analytic (Pitt-Lee, exponential) or central differences of the group's ln L (Battese-Coelli,
// Rayleigh); the curvature is the groups' outer products.
#pragma once

#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/limited/frontier_options.h"
#include "fsrc/numerics/simulated_gamma_term.h"

namespace tbk {

struct FrontierSample;

// The lists the panel stage takes that the pooled stage leaves aside.
struct FrontierPanelLists {
  std::vector<int> hfu, hfv;  // the heteroscedasticity lists, without ONE
  std::vector<int> mean;      // the mean list of the truncated and Battese-Coelli forms
  std::vector<int> zlist;     // the Battese-Coelli z(i,t) list
  bool split = false;         // the split form of the z list
  bool bc92 = false;          // the Battese-Coelli 1992 model
  // The split form's ;Start= (its command position, 0 when none): the panel stage's start
  // values, lambda and sigma where gamma and sigma^2 stand; the pooled stage has none.
  int start_position = 0;
  // ;Start=, ;Rst= and ;Cml: (their command positions, 0 when none), set aside for the pooled
  // stage and restored for the panel stage, whose parameters (as its criterion takes them) they
  // state.
  int set_aside_start = 0, set_aside_rst = 0, set_aside_cml = 0;
};

// Forms of the panel stage.
inline constexpr int kPanelHalfNormal = 0;
inline constexpr int kPanelTruncated = 1;
inline constexpr int kPanelExponential = 4;
inline constexpr int kPanelGamma = 6;
inline constexpr int kPanelBatteseCoelli = 8;
inline constexpr int kPanelRayleigh = 14;

// The panel's data: the sample's rows in order, their groups and the per-row values.
struct FrontierPanelData {
  int form = kPanelHalfNormal;
  double S = 1.0;
  int K = 0, R = 0, U = 0, V = 0, Zc = 0;
  bool split = false;
  // The normal-gamma form's draws (group g takes those of place g + 1) and generator.
  SimulatedTermDrawsRecord draws;
  int generator = 1;
  std::vector<int> start;                   // the first row of each group (G + 1 entries)
  std::vector<char> usable;                 // by row
  std::vector<double> y, x, z, hu, hv, zt;  // by row: 1, K, R, U, V, Zc values
  std::vector<double> weight;               // by group
  std::vector<int> rows;                    // the data row of each row
  std::vector<char> deleted;                // rows SKIP's deletion took out of the sample
  int Groups() const { return static_cast<int>(start.size()) - 1; }
  int Parameters() const;
  // The scratch the last evaluation with curvature left: each group's weighted ln L.
  mutable std::vector<double> group_logl;
  mutable int skipped = 0;  // groups without a usable row
};

// Group g's ln L at the full parameters p (1-based) and its number of usable rows; false when
// the group has none.
bool FrontierPanelGroupLogL(const FrontierPanelData& d, const double* p, int g, double& logl,
                            int& T);

// The analytic score of group g's ln L at p (1-based) into G(1..n) for the Pitt-Lee and
// exponential forms; false (G untouched) for the others, whose scores are central differences.
bool FrontierPanelGroupScore(const FrontierPanelData& d, const double* p, int g, double* G);

// The Rayleigh form's variances at the group's last usable row (its het values).
void RayleighGroupVariances(const FrontierPanelData& d, const double* p, int last, double& sv2,
                            double& su2);

// The random-effects panel branch of the frontier criterion (code 11 with s.panel set).
void EvaluateFrontierPanelBranch(const CriterionRequest& request, Vec1<const double> b,
                                 CriterionOutput& out, FrontierSample& s);

// E[u|e] of the rows of group g at p (1-based), into u (by row of the group; missing code for
// a skipped row).
void FrontierPanelGroupInefficiency(const FrontierPanelData& d, const double* p, int g,
                                    std::vector<double>& u);

// What the pooled fit hands to the panel stage.
struct FrontierPooledFit {
  // The rows the command's listwise deletion took out (ModelCommandRecord): they keep their
  // places in their groups, unusable.
  std::vector<int> listwise_deleted_rows;
  // The command's keys (the names of the efficiency variables).
  FrontierOptionsRecord keys;
  int form = kPanelHalfNormal;
  double S = 1.0;
  int y = 0;
  EngineName lhs;
  std::vector<int> reg;
  FrontierPanelLists lists;
  // The pooled estimates in the cross-section criterion's parameters: (b, lambda, sigma) for
  // the half normal (and Battese-Coelli), (b, delta, lambda, 1/sigma) for the truncated
  // normal, (b, theta, sv) for the exponential.
  std::vector<double> b;
  int pooled_mean_count = 0;  // the pooled truncated fit's mean parameters
  double lnL_ls = 0.0, sdy = 0.0, ybar = 0.0;
  // The pooled least squares' third moment and ML variance of the residuals, over N rows (the
  // LM test of sigma(u) = 0).
  double m3_ols = 0.0, s2ml = 0.0;
  int N = 0;
  std::vector<double> means;       // of the regressors, 1-based
  SimulatedTermDrawsRecord draws;  // the normal-gamma form's, as the pooled fit prepared them
  int generator = 1;
};

// Fits, reports and stores the panel stage. False after a reported failure.
bool EstimateFrontierPanelStage(const FrontierPooledFit& pooled);

}  // namespace tbk
