// The latent-class form of the base models (;LCM): the finite-mixture likelihood of model code
// 33. Individual i (a panel group, or one observation) belongs to one of J classes with the
// multinomial-logit probabilities pi_ij = exp(theta_j'z_i) / sum_m exp(theta_m'z_i) in its
// class variables z_i (ONE first; class J's row fixed at zero); given class j its kept periods
// are independent draws of the base model with the class's own block beta_j (coefficients,
// then the base model's ancillary parameters). F = -sum_i w_i ln(sum_j pi_ij L_ij), with the
// gradient and, on request, the analytic Hessian of F (the outer products when it is not
// positive definite). The individuals are summed in fixed blocks on the worker pool.
//
// The periods and the densities are the base models' of the random-parameters table
// (random_parameters_criterion.h); the censored, truncated, grouped and survival regressions
// keep their coefficients on the scale of the data here: their density is evaluated at the
// index theta * sign * x'beta with theta = 1/sigma the block's last parameter.
#pragma once

#include <string>
#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_ihs_tobit.h"

namespace tbk {

inline constexpr int kLatentClassCriterionCode = 33;
inline constexpr int kLatentClassLimit = 10;
inline constexpr int kZeroInflatedRegime = 1;
inline constexpr int kHurdleRegime = 2;

// One period's term under a class: ln P, its derivatives by the index a = x'beta (da) and by
// the block's ancillary parameters (dtail), the predicted outcome and the second value.
struct LatentClassPeriodTerm {
  double lnP = 0.0;
  double da = 0.0;
  double ds = 0.0;  // by the regime index s (zero-inflated and hurdle counts)
  std::vector<double> dtail;
  double fitted = 0.0;
  double second = 0.0;
};

// The loglinear regressions' periods: exponential and Rayleigh (rate lambda = e^a), gamma
// (shape kappa, scale lambda), Weibull (shape kappa, rate lambda), inverse Gaussian (mean
// theta/e^a, shape theta^2), binomial (p = Lambda(a) of its trials), power ((1 + theta) y^theta
// on (0, 1), theta = e^a) and geometric (mean e^a).
enum class LoglinearPeriod {
  kNone,
  kExponential,
  kRayleigh,
  kGamma,
  kWeibull,
  kInverseGaussian,
  kBinomial,
  kPower,
  kGeometric
};
// The ancillary parameters of the type (kappa or theta: 1; else 0).
int LoglinearPeriodTail(LoglinearPeriod type);
// ln P of the period y (trials: the binomial's) at the index a with the ancillary tail[0]:
// its derivatives by a (da) and the tail (dtail[0]), the prediction and the second value.
double LoglinearPeriodTerm(LoglinearPeriod type, double y, double trials, double a,
                           const double* tail, double& da, double* dtail, double& fitted,
                           double& second);

// What the criterion reads, and what its evaluation with curvature leaves.
struct LatentClassModelSample {
  // The base model's kept periods and density (its layout: KX, and K = KC).
  RandomParametersSample base;
  int J = 2, NCP = 1, KC = 0, K = 0, ntail = 0;
  // -1: a regression limited from above (its periods hold -y).
  double sign = 1.0;
  // The censored, truncated, grouped and survival regressions (index theta sign a).
  bool data_scale = false;
  // The half-normal frontier in its two standard deviations (sigma(v), sigma(u); coefficients
  // on the scale of the data).
  bool frontier_deviations = false;
  // Per individual: its NCP class variables (ONE first), from its first row.
  std::vector<double> zc;
  // The zero-inflated (kZeroInflatedRegime) and hurdle (kHurdleRegime) counts: a block holds the
  // KX count coefficients, then the K2 coefficients of the regime equation, then (negative
  // binomial) theta; per kept period the regime equation's K2 values in x2.
  int regime = 0, K2 = 0;
  bool regime_negbin = false;
  std::vector<int> regime_variables;
  std::vector<double> x2;
  // The loglinear regressions: the type and per kept period the binomial's trials.
  LoglinearPeriod loglinear = LoglinearPeriod::kNone;
  std::vector<double> trials;
  // Where a block's ancillary parameters start (0-based within the block).
  int Tail() const { return base.layout.KX + K2; }
  // Full position 1..K -> free index (0: fixed at fixed[i]; equal indexes: tied parameters).
  // A fixed scale of the censored, truncated, grouped and survival regressions is held as
  // theta = 1/sigma.
  std::vector<int> map;
  std::vector<double> fixed;
  int n_free = 0;
  // Linear restrictions (;Cml:) in their place: theta = T b + q0 (T: K x n_free by rows, q0: K
  // values; both empty under the map).
  std::vector<double> T, q0;
  int Block(int j) const { return (j - 1) * KC; }
  int ClassRow(int j) const { return J * KC + (j - 1) * NCP; }

  // Filled by an evaluation with curvature (the final one), per individual i = 1..N: ln L_i
  // (NaN: no kept period), the prior and posterior class probabilities (J each), the most
  // likely class (0 none), its class likelihood L_ij*, the individual parameters (KC, on the
  // scale of the data); per kept period: the predicted outcome and second value of class j*.
  std::vector<double> logl, prior, posterior, best_likelihood, individual, fitted, second;
  std::vector<int> best;
  double entropy = 0.0;
  int without_data = 0;
  // The analytic Hessian was not positive definite: H holds the outer products. analytic
  // keeps the Hessian of F (packed, free parameters) all the same.
  bool used_outer_products = false;
  std::vector<double> analytic;
  // TOBIT;Model=IHS: the two-class inverse hyperbolic sine random-effects form, whose criterion
  // takes every call of this code.
  bool ihs_form = false;
  IhsTobitSample ihs;
};

// One period t (0-based, among the kept ones) of the base model under the class block beta
// (KC values, beta[0] the first coefficient) at the index a = x'beta (the regime index s from
// the block and the period's x2).
void EvaluateLatentClassPeriod(const LatentClassModelSample& S, int t, const double* beta, double a,
                               LatentClassPeriodTerm& term);

// The zero-inflated (zero regime probability q) and hurdle (probability q of a positive count)
// periods of the Poisson or, with negbin, the negative binomial of dispersion theta, at the
// count index a and the regime probability q = CountRegimeProbability(s) of the regime index s:
// the probability P (a zero's floored at 1e-8; a positive count's taken in full on the log
// scale, lnP), its derivatives by a, s and theta, and the predicted outcome.
struct CountRegimeTerm {
  double P = 0.0, lnP = 0.0, da = 0.0, ds = 0.0, dtheta = 0.0, fitted = 0.0;
};
double CountRegimeProbability(double s);  // logistic, s within +-10
CountRegimeTerm ZeroInflatedCountPeriod(bool negbin, double y, double a, double q, double theta);
CountRegimeTerm HurdleCountPeriod(bool negbin, double y, double a, double q, double theta);

// The criterion of model code 33 (b: the free parameters). err 141 when a class's scale
// parameter is not positive, 43 when a class's thresholds are not increasing.
void EvaluateLatentClassCriterion(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, LatentClassModelSample& S);

// The full vector theta(1..K) from the free parameters b(1..n).
void ExpandLatentClassParameters(const LatentClassModelSample& S, const double* b, double* theta);

// full(1..K) -> free(1..n) as a gradient maps (T' full under linear restrictions; the sums of
// the tied positions under the map).
void MapLatentClassGradient(const LatentClassModelSample& S, int n, const double* full,
                            double* free);

// The note the final evaluation leaves when the analytic Hessian is not positive definite.
inline constexpr const char* kLatentClassBhhhNote =
    "NOTE:Analytic Hessian is not PD. Using BHHH for variances.";

}  // namespace tbk
