// The results of the fixed-effects estimator: the header and description box, the
// coefficient table, the stored results (B, VARB, ALPHAFE, MU, NGROUP), the partial effects at
// the means, the kept variables and the listing of fitted probabilities.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/marginal_effects.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/records/stratified_effects_hook.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/ordered_marginal_effects.h"
#include "fsrc/fixedeffects/fem_limited_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_records.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kInestimableMark = 1e10;
constexpr double kMissing = kFemMissing;
constexpr double kJointLogFloor = -100.0;
constexpr int kDummyHeading = 3;  // the effects table's block kind of a dummy regressor
constexpr int kPeriodSlot = 900;
constexpr int kThresholdSlot = 990;
constexpr int kSigmaSlot = 999;

struct TypeNames {
  const char* output;
  const char* saved;
  const char* title;
};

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

constexpr double kEulerGamma = 0.57721566490153286;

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

namespace {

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

// The count models' m: the average over the estimable groups of the group mean of exp(z).
double MeanOfGroupMeans(const FemModel& m, const FemData& d, const Vec& b, const Vec& a) {
  double total = 0.0;
  int groups = 0;
  for (std::size_t j = 0; j < d.slot.size(); ++j) {
    const int g = d.slot[j];
    double sum = 0.0;
    int used = 0;
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      double z = a[j] + (m.count && m.exposure > 1 ? d.aux[Z(r)] : 0.0);
      for (int k = 1; k <= m.nreg; ++k) z += b[Z(k)] * d.x[Z(r) * Z(m.nreg) + Z(k - 1)];
      const int p = d.period[Z(r)];
      if (m.periods > 0 && p >= 1 && p <= m.periods) z += b[Z(m.nreg + p)];
      sum += std::exp(std::clamp(z, -50.0, 50.0));
      ++used;
    }
    if (used == 0) continue;
    total += sum / used;
    ++groups;
  }
  return groups > 0 ? total / groups : 0.0;
}

// The partial effects at the means with the mean effect: binary types through their link at
// the mean index; the Poisson, negative binomial and geometric counts with E = dE/dz = m.
// A continuous loglinear regression's E[y] at the index z (lambda = e^z) with its first and
// second derivatives in z, and dS/dP, the derivative of S in the shape P (0 without one). b
// holds the reported parameters: the Weibull regression's slopes are on the scale of log y,
// so its index is abar/P + b'x and E = Gamma(1 + 1/P) exp(-abar/P - b'x).
void LoglinearMeanAtMeans(const FemModel& m, const Vec& b, double abar, double bx, double& E,
                          double& S, double& dS, double& dSdP) {
  const double P = m.nanc == 1 ? b[Z(m.K)] : 1.0;
  dSdP = 0.0;
  const double z = abar + bx;
  switch (m.type) {
    case kFemPower: {
      const double l = std::exp(z);
      E = (l + 1.0) / (l + 2.0);
      S = l / ((l + 2.0) * (l + 2.0));
      dS = l * (2.0 - l) / std::pow(l + 2.0, 3.0);
      return;
    }
    case kFemRayleigh:
      E = 1.253314 * std::exp(-0.5 * z);
      S = -0.5 * E;
      dS = 0.25 * E;
      return;
    case kFemWeibull:
      E = std::exp(LogGamma(1.0 + 1.0 / P) - abar / P - bx);
      S = -E;
      dS = E;
      dSdP = S * (abar - Digamma(1.0 + 1.0 / P)) / (P * P);
      return;
    default:  // exponential (P = 1), gamma and inverse Gaussian: E = P/lambda
      E = P * std::exp(-z);
      S = -E;
      dS = E;
      if (m.nanc == 1) dSdP = S / P;
      return;
  }
}

// The tobit's and truncated regression's E[y] at the mean index zbar (b the reported slopes and
// sigma, c the mean limit): u = (zbar - c) delta/sigma, lambda = phi(u)/Phi(u); S = dE/dzbar,
// dS its derivative in zbar and dSds its derivative in sigma.
void LimitedMeanAtMeans(const FemModel& m, const Vec& b, double zbar, double c, double& E,
                        double& S, double& dS, double& dSds) {
  const double sigma = b[Z(m.K)], delta = m.direction;
  const double u = (zbar - c) * delta / sigma;
  double pdf = 0.0, m0 = 0.0, lambda = 0.0;
  const double P = NormalCdfPdfMills(u, pdf, m0, lambda);
  const double truncated_mean = zbar + sigma * lambda * delta;
  double dSdu = 0.0;
  if (m.tobit) {
    E = (1.0 - P) * c + P * truncated_mean;
    S = P;
    dSdu = pdf;
  } else {
    const double rho = lambda * (lambda + u);
    E = truncated_mean;
    S = 1.0 - rho;
    dSdu = rho * (2.0 * lambda + u) - lambda;
  }
  dS = dSdu * delta / sigma;
  dSds = -dSdu * u / sigma;
}

// The mean inflation probability Lambda(gamma'w) over the observations used.
double MeanInflationProbability(const FemModel& m, const FemData& d) {
  double sum = 0.0, used = 0.0;
  for (std::size_t r = 0; r < d.usable.size(); ++r) {
    if (d.usable[r] == 0) continue;
    sum += 1.0 / (1.0 + std::exp(-InflationIndex(m, d, static_cast<int>(r))));
    used += 1.0;
  }
  return used > 0.0 ? sum / used : 0.0;
}

// The binomial's mean number of trials over the observations used.
double MeanTrials(const FemData& d) {
  double sum = 0.0, used = 0.0;
  for (std::size_t r = 0; r < d.usable.size(); ++r) {
    if (d.usable[r] == 0) continue;
    sum += d.aux[r];
    used += 1.0;
  }
  return used > 0.0 ? sum / used : 0.0;
}

// count_mean: the count models' E (= dE/dz), the binomial's mean number of trials.
void ReportPartialEffects(const FemModel& m, const Vec& b, const Vec& V, const Vec& means,
                          double abar, int nc, double count_mean, double mean_limit = 0.0) {
  const int n = m.nreg;
  double bx = 0.0;
  for (int k = 1; k <= n; ++k) bx += b[Z(k)] * means[Z(k)];
  const double zbar = abar + bx;
  double E = count_mean, S = count_mean, dS = count_mean, dSdP = 0.0;
  if (m.binary) BinaryLink(m.type, zbar, E, S, dS);
  if (m.binomial) {
    // E = Nbar p, S = Nbar p (1 - p) at p = Lambda(zbar).
    const double p = 1.0 / (1.0 + std::exp(-zbar));
    E = count_mean * p;
    S = E * (1.0 - p);
    dS = S * (1.0 - 2.0 * p);
  }
  const bool continuous = m.loglinear && m.type != kFemGeometric;
  if (continuous) LoglinearMeanAtMeans(m, b, abar, bx, E, S, dS, dSdP);
  if (m.limited()) LimitedMeanAtMeans(m, b, zbar, mean_limit, E, S, dS, dSdP);
  if (m.survival) {
    // E[log t] = mu + sigma E[e] at the means: its derivatives are the slopes.
    const double sigma = m.nanc == 1 ? b[Z(m.K)] : 1.0;
    const bool extreme = m.type == kFemWeibullSurvival || m.type == kFemExponentialSurvival;
    E = zbar - (extreme ? sigma * kEulerGamma : 0.0);
    S = 1.0;
    dS = 0.0;
  }
  const std::string rule = "+-------------------------------------------+";
  WriteOutputLine(rule);
  WriteOutputLine("| Partial derivatives of E[y] = F[*]   with |");
  WriteOutputLine("| respect to the vector of characteristics. |");
  WriteOutputLine("| They are computed at the means of the Xs. |");
  WriteOutputLine(recio::FormatLine("('| Estimated E[y|means,mean alphai]=',F8.3,' |')", {E}));
  WriteOutputLine(recio::FormatLine("('| Estimated scale factor for dE/dx=',F8.3,' |')", {S}));
  WriteOutputLine(rule);
  EstimationResult r;
  r.b.assign(Z(n + 1), 0.0);
  r.V.assign(Z(n * n + 1), 0.0);
  r.codes.assign(Z(n + 1), 0);
  r.aux.assign(Z(n + 1), 0.0);
  Vec Jm(Z(n * n + 1), 0.0);
  for (int i = 1; i <= n; ++i) {
    r.b[Z(i)] = S * b[Z(i)];
    r.codes[Z(i)] = m.reg[Z(i - 1)];
    for (int j = 1; j <= n; ++j)
      Jm[Z((i - 1) * n + j)] = (i == j ? S : 0.0) + dS * b[Z(i)] * means[Z(j)];
  }
  // A regressor that is 0 or 1 in every row: the change of E[y] from 0 to 1 with the others
  // at their means, and the derivatives of that difference.
  if (m.binary) {
    std::vector<int> codes(Z(n + 2), 0);
    for (int i = 1; i <= n; ++i) codes[Z(i)] = m.reg[Z(i - 1)];
    Vec unused(Z(n * n + n + 2), 0.0), x(means.begin(), means.begin() + n + 1);
    FlagDummyRegressors(codes.data(), n, b.data(), unused.data(), unused.data(), x.data(),
                        kDummyFlagsOnly);
    for (int i = 1; i <= n; ++i) {
      if (DummyRegressorFlags[At(std::min(i, kDummyFlagSlots))] != 'Y') continue;
      if (means[Z(i)] < 0.0 || means[Z(i)] > 1.0) continue;
      x[Z(i)] = 1.0;
      double t1 = abar;
      for (int j = 1; j <= n; ++j) t1 += b[Z(j)] * x[Z(j)];
      const double t0 = t1 - b[Z(i)];
      double F1 = 0.0, f1 = 0.0, F0 = 0.0, f0 = 0.0, unused_dS = 0.0;
      BinaryLink(m.type, t1, F1, f1, unused_dS);
      BinaryLink(m.type, t0, F0, f0, unused_dS);
      r.b[Z(i)] = F1 - F0;
      for (int j = 1; j <= n; ++j)
        Jm[Z((i - 1) * n + j)] = (f1 - f0) * x[Z(j)] + (i == j ? f0 : 0.0);
      x[Z(i)] = means[Z(i)];
      r.blocks.push_back({i, kDummyHeading, "Dummy"});
    }
  }
  for (int i = 1; i <= n; ++i) r.aux[Z(i)] = r.b[Z(i)] * means[Z(i)] / E;
  // The shape P of the gamma, Weibull and inverse Gaussian regressions (slot nc) moves the
  // effects too: its column dS/dP b joins the Jacobian.
  // The tobit's and truncated regression's sigma (slot nc) likewise.
  const bool shape = (continuous && m.nanc == 1) || m.limited();
  const int w = shape ? n + 1 : n;
  auto J = [&](int i, int k) {
    if (k <= n) return Jm[Z((i - 1) * n + k)];
    return dSdP * b[Z(i)];
  };
  auto Vat = [&](int k, int l) { return V[Z(((k <= n ? k : nc) - 1) * nc + (l <= n ? l : nc))]; };
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double v = 0.0;
      for (int k = 1; k <= w; ++k)
        for (int l = 1; l <= w; ++l) v += J(i, k) * Vat(k, l) * J(j, l);
      r.V[Z((i - 1) * n + j)] = v;
    }
  r.results_header = false;
  r.door = TableDoor::kPartialEffects;
  r.form = CovarianceForm::kUnclustered;
  PublishTable(r);
}

// The ordered model's partial effects at the means: the slopes, the mean effect as the
// constant (its variance that of the mean effect, its covariances 0), the thresholds.
void ReportOrderedPartialEffects(const FemModel& m, const Vec& b, const Vec& V, double abar,
                                 double vabar) {
  const int K = m.K, K0 = m.K0;
  const int k1 = m.nreg + 1, n = k1 + m.J - 1;
  Vec bo(Z(n + 1), 0.0), Vo(Z(n * n + 1), 0.0);
  std::vector<int> list(Z(k1 + 1), 1);
  auto from = [&](int i) { return i <= m.nreg ? i : K0 + (i - k1); };  // index into b
  for (int i = 1; i <= n; ++i) {
    if (i == k1) continue;
    bo[Z(i)] = b[Z(from(i))];
    for (int j = 1; j <= n; ++j)
      if (j != k1) Vo[Z((i - 1) * n + j)] = V[Z((from(i) - 1) * K + from(j))];
  }
  bo[Z(k1)] = abar;
  Vo[Z((k1 - 1) * n + k1)] = vabar;
  for (int i = 1; i <= m.nreg; ++i) list[Z(i)] = m.reg[Z(i - 1)];
  int mode = 0;
  PrintOrderedMarginalEffects(bo.data(), bo.data() + k1, Vo.data(), list.data(), k1, m.J, m.form,
                              mode);
}

// A M A' for K x K matrices A and M by rows (1-based).
Vec Sandwich(const Vec& A, const Vec& M, int K) {
  Vec AM(Z(K * K + 1), 0.0), out(Z(K * K + 1), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int k = 1; k <= K; ++k) {
      const double aik = A[Z((i - 1) * K + k)];
      if (aik == 0.0) continue;
      for (int j = 1; j <= K; ++j) AM[Z((i - 1) * K + j)] += aik * M[Z((k - 1) * K + j)];
    }
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) {
      double v = 0.0;
      for (int k = 1; k <= K; ++k) v += AM[Z((i - 1) * K + k)] * A[Z((j - 1) * K + k)];
      out[Z((i - 1) * K + j)] = v;
    }
  return out;
}

// The covariance of the estimates (by rows): the inverse of -H, or with ;Cluster V S V with S
// the groups' score outer products scaled by n/(n - 1).
Vec CovarianceOfEstimates(const FemModel& m, const FemData& d, const Vec& Vp,
                          const FemPassSums& s) {
  const int K = m.K;
  const int slots = static_cast<int>(d.slot.size());
  Vec V(Z(K * K + 1), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) V[Z((i - 1) * K + j)] = Vp[Z(PackedIndex(i, j))];
  if (!m.cluster || slots <= 1) return V;
  const double scale = static_cast<double>(slots) / (slots - 1);
  Vec S(Z(K * K + 1), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) S[Z((i - 1) * K + j)] = s.C[Z(PackedIndex(i, j))] * scale;
  return Sandwich(V, S, K);
}

// True when the last parameter is a precision 1/sigma reported as sigma.
bool ReportsSigma(const FemModel& m) {
  return m.grouped || m.limited() || (m.survival && m.nanc == 1);
}

// The truncated-normal frontier's (gamma, theta, lambda, delta) reported as (beta, sigma,
// lambda, delta') = (gamma/theta, 1/theta, lambda, delta lambda/theta), the mean of u on the
// scale of y as the pooled frontier reports it; V carried by the Jacobian. Returns sigma.
double ReportedTruncatedNormalFrontier(const FemModel& m, Vec& b, Vec& V) {
  const int K = m.K, t = m.theta_slot(), l = m.lambda_slot();
  const double sigma = 1.0 / b[Z(t)], lambda = b[Z(l)];
  Vec Jm(Z(K * K + 1), 0.0);
  auto J = [&](int i, int j) -> double& { return Jm[Z((i - 1) * K + j)]; };
  for (int k = 1; k < t; ++k) {
    J(k, k) = sigma;
    J(k, t) = -b[Z(k)] * sigma * sigma;
    b[Z(k)] *= sigma;
  }
  J(t, t) = -sigma * sigma;
  J(l, l) = 1.0;
  for (int k = l + 1; k <= K; ++k) {
    J(k, k) = sigma * lambda;
    J(k, t) = -b[Z(k)] * lambda * sigma * sigma;
    J(k, l) = b[Z(k)] * sigma;
    b[Z(k)] *= sigma * lambda;
  }
  b[Z(t)] = sigma;
  V = Sandwich(Jm, V, K);
  return sigma;
}

// The frontier's (gamma, theta, lambda) reported as (beta, sigma, lambda) = (gamma/theta,
// 1/theta, lambda), the exponential frontier's (gamma, theta, theta_u) as (gamma/theta, sigma_v
// = 1/theta, theta theta_u), the selection model's (gamma, theta, r) as (gamma/theta, 1/theta,
// r/sqrt(1 + r^2)); V carried by the Jacobian. Returns sigma.
double ReportedPrecisionParameters(const FemModel& m, Vec& b, Vec& V) {
  const int K = m.K;
  if (m.mean_frontier) return ReportedTruncatedNormalFrontier(m, b, V);
  const double sigma = 1.0 / b[Z(K - 1)];
  Vec Jm(Z(K * K + 1), 0.0);
  for (int k = 1; k < K - 1; ++k) {
    Jm[Z((k - 1) * K + k)] = sigma;
    Jm[Z((k - 1) * K + K - 1)] = -b[Z(k)] * sigma * sigma;
    b[Z(k)] *= sigma;
  }
  b[Z(K - 1)] = sigma;
  Jm[Z((K - 2) * K + K - 1)] = -sigma * sigma;
  Jm[Z((K - 1) * K + K)] = 1.0;
  if (m.exponential) {
    // theta_u in units of sigma_v reported on the scale of y: theta_u/sigma_v.
    Jm[Z((K - 1) * K + K - 1)] = b[Z(K)];
    Jm[Z((K - 1) * K + K)] = 1.0 / sigma;
    b[Z(K)] /= sigma;
  }
  if (m.selection) {
    const double r = b[Z(K)], S2 = 1.0 + r * r;
    Jm[Z((K - 1) * K + K)] = 1.0 / (S2 * std::sqrt(S2));
    b[Z(K)] = r / std::sqrt(S2);
  }
  V = Sandwich(Jm, V, K);
  return sigma;
}

// Grouped data and the survival forms: (gamma, theta) reported as (beta, sigma) =
// (gamma/theta, 1/theta); the negative binomial's theta as the overdispersion alpha = 1/theta.
// V is carried by the Jacobian of the map. Returns sigma (1 for the other models).
double ReportedParameters(const FemModel& m, Vec& b, Vec& V) {
  const int K = m.K;
  if (m.type == kFemNegbin) {
    const double alpha = 1.0 / b[Z(K)];
    Vec Jm(Z(K * K + 1), 0.0);
    for (int k = 1; k < K; ++k) Jm[Z((k - 1) * K + k)] = 1.0;
    Jm[Z((K - 1) * K + K)] = -alpha * alpha;
    b[Z(K)] = alpha;
    V = Sandwich(Jm, V, K);
    return 1.0;
  }
  if (m.type == kFemWeibull) {
    // The slopes on the scale of the log of y: b/P.
    const double P = b[Z(K)];
    Vec Jm(Z(K * K + 1), 0.0);
    for (int k = 1; k < K; ++k) {
      Jm[Z((k - 1) * K + k)] = 1.0 / P;
      Jm[Z((k - 1) * K + K)] = -b[Z(k)] / (P * P);
      b[Z(k)] /= P;
    }
    Jm[Z((K - 1) * K + K)] = 1.0;
    V = Sandwich(Jm, V, K);
    return 1.0;
  }
  if (m.variance_frontier) return 1.0;  // reported as estimated
  if (m.frontier || m.selection) return ReportedPrecisionParameters(m, b, V);
  if (m.bivariate) {
    // c reported as rho = (e^c - 1)/(e^c + 1).
    const double ec = std::exp(b[Z(K)]);
    const double slope = 2.0 * ec / ((ec + 1.0) * (ec + 1.0));
    Vec Jm(Z(K * K + 1), 0.0);
    for (int k = 1; k < K; ++k) Jm[Z((k - 1) * K + k)] = 1.0;
    Jm[Z((K - 1) * K + K)] = slope;
    b[Z(K)] = (ec - 1.0) / (ec + 1.0);
    V = Sandwich(Jm, V, K);
    return 1.0;
  }
  if (!ReportsSigma(m)) return 1.0;
  const double sigma = 1.0 / b[Z(K)];
  // The tobit's and truncated regression's direction delta: beta = gamma sigma delta.
  const double delta = m.limited() ? m.direction : 1.0;
  Vec Jm(Z(K * K + 1), 0.0);
  for (int k = 1; k < K; ++k) {
    Jm[Z((k - 1) * K + k)] = sigma * delta;
    Jm[Z((k - 1) * K + K)] = -b[Z(k)] * sigma * sigma * delta;
    b[Z(k)] *= sigma * delta;
  }
  b[Z(K)] = sigma;
  Jm[Z((K - 1) * K + K)] = -sigma * sigma;
  V = Sandwich(Jm, V, K);
  return sigma;
}

// The zero-inflated forms: the inflation coefficients, held at their first-step values, join
// the estimates after the index coefficients (before theta) with their first-step covariance
// block and no covariance with the estimates.
void InsertHeldCoefficients(const FemModel& m, Vec& b, Vec& V) {
  const int K = m.K, K0 = m.K0, M = static_cast<int>(m.gamma.size()), n = K + M;
  // The slot of b that reported parameter i comes from; 0 for a held one.
  auto from = [&](int i) { return i <= K0 ? i : (i <= K0 + M ? 0 : i - M); };
  Vec b2(Z(n + 1), 0.0), V2(Z(n * n + 1), 0.0);
  for (int i = 1; i <= n; ++i) {
    b2[Z(i)] = from(i) > 0 ? b[Z(from(i))] : m.gamma[Z(i - K0 - 1)];
    for (int j = 1; j <= n; ++j) {
      double v = 0.0;
      if (from(i) > 0 && from(j) > 0)
        v = V[Z((from(i) - 1) * K + from(j))];
      else if (from(i) == 0 && from(j) == 0)
        v = m.gamma_V[Z((i - K0 - 1) * M + (j - K0 - 1))];
      V2[Z((i - 1) * n + j)] = v;
    }
  }
  b = b2;
  V = V2;
}

// The header and the description box.
// n: the N of the header (negative: the sample's size).
void WriteDescription(const FemModel& m, const FemData& d, const TypeNames& names, double F,
                      int n) {
  EngineName lhs;
  GetVariableName(m.y, lhs);
  OutputPageBuffer.line[At(1)] =
      OutputLine(recio::FormatLine("('FIXED EFFECTS ',A6,' Model')", {std::string(names.output)}));
  PrintModelResultsHeader(d.G + m.K - d.flagged, 0, 0.0, F, lhs, n);
  if (m.ordered) {
    static const char* const kForms[] = {"Normal  ", "Logistic", "Weibull ",
                                         "ArcTan  ", "Normal  ", "Gompertz"};
    AddResultsBoxLine(recio::FormatLine("('Probability model based on ',A8)",
                                        {std::string(kForms[std::min(m.form, 5)])}));
  }
  if (d.balanced)
    AddResultsBoxLine(
        recio::FormatLine("('Sample is',I4,' pds and',I6,' individuals')", {d.T, d.G}));
  else
    AddResultsBoxLine(recio::FormatLine("('Unbalanced panel has',I7,' individuals')", {d.G}));
  AddResultsBoxLine(recio::FormatLine("('Skipped',I5,' groups with inestimable ai')", {d.flagged}));
  if (m.cluster) AddResultsBoxLine("Cluster correction of VC is based on panel spec.");
  if (m.count && m.exposure > 1) {
    EngineName exposure;
    GetVariableName(m.exposure, exposure);
    AddResultsBoxLine(recio::FormatLine("('Exposure variable for count data = ',A8)",
                                        {std::string(exposure.padded())}));
  }
  const bool count_limit = m.count_limit != FemCountLimit::kNone;
  if (m.limited() || count_limit) {
    // A count limit is an upper one unless the counts are truncated from below.
    const bool lower =
        count_limit ? m.count_limit == FemCountLimit::kTruncatedBelow : m.direction > 0.0;
    const std::string side = lower ? "(Lower)" : "(Upper)";
    const std::string kind =
        m.tobit || m.count_limit == FemCountLimit::kCensored ? "censoring " : "truncation";
    const int variable = count_limit ? m.limit_keys.variable : m.limit_variable;
    const double value = count_limit ? m.limit_keys.value : m.limit_value;
    if (variable > 1) {
      EngineName limit;
      GetVariableName(variable, limit);
      AddResultsBoxLine(recio::FormatLine("(A7,1X,A10,' given by     ',A8)",
                                          {side, kind, std::string(limit.padded())}));
    } else {
      AddResultsBoxLine(recio::FormatLine("(A7,1X,A10,' limit is',F12.2)", {side, kind, value}));
    }
  }
  if (m.periods > 0)
    AddResultsBoxLine(recio::FormatLine("('No. of period specific effects=',I2)", {m.periods}));
  if (CommandReaderState.skip_switch == 1 && d.missing_groups > 0)
    AddResultsBoxLine(
        recio::FormatLine("('Missing data: Skipped',I9,' individuals.')", {d.missing_groups}));
  AddResultsBoxLine(names.title);
  if (d.fractional) AddResultsBoxLine("Model fit with fractional response data");
  if (m.selection) {
    EngineName selection;
    GetVariableName(m.d, selection);
    AddResultsBoxLine(
        recio::FormatLine("(A9,' effects model based on ',A8)",
                          {std::string("Selection"), std::string(selection.padded())}));
  }
  if (m.two_step())
    AddResultsBoxLine(
        m.bootstraps > 0
            ? recio::FormatLine("('Std. errors based on',I3,' bootstraps.')", {m.bootstraps})
            : std::string("Std. errors treat probit as known."));
  if (m.ordered) {
    static const char* const kTitles[] = {
        "Ordered probit (normal) model",     "Ordered LOGIT probability model",
        "Ordered WEIBULL probability model", "Ordered ARCTANGENT probability model",
        "Ordered probit (normal) model",     "Ordered GOMPERTZ probability model"};
    AddResultsBoxLine(kTitles[std::min(m.form, 5)]);
    AddResultsBoxLine(recio::FormatLine("('LHS variable = values 0,1,...,',I2)", {m.J}));
  }
}

}  // namespace

// The table's rows: the regressors (with their means), the period effects, and the headings
// and labels of the ancillary parameters of each model type. K counts the reported
// parameters, the M held inflation coefficients among them.
void LabelRows(const FemModel& m, const Vec& means, int K, int M, EstimationResult& r) {
  const int K0 = m.K0;
  r.codes.assign(Z(K + 1), 0);
  r.aux.assign(Z(K + 1), 0.0);
  for (int k = 1; k <= m.nreg; ++k) {
    r.codes[Z(k)] = m.reg[Z(k - 1)];
    r.aux[Z(k)] = means[Z(k)];
  }
  for (int p = 1; p <= m.periods; ++p) {
    r.codes[Z(m.nreg + p)] = kPeriodSlot + p;
    r.label_slots.push_back({kPeriodSlot + p, recio::FormatLine("('Period',I2)", {p})});
  }
  r.blocks.push_back({1, 1,
                      m.frontier    ? "Production / Cost parameters"
                      : m.selection ? "Selected regression parameters"
                      : m.bivariate ? "Parameters of selected probit equation"
                      : m.zip       ? "Variables in count data regression"
                                    : "Index function for probability"});
  if (m.selection) {
    r.codes[Z(K - 1)] = kSigmaSlot;
    r.codes[Z(K)] = kSigmaSlot - 1;
    r.label_slots.push_back({kSigmaSlot, "Sigma"});
    r.label_slots.push_back({kSigmaSlot - 1, "Rho"});
    r.blocks.push_back({K - 1, 2, "Regression standard deviation"});
    r.blocks.push_back({K, 3, "Correlation coefficient"});
  }
  if (m.bivariate) {
    r.codes[Z(K)] = kSigmaSlot - 1;
    r.label_slots.push_back({kSigmaSlot - 1, "Rho"});
    r.blocks.push_back({K, 2, "Correlation coefficient"});
  }
  if (m.zip) {
    for (int i = 1; i <= M; ++i) r.codes[Z(K0 + i)] = m.second_list[Z(i - 1)];
    r.blocks.push_back({K0 + 1, 2,
                        m.type == kFemZeroInflatedNegbin
                            ? "Variables in LOGIT regime probability"
                            : "First Step Estimates of Zero Inflation Equation"});
  }
  if (m.type == kFemZeroInflatedNegbin) {
    r.codes[Z(K)] = kSigmaSlot;
    r.label_slots.push_back({kSigmaSlot, "Theta"});
    r.blocks.push_back({K, 3, "Overdispersion parameter in NegBin model"});
  }
  if (m.variance_frontier) {
    // The coefficients of ln sigma_u^2 (its constant the effects) and the constant of ln
    // sigma_v^2, headed as the pooled frontier heads them.
    for (int i = 1; i < K - m.K0; ++i) r.codes[Z(m.K0 + i)] = m.second_list[Z(i - 1)];
    r.codes[Z(K)] = 1;
    if (K - m.K0 > 1) r.blocks.push_back({m.K0 + 1, 2, "Parameters in variance of u (one sided)"});
    r.blocks.push_back({K, 3, "Parameters in variance of v (symmetric)"});
  }
  if (m.frontier && !m.variance_frontier) {
    const int t = m.theta_slot(), l = m.lambda_slot();
    r.codes[Z(t)] = kSigmaSlot;
    r.codes[Z(l)] = kSigmaSlot - 1;
    r.label_slots.push_back({kSigmaSlot, "Sigma"});
    r.label_slots.push_back({kSigmaSlot - 1, m.exponential ? "Theta(u)" : "Lambda"});
    r.blocks.push_back({t, 2, "Variance parameter for v +/- u"});
    r.blocks.push_back(
        {l, 3, m.exponential ? "Asymmetry parameter, Theta(u)" : "Asymmetry parameter, lambda"});
  }
  if (m.mean_frontier) {
    for (int i = 1; i <= K - m.lambda_slot(); ++i)
      r.codes[Z(m.lambda_slot() + i)] = m.second_list[Z(i - 1)];
    r.blocks.push_back({m.lambda_slot() + 1, 4, "Mean of underlying truncated distribution"});
  }
  for (int j = 1; m.ordered && j < m.J; ++j) {
    r.codes[Z(K0 + j)] = kThresholdSlot + j;
    r.label_slots.push_back({kThresholdSlot + j, recio::FormatLine("('Mu(',I2.2,')  ')", {j})});
  }
  if (m.type == kFemGamma || m.type == kFemWeibull || m.type == kFemInverseGaussian) {
    r.codes[Z(K)] = kSigmaSlot;
    r.label_slots.push_back({kSigmaSlot, "P_scale"});
    r.blocks.push_back({K, 2,
                        m.type == kFemGamma     ? "Scale parameter for gamma distribution"
                        : m.type == kFemWeibull ? "Scale parameter for Weibull distribution"
                                                : "Scale parameter for InvGauss distribution"});
  }
  if (m.type == kFemNegbin || m.stratified) {
    r.codes[Z(K)] = kSigmaSlot;
    r.label_slots.push_back({kSigmaSlot, "Alpha"});
    r.blocks.push_back({K, 2, "Overdispersion parameter"});
  }
  if (ReportsSigma(m)) {
    r.codes[Z(K)] = kSigmaSlot;
    r.label_slots.push_back({kSigmaSlot, "Std.Dev."});
    r.blocks.push_back({K, 2, "Variance parameter given is sigma"});
  }
}

// The on-site negative binomial's average partial effects over the rows of the estimable groups:
// each row's group effect (with its period effect and log exposure) is a fixed offset of the
// mean index; the regressors' coefficients and alpha carry their covariance.
void ReportStratifiedEffects(const FemModel& m, const FemData& d, const Vec& b, const Vec& V,
                             const Vec& effect) {
  const int n = m.nreg, K = m.K;
  StratifiedEffectsInputs in;
  in.b.assign(Z(n + 2), 0.0);
  in.V.assign(Z((n + 1) * (n + 1) + 1), 0.0);
  std::vector<int> at(Z(n + 2), 0);
  for (int k = 1; k <= n; ++k) at[Z(k)] = k;
  at[Z(n + 1)] = K;
  for (int i = 1; i <= n + 1; ++i) {
    in.b[Z(i)] = b[Z(at[Z(i)])];
    for (int j = 1; j <= n + 1; ++j)
      in.V[Z((i - 1) * (n + 1) + j)] = V[Z((at[Z(i)] - 1) * K + at[Z(j)])];
  }
  in.meanList.assign(Z(n + 1), 0);
  for (int k = 1; k <= n; ++k) in.meanList[Z(k)] = m.reg[Z(k - 1)];
  in.dispersionList.assign(1, 0);
  for (int g = 0; g < d.G; ++g)
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0 || d.slot_of_group[Z(g)] < 0) continue;
      const double* x = d.x.data() + Z(r) * Z(n);
      double offset = effect[Z(g)];
      const int p = d.period[Z(r)];
      if (m.periods > 0 && p >= 1 && p <= m.periods) offset += b[Z(n + p)];
      if (m.exposure > 1) offset += d.aux[Z(r)];
      in.x.insert(in.x.end(), x, x + n);
      in.offset.push_back(offset);
      ++in.N;
    }
  StratifiedEffectsHandovers.report(in);
}

void ReportFixedEffectsModel(const FemModel& m, const FemData& d, const Vec& b_in, const Vec& a,
                             const Vec& Vp, const FemPassSums& s, int status) {
  const int M = static_cast<int>(m.gamma.size());
  const int K = m.K + M, K0 = m.K0;  // K: the reported parameters, the held ones among them
  const int slots = static_cast<int>(d.slot.size());
  Vec V = CovarianceOfEstimates(m, d, Vp, s);
  Vec b = b_in;
  const double sigma = ReportedParameters(m, b, V);
  if (M > 0) InsertHeldCoefficients(m, b, V);
  Vec effect(Z(d.G), 0.0);
  // The effects on the scale of y; in the mean of u, of the mean's coefficients (sigma lambda).
  const double effect_scale = m.limited()        ? sigma * m.direction
                              : m.effect_in_mean ? sigma * b[Z(m.lambda_slot())]
                              : ReportsSigma(m) || m.frontier || m.selection ? sigma
                                                                             : 1.0;
  // The effects: estimated, or the marks of the inestimable groups.
  double abar = 0.0, a2 = 0.0;
  for (int j = 0; j < slots; ++j) {
    const double v = a[Z(j)] * effect_scale;
    abar += v;
    a2 += v * v;
  }
  abar /= std::max(slots, 1);
  const double vabar = (a2 / std::max(slots, 1) - abar * abar) / std::max(slots, 1);
  Vec alphafe(Z(d.G), 0.0);
  for (int g = 0; g < d.G; ++g) {
    const int j = d.slot_of_group[Z(g)];
    if (j >= 0) {
      alphafe[Z(g)] = a[Z(j)] * effect_scale;
      effect[Z(g)] = alphafe[Z(g)];
    } else {
      const bool ones =
          d.ycount[Z(g)] > 0 && m.binary && std::fabs(d.ysum[Z(g)] - d.ycount[Z(g)]) < 0.01;
      alphafe[Z(g)] = ones ? kInestimableMark : -kInestimableMark;
      effect[Z(g)] = abar;
    }
  }
  // The regressor means over the observations used.
  Vec means(Z(K + 1), 0.0);
  double used = 0.0;
  for (std::size_t r = 0; r < d.usable.size(); ++r) {
    if (d.usable[r] == 0) continue;
    used += 1.0;
    for (int k = 1; k <= m.nreg; ++k) means[Z(k)] += d.x[r * Z(m.nreg) + Z(k - 1)];
  }
  for (int k = 1; k <= m.nreg; ++k) means[Z(k)] /= std::max(used, 1.0);

  // The truncated regression's likelihood takes only the rows beyond the limit: N counts
  // those (the other models report the sample).
  int entered = 0;
  for (const int u : s.used) entered += u;
  const double n = m.truncated ? entered : DataAreaShape.SampleCount;

  const TypeNames names = NamesOf(m);
  WriteDescription(m, d, names, s.F, m.truncated ? entered : -1);

  EstimationResult r;
  r.b = b;
  r.V = V;
  r.form = CovarianceForm::kUnclustered;
  r.results_header = false;
  LabelRows(m, means, K, M, r);
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarLogl, s.F}, {kScalarKreg, static_cast<double>(m.nreg)}, {kScalarNreg, n}};
  const bool half_normal_parts = m.frontier && !m.variance_frontier;
  if (ReportsSigma(m) || half_normal_parts || m.selection) r.scalars.push_back({kScalarS, sigma});
  if (m.two_step()) r.scalars.push_back({kScalarRho, b[Z(K)]});
  // The frontier's variance parts: sigma_u = sigma lambda/sqrt(1 + lambda^2), sigma_v the rest.
  // The exponential frontier's: sigma_v = sigma, sigma_u = 1/theta (the mean of u).
  const double lambda = half_normal_parts ? b[Z(m.lambda_slot())] : 0.0;
  const double sigma_u =
      m.exponential ? 1.0 / lambda : sigma * lambda / std::sqrt(1.0 + lambda * lambda);
  const double sigma_v =
      m.exponential ? sigma : std::sqrt(std::max(sigma * sigma - sigma_u * sigma_u, 0.0));
  // The exponential frontier's theta goes to the result scalar THETA itself (renaming LMDA
  // would leave two scalars of that name).
  if (m.frontier && m.exponential) r.scalars.push_back({kScalarTheta, lambda});
  if (half_normal_parts && !m.exponential) r.scalars.push_back({kScalarLmda, lambda, "LMDA"});
  if (m.type == kFemGamma) r.scalars.push_back({kScalarLmda, b[Z(K)], "PGAMMA"});
  if (m.type == kFemWeibull) r.scalars.push_back({kScalarLmda, b[Z(K)], "PWEIBULL"});
  if (m.type == kFemInverseGaussian) r.scalars.push_back({kScalarLmda, b[Z(K)], "PNVGAUSS"});
  r.labels.list = r.codes;
  r.labels.names.assign(Z(K + 1), EngineName());
  for (int k = 1; k <= K; ++k)
    if (r.codes[Z(k)] >= kPeriodSlot) {
      std::string label;
      for (const LabelSlot& l : r.label_slots)
        if (l.slot == r.codes[Z(k)]) label = l.name;
      r.labels.names[Z(k)] = EngineName(label);
    }
  if (m.nreg > 0) r.labels.prefixed.push_back({1, m.nreg, "B", "", 1});
  if (M > 0) r.labels.prefixed.push_back({K0 + 1, M, "B", "", 1});
  if (m.mean_frontier)
    r.labels.prefixed.push_back({m.lambda_slot() + 1, K - m.lambda_slot(), "B", "", 1});
  if (m.variance_frontier) r.labels.prefixed.push_back({m.K0 + 1, K - m.K0, "B", "", 1});
  r.table_entry.label = names.saved;
  r.table_entry.statistics = {{"Log-L   ", s.F}, {"LogLNoFE", 0.0}};
  // Only a search that converged (status 0) or reached its iteration limit (1) is reported.
  r.exit_code = status == 0 ? ExitCode::kFinished : ExitCode::kOptimizerStopped;
  if (m.binary && m.nreg > 0) {
    // PARTIALS: the slopes and the mean effect as the constant.
    const int n = m.nreg + 1;
    PartialsSetup& ps = r.partials;
    ps.type = FittedFunctionCode(FittedFunctionOf(m));
    ps.b.assign(Z(n + 2), 0.0);  // the set-up also reads the slot after the last (no theta)
    ps.V.assign(Z(n * n + 1), 0.0);
    ps.list.assign(Z(n + 2), 0);
    for (int i = 1; i <= m.nreg; ++i) {
      ps.b[Z(i)] = b[Z(i)];
      ps.list[Z(i)] = m.reg[Z(i - 1)];
      for (int j = 1; j <= m.nreg; ++j) ps.V[Z((i - 1) * n + j)] = V[Z((i - 1) * K + j)];
    }
    ps.b[Z(n)] = abar;
    ps.list[Z(n)] = 1;
    ps.m1 = n;
    ps.m2 = n;
  }
  PublishEstimates(r, [&] {
    int err = 0;
    if (m.binary && m.nreg > 0) {
      // PARTIALS analyses Prob[y = 1] of the binary response.
      PartialsModelSetup.outcome_form = 2;
      PartialsModelSetup.y1 = m.y;
      PartialsModelSetup.y2 = 0;
    }
    if (CurrentCommandNumber > 0) StoreNamedMatrix(alphafe, EngineName("ALPHAFE"), d.G, 1, err);
    SetScalarByName(EngineName("NGROUP"), static_cast<double>(d.G), err);
    if (m.frontier) {
      if (half_normal_parts) {
        WriteOutputLine(
            recio::FormatLine("('Sigma(',A16,F17.5)", {std::string("u) (1 sided)  ="), sigma_u}));
        WriteOutputLine(
            recio::FormatLine("('Sigma(',A16,F17.5)", {std::string("v) (symmetric)="), sigma_v}));
        SetScalarByName(EngineName("SIGMAU"), sigma_u, err);
        SetScalarByName(EngineName("SIGMAV"), sigma_v, err);
      }
      SetScalarByName(EngineName("TFEMLE"), 1.0, err);
    }
    if (m.ordered && m.J > 1) {
      Vec mu(b.begin() + K0 + 1, b.begin() + K0 + m.J);
      StoreNamedMatrix(mu, EngineName("MU"), m.J - 1, 1, err);
    }
    if (m.marginal && m.binary && m.nreg > 0) ReportPartialEffects(m, b, V, means, abar, K, 0.0);
    const bool limits = m.zero_truncated || m.count_limit != FemCountLimit::kNone;
    if (m.marginal && m.stratified && StratifiedEffectsHandovers.report != nullptr) {
      ReportStratifiedEffects(m, d, b, V, effect);
    } else if (m.marginal && (limits || m.stratified)) {
      // The effects of the limited and on-site means are not built: the fit stands, the
      // request is refused.
      ReportFormNotAvailable(m.verb + ";FEM with " +
                             (m.stratified       ? "Model=NBE"
                              : m.zero_truncated ? "Truncation"
                                                 : "Limit") +
                             ";Marginal");
    } else if (m.marginal && (m.count || m.type == kFemGeometric) && m.nreg > 0) {
      // The zero-inflated forms: E = m (1 - Fbar), Fbar the mean inflation probability.
      const double m_count = MeanOfGroupMeans(m, d, b_in, a);
      ReportPartialEffects(m, b, V, means, abar, K,
                           m.zip ? m_count * (1.0 - MeanInflationProbability(m, d)) : m_count);
    }
    if (m.marginal && m.binomial && m.nreg > 0)
      ReportPartialEffects(m, b, V, means, abar, K, MeanTrials(d));
    if (m.marginal && (m.survival || (m.loglinear && m.type != kFemGeometric)) && m.nreg > 0)
      ReportPartialEffects(m, b, V, means, abar, K, 0.0);
    if (m.marginal && m.ordered && m.nreg > 0) ReportOrderedPartialEffects(m, b, V, abar, vabar);
    if (m.marginal && m.limited() && m.nreg > 0) {
      // The limit at its mean over the observations used.
      double c = 0.0, n = 0.0;
      for (std::size_t r = 0; r < d.usable.size(); ++r)
        if (d.usable[r] != 0) {
          c += d.aux[r];
          n += 1.0;
        }
      ReportPartialEffects(m, b, V, means, abar, K, 0.0, c / std::max(n, 1.0));
    }
    KeepFittedValues(m, d, b, effect);
    if (m.list_switch) ListFittedValues(m, d, b, effect);
  });
}

}  // namespace tbk
