// The simulated likelihood of the random-parameters forms (model code 30): for every
// individual, R draws of the random parameters, the product over its periods of the base
// model's density at each draw, averaged over the draws; F = -sum of w_i ln Lbar_i with its
// gradient and, on request, the sum of the weighted outer products of the individuals'
// scores. The densities of the base models sit in one table keyed by base model; the sample
// (the individuals' kept periods) is prepared by the driver, and the individuals are summed in
// fixed blocks on the worker pool, so the criterion is the same bit for bit for any thread
// count.
#pragma once

#include <vector>

#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "fsrc/mixed/simulation_draws.h"
#include "fsrc/numerics/random.h"

namespace tbk {

inline constexpr int kRandomParametersCriterionCode = 30;

// The base models' densities of one period (the rows of the density table).
enum class PeriodDensity {
  kProbit,
  kLogit,
  kCompLogLog,
  kGompertz,
  kArcTangent,
  kPoisson,
  kNegativeBinomial,
  kLinear,
  kTobit,
  kTruncation,
  kOrdered,
  kSurvival,
  kGrouped,
  // Two indices (random_parameters_bivariate.h).
  kBivariateProbit,
  kBivariateSelection,
  kPartialObservability,
  // The selection model's regression with its held selection index
  // (random_parameters_selection.h).
  kSelection,
  // The selection model with random effects: the regression (equation 1) and the selection
  // index (equation 2), the second value the selection indicator.
  kSelectionEffects,
  // The multinomial logit with random effects: one index per outcome 1..J (the outcome's tag),
  // outcome 0 the base (random_parameters_multinomial.h).
  kMultinomialLogit,
  // The survival model with selection: the duration where the held probit's indicator is 1, the
  // probit's probability with the random constant's draw in every period
  // (random_parameters_selection.h).
  kSurvivalSelection,
  // The zero-inflated and hurdle counts: the count index and a logistic regime equation.
  kZeroInflatedCount,
  kHurdleCount,
  kNegbinX,  // two indices: the count list's and the logarithmic list's
  // LOGLINEAR's single-index regressions (random_parameters_loglinear.h).
  kLoglinear,
  // The two-part forms: the regression (equation 1) and the participation index (equation 2),
  // the second value the participation indicator (random_parameters_two_part.h).
  kTwoPart,
  // The linear model's frontier forms: logistic or Student t noise around the index, whose
  // random constant carries the half-normal inefficiency (random_parameters_frontier.h); the
  // tail is sigma(v) (and nu, half the degrees of freedom of the t).
  kLogisticFrontier,
  kStudentFrontier,
  // The half-normal stochastic frontier in (beta/sigma, theta = 1/sigma, lambda), the sign of
  // the frontier in the form (random_parameters_frontier.h).
  kFrontierHalfNormal,
  // The self-assessed-health model with misreporting: three indices (the outcome, the
  // truthful report, the direction of a misreport), the cut points and correlations as
  // non-random entries of block 1 (random_parameters_misreporting.h).
  kMisreporting,
  // The truncated-normal frontier: the frontier index, the mean of u and ln(su/sv) (equations
  // 1 to 3) in sv units, the tail theta = 1/sv (random_parameters_frontier_truncated.h).
  kTruncatedFrontier,
  // The normal-Rayleigh frontier: coefficients on the data's scale, the tail (sv, su)
  // (random_parameters_frontier_rayleigh.h).
  kRayleighFrontier,
};

inline bool IsLinearFrontierDensity(PeriodDensity density) {
  return density == PeriodDensity::kLogisticFrontier || density == PeriodDensity::kStudentFrontier;
}

// The survival densities of the log duration (the parametric survival model's types).
enum class SurvivalDensityType { kLoglogistic = 1, kWeibull = 2, kLognormal = 3 };

// The links of the ordered density (the ordered model's form word: 0 normal, 1 logistic, 2
// extreme value, 3 arc tangent, 5 and above Gompertz).
enum class OrderedDensityLink { kNormal, kLogistic, kExtremeValue, kArcTangent, kGompertz };

// The density of one period at the index a, with the tail parameters tail[0..]: ln f, its
// derivative with respect to a (dlda) and to each tail parameter (dtail[0..], as many as the
// density has). fractional: the fractional-response form of the binary models; truncated:
// the Poisson truncated at zero; censored: the Poisson with limits, its periods' censoring
// carried by their PeriodConstant; clip_residual: the linear form's residual clipped to 5 sigma
// (the final evaluation).
struct PeriodDensityForm {
  PeriodDensity density = PeriodDensity::kProbit;
  bool fractional = false;
  bool truncated = false;
  bool censored = false;
  // The negative binomial of an on-site sample (endogenous stratification), counts y >= 1.
  bool stratified = false;
  // The ordered density: its link and the number of free thresholds mu(1..M) (mu(0) = 0; the
  // outcomes are 0..M + 1).
  OrderedDensityLink link = OrderedDensityLink::kNormal;
  int thresholds = 0;
  // The floor of an ordered cell's probability (the latent-class form's is 1e-8).
  double cell_floor = 1e-6;
  // The survival density: its distribution.
  SurvivalDensityType survival = SurvivalDensityType::kWeibull;
  // The multinomial logit: its outcomes 0..J (J + 1). The dynamic form: an individual's first
  // kept period takes the indices of outcomes J + 1..2J (its own equation), the later periods
  // those of 1..J; random parameter J + j shares the draw of random parameter j.
  int outcomes = 0;
  bool dynamic = false;
  // The survival model with selection: the held probit's coefficients (estimated in the tail).
  int held = 0;
  // The zero-inflated and hurdle counts: the regime equation's variables (their coefficients
  // open the tail) and the negative binomial count part (its dispersion closes the tail).
  int regime = 0;
  bool negbin = false;
  // Zero inflation with the normal splitting equation (;ZIP=N): q = Phi(s), not logistic.
  bool normal_split = false;
  // The regime equation's heterogeneity (;END, ;EXO): its standard deviation S and its
  // covariance C with the count equation's heterogeneity follow the regime coefficients, and
  // the regime index gains S w' + C w, w' a draw of its own, w the raw draw of random parameter
  // count_draw (the random constant; 0 none). ;EXO holds C at zero.
  bool regime_heterogeneity = false;
  bool regime_exogenous = false;
  int count_draw = 0;
  // The loglinear regressions: LOGLINEAR's form, and the binomial's ;Trials= (the entries
  // given, the variable or the fixed number).
  int loglinear = 0;
  int trials_entries = 0, trials_variable = 0;
  double trials = 0.0;
  // The two-part forms: correlated (e, u), and the logit participation equation.
  bool two_part_correlated = false, two_part_logit = false;
  // The frontiers: +1 production, -1 cost; the exponential one-sided term (latent classes).
  double frontier_sign = 1.0;
  // The latent-class half-normal frontier with the mean of its truncated u (;Model=T): the
  // class tail is (mu, sigma(v), sigma(u)).
  // The latent-class time-varying frontier: one term per individual and class, tail
  // (omega (tv_mean), gamma, sigma^2, eta or nu (tv_decay)), coefficients on the data's scale.
  bool frontier_time_varying = false;
  int tv_mean = 0, tv_decay = 0;
  bool frontier_mean = false;
  bool frontier_exponential = false;
  // The misreporting model: both correlations fixed at 0, the independent form.
  bool misreporting_independent = false;
  // The closed-skew-normal frontier: ln theta_a after lambda (random_parameters_frontier_csn.h),
  // then the exponents of its heteroscedastic time-fixed terms: skew_symmetric of the random
  // effect's scale (;Hf1), skew_one_sided of theta_a's (;Hf2).
  bool frontier_skew = false;
  int skew_symmetric = 0, skew_one_sided = 0;
  // MIMIC: its own likelihood over the indicators (random_parameters_mimic.h); density is not
  // read.
  bool mimic = false;
  // The fixed-management frontier: alpha_mm before theta and lambda, the index shifted by
  // alpha_mm w^2/2 of the common draw w.
  bool frontier_management = false;
  // Its ;Means form: the number of coefficients (after lambda) on the individual's means of the
  // random variables 2, 3, ... that shift the common draw.
  int management_means = 0;
};
// The parts of a period's ln f (and of its derivative with respect to the tail) that do not
// depend on the index: computed once per period and evaluation, not once per draw.
// A censored Poisson period (censor 1: the probability P(Y <= bound), 2: P(Y >= bound)) takes
// its ln f from the bound alone.
struct PeriodConstant {
  double lnf = 0.0;
  double dtail = 0.0;
  int censor = 0;
  int bound = 0;
  // The censored and truncated regressions: the period's limits on the estimation scale (an
  // infinite one beyond +-1e10).
  double lower = 0.0, upper = 1e20;
  // The survival density: the failure indicator (0 a censored duration).
  double failure = 1.0;
  // The zero-inflated and hurdle counts: the period's regime-equation values (form.regime),
  // and under the regime heterogeneity the current replication's draws w' (own) and w (shared
  // with the count equation).
  const double* regime = nullptr;
  double regime_own = 0.0, regime_shared = 0.0;
  // The binomial regression: the period's number of trials.
  double trials = 1.0;
};
PeriodConstant PeriodConstantOf(const PeriodDensityForm& form, double y, const double* tail,
                                int censor = 0, int bound = 0);
double PeriodLogDensity(const PeriodDensityForm& form, double y, double a, const double* tail,
                        bool clip_residual, double& dlda, double* dtail,
                        const PeriodConstant* constant = nullptr);
// The survival density of the log duration y at the index a in (beta/sigma, theta = 1/sigma).
double SurvivalLogDensity(const PeriodDensityForm& form, const PeriodConstant& c, double y,
                          double a, double theta, double& dlda, double& dtheta);
// The tail parameters the density reads (after block 7 of the parameter vector).
int PeriodDensityTail(PeriodDensity density);
int PeriodDensityTail(const PeriodDensityForm& form);
// The densities of two indices (a1 from the coefficients of equation 1, a2 from those of
// equation 2; see RandomParametersSample::equation), with d ln f / d a1 and d ln f / d a2.
double TwoIndexPeriodLogDensity(const PeriodDensityForm& form, double y, double a1, double a2,
                                double& dlda1, double& dlda2);
// The index clip of the exponential-mean and logistic forms: |a| above 20 is taken as 20.
bool ClipsIndexAt20(PeriodDensity density);

// What the criterion reads: the layout, the draws and the individuals' kept periods.
struct RandomParametersSample {
  RandomParametersLayout layout;  // K counts every parameter, the tail included
  PeriodDensityForm form;
  std::vector<int> code, tie;  // per random parameter k = 1..NRP (entry 0 unused)
  int sfm = 0;                 // the first scale on the log scale
  RandomParameterDrawPlan plan;
  // The generator as the command found it; each individual draws from a copy of it.
  RandomGeneratorStateRecord generator;
  // The map of the full vector onto the free parameters: map[i] > 0 the free index, <= 0 a
  // fixed value: -50 zero, -51 one, -k values[k].
  std::vector<int> map;
  std::vector<double> values;
  // Individuals i = 1..N (position in the estimation sample); periods first[i-1] ..
  // first[i] - 1 (0-based) are the kept ones; an individual with none is skipped.
  int N = 0;
  std::vector<int> first;
  std::vector<double> y, x, offset;  // per kept period (x: KX values each)
  // The paired and two-index densities (and the multinomial logit's outcomes): each
  // regressor's equation (1 or 2; the outcome's tag; empty for one index) and per kept
  // period the second value (the bivariate probit's second outcome, the selection model's held
  // selection index).
  std::vector<int> equation;
  std::vector<double> y2;
  // The survival model with selection and the selection model: per kept period the held
  // probit's regressors (NS = held_cross values each in the selection model).
  std::vector<double> held_values;
  // The selection model's two-step correction: NS held coefficients, per individual the held
  // probit's score summed over its rows (N x NS), and what the last evaluation with curvature
  // leaves: the sums over individuals of w_i s_i d_i' (A) and of w_i s_i p_i' (B), s_i the score in
  // the free parameters, d_i the derivative of ln L_i by the held coefficients, p_i the probit's
  // score (n x NS each, by rows).
  int held_cross = 0;
  std::vector<double> probit_score, cross_held, cross_probit;
  std::vector<int> ordinal;  // per kept period: its observation number in the sample
  // The censored Poisson: per kept period its censoring (0 observed, 1 from below, 2 from
  // above; see PeriodConstant) and bound; empty without limits.
  std::vector<int> censor, bound;
  // The censored and truncated regressions: per kept period its limits (empty otherwise).
  std::vector<double> lower, upper;
  // The survival density: per kept period its failure indicator (empty otherwise); y holds the
  // log duration.
  std::vector<double> failure;
  // The zero-inflated and hurdle counts: per kept period the regime equation's values (the
  // time-varying frontier: its decay list's values, then its mean list's).
  std::vector<double> regime;
  // (The binomial regression keeps each period's number of trials in y2.)
  std::vector<double> z, h, w;  // per individual (NZ, NH values each; the weight)
  // The closed-skew-normal frontier's scale variables per individual (the means over its kept
  // periods, form.skew_symmetric then form.skew_one_sided values each).
  std::vector<double> skew_z;
  // The grouped random effects: the effect each ;REM name loads on (1..NRE), and per kept
  // period the index of each name's value (names values each, 1-based).
  std::vector<int> effect_of;
  std::vector<int> effect_code;
  int skipped = 0;
  // The individuals' results of the last evaluation with curvature: ln Lbar_i (NaN for an
  // individual left out: no period, or a likelihood that vanished), and the
  // conditional means and standard deviations of the random parameters (N x NRP by rows).
  std::vector<double> logl, mean, sd;
  // The sum of w_i^2 s_i s_i' over the individuals (packed, 1-based), for the robust
  // covariance.
  std::vector<double> robust_outer;
  double rss = 0.0;
  int rss_count = 0;
  // MIMIC: the kind of each indicator (kMimicLinear ..), the number of causes; each kept
  // period's x holds the causes, the indicators and ONE.
  std::vector<int> mimic_kind;
  int mimic_causes = 0;
  // The block size of the sums (individuals per block).
  int block = 64;
  int Periods(int i) const {
    return first[static_cast<std::size_t>(i)] - first[static_cast<std::size_t>(i - 1)];
  }
};

// The full vector from the free parameters (theta[1..K], b[1..NPAR]).
void ExpandRandomParameters(const RandomParametersSample& s, const double* b, double* theta);

// An individual's gradient G(1..K) over the full vector mapped onto the n free parameters
// (map as RandomParametersSample's) into score(1..n), and w times it taken off g.
void SubtractFreeScore(const std::vector<int>& map, const std::vector<double>& G, int K, int n,
                       double w, std::vector<double>& score, std::vector<double>& g);

// The criterion of model code 30.
void EvaluateRandomParametersCriterion(const CriterionRequest& request, Vec1<const double> b,
                                       CriterionOutput& out, RandomParametersSample& sample);

}  // namespace tbk
