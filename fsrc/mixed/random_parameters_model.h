// The random-parameters, latent-class and random-effects forms of the base models: the
// driver that a base estimator hands its command to when it carries ;RPM, ;REM or ;LCM
// (RunRandomParametersModel), the base-model types with their names, titles and switches,
// the layout of the parameter vector, the random parameters read from ;FCN=, the grouped
// random effects of ;REM=list, the latent classes, the restriction map of fixed values and
// ties, and the repair of the curvature matrix. The records are the driver's lasting state:
// the criteria and the results stage read them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/choice/misreporting_setup.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/limited/frontier_options.h"

namespace tbk {

// ---------------------------------------------------------------- base types

inline constexpr int kBaseModelTypes = 45;
inline constexpr int kRandomParametersTitles = 53;
// Entry t + 1 names base type t (eight characters).
extern const std::array<std::string_view, kBaseModelTypes + 1> BaseModelTypeNames;
// Title k = 1..53 (entry 0 empty).
extern const std::array<std::string_view, kRandomParametersTitles + 1> RandomParametersTitles;

// One switch per base model, derived from the type (after the driver's recodes) and, for
// type 3, from the command (TOBIT or TRUNCATION).
struct BaseTypeSwitches {
  bool probit = false, logit = false, arctangent = false, poisson = false, tobit = false,
       truncation = false, cloglog = false, exponential = false, linear = false, gompertz = false,
       gamma = false, negbin = false, stratification = false, weibull_survival = false,
       inverse_gaussian = false, lognormal_survival = false, loglogistic_survival = false,
       frontier = false, truncated_frontier = false, ordered = false, sah = false,
       selection = false, two_part = false, two_part_correlated = false,
       bivariate_selection = false, grouped = false, weibull = false, binomial = false,
       power = false, geometric = false, normal_exponential = false, mimic = false,
       rayleigh = false, negbin_x = false, bivariate = false, partial_observability = false,
       re_selection = false, multinomial = false, survival = false, zero_inflated = false,
       hurdle = false;
  // The multinomial logit with random effects in its dynamic form (a second list of lagged
  // choices, the first period's own equation).
  bool dynamic_logit = false;
  // Binary choice: probit, logit, arc tangent, cloglog, Gompertz, partial observability.
  bool binary_choice = false;
  // Frontier-like: the frontier types and the linear model's frontier forms.
  bool frontier_like = false;
  // Two or three equations: the second (and third) list is appended to the first.
  bool two_equations = false;
};
BaseTypeSwitches DeriveBaseTypeSwitches(int type, bool truncation_command);

// The title number of the type (0: none), and the type whose name the results header shows
// (TRUNCATION shows "TruncReg", type 7).
int RandomParametersTitleNumber(int type, const BaseTypeSwitches& sw, bool zero_truncated);
int HeaderModelType(int type, const BaseTypeSwitches& sw);

// The recode of a count type for zero inflation or a hurdle: 2 and 10 become 17 h + 23 and
// 17 h + 24 (h = 1 for a hurdle); other types are kept.
int RecodeCountType(int type, bool zero_inflated, bool hurdle);

// The linear model's frontier forms (13, 14): an even number of Halton draws.
void PrepareLinearFrontierDraws(int& R, int& draw_type);

// ---------------------------------------------------------------- shared numbers

// The refusals several of the driver's stages report.
inline constexpr int kScaleNotPositive = 141;
inline constexpr int kLabelsCollide = 451;
inline constexpr int kFrontierStartError = 682;
inline constexpr int kNoPreviousModel = 697;
inline constexpr int kStartFitFailed = 698;
inline constexpr int kRhoStart = 701;
inline constexpr int kStartNotPositive = 702;

// ln sqrt(2 pi), the normal log density's constant.
inline constexpr double kHalfLogTwoPi = 0.9189385332046727;
// The simulated likelihoods: an index is clipped to +-kIndexClip, a log of a product over
// periods to +-kSimulatedLogClip, and a likelihood is at least kSmallestLikelihood.
inline constexpr double kIndexClip = 20.0;
inline constexpr double kSimulatedLogClip = 590.0;
inline constexpr double kSmallestLikelihood = 1e-300;

// ---------------------------------------------------------------- layout and specs

// The dimensions of the model; block order of b: KX coefficients (means of the random
// parameters last), NRP scales, the Cholesky elements, NZ NRP heterogeneity in means, NH NRP
// heterogeneity in variances, NRE grouped effects, AR1 NRP autocorrelations, the ancillary
// parameters. Indexes are 1-based.
struct RandomParametersLayout {
  int KX = 0, NRP = 0, NFX = 0, COR = 0, NZ = 0, NH = 0, AR1 = 0, NRE = 0;
  int J = 0, NCP = 0, KC = 0, K = 0, NPAR = 0;
  int Cholesky() const { return COR * NRP * (NRP - 1) / 2; }
  int Mean(int k) const { return NFX + k; }
  int Scale(int k) const { return KX + k; }
  // Element (k, j), j < k, of the Cholesky factor, by rows of the lower triangle.
  int CholeskyAt(int k, int j) const { return KX + NRP + (k - 1) * (k - 2) / 2 + j; }
  int MeanShift(int k, int m) const { return KX + NRP + Cholesky() + (k - 1) * NZ + m; }
  int VarianceShift(int k, int m) const {
    return KX + NRP + Cholesky() + NZ * NRP + (k - 1) * NH + m;
  }
  int GroupedEffect(int e) const { return KX + NRP + Cholesky() + (NZ + NH) * NRP + e; }
  int Autocorrelation(int k) const { return GroupedEffect(NRE) + k; }
  // The parameters before the ancillary ones.
  int Core() const { return GroupedEffect(NRE) + AR1 * NRP; }
};

// One random parameter as ;FCN= gives it.
struct RandomParameterSpec {
  int variable = 0;
  int distribution = -1;
  int fixing = 0;  // 0 free; 1 mean fixed at the value; 2 scale fixed at zero; 3 both
  double fixed_value = 0.0;
  int tie = 0;            // 0 none; 1 heterogeneity chosen by the mask; 2 scale tied to the mean
  std::vector<int> mask;  // NZ entries, 1 where z_m shifts the mean
  int equation = 1;
  int dot = 0;
  bool skew = false;  // the letter S: the closed-skew-normal frontier's constant
};

// The grouped random effects of ;REM=list.
struct RandomEffectGroups {
  int NRE = 0;
  std::vector<int> names;                  // effect variables, in list order
  std::vector<int> effect;                 // the effect each name loads on (1..NRE)
  std::vector<std::vector<int>> code_map;  // per name: value 1..50,000 -> index (0 absent)
  std::vector<int> value_count;            // per name: distinct values
  double Loading(std::size_t name, int e) const { return effect[name] == e ? 1.0 : 0.0; }
};

// The driver's lasting state.
struct RandomParametersModelRecord {
  // The rows the command's listwise deletion took out (ModelCommandRecord): they keep their
  // places in the panel's groups as missing periods.
  std::vector<int> listwise_deleted_rows;
  // The command's random-parameter set-up: the draws or points, the class variables.
  RandomParametersSetupRecord setup;
  // FRONTIER's keys of the command (their defaults for the other base models): the true
  // random-effects (;TRE) and closed-skew-normal (;CSN) panel forms the frontier stages read.
  FrontierOptionsRecord frontier_keys;
  int entry_type = 0;
  int type = 0;
  bool truncation_command = false;
  BaseTypeSwitches sw;
  RandomParametersLayout layout;
  std::vector<RandomParameterSpec> spec;  // 1..NRP (entry 0 unused)
  int latent_class = 0;
  int R = 0;          // draws (random parameters) or the ;PTS value (classes)
  int draw_type = 0;  // 0 pseudo-random, else Halton
  double seed_base = 0.0;
  int common = 0;
  int sfm = 0;
  int dependent = 0, second_dependent = 0;
  std::vector<int> regressors;  // KX entries after the rewrite: nonrandom, then random
  std::vector<int> equation;    // per regressor: 1, 2 or 3
  // The dynamic multinomial logit: per regressor 1 for a variable of the second list (read in
  // the periods after the first only).
  std::vector<char> lagged;
  std::vector<int> means_list;     // NZ heterogeneity-in-means variables
  std::vector<int> variance_list;  // NH heterogeneity-in-variances variables
  std::vector<int> regime_list;    // the zero-inflated and hurdle counts' regime equation
  std::vector<double> b;           // K entries (b[0] unused)
  std::vector<double> means;       // of the KX regressors over the complete observations
  int complete = 0;
  double zero_share = 0.0;
  int individuals = 0;
  // LOGIT: its outcomes (J + 1), or 2 with the binary mark.
  int logit_outcomes = 0;
  bool binary_logit = false;
  // Latent classes: the ;CLASSP variables (dropped after an error), the ;PAR names and map.
  std::vector<int> class_probability_list;
  std::vector<int> class_variables;
  std::vector<int> par_names, par_map;
  RandomEffectGroups groups;
  // The frontier forms: the sign (+1 production, -1 cost), the form word (4 exponential, 0
  // half-normal), the mean and scale lists of u, the panel forms' two heterogeneity lists
  // (without ONE), the true random-effects title, the closed-skew-normal switch (the letter S
  // in ;FCN=) and its heterogeneity switch, ;LRI, and whether the means list is dropped.
  double sign = 1.0;
  int frontier_form = 0;
  std::vector<int> u_means, u_scale, hf1, hf2;
  // The time-varying frontier's two lists: the decay's z(i,t) (;RH2, without ONE) and the mean
  // of U(i) (;RPM=list, ONE added when absent, as the plain run does).
  std::vector<int> tv_decay, tv_mean;
  bool true_random_effects = false, csn = false, csn_hetero = false, lri = false;
  bool drop_means_list = false;
  // The linear model's frontier forms: 13 logistic, 14 Student t noise with a half-normal u
  // (0: neither), and the start values their earlier runs left (SIGMAU, SIGMAV, DF).
  int linear_frontier = 0;
  int fcn_position = 0;  // where the driver wrote their ;FCN text
  double start_sigma_u = 0.0, start_sigma_v = 0.0, start_df = 0.0;
  // The selection model with random effects under ;MEANS (group means of the lists' copies):
  // per regressor, 1 for a copy that takes the individual's means.
  bool selection_means = false;
  std::vector<char> means_copy;
  // The misreporting model (base type 38): the set-up ORDERED;QMZ hands over with the command.
  MisreportingSetupRecord misreporting;
};
// The driver's record of the last command it ran (the driver hands it down to every stage;
// the tests read it after a command).
const RandomParametersModelRecord& LastRandomParametersModel();

// ;FCN= from position pos (the first character after "FCN="): reads the random parameters
// of the regressors (first list, or the lists by bracket for two- and three-equation
// models: list[i] holds the list number of regressor i) and writes spec(1..NRP) with the
// positions in the regressor list. nz is the number of heterogeneity-in-means variables;
// frontier says whether S is allowed (for ONE). false after the reported error (694, 695,
// 693).
bool ReadRandomParameterSpecs(int pos, const std::vector<int>& regressors,
                              const std::vector<int>& list_of, int nz, bool frontier,
                              std::vector<RandomParameterSpec>& spec, std::vector<int>& positions,
                              int& err);

// The regressors with the random ones moved last in ;FCN order.
std::vector<int> RandomParametersLast(const std::vector<int>& regressors,
                                      const std::vector<int>& positions);

// Fixed values, ties and ;COR=list on the layout: map(1..K) (> 0 the free index, <= 0 a
// fixed value slot: -50 zero, -k the mean fixed at value(k)); values(1..51); NPAR in the
// layout. cor_pos: the position of the ;COR= values (0 none). false after an error of the
// ;COR=list (code 0, its text).
bool BuildRandomParameterRestrictions(RandomParametersLayout& layout,
                                      const std::vector<RandomParameterSpec>& spec, int cor_pos,
                                      std::vector<int>& map, std::vector<double>& values, int& err);

// ;REM=list at pos (the first character of the list; 0: none): fills the groups and checks
// their variables over the current sample. false after error 699.
bool ParseRemList(int pos, RandomEffectGroups& groups, int& err);

// The latent-class count: the ;PTS value when at most 10, else 5.
int LatentClassCount(int pts);

// LOGIT's outcomes over the current sample: the number of outcomes J + 1; false after
// error 771.
bool CountLogitOutcomes(int y, int& outcomes, int& err);

// The curvature repair of the driver: V (packed NPAR) rebuilt from its eigen-decomposition
// when an eigenvalue is not positive (negated first when every diagonal element is <= 0).
void RepairCurvature(std::vector<double>& V, int n);
// The inversion after the repair: EXITCODE 2.0, then 0.0 and true when V (packed, 1-based)
// is inverted in place; false after warning 143 when it is singular.
bool InvertRepairedCurvature(std::vector<double>& V, int n);

// The results box line of the panel's size: "Sample is .. pds and .. individuals", or the
// unbalanced panel's count of individuals.
void AddPanelSizeBoxLine(int individuals);

// The name of variable v without its trailing blanks (the labels of the tables and boxes).
std::string TrimmedVariableName(int v);

// The driver (NonlinearModelType and the model command's records), with the rows the command's
// listwise deletion took out (ModelCommandRecord).
void RunRandomParametersModel(const ModelCommandRecord& command);

// The driver for the misreporting model (ORDERED;QMZ under ;RPM, ;REM or ;LCM, base type 38
// in NonlinearModelType) with the set-up its command built.
void RunMisreportingRandomParameters(const MisreportingSetupRecord& setup);

}  // namespace tbk
