// The middle-inflated ordered probit (ORDERED;Inf=m, alias MIOP): an ordered outcome
// y = 0, 1, ..., J (2 <= J <= 24) whose inner cell m (0 < m < J) collects extra observations.
// A split equation q = gamma'z decides whether an observation follows the ordered probit
// a = beta'x with thresholds 0 = mu(0) < mu(1) < ... < mu(J-1), or falls into cell m:
//   P(y) = Phi2(q, mu(y) - a; -rho) - Phi2(q, mu(y-1) - a; -rho)  (+ Phi(-q) when y = m)
// with mu(-1) = -infinity, mu(J) = +infinity. Without ;Cor rho is fixed at 0 (the product form
// Phi(q) [Phi(mu(y) - a) - Phi(mu(y-1) - a)]); with ;Cor it is estimated.
//
// The parameters: beta(1..K1), mu(1..J-1), gamma(1..K2), rho. The start values are those of a
// plain ORDERED fit left in the matrices B and MU and a probit of the inflated cell for gamma.
// The criterion is model code 58 (MiopLogLikelihood): F = -sum w ln P, its gradient and, with
// curvature, the outer products of the scores. An observation whose probability is at most
// 1e-10 adds w ln(1e-10) with a zero score. The report adds the derived cut points
// mu(j) - beta(1) and the table of observed shares against the model's and the plain ordered
// probit's outcome probabilities.
#pragma once

#include <array>
#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

inline constexpr int kMiopCriterionCode = 58;
// The highest outcome the outcome tables hold.
inline constexpr int kMiopHighestOutcome = 24;
// The probability floor of one observation.
inline constexpr double kMiopProbabilityFloor = 1e-10;

// The model's set-up and the observations it is fitted to (filled by the driver).
struct MiopSetup {
  bool active = false;
  int y = 0;  // the dependent variable
  int K1 = 0;
  std::vector<int> x_list;  // the K1 ordered-equation variables (0-based)
  int K2 = 0;
  std::vector<int> z_list;  // the K2 split-equation variables
  int J = 0;                // the highest outcome
  int m = 0;                // the inflated cell
  bool correlated = false;  // ;Cor
  // The observations: outcome, weight, x (K1 a row), z (K2 a row).
  int N = 0;
  std::vector<int> outcome;
  std::vector<double> w, x, z;
  // The outcome tables of the last evaluation with curvature: weighted counts, weighted sums of
  // the model's outcome probabilities and of the plain ordered probit's, outcomes 0..24.
  std::array<double, kMiopHighestOutcome + 1> observed{}, model{}, plain{};

  // The fit's restrictions (;Rst=, ;Cml: and rho fixed without ;Cor), set by the driver before
  // its search; none: every parameter free.
  const ParameterRestrictionTable* restrictions = nullptr;
  const ParameterRestrictionTable& Restrictions() const { return RestrictionsOrNone(restrictions); }
  int Parameters() const { return K1 + (J - 1) + K2 + 1; }
};

// One observation at the full parameters theta (0-based: beta, mu, gamma, rho): P, ln P and
// the score s (Parameters() entries, d ln P / d theta). Returns false when P is at most the
// floor (ln P = ln(floor), s = 0). With tables given, adds the observation's cell
// probabilities times weight to tables [model(0..J), plain(0..J)] (2 (J + 1) entries).
bool EvaluateMiopObservation(const MiopSetup& s, const double* theta, int o, double& P, double& lnP,
                             double* score, double* tables = nullptr, double weight = 1.0);

// The criterion of model code 58 over the free parameters of s's restrictions.
// err 142 when |rho| >= 1; 137 when the set-up is not filled.
void MiopLogLikelihood(const CriterionRequest& request, Vec1<const double> b, CriterionOutput& out,
                       MiopSetup& setup);

struct ChoiceOptionsRecord;
struct PartialsModelSetupRecord;
// The stored model's probability of outcome j (the set-up's outcome) for PARTIALS and SIMULATE:
// the model's own cell probability, with Phi(-q) for the inflated cell.
int MiopFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb, double& v);

// ORDERED;Inf=m from the driver, with the command's choice keys: the checks, the set-up, the
// start values and the estimation.
void RunMiopCommand(const ChoiceOptionsRecord& keys);

}  // namespace tbk
