// The Poisson regression by Newton's method (see poisson_fit.h).
#include "fsrc/count/poisson_fit.h"

#include <algorithm>
#include <cmath>

#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/count/count_log_densities.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/line_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

constexpr double kInverseSqrt2 = 0.70710678118654752440;

// The Poisson probabilities P(0..M) for mean lambda, by the recursion P(j) = P(j-1) lambda / j.
void PoissonProbabilities(double lambda, int M, std::vector<double>& P) {
  P.assign(Z(std::max(M, 0) + 1), 0.0);
  if (M < 0) return;
  P[0] = std::exp(-lambda);
  for (int j = 1; j <= M; ++j) P[Z(j)] = P[Z(j - 1)] * lambda / j;
}

// Sums over one data pass.
struct PassSums {
  double L = 0.0;
  std::vector<double> g, H, B;
  double P = 0.0, P0 = 0.0, G = 0.0, G0 = 0.0;
  double zz = 0.0, u1u1 = 0.0, u2u2 = 0.0, u1z = 0.0, u2z = 0.0, S = 0.0;
  int n = 0;
  double sw = 0.0, sy = 0.0, syy = 0.0, slg = 0.0;
  std::vector<double> obsL, obsS;
};

// The scalar sums of a pass, after the packed B in the block sums' extra.
enum PassScalar {
  kZz = 1,
  kU1u1,
  kU2u2,
  kU1z,
  kU2z,
  kScale,
  kCount,
  kSw,
  kSy,
  kSyy,
  kSlg,
  kPearson,
  kDeviance,
  kPearson0,
  kDeviance0,
  kPassScalars = kDeviance0
};

// One pass over the sample at b. first: the start-value pass (weighted least squares of
// ln max(1, y) on x with weights y). ybar: the mean for the null-model sums. The observations
// are summed in blocks on the worker pool: F carries ln L, H the Newton matrix, extra the
// outer products B (packed as H) and then the scalar sums. full: the pass at the estimates,
// which also forms B, the fit statistics and each observation's terms; the Newton iterations
// need ln L, its gradient and H alone (and the sums of the weights and counts).
void Pass(const CountSampleRecord& s, const CountCriterionSettingsRecord& c,
          const std::vector<double>& b, bool first, double ybar, bool robust, bool full,
          PassSums& t) {
  const int K = s.K;
  const int nb = PackedIndex(K, K);
  // The observations' terms reuse the storage of the previous pass (no fresh pages each
  // iteration).
  std::vector<double> obsL = std::move(t.obsL), obsS = std::move(t.obsS);
  t = PassSums{};
  full = full && !first;
  robust = robust && full;
  if (full) {
    for (std::vector<double>* v : {&obsL, &obsS}) {
      v->reserve(Z(s.N));
      AdviseLargeColumnPages(*v);
    }
    obsL.assign(Z(s.N), 0.0);
    obsS.assign(Z(s.N), 0.0);
    t.obsL = std::move(obsL);
    t.obsS = std::move(obsS);
  }
  const double df = std::max(1, s.N - K);
  CriterionBlockSums total(K, true, nb + kPassScalars);
  SumCriterionOverBlocks(s.N, total, [&](int first_row, int last_row, CriterionBlockSums& u) {
    double* e = u.extra.data() + nb;  // e[kZz] .. e[kDeviance0]
    std::vector<double> P;
    for (int i = first_row; i < last_row; ++i) {
      const double* x = s.X(i);
      const double y = s.y[Z(i)], w = s.w[Z(i)];
      double xb = 0.0;
      for (int k = 1; k <= K; ++k) xb += b[Z(k)] * x[k - 1];
      const double index = std::clamp(xb, -40.0, 40.0);
      const double logLambda = index + s.logExposure[Z(i)];
      const double lambda = std::exp(logLambda);
      if (full) {
        // The auxiliary regressions of the overdispersion tests (unweighted).
        const double z = ((y - lambda) * (y - lambda) - y) / (std::sqrt(2.0) * lambda);
        const double u1 = kInverseSqrt2, u2 = lambda * kInverseSqrt2;
        e[kZz] += z * z;
        e[kU1u1] += u1 * u1;
        e[kU2u2] += u2 * u2;
        e[kU1z] += u1 * z;
        e[kU2z] += u2 * z;
        e[kCount] += 1.0;
        e[kScale] += (y - lambda) * (y - lambda) / lambda / df;
      }
      const double lfact = LogFactorialOfCount(y);
      e[kSw] += w;
      e[kSy] += w * y;
      e[kSyy] += w * y * y;
      e[kSlg] += w * lfact;
      double l = 0.0, score = 0.0, h = 0.0;
      const double limit = s.limit[Z(i)];
      const int M = s.integerLimit[Z(i)];
      const int dir = s.direction[Z(i)];
      const bool censored =
          c.censoringSwitch != 0 && ((dir == 0 && y <= limit) || (dir == 1 && y >= limit));
      if (first) {
        score = y * LogAtLeastOneOfCount(y);
        h = y;
      } else if (censored) {
        // P(y <= M) from below, P(y >= M) from above, each summed over its own side so that a
        // small tail keeps its digits; F' and F'' are the derivatives by the index.
        double F = 0.0, F1 = 0.0, F2 = 0.0;
        if (dir == 0) {
          PoissonProbabilities(lambda, M, P);
          for (int j = 0; j <= M; ++j) {
            F += P[Z(j)];
            F1 += (j - lambda) * P[Z(j)];
            F2 += ((j - lambda) * (j - lambda) - lambda) * P[Z(j)];
          }
        } else {
          // d P(Y >= M) / d lambda = P(Y = M - 1).
          F = IncompleteGammaP(M, lambda);
          const double pm = M >= 1 ? std::exp(PoissonLogProbability(M - 1, lambda)) : 0.0;
          F1 = lambda * pm;
          F2 = lambda * pm * (M - lambda);
        }
        F = std::max(F, 1e-300);
        l = std::log(F);
        score = F1 / F;
        h = -F2 / F + score * score;
      } else if (c.truncationSwitch != 0) {
        // F: the probability of the kept range, P(Y > L) from below, P(Y <= L) from above.
        const int top = static_cast<int>(limit);
        double F = 0.0, F1 = 0.0, F2 = 0.0;
        if (dir == 0) {
          F = IncompleteGammaP(top + 1, lambda);
          const double pt = std::exp(PoissonLogProbability(top, lambda));
          F1 = lambda * pt;
          F2 = lambda * pt * (top + 1 - lambda);
        } else {
          PoissonProbabilities(lambda, top, P);
          for (int j = 0; j <= top; ++j) {
            F += P[Z(j)];
            F1 += (j - lambda) * P[Z(j)];
            F2 += ((j - lambda) * (j - lambda) - lambda) * P[Z(j)];
          }
        }
        F = std::max(F, 1e-300);
        l = y * logLambda - std::log(F) - lfact - lambda;
        score = y - lambda - F1 / F;
        h = lambda + F2 / F - (F1 / F) * (F1 / F);
      } else {
        l = y * logLambda - lfact - lambda;
        score = y - lambda;
        h = lambda;
      }
      for (int a = 1; a <= K; ++a) {
        const double xa = x[a - 1];
        u.g[Z(a)] += w * score * xa;
        double* Hrow = u.H.data() + PackedIndex(a, 1);
        const double wh = w * h * xa;
        for (int q = 0; q < a; ++q) Hrow[q] += wh * x[q];
        if (robust) {
          double* Brow = u.extra.data() + PackedIndex(a, 1);
          const double ws = w * score * score * xa;
          for (int q = 0; q < a; ++q) Brow[q] += ws * x[q];
        }
      }
      if (!full) {
        if (!first) u.F += w * l;
        continue;
      }
      t.obsL[Z(i)] = l;
      t.obsS[Z(i)] = score;
      // The conditional expectation for the fit measures.
      double E = lambda;
      if (c.truncationSwitch != 0) {
        const int top = static_cast<int>(limit);
        PoissonProbabilities(lambda, top, P);
        double sp = 0.0, sjp = 0.0;
        for (int j = 0; j <= top; ++j) {
          sp += P[Z(j)];
          sjp += j * P[Z(j)];
        }
        E = dir == 0 ? (lambda - sjp) / std::max(1.0 - sp, 1e-8) : sjp / std::max(sp, 1e-300);
      } else if (c.censoringSwitch != 0) {
        if (dir == 1) {
          PoissonProbabilities(lambda, M - 1, P);
          E = M;
          for (int j = 0; j < M; ++j) E += (j - M) * P[Z(j)];
        } else {
          PoissonProbabilities(lambda, M, P);
          for (int j = 0; j <= M; ++j) E += (M - j) * P[Z(j)];
        }
      }
      e[kPearson] += w * (y - E) * (y - E) / E;
      e[kDeviance] += 2.0 * w * y * std::log(std::max(1.0, y) / E);
      e[kPearson0] += w * (y - ybar) * (y - ybar) / ybar;
      e[kDeviance0] += 2.0 * w * y * std::log(std::max(1.0, y) / ybar);
      u.F += w * l;
    }
    return 0;
  });
  t.L = total.F;
  t.g = std::move(total.g);
  t.H = std::move(total.H);
  t.B.assign(total.extra.begin(), total.extra.begin() + nb + 1);
  const double* e = total.extra.data() + nb;
  t.zz = e[kZz];
  t.u1u1 = e[kU1u1];
  t.u2u2 = e[kU2u2];
  t.u1z = e[kU1z];
  t.u2z = e[kU2z];
  t.S = e[kScale];
  t.n = static_cast<int>(e[kCount]);
  t.sw = e[kSw];
  t.sy = e[kSy];
  t.syy = e[kSyy];
  t.slg = e[kSlg];
  t.P = e[kPearson];
  t.G = e[kDeviance];
  t.P0 = e[kPearson0];
  t.G0 = e[kDeviance0];
}

}  // namespace

double PoissonLogProbability(double j, double lambda) {
  return j * std::log(lambda) - lambda - LogFactorialOfCount(j);
}

namespace {

// ;Output=n: the header of the Newton iterations and, from level 3, the start values.
void WritePoissonIterationHeader(int limit, const std::vector<double>& b, int n) {
  const OptimizerSettingsRecord& o = OptimizerSettings;
  if (o.output_level <= 0 || OutputSwitches.OutputSuppressed != 0) return;
  WriteOutputLine("Nonlinear Estimation of Model Parameters");
  WriteOutputFormat("('Method=',A6,'; Maximum iterations=',I3)", {"Newton", limit});
  WriteOutputFormat("('Convergence criteria:  ','gt<H>g ',D11.5,' chg.F ',D11.5,' max|db| ',D11.5)",
                    {o.gradient_tolerance, o.function_tolerance, o.parameter_tolerance});
  if (o.output_level < 3) return;
  WriteOutputLine("Start values:");
  for (int first = 1; first <= n; first += 6) {
    std::vector<recio::FormatItem> items;
    for (int k = first; k <= std::min(n, first + 5); ++k) items.emplace_back(b[Z(k)]);
    WriteOutputFormat("(6D13.5)", items);
  }
}

}  // namespace

int FitPoissonRegression(const CountSampleRecord& s, const CountCriterionSettingsRecord& c,
                         int iteration_limit, int robust, PoissonFitResult& r, bool restrictions) {
  const int K = s.K;
  r = PoissonFitResult{};
  // b: all K coefficients; theta: the free ones the Newton steps move (;Start=, ;Rst=, ;Cml:).
  std::vector<double> b(Z(K + 2), 0.0), theta(Z(K + 2), 0.0);
  FreeParameterSearch search;
  search.n = K;
  search.nfree = K;
  const bool given_start = restrictions && ModelCommandSwitches.start_position() != 0;
  if (restrictions && !SetUpFreeParameters(search, theta.data())) return -1;
  const bool restricted = search.restricted;
  const int n = search.nfree;
  std::vector<double> step(Z(K + 4), 0.0), work(Z(K + 2) * Z(K + 2) + 1, 0.0),
      gradient(Z(K + 4), 0.0);
  const int limit = std::max(iteration_limit, 2);
  auto expand = [&] {
    std::copy(theta.begin(), theta.end(), b.begin());
    if (restricted) ExpandRestrictedParameters(search.restrictions, b.data(), work.data(), K, 1);
  };
  expand();
  WritePoissonIterationHeader(limit, theta, n);
  PassSums t;
  double ybar = 1.0;
  bool converged = false;
  double Fold = 0.0;
  std::vector<double> Hinv;
  // The sums over the free parameters.
  auto to_free = [&] {
    if (!restricted) return;
    MapToFreeParameters(search.restrictions, t.g.data(), K, work.data(), n, 1);
    t.H.resize(std::max(t.H.size(), Z(K + 2) * Z(K + 2) + 1), 0.0);
    t.B.resize(t.H.size(), 0.0);
    MapToFreeParameters(search.restrictions, t.H.data(), K, work.data(), n, 2);
    MapToFreeParameters(search.restrictions, t.B.data(), K, work.data(), n, 2);
  };
  for (int iteration = 1;; ++iteration) {
    if (StopOwnIterations()) return -1;
    // Start values of the command's own take the place of the least-squares first pass.
    bool first = iteration == 1 && !given_start;
    Pass(s, c, b, first, ybar, robust != 0, false, t);
    if (t.sw <= K) return 127;
    if (iteration == 1) ybar = t.sy / t.sw;
    to_free();
    double logdet = 0.0;
    int singular = 0;
    Hinv = t.H;
    InvertPackedSymmetricMatrix(logdet, n, Hinv.data(), work.data(), 0, 0, singular);
    if (singular != 0 && first) {
      // The start regression failed: a plain Newton pass from zero instead.
      first = false;
      Pass(s, c, b, false, ybar, robust != 0, false, t);
      to_free();
      Hinv = t.H;
      InvertPackedSymmetricMatrix(logdet, n, Hinv.data(), work.data(), 0, 0, singular);
    }
    if (singular != 0) return 131;
    for (int a = 1; a <= n; ++a) {
      double v = 0.0;
      for (int q = 1; q <= n; ++q) v += Hinv[Z(PackedIndex(a, q))] * t.g[Z(q)];
      step[Z(a)] = iteration_limit == 0 ? 0.0 : v;
      // The derivatives of the criterion, the negative log-likelihood.
      gradient[Z(a)] = -t.g[Z(a)];
    }
    r.iterations = iteration;
    OptimizerSettings.current_iteration = iteration;
    if (iteration >= 2) {
      const double F = -t.L;
      if (iteration == 2) Fold = 2.0 * F;
      TraceOptimizerIteration(theta.data(), gradient.data(), n, iteration, F);
      // The optimiser's test with the command's tolerances; its lines at ;Output=n only.
      const RestoreOnExit quiet(
          OutputSwitches.OutputSuppressed,
          OptimizerSettings.output_level > 0 ? OutputSwitches.OutputSuppressed : 1);
      if (TestOptimizerConvergence(theta.data(), gradient.data(), step.data(), Fold, F, n) != 0) {
        converged = true;
        break;
      }
    }
    if (iteration >= limit) break;
    for (int a = 1; a <= n; ++a) theta[Z(a)] += step[Z(a)];
    expand();
  }
  // The pass at the estimates (b as the last iteration left it): the fit statistics, the
  // observations' terms and B, with ln L, g and H as that iteration formed them.
  Pass(s, c, b, false, ybar, robust != 0, true, t);
  to_free();
  r.limitReached = converged ? 0 : 1;
  r.b = b;
  r.logL = t.L;
  r.obsLogL = std::move(t.obsL);
  r.obsScore = std::move(t.obsS);
  r.pearson = t.P;
  r.pearson0 = t.P0;
  r.deviance = t.G;
  r.deviance0 = t.G0;
  r.scale = t.S;
  r.sumw = t.sw;
  r.sumy = t.sy;
  r.sumyy = t.syy;
  r.D1 = t.u1u1 * t.zz - t.u1z * t.u1z;
  r.D2 = t.zz * t.u2u2 - t.u2z * t.u2z;
  if (r.D1 > 0.0 && t.n > 1) {
    r.t1 = std::sqrt((t.n - 1) / r.D1) * t.u1z;
    r.t1ok = 1;
  }
  if (r.D2 > 0.0 && t.n > 1) {
    r.t2 = std::sqrt((t.n - 1) / r.D2) * t.u2z;
    r.t2ok = 1;
  }
  r.logL0 = t.sy * (std::log(ybar) - 1.0) - t.slg;
  // The covariance: H^-1, or H^-1 B H^-1, over the free parameters; a fixed one has none.
  std::vector<double> Vp(Z(K + 2) * Z(K + 2) + 1, 0.0);
  for (int a = 1; a <= n; ++a)
    for (int q = 1; q <= a; ++q) Vp[Z(PackedIndex(a, q))] = Hinv[Z(PackedIndex(a, q))];
  if (robust != 0) {
    std::vector<double> HB(Z(n * n + 1), 0.0);
    const Mat1<double> hb(HB, n, n);
    for (int a = 1; a <= n; ++a)
      for (int q = 1; q <= n; ++q) {
        double v = 0.0;
        for (int m = 1; m <= n; ++m) v += Hinv[Z(PackedIndex(a, m))] * t.B[Z(PackedIndex(m, q))];
        hb(a, q) = v;
      }
    for (int a = 1; a <= n; ++a)
      for (int q = 1; q <= a; ++q) {
        double v = 0.0;
        for (int m = 1; m <= n; ++m) v += hb(a, m) * Hinv[Z(PackedIndex(m, q))];
        Vp[Z(PackedIndex(a, q))] = v;
      }
  }
  if (restricted) ExpandRestrictedParameters(search.restrictions, Vp.data(), work.data(), K, 2);
  r.V.assign(Z(K * K + 1), 0.0);
  const Mat1<double> v(r.V, K, K);
  for (int a = 1; a <= K; ++a)
    for (int q = 1; q <= K; ++q) v(a, q) = Vp[Z(PackedIndex(a, q))];
  return 0;
}

}  // namespace tbk
