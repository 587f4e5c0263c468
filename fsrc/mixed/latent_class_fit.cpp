// The latent-class form's fit (see latent_class_fit.h).
#include "fsrc/mixed/latent_class_fit.h"
#include "fsrc/mixed/random_parameters_count_regimes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_frontier_time_varying.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// The coefficients of the later classes start as class 1's times this (their ancillary
// parameters as class 1's).
constexpr double kLaterClassFactor = 0.98;

constexpr int kSaddleEscapes = 3;
constexpr int kNewtonSteps = 5;

// The criterion at b (1..n); +inf when it cannot be computed.
double CriterionAt(LatentClassModelSample& S, int n, const Vec& b) {
  Vec g(Z(n + 1), 0.0), H(Z(n + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateModelCriterion(kLatentClassCriterionCode, {}, Vec1<const double>(b.data(), n), out,
                         CriterionData(S));
  return out.err == 0 ? out.F : std::numeric_limits<double>::infinity();
}

// Moves b down the eigenvector of the most negative eigenvalue of the Hessian of F that the
// last evaluation left (steps of 0.25 to 4 either way): true when a step lowers F.
bool EscapeSaddle(LatentClassModelSample& S, int n, double F, Vec& b) {
  const std::size_t packed = Z(n * (n + 1) / 2);
  if (S.analytic.size() < packed + 1) return false;
  Vec A(std::max(packed, Z(2 * n)) + 1, 0.0), Q(Z(n * n + n) + 1, 0.0);
  for (std::size_t i = 1; i <= packed; ++i) A[i] = S.analytic[i];
  ComputeEigenJacobi(n, A.data(), Q.data());
  int low = 1;
  for (int k = 2; k <= n; ++k)
    if (A[Z(k)] < A[Z(low)]) low = k;
  if (!(A[Z(low)] < 0.0)) return false;
  const Mat1<const double> q(Q, n, n);
  Vec best = b, trial(b.size(), 0.0);
  double lowest = F;
  for (const double t : {0.25, 0.5, 1.0, 2.0, 4.0})
    for (const double sign : {1.0, -1.0}) {
      trial = b;
      for (int i = 1; i <= n; ++i) trial[Z(i)] += sign * t * q(low, i);
      const double f = CriterionAt(S, n, trial);
      if (f < lowest) {
        lowest = f;
        best = trial;
      }
    }
  if (!(lowest < F)) return false;
  b = best;
  return true;
}

// Linear restrictions (;Cml:): the shared reader gives theta = Zt' phi + q0; class J's
// probability row is held at zero as well: phi = phi0 + N psi with N an orthonormal basis of
// the null space of that row's part A of Zt' and phi0 the least-norm solution of
// A phi0 = -q0(row), so that T = Zt' N and q0 := q0 + Zt' phi0. false after error 46 (the
// restrictions themselves bind that row, which is zero already). t: the fit's table as read.
bool LinearRestrictionMap(LatentClassModelSample& S, const ParameterRestrictionTable& t) {
  const int K = S.K, L = t.nfree, m = S.NCP;
  const Mat1<const double> zt(t.Zt, L, K);
  std::vector<int> row;
  for (int c = 1; c <= m; ++c) row.push_back(S.ClassRow(S.J) + c);
  // A'A (L x L, packed), its eigenvectors; the null space: eigenvalues near zero.
  Vec P(Z(std::max(L * (L + 1) / 2, 2 * L) + 1), 0.0), Q(Z(L * L + L) + 1, 0.0);
  for (int a = 1; a <= L; ++a)
    for (int c = 1; c <= a; ++c) {
      double v = 0.0;
      for (const int k : row) v += zt(a, k) * zt(c, k);
      P[Z(PackedIndex(a, c))] = v;
    }
  ComputeEigenJacobi(L, P.data(), Q.data());
  double top = 0.0;
  for (int k = 1; k <= L; ++k) top = std::max(top, std::fabs(P[Z(k)]));
  std::vector<int> null;
  for (int k = 1; k <= L; ++k)
    if (std::fabs(P[Z(k)]) <= 1e-10 * std::max(top, 1.0)) null.push_back(k);
  // A A' (m x m) and phi0 = A'(A A')^-1 (-q0(row)).
  Vec AA(Z(m * (m + 1) / 2 + m + 1), 0.0), work(Z(m + 1), 0.0);
  for (int a = 1; a <= m; ++a)
    for (int c = 1; c <= a; ++c) {
      double v = 0.0;
      for (int r = 1; r <= L; ++r) v += zt(r, row[Z(a - 1)]) * zt(r, row[Z(c - 1)]);
      AA[Z(PackedIndex(a, c))] = v;
    }
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, m, AA.data(), work.data(), 0, 0, singular);
  if (singular != 0 || static_cast<int>(null.size()) != L - m)
    return RefuseWithText(46, "Cml: restrictions bind the last class's probabilities.");
  Vec u(Z(m), 0.0), phi0(Z(L + 1), 0.0);
  for (int a = 1; a <= m; ++a)
    for (int c = 1; c <= m; ++c) u[Z(a - 1)] -= AA[Z(PackedIndex(a, c))] * t.q0[Z(row[Z(c - 1)])];
  for (int r = 1; r <= L; ++r)
    for (int a = 1; a <= m; ++a) phi0[Z(r)] += zt(r, row[Z(a - 1)]) * u[Z(a - 1)];
  const int n = L - m;
  S.T.assign(Z(K) * Z(n), 0.0);
  S.q0.assign(Z(K), 0.0);
  for (int k = 1; k <= K; ++k) {
    double v = t.q0[Z(k)];
    for (int r = 1; r <= L; ++r) v += zt(r, k) * phi0[Z(r)];
    S.q0[Z(k - 1)] = v;
    for (int f = 1; f <= n; ++f) {
      double w = 0.0;
      for (int r = 1; r <= L; ++r) w += zt(r, k) * Q[Z((null[Z(f - 1)] - 1) * L + r)];
      S.T[Z(k - 1) * Z(n) + Z(f - 1)] = w;
    }
  }
  S.n_free = n;
  return n > 0;
}

// The map of the full vector onto the free parameters: ;Rst= read by the shared restriction
// reader with class J's row fixed at zero by the driver; a fixed scale of the regressions that
// estimate theta = 1/sigma is given as sigma. ;Start= (the K values of the full vector, a
// scale again as sigma) gives the free parameters' start values in start (1..n_free; empty
// without it). false after a reported error.
bool RestrictionMap(LatentClassModelSample& S, Vec& theta, Vec& start) {
  ParameterRestrictionTable t;
  for (int c = 1; c <= S.NCP; ++c) {
    t.driver_fixed.push_back(S.ClassRow(S.J) + c);
    t.driver_values.push_back(0.0);
  }
  const int start_at = ModelCommandSwitches.start_position();
  const bool given = start_at != 0;
  // The full start vector as given (the shared reader keeps only the free parameters' part).
  Vec given_start;
  if (given) {
    DynamicTable<double> values(Z(S.K + 2), 0.0);
    int count = 0, read = -7;
    ParseValueSpec(start_at, values, count, read);
    if (read == 0 && count >= S.K) {
      given_start.assign(Z(S.K + 1), 0.0);
      for (int i = 1; i <= S.K; ++i) given_start[Z(i)] = values[Z(i)];
    }
  }
  Vec b(Z(S.K + 2), 0.0), bfree(Z(S.K + 2), 0.0);
  std::copy(theta.begin(), theta.end(), b.begin());
  int nfree = 0, status = 0;
  ParseRestrictionList(t, b.data(), S.K, bfree.data(), nfree, status);
  if (status != 0) return false;
  if (t.J > 0) {
    // The caller starts from the restricted point nearest theta (the given start, if any, a
    // scale again as sigma).
    const bool built = LinearRestrictionMap(S, t);
    start.clear();
    if (!given_start.empty()) {
      theta = given_start;
      const int KX = S.base.layout.KX;
      for (int j = 1; S.data_scale && j <= S.J; ++j) {
        double& v = theta[Z(S.Block(j) + KX + 1)];
        v = v != 0.0 ? 1.0 / v : 0.0;
      }
    }
    return built;
  }
  S.map.assign(Z(S.K + 1), 0);
  S.fixed.assign(Z(S.K + 1), 0.0);
  const int KX = S.base.layout.KX;
  const auto scale = [&](int i) { return S.data_scale && i <= S.J * S.KC && (i - 1) % S.KC == KX; };
  start.clear();
  if (given) start.assign(bfree.begin(), bfree.begin() + nfree + 1);
  for (int i = 1; i <= S.K; ++i) {
    const int m = t.map[Z(i)];
    if (m > 0) {
      S.map[Z(i)] = m;
      if (given && scale(i)) start[Z(m)] = start[Z(m)] != 0.0 ? 1.0 / start[Z(m)] : 0.0;
      continue;
    }
    double v = t.fixed_value[Z(-m)];
    if (scale(i)) v = v != 0.0 ? 1.0 / v : 0.0;
    S.fixed[Z(i)] = v;
  }
  S.n_free = nfree;
  return nfree > 0;
}

// The regime equation of the zero-inflated counts (ONE first, then the second list) and of the
// hurdle counts (the second list; none: the count regressors).
std::vector<int> RegimeVariables(const RandomParametersModelRecord& M) {
  const ModelVariableListRecord& L = ModelVariableList;
  std::vector<int> list;
  for (int i = 1; i <= L.instrument_count; ++i)
    list.push_back(L.entry[Z(L.lhs_count + L.rhs_count + i)]);
  if (M.sw.hurdle) return list.empty() ? M.regressors : list;
  list.erase(std::remove(list.begin(), list.end(), 1), list.end());
  list.insert(list.begin(), 1);
  return list;
}

}  // namespace

Vec PeriodValues(const std::vector<int>& list, const LatentClassModelSample& S) {
  const std::vector<int> sample = SampleRows(DataAreaShape.SampleCount);
  std::vector<int> rows;
  rows.reserve(S.base.ordinal.size());
  for (const int k : S.base.ordinal) rows.push_back(sample[Z(k - 1)]);
  const std::size_t width = list.size();
  Vec values(rows.size() * width, 0.0);
  FillFromRowsInBlocks(rows, list, [&](int i, const double* X) {
    std::copy(X, X + width, values.begin() + static_cast<std::ptrdiff_t>(Z(i) * width));
  });
  return values;
}

namespace {

LoglinearPeriod LoglinearPeriodOf(int type) {
  switch (type) {
    case 5:
      return LoglinearPeriod::kExponential;
    case 9:
      return LoglinearPeriod::kGamma;
    case 12:
      return LoglinearPeriod::kInverseGaussian;
    case 20:
      return LoglinearPeriod::kWeibull;
    case 30:
      return LoglinearPeriod::kBinomial;
    case 31:
      return LoglinearPeriod::kPower;
    case 32:
      return LoglinearPeriod::kGeometric;
    case 35:
      return LoglinearPeriod::kRayleigh;
    default:
      return LoglinearPeriod::kNone;
  }
}

// The loglinear regressions' start values: the coefficients of the single-index model of the
// type (the exponential regression for the gamma, Weibull and inverse Gaussian types, whose
// ancillary parameter starts at 1; the gamma's scale index is minus the exponential's rate
// index), K0 and logL0. false after a reported error.
bool LoglinearStartValues(const RandomParametersModelRecord& M, LatentClassModelSample& S,
                          int trials_variable, double trials, Vec& b0, int& K0, double& logL0) {
  const int KX = S.base.layout.KX;
  int kind = kStartExponential;
  if (S.loglinear == LoglinearPeriod::kBinomial) kind = kStartBinomial;
  if (S.loglinear == LoglinearPeriod::kPower) kind = kStartPower;
  if (S.loglinear == LoglinearPeriod::kGeometric) kind = kStartGeometric;
  if (S.loglinear == LoglinearPeriod::kRayleigh) kind = kStartRayleigh;
  StartValueSettingsRecord settings;
  settings.trials = trials;
  settings.trials_variable = trials_variable;
  Vec b(Z(KX + 1), 0.0);
  double logL = 0.0;
  if (!FitRegressorStartModel(M, KX, kind, b.data(), logL, settings))
    return RefuseWithText(698, "Unsuccessful initial estimation to get start values.");
  const double sign = S.loglinear == LoglinearPeriod::kGamma ? -1.0 : 1.0;
  b0.assign(Z(KX + S.ntail + 1), 1.0);
  b0[0] = 0.0;
  for (int k = 1; k <= KX; ++k) b0[Z(k)] = sign * b[Z(k)];
  K0 = KX;
  logL0 = logL;
  return true;
}

}  // namespace

bool LatentClassFormIsPending(const RandomParametersModelRecord& M) {
  // The half-normal frontier (in beta/sigma, theta, lambda; under ;Rst= in the two standard
  // deviations) and the exponential frontier have their classes; the other forms not yet.
  return M.sw.frontier_like && !IsFrontierHalfNormal(M) && !IsFrontierExponential(M) &&
         !IsFrontierTimeVarying(M);
}

bool LatentClassDensityIsBuilt(const RandomParametersModelRecord& M) {
  return M.sw.zero_inflated || M.sw.hurdle || LoglinearPeriodOf(M.type) != LoglinearPeriod::kNone ||
         BaseModelDensityIsBuilt(M);
}

// Newton steps on the analytic Hessian polish what BFGS left (a few at most, each kept only
// when F does not rise; none when the iteration limit stopped the optimiser). H and gg hold the
// curvature and gradient of the last evaluation (out), which each kept step renews. converged:
// a kept step moved no parameter by more than 1e-10. False after a failed evaluation.
bool PolishByNewtonSteps(LatentClassModelSample& S, int n, Vec& bf, const Vec& H, const Vec& gg,
                         CriterionOutput& out, bool& converged) {
  converged = false;
  const bool stopped = OptimizerExitValue == kOptExitIterationLimit;
  for (int step = 0; step < kNewtonSteps && !S.used_outer_products && !stopped; ++step) {
    Vec inverse(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(n * (n + 1) / 2 + 1));
    Vec work(Z(n + 1), 0.0);
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, n, inverse.data(), work.data(), 0, 0, singular);
    if (singular != 0) break;
    Vec trial = bf;
    double largest = 0.0;
    for (int i = 1; i <= n; ++i) {
      double d = 0.0;
      for (int j = 1; j <= n; ++j)
        d += inverse[Z(PackedIndex(std::max(i, j), std::min(i, j)))] * gg[Z(j)];
      trial[Z(i)] -= d;
      largest = std::max(largest, std::fabs(d));
    }
    const double F0 = out.F;
    if (!(CriterionAt(S, n, trial) <= F0)) break;
    bf = trial;
    EvaluateModelCriterion(kLatentClassCriterionCode, {.curvature = true},
                           Vec1<const double>(bf.data(), n), out, CriterionData(S));
    if (out.err != 0) return false;
    if (largest < 1e-10) {
      converged = true;
      break;
    }
  }
  return true;
}

// The covariance of all the parameters from that of the free ones (packed): T V T' under
// linear restrictions, else the free parameters' entries at their positions.
void ExpandLatentClassCovariance(const LatentClassModelSample& S, int n, const Vec& packed,
                                 Vec& V) {
  V.assign(Z(S.K * S.K + 1), 0.0);
  // (T V T')(i, j).
  auto restricted = [&](int i, int j) {
    double v = 0.0;
    for (int f = 1; f <= n; ++f)
      for (int e = 1; e <= n; ++e)
        v += S.T[Z(i - 1) * Z(n) + Z(f - 1)] * packed[Z(PackedIndex(f, e))] *
             S.T[Z(j - 1) * Z(n) + Z(e - 1)];
    return v;
  };
  for (int i = 1; i <= S.K; ++i)
    for (int j = 1; j <= S.K; ++j) {
      if (!S.T.empty()) {
        V[Z((i - 1) * S.K + j)] = restricted(i, j);
        continue;
      }
      const int mi = S.map[Z(i)], mj = S.map[Z(j)];
      if (mi > 0 && mj > 0) V[Z((i - 1) * S.K + j)] = packed[Z(PackedIndex(mi, mj))];
    }
}

bool EstimateLatentClassForm(RandomParametersModelRecord& M, LatentClassFit& fit) {
  LatentClassModelSample& S = fit.sample;
  S = LatentClassModelSample{};
  RandomParametersLayout& Y = M.layout;
  const bool regime = M.sw.zero_inflated || M.sw.hurdle;
  std::vector<int> regime_list;
  const int type = M.type;
  const BaseTypeSwitches sw = M.sw;
  // The loglinear regressions load their periods as the Poisson's, quietly (their ;Limits=
  // are the binomial's trials, held in the variance slots like the regime equation).
  S.loglinear = LoglinearPeriodOf(type);
  const bool loglinear = S.loglinear != LoglinearPeriod::kNone;
  ModelCommandSwitchesRecord& keys = ModelCommandSwitches;
  int trials_variable = 0;
  double trials = 1.0;
  if (S.loglinear == LoglinearPeriod::kBinomial) {
    // ;Trials= (a number or a variable), as LOGLINEAR reads it.
    if (keys.limits_entries != 1)
      return RefuseWithText(802, "You must provide ;TRIALS=spec. for binomial model.");
    trials_variable = keys.limit_variable[At(1)] > 1 ? keys.limit_variable[At(1)] : 0;
    trials = std::trunc(keys.limit_value[At(1)]);
    if (trials_variable == 0 && !(trials > 0.0))
      return RefuseWithText(802, "Fixed number of trials must be a positive integer");
  }
  // The class variables ride in the individuals' heterogeneity slots of the loaded sample. The
  // zero-inflated and hurdle counts load the count model's periods and start values, their
  // regime equation's variables in the variance slots (a period missing one is left out).
  M.means_list = M.class_variables;
  Y.NZ = static_cast<int>(M.class_variables.size());
  if (regime) {
    S.regime = M.sw.hurdle ? kHurdleRegime : kZeroInflatedRegime;
    S.regime_negbin = type == 24 || type == 41;
    regime_list = RegimeVariables(M);
    S.regime_variables = regime_list;
    S.K2 = static_cast<int>(regime_list.size());
    M.type = S.regime_negbin ? 10 : 2;
    M.variance_list = regime_list;
  } else if (loglinear) {
    M.type = 2;
    if (trials_variable > 0) M.variance_list = {trials_variable};
  }
  if (regime || loglinear) M.sw = DeriveBaseTypeSwitches(M.type, M.truncation_command);
  Y.NH = static_cast<int>(M.variance_list.size());
  Vec b0;
  bool loaded = false;
  {
    const RestoreOnExit limits(keys.limits_entries, loglinear ? 0 : keys.limits_entries);
    const RestoreOnExit quiet(OutputSwitches.OutputSuppressed,
                              loglinear ? 1 : OutputSwitches.OutputSuppressed);
    loaded = LoadBaseModelSample(M, S.base, b0, S.sign, fit.K0, fit.logL0);
  }
  const int NZ = Y.NZ;
  Y.NZ = Y.NH = 0;
  S.base.layout.NH = 0;
  M.means_list.clear();
  M.variance_list.clear();
  M.type = type;
  M.sw = sw;
  if (!loaded) return false;
  RandomParametersSample& B = S.base;
  const PeriodDensity d = B.form.density;
  B.form.cell_floor = 1e-8;
  S.data_scale = d == PeriodDensity::kTobit || d == PeriodDensity::kTruncation ||
                 d == PeriodDensity::kGrouped || d == PeriodDensity::kSurvival;
  S.J = Y.J;
  S.NCP = Y.NCP;
  S.ntail = loglinear ? LoglinearPeriodTail(S.loglinear) : PeriodDensityTail(B.form);
  S.KC = B.layout.KX + S.K2 + S.ntail;
  S.K = S.J * (S.KC + S.NCP);
  Y.KC = S.KC;
  Y.K = S.K;
  const int N = B.N, KX = B.layout.KX;
  if (regime) {
    // A block: the count coefficients, the regime equation's (zero; the hurdle's from the
    // previous hurdle model), then theta.
    S.x2 = PeriodValues(regime_list, S);
    Vec gamma(Z(S.K2), 0.0);
    if (S.regime == kHurdleRegime && !PreviousHurdleCoefficients(KX, S.K2, S.regime_negbin, gamma))
      return false;
    b0.insert(b0.begin() + KX + 1, gamma.begin(), gamma.end());
    b0.resize(Z(S.KC + 1), 0.0);
  }
  if (loglinear) {
    if (S.loglinear == LoglinearPeriod::kBinomial) {
      S.trials = trials_variable > 0 ? PeriodValues({trials_variable}, S) : Vec(B.y.size(), trials);
      for (std::size_t t = 0; t < B.y.size(); ++t)
        if (!(S.trials[t] >= B.y[t] && B.y[t] >= 0.0 && S.trials[t] > 0.0))
          return RefuseWithText(802, "Bad data found. Y must always be <= number of trials.");
    }
    if (!LoglinearStartValues(M, S, trials_variable, trials, b0, fit.K0, fit.logL0)) return false;
  }
  S.zc.assign(Z(N) * Z(S.NCP), 0.0);
  for (int i = 0; i < N; ++i) {
    S.zc[Z(i) * Z(S.NCP)] = 1.0;
    for (int c = 0; c < NZ; ++c) S.zc[Z(i) * Z(S.NCP) + Z(c) + 1] = B.z[Z(i) * Z(NZ) + Z(c)];
  }
  // The half-normal frontier under ;Rst= is estimated in the two standard deviations, its
  // coefficients on the scale of the data: sigma(v) = sigma/sqrt(1 + lambda^2), sigma(u) =
  // lambda sigma(v).
  // The classes with the mean of u (;Model=T) are estimated so too, the mean first.
  S.frontier_deviations = d == PeriodDensity::kFrontierHalfNormal && !B.form.frontier_exponential &&
                          !B.form.frontier_time_varying &&
                          (FindShortSubcommand("RST") || B.form.frontier_mean);
  if (S.frontier_deviations) {
    const int m = B.form.frontier_mean ? 1 : 0;
    const double sigma = 1.0 / b0[Z(KX + m + 1)], lambda = b0[Z(KX + m + 2)];
    for (int k = 1; k <= KX; ++k) b0[Z(k)] *= sigma;
    b0[Z(KX + m + 1)] = sigma / std::sqrt(1.0 + lambda * lambda);
    b0[Z(KX + m + 2)] = lambda * b0[Z(KX + m + 1)];
  }
  // Class 1 from the base model's fit, on the scale of the data; the later classes near it.
  Vec theta(Z(S.K + 1), 0.0);
  if (S.data_scale) {
    const double th = b0[Z(S.KC)];
    for (int k = 1; k <= KX; ++k) b0[Z(k)] /= th * S.sign;
  }
  for (int j = 1; j <= S.J; ++j)
    for (int k = 1; k <= S.KC; ++k)
      theta[Z(S.Block(j) + k)] = b0[Z(k)] * (j > 1 && k <= KX ? kLaterClassFactor : 1.0);
  // ;Rst= (fixed and equal parameters), class J's probability parameters fixed at zero.
  Vec start;
  if (!RestrictionMap(S, theta, start)) return false;
  // A fixed sigma(u) of the frontier in its two standard deviations is at least 1e-8.
  for (int j = 1; S.frontier_deviations && !S.map.empty() && j <= S.J; ++j)
    if (const int i = S.Block(j) + S.KC; S.map[Z(i)] == 0)
      S.fixed[Z(i)] = std::max(S.fixed[Z(i)], 1e-8);
  const int n = Y.NPAR = S.n_free;
  int status = 0;
  CheckWorkspace(S.K, 400, status);
  if (status != 0) return false;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec bf(big, 0.0);
  if (!S.T.empty()) {
    // The restricted point nearest the start (T has orthonormal columns).
    for (int f = 1; f <= n; ++f)
      for (int k = 1; k <= S.K; ++k)
        bf[Z(f)] += S.T[Z(k - 1) * Z(n) + Z(f - 1)] * (theta[Z(k)] - S.q0[Z(k - 1)]);
  }
  for (int i = S.K; i >= 1 && S.T.empty(); --i)  // a tie starts at its first position's value
    if (const int f = S.map[Z(i)]; f > 0) bf[Z(f)] = theta[Z(i)];
  for (int f = 1; f < static_cast<int>(start.size()); ++f) bf[Z(f)] = start[Z(f)];

  // The optimiser (BFGS) under code 33, then the final evaluation: the curvature, the
  // individuals' results and the entropy. The later classes start close to class 1, near the
  // saddle point where the classes coincide; when the optimiser stops at a point whose Hessian
  // is not positive definite, the fit goes on from the best point down the direction of its
  // most negative curvature (a few times at most).
  Vec H(big, 0.0), gg(big, 0.0);
  CriterionOutput out{.g = Vec1<double>(gg.data(), n),
                      .H = Vec1<double>(H.data(), (n + 2) * (n + 2))};
  // The searches' stops are settled after the escapes and the Newton steps.
  SettledSearchScope settled;
  for (int attempt = 0;; ++attempt) {
    double F = 0.0;
    status = SearchFreeParameters(kLatentClassCriterionCode, bf, n, CriterionData(S), F);
    if (status > 0) return false;
    SetExitCode(ExitCode::kCriterionNotComputable);
    EvaluateModelCriterion(kLatentClassCriterionCode, {.curvature = true},
                           Vec1<const double>(bf.data(), n), out, CriterionData(S));
    if (out.err != 0) return false;
    if (!S.used_outer_products || attempt == kSaddleEscapes ||
        OptimizerExitValue == kOptExitIterationLimit || !EscapeSaddle(S, n, out.F, bf))
      break;
  }
  bool polished = false;
  if (!PolishByNewtonSteps(S, n, bf, H, gg, out, polished)) return false;
  settled.Settle(polished);
  fit.logl = -out.F;
  fit.gradient.assign(gg.begin(), gg.begin() + n + 1);
  B.logl = S.logl;
  if (S.used_outer_products) {
    MessageBuffer.Set(kLatentClassBhhhNote);
    WriteOutputLine(kLatentClassBhhhNote);
  }
  const double individuals = static_cast<double>(N);
  const double entropy = S.J > 1 && individuals > 0.0
                             ? S.entropy / (std::log(static_cast<double>(S.J)) * individuals)
                             : 0.0;
  int err = 0;
  SetScalarByName(EngineName("ENTROPY"), entropy, err);
  Vec packed(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(n * (n + 1) / 2 + 1));
  RepairCurvature(packed, n);
  if (!InvertRepairedCurvature(packed, n)) return false;
  fit.free_V = packed;
  fit.nfree = n;
  fit.b.assign(Z(S.K + 1), 0.0);
  ExpandLatentClassParameters(S, bf.data(), fit.b.data());
  ExpandLatentClassCovariance(S, n, packed, fit.V);
  M.individuals = N;
  return true;
}

}  // namespace tbk
