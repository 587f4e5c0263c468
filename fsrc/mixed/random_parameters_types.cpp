// The base-model types of the random-parameters driver: names, titles, switches and the
// recodes, and the variable names of their labels (see random_parameters_model.h).
#include "fsrc/mixed/random_parameters_model.h"

#include "fsrc/core/engine_name.h"
#include "fsrc/core/workspace.h"

namespace tbk {

const std::array<std::string_view, kBaseModelTypes + 1> BaseModelTypeNames = {
    "Probit  ", "Logit   ", "Poisson ", "Tobit   ", "CmpLogLg", "Expnontl", "LinearRg", "TruncReg",
    "Gompertz", "GammaReg", "NegBnReg", "WiblSurv", "NvrsGaus", "NrmlSurv", "LogtSurv", "Frontier",
    "OrdProbs", "Selectn ", "BivPrbSl", "GroupReg", "WeiblReg", "SelctREM", "FrntrTrn", "PoissnRE",
    "NegBinRE", "BivProbt", "PrshlObs", "Two Part", "2PartCor", "MltLogit", "Binomial", "Power   ",
    "Geometrc", "NormalRP", "MIMIC   ", "Rayleigh", "E&SCount", "ArcTngnt", "QMZ_SAH ", "IHS-LCRE",
    "PsnHrdle", "NgBHrdle", "NegBin-X", "Rayleigh", "FrntrHet", ""};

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

BaseTypeSwitches DeriveBaseTypeSwitches(int type, bool truncation_command) {
  BaseTypeSwitches s;
  s.probit = type == 0;
  s.logit = type == 1;
  s.poisson = type == 2 || type == 23 || type == 40;
  s.tobit = type == 3 && !truncation_command;
  s.truncation = type == 3 && truncation_command;
  s.cloglog = type == 4;
  s.exponential = type == 5;
  s.linear = type == 6;
  s.gompertz = type == 8;
  s.gamma = type == 9;
  s.negbin = type == 10 || type == 24 || type == 41;
  s.weibull_survival = type == 11;
  s.inverse_gaussian = type == 12;
  s.lognormal_survival = type == 13;
  s.loglogistic_survival = type == 14;
  s.frontier = type == 15;
  s.ordered = type == 16 || type == 38;
  s.sah = type == 38;
  s.selection = type == 17;
  s.bivariate_selection = type == 18;
  s.grouped = type == 19;
  s.weibull = type == 20;
  s.re_selection = type == 21;
  s.truncated_frontier = type == 22;
  s.zero_inflated = type == 23 || type == 24;
  s.bivariate = type == 25;
  s.partial_observability = type == 26;
  s.two_part = type == 27;
  s.two_part_correlated = type == 28;
  s.multinomial = type == 29;
  s.binomial = type == 30;
  s.power = type == 31;
  s.geometric = type == 32;
  s.normal_exponential = type == 33;
  s.mimic = type == 34;
  s.rayleigh = type == 35;
  s.arctangent = type == 37;
  s.hurdle = type == 40 || type == 41;
  s.negbin_x = type == 42;
  s.survival = type == 11 || type == 13 || type == 14;
  s.binary_choice =
      s.probit || s.logit || s.arctangent || s.cloglog || s.gompertz || s.partial_observability;
  s.frontier_like = s.frontier || s.truncated_frontier;
  s.two_equations = s.bivariate || s.bivariate_selection || s.partial_observability || s.two_part ||
                    s.two_part_correlated || s.truncated_frontier || s.negbin_x;
  return s;
}

int RandomParametersTitleNumber(int type, const BaseTypeSwitches& sw, bool zero_truncated) {
  switch (type) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
      return zero_truncated ? 7 : 6;
    case 3:
      return sw.truncation ? 14 : 13;
    case 4:
      return 4;
    case 5:
      return 9;
    case 6:
      return 15;
    case 8:
      return 5;
    case 9:
      return 10;
    case 10:
      return sw.stratification ? 45 : 8;
    case 11:
      return 16;
    case 12:
      return 12;
    case 13:
      return 17;
    case 14:
      return 18;
    case 15:
      return 20;
    case 16:
      return 19;
    case 17:
      return 27;
    case 18:
      return 28;
    case 19:
      return 26;
    case 20:
      return 11;
    case 21:
      return 29;
    case 22:
      return 30;
    case 23:
      return 31;
    case 24:
      return 32;
    case 25:
      return 33;
    case 26:
      return 34;
    case 27:
      return 35;
    case 28:
      return 36;
    case 29:
      return sw.dynamic_logit ? 53 : 38;
    case 30:
      return 39;
    case 31:
      return 40;
    case 32:
      return 41;
    case 33:
      return 42;
    case 35:
      return 43;
    case 37:
      return 3;
    case 38:
      return 46;
    case 39:
      return 47;
    case 40:
      return 48;
    case 41:
      return 49;
    case 42:
      return 50;
    default:
      return 0;
  }
}

int HeaderModelType(int type, const BaseTypeSwitches& sw) {
  return type == 3 && sw.truncation ? 7 : type;
}

int RecodeCountType(int type, bool zero_inflated, bool hurdle) {
  if (type != 2 && type != 10) return type;
  if (!zero_inflated && !hurdle) return type;
  const int h = hurdle ? 1 : 0;
  return 17 * h + (type == 2 ? 23 : 24);
}

void PrepareLinearFrontierDraws(int& R, int& draw_type) {
  if (R % 2 != 0) ++R;
  draw_type = 1;
}

std::string TrimmedVariableName(int v) {
  EngineName name;
  GetVariableName(v, name);
  std::string s = name.str();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace tbk
