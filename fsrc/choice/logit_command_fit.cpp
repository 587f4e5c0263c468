// LOGIT, fit stage: the observation terms and the criterion of the logit family, the start
// values and the fit.
#include "fsrc/choice/logit_command.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/choice/choice_observation_terms.h"
#include "fsrc/choice/covariance_replacement.h"
#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/logit_command_internal.h"
#include "fsrc/choice/logit_start_values.h"
#include "fsrc/choice/nested_mlogit_kernel.h"
#include "fsrc/choice/panel_logit.h"
#include "fsrc/choice/probit_command.h"
#include "fsrc/choice/sequential_logit.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/separation_check.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"

namespace tbk {

using namespace logit_command_internal;

namespace logit_command_internal {

namespace {

// The J outcome probabilities at the utilities u[1..J-1] of one observation (u[0] = 0 for the
// base outcome), formed through the log of the sum so that no exponential overflows; returns
// that log.
double OutcomeProbabilities(int J, double* u, double* P) {
  double m = 0.0;
  for (int j = 1; j < J; ++j) {
    u[j] = std::clamp(u[j], -kUtilityBound, kUtilityBound);
    m = std::max(m, u[j]);
  }
  u[0] = 0.0;
  double sum = 0.0;
  for (int j = 0; j < J; ++j) sum += std::exp(u[j] - m);
  const double lse = m + std::log(sum);
  for (int j = 0; j < J; ++j) P[j] = std::exp(u[j] - lse);
  return lse;
}

}  // namespace

// Observation o at b (L = J - 1 blocks of K coefficients, outcome 0 the base): ell =
// sum_j Y_j ln P_j, G[1..n] its gradient (Y_j - P_j sum Y) x over block j and, with H, w
// times the Hessian of -ell added to the packed H: w sum Y (d_jl P_j - P_j P_l) x x'.
bool ObservationTerms(const LogitSampleRecord& s, const double* b, int o, double& ell, double* G,
                      double* H, double w, ObservationWork& t) {
  const int K = s.K;
  const int J = s.J;
  const double* x = s.x.data() + Z(o) * Z(K) - 1;
  // The nested form: the outcomes' branches (individual data only).
  if (s.branches > 0) {
    const int chosen = std::clamp(static_cast<int>(std::round(s.y[Z(o)])), 0, J - 1);
    return NestedMlogitObservationTerms(K, J, s.branch, s.branches, x, chosen, b, ell, G, H, w,
                                        t.nested);
  }
  for (int j = 1; j < J; ++j) {
    double a = 0.0;
    const double* bj = b + Z((j - 1) * K);
    for (int k = 1; k <= K; ++k) a += bj[k] * x[k];
    if (!std::isfinite(a)) return false;
    t.u[Z(j)] = a;
  }
  const double lse = OutcomeProbabilities(J, t.u.data(), t.P.data());
  std::fill(t.Y.begin(), t.Y.end(), 0.0);
  const double y = s.y[Z(o)];
  if (s.shares) {
    for (int j = 0; j < J; ++j) t.Y[Z(j)] = s.Y[Z(o) * Z(J) + Z(j)];
  } else if (J == 2 && y > 0.0 && y < 1.0) {
    t.Y[0] = 1.0 - y;
    t.Y[1] = y;
  } else {
    t.Y[Z(std::clamp(static_cast<int>(std::round(y)), 0, J - 1))] = 1.0;
  }
  double total = 0.0;
  ell = 0.0;
  for (int j = 0; j < J; ++j) {
    total += t.Y[Z(j)];
    ell += t.Y[Z(j)] * t.u[Z(j)];
  }
  ell -= total * lse;
  for (int j = 1; j < J; ++j) {
    const double d1 = t.Y[Z(j)] - total * t.P[Z(j)];
    double* Gj = G + Z((j - 1) * K);
    for (int k = 1; k <= K; ++k) Gj[k] = d1 * x[k];
  }
  // The GME terms: -ln S_j of each outcome, its derivative E_j[v] and its curvature Var_j[v]
  // (v weighted by exp(v u_j)).
  const bool gme = !s.gme_support.empty();
  if (gme) {
    for (int j = 0; j < J; ++j) {
      double S = 0.0, S1 = 0.0, S2 = 0.0;
      for (const double v : s.gme_support) {
        const double e = std::exp(v * t.u[Z(j)]);
        S += e;
        S1 += v * e;
        S2 += v * v * e;
      }
      ell -= std::log(S);
      const double mean = S1 / S;
      if (j == 0) continue;
      double* Gj = G + Z((j - 1) * K);
      for (int k = 1; k <= K; ++k) Gj[k] -= mean * x[k];
      t.c[Z(J * J - J + j)] = S2 / S - mean * mean;  // kept for the Hessian below
    }
  }
  if (H == nullptr) return true;
  const int L = J - 1;
  for (int j = 1; j <= L; ++j)
    for (int l = 1; l <= j; ++l)
      t.c[Z((j - 1) * L + l - 1)] =
          w * total * ((j == l ? t.P[Z(j)] : 0.0) - t.P[Z(j)] * t.P[Z(l)]) +
          (gme && j == l ? w * t.c[Z(J * J - J + j)] : 0.0);
  // Packed by rows: row p = (j, k), columns q = (l, m) <= p in turn.
  double* h = H + 1;
  for (int j = 1; j <= L; ++j)
    for (int k = 1; k <= K; ++k) {
      const double xk = x[k];
      for (int l = 1; l <= j; ++l) {
        const double cx = t.c[Z((j - 1) * L + l - 1)] * xk;
        const int last = l == j ? k : K;
        for (int m = 1; m <= last; ++m) *h++ += cx * x[m];
      }
    }
  return true;
}

namespace {

// The err of a trial Scobit shape outside (0, 100].
constexpr int kShapeRefused = 141;
constexpr double kLargestShape = 100.0;
constexpr double kProbabilityFloor = 1e-20;

}  // namespace

// Observation o under the Scobit, arctangent or heteroscedastic form: ell (unweighted) and
// its gradient G[1..n], n = K + 1 (the shape last) or K + H (the variance coefficients).
bool SingleIndexTerms(const LogitSampleRecord& s, const double* b, int o, double& ell, double* G) {
  const int K = s.K;
  const double* x = s.x.data() + Z(o) * Z(K) - 1;
  double z = 0.0;
  for (int k = 1; k <= K; ++k) z += b[k] * x[k];
  if (!std::isfinite(z)) return false;
  const double y = s.y[Z(o)];
  double dz = 0.0;  // d ell / dz
  if (s.form == kHetLogitForm) {
    const double* v = s.v.data() + Z(o) * Z(s.H) - 1;
    double u = 0.0;
    for (int j = 1; j <= s.H; ++j) u += b[K + j] * v[j];
    const double sigma = std::exp(std::clamp(u, -10.0, 10.0));
    const double q = 2.0 * y - 1.0;
    const double t = q * z / sigma;
    double P = 0.0, Q = 0.0;
    Logistic(t, P, Q);
    ell = -Softplus(-t);
    const double r = q * Q / sigma;
    for (int k = 1; k <= K; ++k) G[k] = r * x[k];
    for (int j = 1; j <= s.H; ++j) G[K + j] = -r * z * v[j];
    return true;
  }
  if (s.form == kScobitForm) {
    const double alpha = b[K + 1];
    const double zc = std::clamp(z, -40.0, 40.0);
    const double lnL = -Softplus(-zc);
    const double lnP = std::max(alpha * lnL, std::log(kProbabilityFloor));
    const double P = std::exp(lnP);
    const double Q = std::max(-std::expm1(lnP), kProbabilityFloor);
    ell = y * lnP + (1.0 - y) * std::log(Q);
    const double m = y - (1.0 - y) * P / Q;  // (y/P - (1-y)/(1-P)) P
    dz = m * alpha * (1.0 - std::exp(lnL));
    for (int k = 1; k <= K; ++k) G[k] = dz * x[k];
    G[K + 1] = m * lnL;
    return true;
  }
  // The arctangent model: P = (2/pi) atan(e^z), 1 - P = (2/pi) atan(e^-z).
  const double zc = std::clamp(z, -15.0, 15.0);
  const double e = std::exp(zc);
  const double P = std::atan(e) / std::numbers::pi * 2.0;
  const double Q = std::atan(1.0 / e) / std::numbers::pi * 2.0;
  ell = y * std::log(P) + (1.0 - y) * std::log(Q);
  dz = (y / P - (1.0 - y) / Q) * (2.0 / std::numbers::pi) * e / (1.0 + e * e);
  for (int k = 1; k <= K; ++k) G[k] = dz * x[k];
  return true;
}

namespace {

// F, g of the single-index forms at b; err 141 for a refused Scobit shape, 137 when an index
// is not finite. With outer, the weighted outer products of the scores.
int SingleIndexCriterion(LogitSampleRecord& s, int n, const double* b, double& F, double* g,
                         bool outer) {
  if (s.form == kScobitForm && !(b[n] > 0.0 && b[n] <= kLargestShape)) return kShapeRefused;
  F = 0.0;
  const int packed = n * (n + 1) / 2;
  // The observations in blocks on the worker pool; the outer products are further sums.
  const LogitSampleRecord& data = s;
  CriterionBlockSums total(n, false, outer ? packed : 0);
  const int err =
      SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
        Vec G(Z(n + 1), 0.0);
        for (int o = first; o < last; ++o) {
          const double w = data.w[Z(o)];
          double ell = 0.0;
          if (!SingleIndexTerms(data, b, o, ell, G.data())) return 137;
          t.F -= w * ell;
          for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * G[Z(j)];
          if (outer) AddWeightedOuterProduct(t.extra.data(), n, w, G.data());
        }
        return 0;
      });
  if (err != 0) return err;
  total.CopyTo(F, g, nullptr);
  if (outer) s.outer_products.assign(total.extra.begin(), total.extra.end());
  return 0;
}

// H (packed) := the Hessian of F by central differences of the analytic gradient.
int SingleIndexHessian(LogitSampleRecord& s, int n, const double* b, double* H) {
  Vec bp(b, b + n + 1), gp(Z(n + 1)), gm(Z(n + 1)), D(Z(n * n + 1));
  const Mat1<double> d(D, n, n);
  double F = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double h = 1e-5 * std::max(1.0, std::fabs(b[i]));
    bp[Z(i)] = b[i] + h;
    int e = SingleIndexCriterion(s, n, bp.data(), F, gp.data(), false);
    bp[Z(i)] = b[i] - h;
    if (e == 0) e = SingleIndexCriterion(s, n, bp.data(), F, gm.data(), false);
    bp[Z(i)] = b[i];
    if (e != 0) return e;
    for (int j = 1; j <= n; ++j) d(i, j) = (gp[Z(j)] - gm[Z(j)]) / (2.0 * h);
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) H[PackedIndex(i, j)] = 0.5 * (d(i, j) + d(j, i));
  return 0;
}

// The fit statistics at the estimates b of the logit of J outcomes; p the outcome shares.
void FormFitStatistics(const LogitSampleRecord& s, const double* b, const Vec& p, bool individual) {
  LogitFitStatisticsRecord& f = LogitFitStatistics;
  const int J = s.J;
  f = LogitFitStatisticsRecord{};
  f.average_probability.assign(Z(J), 0.0);
  const double N = s.N;
  // Summed in blocks on the pool: A[0..6] are the further sums 1..7, the average
  // probabilities 8..7+J.
  constexpr int kA = 7;
  CriterionBlockSums total(0, false, kA + J);
  const int err =
      SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& sums) {
        double* const A = sums.extra.data() + 1;
        double* const average = A + kA;
        Vec G(Z(s.K * (J - 1) + 1), 0.0);
        ObservationWork t(J);
        for (int o = first; o < last; ++o) {
          double ell = 0.0;
          if (!ObservationTerms(s, b, o, ell, G.data(), nullptr, 0.0, t)) return 137;
          const double w = s.w[Z(o)];
          A[0] += w * ell;
          int best = 0;
          for (int j = 0; j < J; ++j) {
            const double P = t.P[Z(j)];
            const double Y = t.Y[Z(j)];
            average[j] += P / N;
            A[1] += w * Y * std::log(p[Z(j)]);
            A[2] += w * Y * std::log(1.0 / J);
            if (P > 0.0) A[3] -= w * P * std::log(P);
            A[4] -= w * p[Z(j)] * std::log(p[Z(j)]);
            A[5] -= w * std::log(1.0 / J) / J;
            if (P > t.P[Z(best)]) best = j;
          }
          if (individual && t.Y[Z(best)] == 1.0) A[6] += 100.0 / N;
        }
        return 0;
      });
  if (err != 0) return;
  for (int k = 0; k < kA; ++k) f.A[Z(k)] = total.extra[Z(1 + k)];
  // The GME terms of the shares model (utilities ln(p_j/p_0)) and of equal shares (0).
  if (!s.gme_support.empty()) {
    double sum_w = 0.0;
    for (int o = 0; o < s.N; ++o) sum_w += s.w[Z(o)];
    double shares = 0.0;
    for (int j = 0; j < J; ++j) {
      double S = 0.0;
      for (const double v : s.gme_support) S += std::exp(v * std::log(p[Z(j)] / p[0]));
      shares += std::log(S);
    }
    f.A[1] -= sum_w * shares;
    f.A[2] -= sum_w * J * std::log(static_cast<double>(s.gme_support.size()));
  }
  for (int j = 0; j < J; ++j) f.average_probability[Z(j)] = total.extra[Z(1 + kA + j)];
}

// The parameters of the running model: K (J - 1), K + 1 (Scobit) or K + H (heteroscedastic).
int FullParameterCount(const LogitSampleRecord& s) {
  if (s.panel != nullptr) return s.K + 1;
  if (s.branches > 0) return s.K * (s.J - 1) + s.branches;
  return s.form == kScobitForm ? s.K + 1 : s.form == kHetLogitForm ? s.K + s.H : s.K * (s.J - 1);
}

// F, g and, with hessian, H (packed) of all n parameters at b; err 0, 137 or 141.
int FullCriterion(LogitSampleRecord& s, int n, const double* b, double& F, double* g, double* H,
                  bool hessian) {
  F = 0.0;
  if (s.panel != nullptr) return RandomEffectsLogitCriterion(s, *s.panel, b, n, hessian, F, g, H);
  if (s.form != kPlainLogit) {
    int err = SingleIndexCriterion(s, n, b, F, g, hessian && s.outer);
    if (err == 0 && hessian) err = SingleIndexHessian(s, n, b, H);
    return err;
  }
  const bool outer = hessian && s.outer;
  const int packed = n * (n + 1) / 2;
  // The observations in blocks on the worker pool; the outer products of the scores are the
  // further sums beside the exact Hessian.
  const LogitSampleRecord& data = s;
  CriterionBlockSums total(n, hessian, outer ? packed : 0);
  const int err =
      SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
        Vec G(Z(n + 1), 0.0);
        ObservationWork work(data.J);
        double* const Hb = hessian ? t.H.data() : nullptr;
        for (int o = first; o < last; ++o) {
          const double w = data.w[Z(o)];
          double ell = 0.0;
          if (!ObservationTerms(data, b, o, ell, G.data(), Hb, w, work)) return 137;
          t.F -= w * ell;
          for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * G[Z(j)];
          if (outer) AddWeightedOuterProduct(t.extra.data(), n, w, G.data());
        }
        return 0;
      });
  if (err != 0) return err;
  total.CopyTo(F, g, H);
  if (outer) s.outer_products.assign(total.extra.begin(), total.extra.end());
  return 0;
}

// The separation check of a fit on individual outcomes 0..J-1 at the estimates b of all n
// parameters and their covariance V (not read when it stands in for a singular Hessian).
void CheckLogitSeparation(const LogitSampleRecord& s, const std::vector<int>& reg, const Vec& b,
                          const Vec& V, int n, bool restricted, bool singular) {
  std::vector<int> outcome(Z(s.N), 0);
  ChoiceFitCheck f;
  for (int o = 0; o < s.N; ++o)
    outcome[Z(o)] = std::clamp(static_cast<int>(std::round(s.y[Z(o)])), 0, s.J - 1);
  f.certain = CountCertainOutcomes(s.N, s.w.data(), [&] {
    return [&, G = Vec(Z(n + 1), 0.0), t = ObservationWork(s.J)](int o, double& ell) mutable {
      return s.form == kPlainLogit
                 ? ObservationTerms(s, b.data(), o, ell, G.data(), nullptr, 0.0, t)
                 : SingleIndexTerms(s, b.data(), o, ell, G.data());
    };
  });
  f.N = s.N;
  f.K = s.K;
  f.stride = s.K;
  f.x = s.x.data();
  f.outcome = outcome;
  f.w = s.w;
  f.J = s.J;
  f.ordering = s.J > 2 ? OutcomeOrdering::kUnordered : OutcomeOrdering::kOrdered;
  f.regressor = reg;
  f.data_check = !restricted;
  f.n = n;
  f.blocks = s.form == kPlainLogit ? s.J - 1 : 1;
  f.V = singular ? nullptr : V.data();
  f.converged = OptimizerExitValue == kOptExitNormal;
  WarnOfSeparation(f);
}

}  // namespace

}  // namespace logit_command_internal

void ComputeLogitFamilyCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                 CriterionOutput& out, LogitSampleRecord& s) {
  double& F = out.F;
  int& err = out.err;
  const int nfree = b_given.size();
  F = 0.0;
  const int n = FullParameterCount(s);
  if (!FreeParameters::Formable(s.active, nfree, n, out)) return;
  const bool hessian = request.curvature;
  // The free parameters expand to all n; the gradient, the Hessian and the outer products of
  // the scores are formed for all of them and carried back to the free ones.
  FreeParameters p(s.Restrictions(), b_given, out, n);
  err = FullCriterion(s, n, p.b, F, p.g, p.H, hessian);
  if (err != 0) return;
  p.MapBack(out, n, nfree, hessian, hessian && s.outer ? &s.outer_products : nullptr);
}

namespace logit_command_internal {

// The least-squares stage and the start values, then the user's start values and
// restrictions. False after a reported error.
bool StartLogitParameters(LogitCommand& cmd) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;

  // The least-squares stage: the regression of each outcome's indicator (or share, or of
  // logit(p)) on the regressors; with ;OLS its box and table come first.
  Vec ls_b, ls_V;
  {
    LogitLeastSquaresInput in;
    in.K = cmd.K;
    in.J = cmd.J;
    in.N = cmd.s.N;
    in.x = cmd.s.x.data();
    in.y = cmd.s.y.data();
    in.Y = cmd.s.shares ? cmd.s.Y.data() : nullptr;
    in.w = cmd.s.w.data();
    in.proportions = cmd.proportions;
    if (!FitLogitLeastSquares(in, ls_b, ls_V)) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    if (S.Word(kOlsSwitch) != 0) {
      LogitLeastSquaresDisplay d;
      d.title = cmd.Lb > 1 && cmd.sequential ? "Sequential Multinomial Logit Model"
                : cmd.Lb > 1                 ? "Multinomial logit model"
                : cmd.kind != kPlainLogit    ? "LS values to start Burr or Arctan estimator"
                : cmd.proportions            ? "Binary Logit for Fractional Response"
                                             : "Binary Logit Model for Binary Choice";
      d.dependent = cmd.proportions ? std::string("Prprtns") : cmd.lhs.str();
      d.outcome = &cmd.outcome;
      d.list = cmd.reg.data();
      d.means = cmd.means.data();
      PrintLogitLeastSquares(in, d, ls_b, ls_V);
    }
  }

  // Start values: with a constant term (and no variance list) the constants at the log odds
  // of each outcome against outcome 0 and the slopes at 0; otherwise the least-squares values.
  cmd.big = Z((cmd.n + 3) * (cmd.n + 3) + 1);
  cmd.b.assign(cmd.big, 0.0);
  cmd.V.assign(cmd.big, 0.0);
  if (!cmd.has_one || cmd.Hn > 0)
    for (int e = 1; e <= cmd.K * cmd.Lb; ++e) cmd.b[Z(e)] = ls_b[Z(e)];
  if (cmd.has_one && cmd.Hn == 0)
    for (int j = 1; j <= cmd.Lb; ++j)
      for (int k = 1; k <= cmd.K; ++k)
        if (cmd.reg[Z(k)] == 1)
          cmd.b[Z((j - 1) * cmd.K + k)] =
              cmd.s.form == kArctangentForm ? std::log(std::tan(std::numbers::pi / 2.0 * cmd.p[1]))
                                            : std::log(cmd.p[Z(j)] / cmd.p[0]);
  // The Scobit shape starts at 1 (the logit); so do the inclusive-value parameters of the
  // nested form (its start is the multinomial logit).
  if (cmd.s.form == kScobitForm) cmd.b[Z(cmd.n)] = 1.0;
  for (int c = 1; c <= cmd.s.branches; ++c) cmd.b[Z(cmd.K * cmd.Lb + c)] = 1.0;
  // ;Start=list replaces these start values; ;Rst= fixes or equates parameters and ;Cml:
  // restricts them linearly: the optimiser sees the nfree free ones.
  cmd.nfree = cmd.n;
  if (!ReadFreeStartValues(cmd.restrictions, cmd.b.data(), cmd.n, cmd.big, cmd.nfree)) return false;
  cmd.s.restrictions = &cmd.restrictions;
  cmd.restricted = ParametersRestricted(cmd.restrictions, cmd.nfree, cmd.n);
  return true;
}

// The fit, the covariance at the estimates, the separation check, the fit statistics and
// ;CKR=name. False when the fit fails.
bool FitLogitModel(LogitCommand& cmd) {
  if (cmd.sequential) {
    SequentialLogitFit fit;
    if (!FitSequentialLogit(cmd.s, cmd.restrictions, cmd.nfree, cmd.b, fit)) return false;
    std::copy(fit.b.begin(), fit.b.end(), cmd.b.begin());
    cmd.V.assign(cmd.big, 0.0);
    std::copy(fit.V.begin(), fit.V.end(), cmd.V.begin());
    cmd.logl = fit.logl;
    cmd.singular = fit.singular;
    return true;
  }
  double F = 0.0;
  {
    // The Scobit and arctangent forms by BFGS, the heteroscedastic one by DFP: their start
    // values are no place for Newton steps. ;Alg= chooses for every form.
    const bool given = FindShortSubcommand("ALG");
    const int method = given                         ? OptimizerSettings.method
                       : cmd.s.branches > 0          ? kMethodBfgs
                       : cmd.s.form == kPlainLogit   ? OptimizerSettings.method
                       : cmd.s.form == kHetLogitForm ? kMethodDfp
                                                     : kMethodBfgs;
    const RestoreOnExit kept(OptimizerSettings.method, method);
    if (!SearchFreeParameters(kLogitFamilyCriterionCode, cmd.s, std::nullopt, cmd.nfree, cmd.b, &F))
      return false;
  }

  // The covariance: the inverse of the exact Hessian at the estimates; with ;Robust and
  // ;Choice based, V (sum of w s s') V.
  if (!CovarianceAtTheEstimates(
          [&cmd](Vec1<const double> at, CriterionOutput& out) {
            ComputeLogitFamilyCriterion({.curvature = true}, at, out, cmd.s);
          },
          cmd.nfree, cmd.n, cmd.big, cmd.restrictions, cmd.restricted,
          cmd.s.outer ? &cmd.s.outer_products : nullptr, cmd.b, cmd.V, F, cmd.singular))
    return false;
  cmd.logl = -F;
  // Separated outcomes on individual data: a warning, the results kept.
  // (Both read the multinomial logit's probabilities: not the nested form's.)
  if (!cmd.proportions && cmd.s.branches == 0)
    CheckLogitSeparation(cmd.s, cmd.reg, cmd.b, cmd.V, cmd.n, cmd.restricted, cmd.singular != 0);
  if (cmd.s.form == kPlainLogit && cmd.s.branches == 0)
    FormFitStatistics(cmd.s, cmd.b.data(), cmd.p, !cmd.proportions);
  // ;CKR=name: a covariance of the user's in place of the estimated one, and LMSTAT with it.
  if (ReplaceCovarianceFromUserMatrix(cmd.n, cmd.V)) {
    Vec gl(Z(cmd.n + 4), 0.0);
    double Fl = 0.0;
    if (FullCriterion(cmd.s, cmd.n, cmd.b.data(), Fl, gl.data(), nullptr, false) == 0)
      StoreLmStatistic(gl.data(), cmd.V.data(), cmd.n);
  }
  return true;
}

// GME: the constants-only model with the same entropy terms, before the main fit; its fit
// statistics are the box's MC column. False when it cannot be fitted (its three lines written).
bool FitGmeConstants(LogitCommand& cmd) {
  const int L = cmd.Lb;
  LogitSampleRecord c;
  c.active = true;
  c.K = 1;
  c.J = cmd.s.J;
  c.N = cmd.s.N;
  c.shares = cmd.s.shares;
  c.y.assign(cmd.s.y.begin(), cmd.s.y.end());
  c.Y.assign(cmd.s.Y.begin(), cmd.s.Y.end());
  c.w.assign(cmd.s.w.begin(), cmd.s.w.end());
  c.x.assign(Z(cmd.s.N), 1.0);
  c.gme_support = cmd.s.gme_support;
  const std::size_t big = Z((L + 3) * (L + 3) + 1);
  Vec b(big, 0.0);
  for (int j = 1; j <= L; ++j) b[Z(j)] = std::log(cmd.p[Z(j)] / cmd.p[0]);
  int status = 0;
  const OptimizerOutcome outcome = RunIterativeOptimizer(
      {.start = OptimizerStart(b, L), .code = kLogitFamilyCriterionCode, .data = c});
  outcome.CopyEstimatesTo(b);
  status = outcome.status;
  if (status != 0) {
    WriteOutputLine("It was not posssible to fit the constants only model.");
    WriteOutputLine("No other model will be estimable, so estimation must");
    WriteOutputLine("be halted at this point.");
    return false;
  }
  FormFitStatistics(c, b.data(), cmd.p, !cmd.proportions);
  cmd.gme_constants = LogitFitStatistics.A;
  return true;
}

}  // namespace logit_command_internal

}  // namespace tbk
