// The nested random-effects regression (see nested_random_effects.h).
//
// With E1 = 1/s2e, E2 = s2v/s2e and E3 = s2u/s2e, a cluster of T observations whose residuals
// sum to S has d = 1 + E2 T, and a stratum has A = sum T/d, B = sum S/d and D = 1 + E3 A:
//   ln L = N/2 ln E1 - E1/2 sum e^2 - 1/2 sum_clusters (ln d - E1 E2 S^2 / d)
//          - 1/2 sum_strata (ln D - E1 E3 B^2 / D) - N ln sqrt(2 pi).
// The gradient is analytic; the slopes' information is E1 (X'X - sum E2/d s s' - sum E3/D t t')
// with s the cluster sums of x and t = sum s/d over the stratum's clusters.
#include "fsrc/linear/nested_random_effects.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kHalfLogTwoPi = 0.9189385332046727;
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
constexpr double kLargestExponent = 700.0;
constexpr int kNotComputable = 137;
constexpr int kBadParameter = 141;
constexpr int kSingularBlock = 143;
constexpr int kRequestError = 604;
constexpr int kMethodMle = 1;
constexpr int kBoxLines = 21;

// Mean, standard deviation, minimum and maximum of a set of counts.
struct CountStatistics {
  double sum = 0.0, squares = 0.0;
  int count = 0;
  int low = 1000000, high = -1000000;
  void Add(int v) {
    sum += v;
    squares += static_cast<double>(v) * v;
    ++count;
    low = std::min(low, v);
    high = std::max(high, v);
  }
  double Mean() const { return count > 0 ? sum / count : 0.0; }
  double Sd() const {
    if (count < 1) return 0.0;
    const double m = Mean();
    return std::sqrt(std::max(squares / count - m * m, 0.0));
  }
};

// The residual e = y - x'b of observation `row`: e^2 joins ssq and e its cluster's sum S, x the
// cluster's sums sx and e x the sample's sums ex (both 1-based).
void AddResidualSums(const NestedRandomEffectsSetup& s, Vec1<const double> b, int row, double& ssq,
                     double& S, std::vector<double>& sx, std::vector<double>& ex) {
  const int K = s.K;
  const double* x = s.x.data() + Z(row) * Z(K);
  double e = s.y[Z(row)];
  for (int k = 0; k < K; ++k) e -= b[k + 1] * x[k];
  ssq += e * e;
  S += e;
  for (int k = 0; k < K; ++k) {
    sx[Z(k) + 1] += x[k];
    ex[Z(k) + 1] += e * x[k];
  }
}

// Adds c x x' (x 0-based) to the packed K x K triangle H.
void AddScaledCrossProduct(double* H, const double* x, int K, double c) {
  for (int i = 0; i < K; ++i)
    for (int j = 0; j <= i; ++j) H[PackedIndex(i + 1, j + 1)] += c * x[i] * x[j];
}

// Takes c v v' (v 1-based) from the packed K x K triangle H.
void SubtractScaledOuterProduct(double* H, const std::vector<double>& v, int K, double c) {
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) H[PackedIndex(i, j)] -= c * v[Z(i)] * v[Z(j)];
}

}  // namespace

void EvaluateNestedRandomEffectsCriterion(const CriterionRequest& request, Vec1<const double> b,
                                          CriterionOutput& out, NestedRandomEffectsSetup& setup) {
  double& F = out.F;
  int& err = out.err;
  double* g = out.g.base();
  double* H = out.H.base();
  const int n = b.size();
  F = 0.0;
  err = kNotComputable;
  if (setup.N < 1 || setup.K < 1 || n != setup.K + 3) return;
  const NestedRandomEffectsSetup& s = setup;
  const int K = s.K;
  for (int i = 1; i <= n; ++i) g[i] = 0.0;
  const double t1 = b[K + 1], t2 = b[K + 2], t3 = b[K + 3];
  if (!(std::fabs(t1) < kLargestExponent && std::fabs(t2) < kLargestExponent &&
        std::fabs(t3) < kLargestExponent)) {
    err = kBadParameter;
    return;
  }
  const double E1 = std::exp(t1), E2 = std::exp(t2), E3 = std::exp(t3);
  const bool hessian = request.curvature;
  if (hessian)
    for (int i = 1; i <= PackedIndex(K, K); ++i) H[i] = 0.0;

  double lnL = 0.5 * s.N * t1, ssq = 0.0;
  double g1 = 0.0, g2 = 0.0, g3 = 0.0;             // d ln L / d t1, t2, t3
  std::vector<double> gb(Z(K) + 1, 0.0);           // d ln L / d b
  std::vector<double> ex(Z(K) + 1, 0.0);           // sum e x
  std::vector<double> sx(Z(K) + 1), tx(Z(K) + 1);  // cluster sums of x; stratum sums s/d
  int row = 0;
  for (const std::vector<int>& stratum : s.cluster_sizes) {
    double A = 0.0, B = 0.0, TT = 0.0, ST = 0.0;  // TT = sum T^2/d^2, ST = sum S T/d^2
    std::fill(tx.begin(), tx.end(), 0.0);
    for (const int T : stratum) {
      if (T < 1) continue;
      if (row + T > s.N) return;
      double S = 0.0;
      std::fill(sx.begin(), sx.end(), 0.0);
      for (int t = 0; t < T; ++t, ++row) {
        AddResidualSums(s, b, row, ssq, S, sx, ex);
        if (hessian) AddScaledCrossProduct(H, s.x.data() + Z(row) * Z(K), K, E1);
      }
      const double d = 1.0 + E2 * T;
      lnL -= 0.5 * (std::log(d) - E1 * E2 * S * S / d);
      for (int k = 1; k <= K; ++k) gb[Z(k)] -= E1 * E2 * S / d * sx[Z(k)];
      g1 += 0.5 * E1 * E2 * S * S / d;
      g2 -= 0.5 * (E2 * T / d - E1 * E2 * S * S / (d * d));
      A += T / d;
      B += S / d;
      TT += static_cast<double>(T) * T / (d * d);
      ST += S * T / (d * d);
      for (int k = 1; k <= K; ++k) tx[Z(k)] += sx[Z(k)] / d;
      if (hessian) SubtractScaledOuterProduct(H, sx, K, E2 / d * E1);
    }
    const double D = 1.0 + E3 * A;
    lnL -= 0.5 * (std::log(D) - E1 * E3 * B * B / D);
    for (int k = 1; k <= K; ++k) gb[Z(k)] -= E1 * E3 * B / D * tx[Z(k)];
    g1 += 0.5 * E1 * E3 * B * B / D;
    // The stratum's term through A and B, which move with t2.
    const double dA = -0.5 * E3 * (1.0 / D + E1 * E3 * B * B / (D * D));
    const double dB = E1 * E3 * B / D;
    g2 += dA * (-E2 * TT) + dB * (-E2 * ST);
    g3 -= 0.5 * (E3 * A / D - E1 * E3 * B * B / (D * D));
    if (hessian)
      for (int i = 1; i <= K; ++i)
        for (int j = 1; j <= i; ++j) H[PackedIndex(i, j)] -= E3 / D * E1 * tx[Z(i)] * tx[Z(j)];
  }
  if (row != s.N) return;  // the layout does not cover the sample
  lnL -= 0.5 * E1 * ssq;
  for (int k = 1; k <= K; ++k) gb[Z(k)] += E1 * ex[Z(k)];
  g1 += 0.5 * s.N - 0.5 * E1 * ssq;
  F = s.N * kHalfLogTwoPi - lnL;
  if (!std::isfinite(F)) return;
  for (int k = 1; k <= K; ++k) g[k] = -gb[Z(k)];
  g[K + 1] = -g1;
  g[K + 2] = -g2;
  g[K + 3] = -g3;
  if (hessian) setup.sum_of_squares = ssq;
  err = 0;
}

bool NestedRandomEffectsRequested() {
  return OptimizerSettings.method == kMethodMle && ClusterSampleSpecRecord::cluster() > 0 &&
         ClusterSampleSpecRecord::stratum() > 0;
}

bool CheckNestedRandomEffectsRequest(bool instruments, bool hatanaka, bool random_parameters) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  // ;Panel and ;Pds have no place in the nested model: it runs without them.
  S.panel_switch() = 0;
  ModelVariableList.periods_word = 0;
  std::string message;
  if (CurrentModelCode != kModelLinearRegression || instruments)
    message = "The nested random effects model is only for regression.";
  if (RestrictionMode() == kRestrictionModeImpose || S.Word(kRstPosition) > 0)
    message = "Nested random effects model must be unconstrained.";
  if (S.form(3) != 0 || NonlinearModelType != 0 || hatanaka)
    message = "Nested random effects model does not support AR(1).";
  if (std::abs(ModelVariableList.weight_variable) > 1)
    message = "Nested random effects model does not support weights.";
  if (random_parameters || ModelCommandSwitchesRecord::rp_on() != 0)
    message = "Cannot fit nested RE model with random parameters.";
  if (S.Word(kTwoStepSwitch) != 0) message = "Nested RE model cannot do Murphy Topel 2 step VC.";
  if (message.empty()) return true;
  int err = 0;
  ReportErrorText(kRequestError, message, err);
  return false;
}

bool FitNestedRandomEffectsRegression(int y, const int* reg, int K, const std::vector<double>& b0,
                                      const std::vector<double>& means, double ss, double n,
                                      const NestedSampleLayoutRecord& layout,
                                      const CoefficientTableSwitchesRecord& table_switches,
                                      NestedFitOutcome& out) {
  // The data in sample order.
  NestedRandomEffectsSetup setup;
  setup.K = K;
  setup.cluster_sizes = layout.cluster_sizes;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    setup.y.push_back(X[y]);
    for (int k = 1; k <= K; ++k) setup.x.push_back(X[reg[k]]);
  });
  setup.N = static_cast<int>(setup.y.size());

  // 1-3: the start values and the log-likelihood without effects.
  OptimizerSettings.method = kMethodBfgs;
  ClusterSampleSpecRecord::cluster() = 0;
  const int P = K + 3;
  const std::size_t square = Z(P + 2) * Z(P + 2) + 1;
  std::vector<double> theta(square, 0.0), g(square + 3);
  for (int k = 1; k <= K; ++k) theta[Z(k)] = b0[Z(k)];
  const double s2 = ss / n;
  theta[Z(K) + 1] = -std::log(s2);
  theta[Z(K) + 2] = -10.0;
  theta[Z(K) + 3] = -10.0;
  const double logl0 = -0.5 * n * (std::log(s2) + kLogTwoPiPlusOne);
  // From -10 the likelihood is nearly flat in the log ratios (its slopes carry the factor
  // e^-10), and strong effects are not reached in the iterations the optimiser has: the
  // start is the best point of a small grid of ratios that includes (-10, -10), with s2e
  // the part of the least-squares variance the ratios leave.
  {
    double mean_size = 0.0, mean_stratum = 0.0;
    int clusters = 0;
    for (const std::vector<int>& stratum : setup.cluster_sizes)
      for (const int m : stratum) {
        mean_size += m;
        ++clusters;
      }
    if (clusters > 0) mean_size /= clusters;
    if (!setup.cluster_sizes.empty()) mean_stratum = n / setup.cluster_sizes.size();
    const double ratios[] = {-10.0, std::log(0.01), std::log(0.1), 0.0, std::log(10.0)};
    std::vector<double> trial(theta), gtry(square, 0.0);
    double best = 0.0;
    bool found = false;
    for (const double r2 : ratios)
      for (const double r3 : ratios) {
        trial[Z(K) + 1] =
            -std::log(s2 / (1.0 + std::exp(r2) * mean_size + std::exp(r3) * mean_stratum));
        trial[Z(K) + 2] = r2;
        trial[Z(K) + 3] = r3;
        CriterionOutput at{.g = Vec1<double>(gtry.data(), P), .H = Vec1<double>()};
        EvaluateNestedRandomEffectsCriterion({}, Vec1<const double>(trial.data(), P), at, setup);
        if (at.err == 0 && (!found || at.F < best)) {
          best = at.F;
          found = true;
          for (int i = 1; i <= 3; ++i) theta[Z(K + i)] = trial[Z(K + i)];
        }
      }
  }

  // 4-6: the optimisation and the criterion at the estimates.
  double F = 0.0;
  int status = 0;
  const OptimizerOutcome outcome = RunIterativeOptimizer({.start = OptimizerStart(theta, P),
                                                          .code = kNestedRandomEffectsCriterionCode,
                                                          .data = setup});
  outcome.CopyEstimatesTo(theta);
  F = outcome.criterion;
  status = outcome.status;
  if (status != 0) {
    SetExitCode(ExitCode::kOptimizerStopped);
    return false;
  }
  std::vector<double> H(square, 0.0);
  int err = 0;
  {
    CriterionOutput at{.g = Vec1<double>(g.data(), P), .H = Vec1<double>(H)};
    EvaluateModelCriterion(kNestedRandomEffectsCriterionCode, {.curvature = true},
                           Vec1<const double>(theta.data(), P), at, setup);
    F = at.F;
    err = at.err;
  }
  if (err != 0) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  const double logl = -F;

  // 7: V, the inverse of the slopes' block, full by rows.
  {
    std::vector<double> work(Z(K) + 1, 0.0);
    double logdet = 0.0;
    int failed = 0;
    InvertPackedSymmetricMatrix(logdet, K, H.data(), work.data(), 1, kSingularBlock, failed);
    if (failed != 0) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
  }

  // 8: the variance components.
  out.s2e = std::exp(-theta[Z(K) + 1]);
  out.s2v = std::exp(theta[Z(K) + 2]) * out.s2e;
  out.s2u = std::exp(theta[Z(K) + 3]) * out.s2e;
  const double total = out.s2e + out.s2v + out.s2u;
  out.log_likelihood = logl;
  out.sum_of_squares = setup.sum_of_squares;
  out.b.assign(theta.begin(), theta.begin() + K + 1);
  out.V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(Z(K) * Z(K) + 1));

  // The sample configuration.
  CountStatistics per_stratum, per_cluster;
  for (std::size_t j = 0; j < layout.cluster_sizes.size(); ++j) {
    const int c = j < layout.clusters.size() ? layout.clusters[j] : 0;
    per_stratum.Add(c);
    if (c > 0)
      for (const int m : layout.cluster_sizes[j]) per_cluster.Add(m);
  }
  out.strata = static_cast<int>(layout.cluster_sizes.size());
  out.mean_clusters = per_stratum.Mean();
  out.mean_cluster_size = per_cluster.Mean();

  // The results box.
  ClearPageBuffer();
  OutputPageBufferRecord& page = OutputPageBuffer;
  auto put = [&page](const std::string& text) { page.line[Z(++page.count)] = OutputLine(text); };
  const std::string rule = "+" + std::string(48, '-') + "+";
  put(rule);
  put("|  Nested Random Effects Linear Regression Model |");
  put(recio::FormatLine("('|  Total Sample of ',I6,' Observations',11X,'|')",
                        {DataAreaShape.SampleCount}));
  put(recio::FormatLine("('|  Number of Strata in Sample:',I8,11X,'|')", {out.strata}));
  put("|  Number of Clusters in Strata:                 |");
  put("|  Average   Std.Dev.  Minimum   Maximum         |");
  const char* const stats = "('|  ',F7.1,3X,F8.2,I9,I10,9X,'|')";
  put(recio::FormatLine(stats,
                        {per_stratum.Mean(), per_stratum.Sd(), per_stratum.low, per_stratum.high}));
  put("|  Number of Observations in Clusters            |");
  put(recio::FormatLine(stats,
                        {per_cluster.Mean(), per_cluster.Sd(), per_cluster.low, per_cluster.high}));
  put("|  Variance Components Decomposition             |");
  put("|  t = within cluster = period or observation,   |");
  put("|  i = cluster within stratum, j = stratum       |");
  put("|  Proportion is Var[.] / [Var(e)+Var(v)+Var(u)] |");
  put("|  Source      Variance      Std.Dev. Proportion |");
  const char* const source = "('|  ',A8,1X,F11.3,F14.5,F11.4,' |')";
  put(recio::FormatLine(source, {"e(t,i,j)", out.s2e, std::sqrt(out.s2e), out.s2e / total}));
  put(recio::FormatLine(source, {"v(  i,j)", out.s2v, std::sqrt(out.s2v), out.s2v / total}));
  put(recio::FormatLine(source, {"u(    j)", out.s2u, std::sqrt(out.s2u), out.s2u / total}));
  const char* const likelihood = "('|  ',A33,F12.5,' |')";
  put(recio::FormatLine(likelihood, {"Log likelihood for nested model =", logl}));
  put(recio::FormatLine(likelihood, {"Log likelihood for no effects   =", logl0}));
  const double chi2 = std::max(0.0, 2.0 * (logl - logl0));
  double p = 1.0;
  if (chi2 > 0.0) ChiSquaredProbability(2, chi2, p);
  put(recio::FormatLine("('|  Chi-squared[2] = ',F9.4,',  Prob =',F10.4,' |')", {chi2, p}));
  put(rule);
  page.count = kBoxLines;

  // Posting: the nested estimates take part in replications; ratios as z statistics. B and
  // VARB are stored by the regression that called.
  EstimationResult r;
  r.b = out.b;
  r.V = out.V;
  r.codes.assign(reg, reg + K + 1);
  r.aux = means;
  r.partials.type = kPartialsLinearFunction;
  r.partials.b = out.b;
  r.partials.b.push_back(std::sqrt(out.s2e));
  r.partials.V = out.V;
  r.partials.list = r.codes;
  r.partials.m1 = K;
  r.partials.m2 = K;
  r.stored.store = false;
  r.exit_code.reset();
  r.table_switches = table_switches;
  return PublishEstimates(r);
}

}  // namespace tbk
