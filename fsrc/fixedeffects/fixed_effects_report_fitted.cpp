// The fixed-effects reports, keep stage: the names of the models, the fitted functions and the
// fitted values kept (;Keep, ;Res, ;Prob) and listed (;List).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/fixedeffects/fem_limited_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_records.h"
#include "fsrc/fixedeffects/fixed_effects_report_internal.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace fixed_effects_report_internal;

namespace fixed_effects_report_internal {

TypeNames NamesOf(const FemModel& m) {
  if (m.tobit) return {"Tobit ", "TobitFEM", "TOBIT (censored) regression model "};
  if (m.truncated) return {"TrncRg", "TruncFRM", "TRUNCATED regression model        "};
  if (m.frontier && m.exponential)
    return {"Frontr", "FrntrFEM", "Exponential stochastic frontier   "};
  if (m.mean_frontier) return {"FrnTrn", "FrnTrFEM", "Trunc. normal stochastic frontier "};
  if (m.frontier) return {"Frontr", "FrntrFEM", "Half normal stochastic frontier   "};
  if (m.selection) return {"Select", "SelectFE", "Sample selection (by probit) model"};
  if (m.bivariate) return {"BivPrb", "BProbtFE", "Sample selected bivar.probit model"};
  switch (m.type) {
    case kFemLogit:
      return {"Logit ", "LogitFEM", "LOGIT (Logistic) probability model"};
    case kFemArctangent:
      return {"ArcTan", "ArcTngnt", "Arc Tangent probability model     "};
    case kFemCloglog:
      return {"Cloglg", "ClglgFEM", "Complementary log log probability "};
    case kFemGompit:
      return {"Gompit", "LogLgFEM", "Loglog/Gompertz probability model"};
    case kFemOrdered:
    case kFemOrderedAlike:
      return {"OrdPrb", "OrdPrFEM", "Ordered probability model         "};
    case kFemGrouped:
      return {"Groupd", "GroupdFE", "Grouped (categorical data) model  "};
    case kFemPoisson:
      if (m.zero_truncated)
        return {"Pois. ", "Pois.FEM", "Truncated at 0 POISSON regression model"};
      return {"Pois. ", "Pois.FEM", "POISSON regression model          "};
    case kFemNegbin:
      return {"NegBin", "NegBnFEM", "Negative binomial regression model"};
    case kFemStratifiedNegbin:
      return {"E&SMdl", "E&SStrat", "Englin/Shonkwiler Endogenous Strat"};
    case kFemZeroInflatedPoisson:
      return {"PsnZIP", "PoissnFE", "Zero inflated Poisson regression  "};
    case kFemZeroInflatedNegbin:
      return {"NgBZIP", "NegBinFE", "Zero inflated negative binoimial  "};
    case kFemBinomial:
      return {"Binoml", "BinomlFE", "Binomial(loglinear) regression mdl"};
    case kFemWeibullSurvival:
      return {"SWeibl", "SweiblFE", "Weibull loglinear survival model  "};
    case kFemExponentialSurvival:
      return {"SExpon", "SExponFE", "Exponential survival model        "};
    case kFemLognormalSurvival:
      return {"SNorml", "SNormlFE", "Lognormal loglinear survival model"};
    case kFemLoglogisticSurvival:
      return {"SLogit", "SLogitFE", "Loglogistic loglinear survival mdl"};
    case kFemExponential:
      return {"Expon.", "ExponFEM", "Exponential regression model      "};
    case kFemGamma:
      return {"Gamma ", "GammaFEM", "Gamma loglinear regression model  "};
    case kFemWeibull:
      return {"Weibul", "WeibulFE", "Weibull loglinear regression model"};
    case kFemPower:
      return {"Power ", "PowerFEM", "Power function (loglinear) model  "};
    case kFemGeometric:
      return {"Geomtc", "GeomtrFE", "Geometrc(loglinear) regression mdl"};
    case kFemRayleigh:
      return {"Raylay", "RaylayFE", "Rayleigh(loglinear) regression mdl"};
    case kFemInverseGaussian:
      return {"InvGau", "NvGauFEM", "Inverse Gaussian regression model "};
    default:
      return {"Probit", "ProbtFEM", "PROBIT (normal)  probability model"};
  }
}

// The binary link at z: E = F(z), S = dF/dz and dS/dz.
void BinaryLink(int type, double z, double& E, double& S, double& dS) {
  switch (type) {
    case kFemLogit: {
      E = 1.0 / (1.0 + std::exp(-z));
      S = E * (1.0 - E);
      dS = S * (1.0 - 2.0 * E);
      return;
    }
    case kFemArctangent: {
      const double e = std::exp(z);
      E = kTwoOverPi * std::atan(e);
      S = kTwoOverPi * e / (1.0 + e * e);
      dS = S * (1.0 - 2.0 * e * e / (1.0 + e * e));
      return;
    }
    case kFemCloglog: {
      const double e = std::exp(z);
      E = -std::expm1(-e);
      S = (1.0 - E) * e;
      dS = S * (1.0 - e);
      return;
    }
    case kFemGompit: {
      const double e = std::exp(-z);
      E = std::exp(-e);
      S = E * e;
      dS = S * (e - 1.0);
      return;
    }
    default: {
      E = NormalCdf(z);
      S = NormalPdf(z);
      dS = -z * S;
      return;
    }
  }
}

FittedFunction FittedFunctionOf(const FemModel& m) {
  switch (m.type) {
    case kFemLogit:
      return FittedFunction::kLogit;
    case kFemArctangent:
      return FittedFunction::kArctangent;
    case kFemCloglog:
      return FittedFunction::kComplementaryLogLog;
    case kFemGompit:
      return FittedFunction::kGompertz;
    default:
      return FittedFunction::kProbit;
  }
}

namespace {

// The fitted probability of observation r (the observed cell for ordered and grouped data;
// the grouped model's conditional mean), or the missing-value code.
// A count model's fitted probability of its observation's count; mean: lambda.
double CountProbability(const FemModel& m, const Vec& b, double y, double z, double& mean) {
  const double lambda = std::exp(z);
  mean = lambda;
  if (m.type == kFemGeometric) return std::exp(y * z - (y + 1.0) * std::log1p(lambda));
  if (m.type == kFemNegbin) {
    const double theta = 1.0 / b[Z(m.K)];  // b holds the reported alpha
    const double tl = theta + lambda;
    return std::exp(y * (z - std::log(tl)) + theta * (std::log(theta) - std::log(tl)) -
                    LogGamma(theta) - LogGamma(y + 1.0) + LogGamma(y + theta));
  }
  const double P = std::exp(y * z - lambda - LogGamma(y + 1.0));
  return m.zero_truncated ? P / -std::expm1(-lambda) : P;
}

// A loglinear regression's fitted density of its observation's y (the Rayleigh model's y is
// kept as y^2/2); mean: E[y]. b holds the reported parameters: P last, the Weibull slopes
// divided by P (the caller has put them back on the index's scale).
double LoglinearDensity(const FemModel& m, const Vec& b, double y, double z, double& mean) {
  const double lambda = std::exp(z);
  const double P = m.nanc == 1 ? b[Z(m.K)] : 0.0;
  switch (m.type) {
    case kFemGamma:
      mean = P / lambda;
      return std::exp(z + (P - 1.0) * std::log(lambda * y) - lambda * y - LogGamma(P));
    case kFemWeibull:
      mean = std::exp(LogGamma(1.0 + 1.0 / P)) * std::pow(lambda, -1.0 / P);
      return lambda * P * std::pow(y, P - 1.0) * std::exp(-lambda * std::pow(y, P));
    case kFemInverseGaussian: {
      mean = P / lambda;
      const double u = lambda * y - P;
      return P * 0.39894228040143268 * std::exp(-1.5 * std::log(y) - u * u / (2.0 * y));
    }
    case kFemPower:
      mean = (lambda + 1.0) / (lambda + 2.0);
      return (1.0 + lambda) * std::pow(y, lambda);
    case kFemRayleigh: {
      mean = 1.253314 / std::sqrt(lambda);
      const double yo = std::sqrt(2.0 * y);
      return yo * lambda * std::exp(-lambda * y);
    }
    default:
      mean = 1.0 / lambda;
      return lambda * std::exp(-lambda * y);
  }
}

double FittedValue(const FemModel& m, const FemData& d, const Vec& b, double effect, int r,
                   double* mean = nullptr) {
  if (d.usable[Z(r)] == 0) return kMissing;
  if (m.linear) {
    if (mean != nullptr) *mean = d.fitted[Z(r)];
    return d.fitted[Z(r)];
  }
  const double* x = d.x.data() + Z(r) * Z(m.nreg);
  // The Weibull regression reports its index coefficients divided by P.
  const double scale = m.type == kFemWeibull ? b[Z(m.K)] : 1.0;
  // The variance-list frontier's effect enters the variance of u, not the frontier.
  double z = m.effects_apart() ? 0.0 : effect;
  for (int k = 1; k <= m.nreg; ++k) z += scale * b[Z(k)] * x[k - 1];
  const int p = d.period[Z(r)];
  if (m.periods > 0 && p >= 1 && p <= m.periods) z += scale * b[Z(m.nreg + p)];
  const double y = d.y[Z(r)];
  if (m.limited()) {
    // b holds the reported slopes and sigma: a = (z - c) delta / sigma, P = Phi(a); the
    // tobit's E[y] mixes the limit and the truncated mean, the truncated regression's is the
    // truncated mean.
    const double sigma = b[Z(m.K)], c = d.aux[Z(r)], delta = m.direction;
    const double u = (z - c) * delta / sigma;
    double pdf = 0.0, m0 = 0.0, mills = 0.0;
    const double P = NormalCdfPdfMills(u, pdf, m0, mills);
    const double truncated_mean = z + sigma * delta * mills;
    if (mean != nullptr) *mean = m.tobit ? P * truncated_mean + (1.0 - P) * c : truncated_mean;
    return P;
  }
  if (m.selection) {
    // Prob[selected] = Phi(h) and E[y | selected] = z + sigma rho phi(h)/Phi(h) (b holds the
    // reported sigma and rho); unselected rows are not used and keep the missing-value code.
    double pdf = 0.0, m0 = 0.0, mills = 0.0;
    const double P = NormalCdfPdfMills(d.aux[Z(r)], pdf, m0, mills);
    if (mean != nullptr) *mean = z + b[Z(m.K - 1)] * b[Z(m.K)] * mills;
    return P;
  }
  if (m.frontier) {
    // The inefficiency E[u | eps] of the composed residual eps = y - z (the prediction).
    if (mean != nullptr) *mean = y - z;
    if (m.exponential)
      return ExponentialInefficiency(y - z, b[Z(m.K - 1)], b[Z(m.K)], m.frontier_sign);
    if (m.variance_frontier) {
      const double su2 = std::exp(effect + MeanOfInefficiency(m, d, b, r));
      const double sv2 = std::exp(b[Z(m.K)]);
      return HalfNormalInefficiency(y - z, std::sqrt(su2 + sv2), std::sqrt(su2 / sv2),
                                    m.frontier_sign);
    }
    if (m.mean_frontier)
      return TruncatedNormalInefficiency(
          y - z, b[Z(m.theta_slot())], b[Z(m.lambda_slot())],
          MeanOfInefficiency(m, d, b, r) + (m.effect_in_mean ? effect : 0.0), m.frontier_sign);
    return HalfNormalInefficiency(y - z, b[Z(m.K - 1)], b[Z(m.K)], m.frontier_sign);
  }
  if (m.survival) {
    // The log duration's location mu = z and scale sigma (1 for the exponential model): the
    // likelihood of the observation (the density of the log duration of a failure, the
    // survival of a censored one) and E[log t] = mu + sigma E[e], the extreme-value error of
    // the Weibull and exponential models having the mean -0.5772 (Euler's constant).
    const double sigma = m.nanc == 1 ? b[Z(m.K)] : 1.0;
    const bool extreme = m.type == kFemWeibullSurvival || m.type == kFemExponentialSurvival;
    if (mean != nullptr) *mean = z - (extreme ? sigma * kEulerGamma : 0.0);
    FemObservationTerms t;
    SurvivalContribution(m.type, 1.0 / sigma, y, d.aux[Z(r)], z / sigma, t);
    return t.L;
  }
  if (m.loglinear && m.type != kFemGeometric) {
    double E = 0.0;
    const double P = LoglinearDensity(m, b, y, z, E);
    if (mean != nullptr) *mean = E;
    return P;
  }
  if (m.binomial) {
    FemObservationTerms t;
    BinomialContribution(d.aux[Z(r)], y, z, t);
    if (mean != nullptr) *mean = d.aux[Z(r)] / (1.0 + std::exp(-z));
    return t.L;
  }
  if (m.count && m.exposure > 1) z += d.aux[Z(r)];
  if (m.zip || m.stratified || m.count_limit != FemCountLimit::kNone) {
    // b holds the reported parameters: theta last for the negative binomial forms.
    FemObservationTerms t;
    const double theta = b.back();
    double E = std::exp(z);
    if (m.zip) {
      const double g = InflationIndex(m, d, r);
      ZeroInflatedContribution(m.type == kFemZeroInflatedNegbin, theta, g, y, z, t);
      E /= 1.0 + std::exp(g);
    } else if (m.stratified) {
      StratifiedNegbinContribution(theta, y, z, t);
    } else {
      LimitedPoissonContribution(m.count_limit, d.limit[Z(r)], y, z, t);
      E = LimitedPoissonMean(m.count_limit, d.limit[Z(r)], E);
    }
    if (mean != nullptr) *mean = E;
    return t.L;
  }
  if (m.count || m.type == kFemGeometric) {
    double lambda = 0.0;
    const double P = CountProbability(m, b, y, z, lambda);
    if (mean != nullptr) *mean = lambda;
    return P;
  }
  if (m.binary) {
    double E = 0.0, S = 0.0, dS = 0.0;
    BinaryLink(m.type, z, E, S, dS);
    return E;
  }
  if (m.ordered) {
    const int j = std::clamp(static_cast<int>(y), 0, m.J);
    double FA = 0.0, FB = 1.0, f = 0.0, df = 0.0;
    if (j > 0) OrderedLinkValues(m.form, (j == 1 ? 0.0 : b[Z(m.K0 + j - 1)]) - z, FA, f, df);
    if (j < m.J) OrderedLinkValues(m.form, (j == 0 ? 0.0 : b[Z(m.K0 + j)]) - z, FB, f, df);
    return FB - FA;
  }
  // Grouped: b holds the reported slopes and sigma, the effect is on the scale of y.
  const double sigma = b[Z(m.K)];
  const int j = static_cast<int>(y);
  double Plo = 0.0, flo = 0.0, Phi = 1.0, fhi = 0.0, m0 = 0.0, m1 = 0.0;
  if (j > 1) Plo = NormalCdfPdfMills((m.limits[Z(j)] - z) / sigma, flo, m0, m1);
  if (j < m.C) Phi = NormalCdfPdfMills((m.limits[Z(j + 1)] - z) / sigma, fhi, m0, m1);
  if (Plo >= Phi) return kMissing;
  return z + sigma * (flo - fhi) / (Phi - Plo);
}

// The log of the probability of observation r's own outcome, given its fitted value P (binary:
// Prob[y=1], a proportion weighting both outcomes; ordered: already the observed cell's).
double OutcomeLogProbability(const FemModel& m, double y, double P) {
  if (!m.binary) return std::log(P);
  double v = 0.0;
  if (y > 0.0) v += y * std::log(P);
  if (y < 1.0) v += (1.0 - y) * std::log(1.0 - P);
  return v;
}

}  // namespace

}  // namespace fixed_effects_report_internal

// ;Res, ;Keep, ;Prob and ;CProb: each row's residual y - P, prediction (binary: 1 when P
// exceeds 0.5; grouped: the conditional mean; ordered: 0; linear: the fitted value), fitted
// value P and the joint probability of its group's outcomes, floored at exp(-100). A row with
// missing data keeps the missing-value code in every kept variable, and so does the joint
// probability of its group.
void KeepFittedValues(const FemModel& m, const FemData& d, const Vec& b, const Vec& effect) {
  if (KeepSlot(1) == 0 && KeepSlot(2) == 0 && KeepSlot(3) == 0 && KeepSlot(5) == 0) return;
  if (IsImputationRunActive() || PredictionModelWords.no_predictions == 1) return;
  {
    // The kept variables, found or created and cleared; the estimator lists by itself.
    const ModelVariableListRecord& L = ModelVariableList;
    std::vector<int> list(Z(L.rhs_count + 2), 0);
    for (int k = 1; k <= L.rhs_count; ++k) list[Z(k)] = L.entry[Z(L.lhs_count + k)];
    const RestoreOnExit list_word(ModelCommandSwitches.Word(kListSwitch), 0);
    const RestoreOnExit kind(ModelVariableList.instrument_count, static_cast<int>(kPredictNone));
    ComputePredictionsAndResiduals(list.data(), b.data(), nullptr);
  }
  const auto variable = [](int slot) { return KeepSlot(slot) >= 2 ? KeepSlot(slot) : 0; };
  const int res = variable(1), keep = variable(2), prob = variable(3), joint = variable(5);
  // A new joint-probability variable is not among those the predictions count.
  if (joint - 1 > DataAreaShape.VariableCount) DataAreaShape.VariableCount = joint - 1;
  for (int g = 0; g < d.G; ++g) {
    const int first = d.start[Z(g)], last = d.start[Z(g + 1)];
    double logp = 0.0;
    bool missing = false;
    for (int r = first; r < last; ++r) {
      const double P = FittedValue(m, d, b, effect[Z(g)], r);
      if (P == kMissing) {
        missing = true;
        continue;
      }
      const double y = d.y[Z(r)];
      double M = m.binary ? (P > 0.5 ? 1.0 : 0.0) : (m.grouped ? P : 0.0);
      // Counts and loglinear regressions: the prediction is E[y], the residual y - E[y]. The
      // tobit's residual is y - E[y] too; the frontier keeps its inefficiency as the residual
      // and the composed residual as the prediction.
      const bool counts =
          m.count || m.loglinear || m.survival || m.tobit || m.linear || m.selection || m.binomial;
      if (counts || m.limited() || m.frontier) FittedValue(m, d, b, effect[Z(g)], r, &M);
      const double yo = m.type == kFemRayleigh ? std::sqrt(2.0 * y) : y;
      const int row = d.rows[Z(r)];
      if (res != 0) StoreDataCell(row, res - 1, m.frontier ? P : yo - (counts ? M : P));
      if (keep != 0) StoreDataCell(row, keep - 1, M);
      if (prob != 0) StoreDataCell(row, prob - 1, P);
      if (joint != 0) logp += OutcomeLogProbability(m, y, P);
    }
    if (joint == 0) continue;
    const double value = missing ? kMissing : std::exp(std::max(logp, kJointLogFloor));
    for (int r = first; r < last; ++r) StoreDataCell(d.rows[Z(r)], joint - 1, value);
  }
  WarnBoundedData();
}

namespace fixed_effects_report_internal {

// The listing: each group's fitted values and outcomes in blocks of nine periods.
void ListFittedValues(const FemModel& m, const FemData& d, const Vec& b, const Vec& effect) {
  WriteOutputLine(m.frontier ? "Obs.  Periods Estimated inefficiencies, E[u|v -/+ u]"
                             : "Obs.  Periods Fitted probabilities and actual outcomes");
  const std::string dash12(12, '-'), dash7(7, '-');
  std::vector<recio::FormatItem> rule{dash12};
  for (int t = 0; t < std::min(d.Tmax, 9); ++t) rule.emplace_back(dash7);
  WriteOutputLine(recio::FormatLine("(A12,9A7)", rule));
  for (int g = 0; g < d.G; ++g) {
    const int first = d.start[Z(g)];
    const int Ti = d.start[Z(g + 1)] - first;
    for (int p0 = 1; p0 <= Ti; p0 += 9) {
      const int p1 = std::min(p0 + 8, Ti);
      // The items keep views of their texts: the texts live here.
      const std::string number =
          p0 == 1 ? recio::FormatLine("(I6.6)", {g + 1}) : std::string(6, ' ');
      static const std::string kActual = "Actual";
      std::vector<recio::FormatItem> line{number, p0, p1};
      std::vector<recio::FormatItem> actual{kActual};
      for (int p = p0; p <= p1; ++p) {
        line.emplace_back(FittedValue(m, d, b, effect[Z(g)], first + p - 1));
        const double y = d.y[Z(first + p - 1)];
        actual.emplace_back(m.type == kFemRayleigh ? std::sqrt(2.0 * y) : y);
      }
      WriteOutputLine(recio::FormatLine("(A6,I3.2,'-',I2.2,9F7.4)", line));
      if (!m.frontier) WriteOutputLine(recio::FormatLine("(6X,A6,9F7.1)", actual));
    }
  }
}

}  // namespace fixed_effects_report_internal

}  // namespace tbk
