// The base-model types of the random-parameters driver: names, titles, switches and the
// recodes, the variable names of their labels and the refusal report (see
// random_parameters_model.h).
#include "fsrc/mixed/random_parameters_model.h"

#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/workspace.h"

#include <utility>

namespace tbk {

// Maps the base type number of a random-parameters model to its short name, its title and a set of
// switches. The position in this table is the type number itself, while titles have a numbering of
// their own reached through kTitleOfType. RecodeCountType turns the plain count types into their
// zero-inflated or hurdle types, which DeriveBaseTypeSwitches then expands into flags. The title
// and header functions read those flags as well as the number, so the switches must be derived
// first. Names are padded to eight characters, apart from the empty last entry.
const std::array<std::string_view, kBaseModelTypes + 1> BaseModelTypeNames = {
    "Probit  ", "Logit   ", "Poisson ", "Tobit   ", "CmpLogLg", "Expnontl", "LinearRg", "TruncReg",
    "Gompertz", "GammaReg", "NegBnReg", "WiblSurv", "NvrsGaus", "NrmlSurv", "LogtSurv", "Frontier",
    "OrdProbs", "Selectn ", "BivPrbSl", "GroupReg", "WeiblReg", "SelctREM", "FrntrTrn", "PoissnRE",
    "NegBinRE", "BivProbt", "PrshlObs", "Two Part", "2PartCor", "MltLogit", "Binomial", "Power   ",
    "Geometrc", "NormalRP", "MIMIC   ", "Rayleigh", "E&SCount", "ArcTngnt", "QMZ_SAH ", "IHS-LCRE",
    "PsnHrdle", "NgBHrdle", "NegBin-X", "Rayleigh", "FrntrHet", ""};

// The order is fixed by kTitleOfType and by the literal numbers in RandomParametersTitleNumber, so
// a title inserted in the middle would shift the ones after it. Type 27, for example, has title
// 35, the uncorrelated two part model.
const std::array<std::string_view, kRandomParametersTitles + 1> RandomParametersTitles = {
    "",
    "PROBIT (normal)  probability model",
    "LOGIT (Logistic) probability model",
    "Arc Tangent binary choice model   ",
    "Complementary log log probability ",
    "Loglog (Gompertz) probability model",
    "POISSON regression model          ",
    "Truncated at 0 Poisson Regression ",
    "Negative binomial regression model",
    "Exponential regression model      ",
    "Gamma regression model",
    "Weibull loglinear regression model",
    "Inverse Gaussian loglinear model",
    "TOBIT (censored) regression model ",
    "Truncated regression model",
    "LINEAR regression model",
    "Weibull duration model",
    "Lognormal duration model",
    "Loglogistic duration model",
    "Ordered probability model",
    "Stochastic frontier (half normal model)",
    "True Random Effects Stochastic Frontier",
    "Closed Skew Normal(LR/SR)Frontier Model",
    "Stochastic frontier (exponential model)",
    "Normal-Rayleigh stoch. frontier model",
    "Stoch. frontier (B&C,time varying U)",
    "Grouped (categorical) dep.var. model",
    "Sample selection model",
    "Biv.Probit Sample selection model",
    "Sample selection with random effects",
    "Stochastic frontier, truncation/hetero.",
    "Zero Inflated Poisson Regression",
    "Zero Inflated Negative Binomial",
    "Bivariate Probit model",
    "Partial observability probit model",
    "Two part model - uncorrelated (e,u)[i,t]",
    "Random parameters sample selection model",
    "Survival model with sample selectivity",
    "Multinomial logit with random effects",
    "Binomial (loglinear) Regression Model",
    "Power (beta,b=1) (loglinear) Regression",
    "Geometric decay model for counts",
    "Normal regression with exponential mean",
    "Rayleigh loglinear regression model",
    "Stochastic frontier-heteroscedastic u(i)",
    "Englin/Shonkwiler endogenous strat",
    "Quorvath,Meldrik,Zandervoss SAH model",
    "Inverse Hyp. Sine LC - R.E. Tobit model",
    "Poisson hurdle regression for count data",
    "NegBin hurdle regression  for count data",
    "Negative Binomial - X model: count data",
    "Logistic-HalfNormal Stochastic Frontier",
    "StudentT-HalfNormal Stochastic Frontier",
    "Dynamic Random Effects Multinomial Logit"};

namespace {

// The switches that stand for one base type each; the ones that several types share, and
// type 3 (TOBIT or TRUNCATION by the command), are set beside the table.
constexpr std::pair<bool BaseTypeSwitches::*, int> kOneTypeSwitches[] = {
    {&BaseTypeSwitches::probit, 0},
    {&BaseTypeSwitches::logit, 1},
    {&BaseTypeSwitches::cloglog, 4},
    {&BaseTypeSwitches::exponential, 5},
    {&BaseTypeSwitches::linear, 6},
    {&BaseTypeSwitches::gompertz, 8},
    {&BaseTypeSwitches::gamma, 9},
    {&BaseTypeSwitches::weibull_survival, 11},
    {&BaseTypeSwitches::inverse_gaussian, 12},
    {&BaseTypeSwitches::lognormal_survival, 13},
    {&BaseTypeSwitches::loglogistic_survival, 14},
    {&BaseTypeSwitches::frontier, 15},
    {&BaseTypeSwitches::sah, 38},
    {&BaseTypeSwitches::selection, 17},
    {&BaseTypeSwitches::bivariate_selection, 18},
    {&BaseTypeSwitches::grouped, 19},
    {&BaseTypeSwitches::weibull, 20},
    {&BaseTypeSwitches::re_selection, 21},
    {&BaseTypeSwitches::truncated_frontier, 22},
    {&BaseTypeSwitches::bivariate, 25},
    {&BaseTypeSwitches::partial_observability, 26},
    {&BaseTypeSwitches::two_part, 27},
    {&BaseTypeSwitches::two_part_correlated, 28},
    {&BaseTypeSwitches::multinomial, 29},
    {&BaseTypeSwitches::binomial, 30},
    {&BaseTypeSwitches::power, 31},
    {&BaseTypeSwitches::geometric, 32},
    {&BaseTypeSwitches::normal_exponential, 33},
    {&BaseTypeSwitches::mimic, 34},
    {&BaseTypeSwitches::rayleigh, 35},
    {&BaseTypeSwitches::arctangent, 37},
    {&BaseTypeSwitches::negbin_x, 42}};

// The title number of each base type (0: none). Types 2, 3, 10 and 29 take another title in
// one of their forms (RandomParametersTitleNumber).
constexpr std::array<int, 43> kTitleOfType = {
    1,  2,  6,  13, 4,  9,  15, 0,  5,  10, 8,  16, 12, 17, 18, 20, 19, 27, 28, 26, 11, 29,
    30, 31, 32, 33, 34, 35, 36, 38, 39, 40, 41, 42, 0,  43, 0,  3,  46, 47, 48, 49, 50};

}  // namespace

BaseTypeSwitches DeriveBaseTypeSwitches(int type, bool truncation_command) {
  BaseTypeSwitches s;
  // Writes every flag of the table, true for the one matching type and false for the rest. A type
  // absent from the table, such as 23, leaves them all false and is described only by the shared
  // flags below.
  for (const auto& [flag, t] : kOneTypeSwitches) s.*flag = type == t;
  s.poisson = type == 2 || type == 23 || type == 40;
  s.tobit = type == 3 && !truncation_command;
  s.truncation = type == 3 && truncation_command;
  s.negbin = type == 10 || type == 24 || type == 41;
  // Type 38 sets two flags: sah from the table and ordered here, so code that tests ordered also
  // takes the sah model.
  s.ordered = type == 16 || type == 38;
  // Combines with the count flags above: type 24 is negbin and zero_inflated, type 41 is negbin
  // and hurdle.
  s.zero_inflated = type == 23 || type == 24;
  s.hurdle = type == 40 || type == 41;
  s.survival = type == 11 || type == 13 || type == 14;
  // This and the two groups below are built from flags already set, so they must stay after the
  // loop. A new type joins a group only if its flag is added here.
  s.binary_choice =
      s.probit || s.logit || s.arctangent || s.cloglog || s.gompertz || s.partial_observability;
  s.frontier_like = s.frontier || s.truncated_frontier;
  s.two_equations = s.bivariate || s.bivariate_selection || s.partial_observability || s.two_part ||
                    s.two_part_correlated || s.truncated_frontier || s.negbin_x;
  return s;
}

int RandomParametersTitleNumber(int type, const BaseTypeSwitches& sw, bool zero_truncated) {
  // Guards the table lookup at the end. The name table runs further than this one, so types 43 and
  // 44 have a name but return 0 here.
  if (type < 0 || type >= static_cast<int>(kTitleOfType.size())) return 0;
  if (type == 2 && zero_truncated) return 7;
  if (type == 3 && sw.truncation) return 14;
  // DeriveBaseTypeSwitches does not assign stratification, nor dynamic_logit used below; the
  // caller has to set them before asking for the title, or the plain title of the type is
  // returned.
  if (type == 10 && sw.stratification) return 45;
  if (type == 29 && sw.dynamic_logit) return 53;
  return kTitleOfType[type];
}

int HeaderModelType(int type, const BaseTypeSwitches& sw) {
  // Position 7 of BaseModelTypeNames is the truncated regression, while 3 reads Tobit. The result
  // is for the header only: 7 sets no switch in DeriveBaseTypeSwitches and has no title.
  return type == 3 && sw.truncation ? 7 : type;
}

// Only the plain types 2 and 10 are recoded, so a type already recoded passes through unchanged
// and a second call does no harm.
int RecodeCountType(int type, bool zero_inflated, bool hurdle) {
  if (type != 2 && type != 10) return type;
  if (!zero_inflated && !hurdle) return type;
  const int h = hurdle ? 1 : 0;
  // The hurdle types lie 17 above the zero-inflated ones: type 2 becomes 23 or 40, type 10 becomes
  // 24 or 41. When both arguments are true, the hurdle wins.
  return 17 * h + (type == 2 ? 23 : 24);
}

void PrepareLinearFrontierDraws(int& R, int& draw_type) {
  // Rounds an odd number of draws up, so 101 becomes 102 and 100 stays. Both arguments are changed
  // in place, and the caller's draw_type is replaced whatever it was.
  if (R % 2 != 0) ++R;
  draw_type = 1;
}

std::string TrimmedVariableName(int v) {
  EngineName name;
  GetVariableName(v, name);
  // Only blanks at the end are removed; leading or inner ones stay. A name of blanks alone comes
  // back empty, and the empty() test keeps back() from being called on it.
  std::string s = name.str();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace tbk
