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
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_effects_hooks.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/fixedeffects/fixed_effects_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_records.h"
#include "fsrc/fixedeffects/fixed_effects_report_internal.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace fixed_effects_report_internal;

namespace fixed_effects_report_internal {

namespace {

constexpr double kInestimableMark = 1e10;
constexpr int kPeriodSlot = 900;
constexpr int kThresholdSlot = 990;
constexpr int kSigmaSlot = 999;

// A M A' for K x K matrices A and M by rows (1-based).
Vec Sandwich(const Vec& A, const Vec& M, int K) {
  Vec out(Z(K * K + 1), 0.0);
  CarryCovarianceBySparseJacobian(K, K, A.data(), M.data(), out.data());
  return out;
}

// The covariance of the estimates (by rows): the inverse of -H, or with ;Cluster V S V with S
// the groups' score outer products scaled by n/(n - 1).
Vec CovarianceOfEstimates(const FemModel& m, const FemData& d, const Vec& Vp,
                          const FemPassSums& s) {
  const int K = m.K;
  const int slots = static_cast<int>(d.slot.size());
  Vec V(Z(K * K + 1), 0.0);
  const Mat1<double> v(V, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) v(i, j) = Vp[Z(PackedIndex(i, j))];
  if (!m.cluster || slots <= 1) return V;
  const double scale = static_cast<double>(slots) / (slots - 1);
  Vec S(Z(K * K + 1), 0.0);
  const Mat1<double> sc(S, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) sc(i, j) = s.C[Z(PackedIndex(i, j))] * scale;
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
  const Mat1<double> J(Jm, K, K);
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
  const Mat1<double> J(Jm, K, K);
  for (int k = 1; k < K - 1; ++k) {
    J(k, k) = sigma;
    J(k, K - 1) = -b[Z(k)] * sigma * sigma;
    b[Z(k)] *= sigma;
  }
  b[Z(K - 1)] = sigma;
  J(K - 1, K - 1) = -sigma * sigma;
  J(K, K) = 1.0;
  if (m.exponential) {
    // theta_u in units of sigma_v reported on the scale of y: theta_u/sigma_v.
    J(K, K - 1) = b[Z(K)];
    J(K, K) = 1.0 / sigma;
    b[Z(K)] /= sigma;
  }
  if (m.selection) {
    const double r = b[Z(K)], S2 = 1.0 + r * r;
    J(K, K) = 1.0 / (S2 * std::sqrt(S2));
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
    const Mat1<double> J(Jm, K, K);
    for (int k = 1; k < K; ++k) J(k, k) = 1.0;
    J(K, K) = -alpha * alpha;
    b[Z(K)] = alpha;
    V = Sandwich(Jm, V, K);
    return 1.0;
  }
  if (m.type == kFemWeibull) {
    // The slopes on the scale of the log of y: b/P.
    const double P = b[Z(K)];
    Vec Jm(Z(K * K + 1), 0.0);
    const Mat1<double> J(Jm, K, K);
    for (int k = 1; k < K; ++k) {
      J(k, k) = 1.0 / P;
      J(k, K) = -b[Z(k)] / (P * P);
      b[Z(k)] /= P;
    }
    J(K, K) = 1.0;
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
    const Mat1<double> J(Jm, K, K);
    for (int k = 1; k < K; ++k) J(k, k) = 1.0;
    J(K, K) = slope;
    b[Z(K)] = (ec - 1.0) / (ec + 1.0);
    V = Sandwich(Jm, V, K);
    return 1.0;
  }
  if (!ReportsSigma(m)) return 1.0;
  const double sigma = 1.0 / b[Z(K)];
  // The tobit's and truncated regression's direction delta: beta = gamma sigma delta.
  const double delta = m.limited() ? m.direction : 1.0;
  Vec Jm(Z(K * K + 1), 0.0);
  const Mat1<double> J(Jm, K, K);
  for (int k = 1; k < K; ++k) {
    J(k, k) = sigma * delta;
    J(k, K) = -b[Z(k)] * sigma * sigma * delta;
    b[Z(k)] *= sigma * delta;
  }
  b[Z(K)] = sigma;
  J(K, K) = -sigma * sigma;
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
  const Mat1<const double> v1(V, K, K);
  const Mat1<double> v2(V2, n, n);
  for (int i = 1; i <= n; ++i) {
    b2[Z(i)] = from(i) > 0 ? b[Z(from(i))] : m.gamma[Z(i - K0 - 1)];
    for (int j = 1; j <= n; ++j) {
      double v = 0.0;
      if (from(i) > 0 && from(j) > 0)
        v = v1(from(i), from(j));
      else if (from(i) == 0 && from(j) == 0)
        v = m.gamma_V[Z((i - K0 - 1) * M + (j - K0 - 1))];
      v2(i, j) = v;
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

}  // namespace fixed_effects_report_internal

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
  const Mat1<const double> v(V, K, K);
  const Mat1<double> in_v(in.V, n + 1, n + 1);
  for (int i = 1; i <= n + 1; ++i) {
    in.b[Z(i)] = b[Z(at[Z(i)])];
    for (int j = 1; j <= n + 1; ++j) in_v(i, j) = v(at[Z(i)], at[Z(j)]);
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
  CountEffectsHandovers.report_stratified(in);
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
    const Mat1<double> pv(ps.V, n, n);
    const Mat1<const double> v(V, K, K);
    for (int i = 1; i <= m.nreg; ++i) {
      ps.b[Z(i)] = b[Z(i)];
      ps.list[Z(i)] = m.reg[Z(i - 1)];
      for (int j = 1; j <= m.nreg; ++j) pv(i, j) = v(i, j);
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
    if (m.marginal && m.stratified && CountEffectsHandovers.report_stratified != nullptr) {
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
