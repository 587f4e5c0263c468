// LOGLINEAR, fit stage: the start values, the least squares of the logs, the free parameters,
// the fit and the refits.
#include "fsrc/duration/loglinear_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/duration/loglinear_criterion.h"
#include "fsrc/duration/loglinear_model_internal.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace loglinear_model_internal {

// Start values and the log likelihood of the model with a constant only.
void StartValues(LoglinearRun& run) {
  const LoglinearSample& s = run.s;
  const int K = run.K, n = run.n;
  const double N = s.N;
  Vec& b = run.b;
  b.assign(Z(n + 1), 0.0);
  const int c = run.constant_at;
  run.df = K;
  const double ybar = run.ybar;
  switch (run.form) {
    case kLoglinWeibull:
    case kLoglinGamma:
      b[Z(K + 1)] = 1.0;
      break;
    case kLoglinGeneralizedGamma:
      b[Z(K + 1)] = b[Z(K + 2)] = 1.0;
      break;
    case kLoglinGeneralizedBeta:
      b[Z(K + 1)] = b[Z(K + 2)] = 1.0;
      b[Z(K + 3)] = 25.0;
      break;
    default:
      break;
  }
  const int form = run.form;
  if (c > 0 && form != kLoglinBeta && form != kLoglinInverseGaussian && form != kLoglinBinomial &&
      form != kLoglinLogNormal && form != kLoglinPower && form != kLoglinGeometric) {
    run.df = K - 1;
    run.has_l0 = true;
    if (form == kLoglinRayleigh) {
      const double b0 = -2.0 * std::log(ybar) + kLogHalfPi;
      b[Z(c)] = b0;
      run.L0 = N * (b0 - 0.5 * std::exp(b0) * run.y2bar + run.lnybar);
    } else {
      b[Z(c)] = -std::log(ybar);
      run.L0 = -N * (1.0 + std::log(ybar));
    }
  }
  if (form == kLoglinGeometric) {
    if (c > 0) {
      b[Z(c)] = std::log(ybar);
      run.df = K - 1;
      run.has_l0 = true;
    }
    run.L0 = N * (ybar * std::log(ybar) - (1.0 + ybar) * std::log1p(ybar));
  }
  if (form == kLoglinInverseGaussian) {
    b[Z(K + 1)] = 1.0;
    if (c > 0) {
      b[Z(c)] = 0.5 * std::log(ybar / run.v);
      b[Z(K + 1)] = std::sqrt(ybar * ybar * ybar / run.v);
      run.df = K - 1;
      run.has_l0 = true;
      const double e0 = std::exp(b[Z(c)]), s0 = b[Z(K + 1)];
      double sum = 0.0;
      for (double y : s.y) sum += -1.5 * std::log(y) - 0.5 * (e0 * y - s0) * (e0 * y - s0) / y;
      run.L0 = N * (std::log(s0) - kHalfLogTwoPi) + sum;
    }
  }
  if (form == kLoglinBinomial) {
    double sy = 0.0, sn = 0.0;
    for (int i = 0; i < s.N; ++i) {
      sy += s.y[Z(i)];
      sn += s.trials[Z(i)];
    }
    const double p = sy / sn;
    b[1] = std::log(p / (1.0 - p));
    double L0 = 0.0;
    for (int i = 0; i < s.N; ++i) {
      const double y = s.y[Z(i)], Nt = s.trials[Z(i)];
      const double lnC = static_cast<int>(y) > 0 && static_cast<int>(Nt) > static_cast<int>(y)
                             ? LogGamma(Nt + 1.0) - LogGamma(y + 1.0) - LogGamma(Nt - y + 1.0)
                             : 0.0;
      L0 += lnC + (Nt - y) * std::log1p(-p) + y * std::log(p);
    }
    run.L0 = L0;
    run.df = K - 1;
    run.has_l0 = true;
    if (s.C > 0) b[Z(K + 1)] = 5.0;
  }
  if (form == kLoglinBeta) {
    const double c0 = ybar * (1.0 - ybar) / run.v - 1.0;
    const double a0 = c0 * ybar, b0 = c0 * (1.0 - ybar);
    b[1] = std::log(a0);
    b[Z(K + 1)] = std::log(b0);
    double L0 = 0.0;
    for (double y : s.y)
      L0 += LogGamma(a0 + b0) - LogGamma(a0) - LogGamma(b0) + (a0 - 1.0) * std::log(y) +
            (b0 - 1.0) * std::log1p(-y);
    run.L0 = L0;
    run.df = K - 1;
    run.has_l0 = true;
  }
  if (form == kLoglinPower && c > 0) {
    b[Z(c)] = -10.0;
    const double c0 = -1.0 - 1.0 / run.lnybar;
    if (c0 > 0.0) b[Z(c)] = std::log(c0);
    const double t = std::exp(b[Z(c)]);
    run.L0 = N * (std::log1p(t) + t * run.lnybar);
    run.df = K - 1;
    run.has_l0 = true;
  }
  run.df += run.E;
  // The random-effects binomial: the header's restricted model is the pooled binomial.
  if (run.panel) run.df = 1 + s.C;
  if (run.gb2_code > 0) {
    const Gb2Restriction& g = kGb2Forms[run.gb2_code - 1];
    b[Z(K + 1)] = g.a;
    b[Z(K + 2)] = g.p;
    b[Z(K + 3)] = g.q;
  }
}

// The random-effects binomial's start: the pooled binomial regression (printed by the start-value
// fit) gives the slopes and the header's restricted log likelihood; theta starts at 0.1 and the
// zero-inflation constant at 5. false after a reported failure.
bool PooledBinomialStart(LoglinearRun& run) {
  const int K = run.K;
  StartValueSettingsRecord settings;
  settings.trials = run.fixed_trials;
  settings.trials_variable = run.trials_var > 1 ? run.trials_var : 0;
  std::vector<int> list(run.list.begin(), run.list.begin() + K + 1);
  Vec bs(Z(K + 2), 0.0), V(Z(K * K + 2), 0.0), g(Z(K + 2), 0.0), step(Z(K + 2), 0.0),
      xbar(Z(K + 2), 0.0);
  double ybar = 0.0, logL = 0.0, logL0 = 0.0;
  int type = kStartBinomial;
  FitStartValueModel(run.y_var, list.data(), K, bs.data(), V.data(), g.data(), step.data(),
                     xbar.data(), ybar, logL, logL0, type, settings);
  if (type != 0) {
    SetExitCode(ExitCode::kOptimizerStopped);
    return false;
  }
  for (int k = 1; k <= K; ++k) run.b[Z(k)] = bs[Z(k)];
  run.b[Z(K + 1)] = 0.1;
  if (run.s.C > 0) run.b[Z(K + 2)] = 5.0;
  run.L0 = logL;
  run.has_l0 = true;
  return true;
}

// Weighted least squares of ln y on x (the log-normal form and the start of the exponential
// conditional mean): b, s^2 = e'e/(N - K), R^2 and the variance of ln y. false after a report.
bool LogLeastSquares(LoglinearRun& run) {
  const LoglinearSample& s = run.s;
  const int K = run.K;
  Vec A(Z(K * K + 1), 0.0), c(Z(K + 1), 0.0), work(Z(K + 1), 0.0);
  for (int i = 0; i < s.N; ++i) {
    const double* x = s.x.data() + Z(i) * Z(K);
    const double w = s.w[Z(i)], ly = std::log(s.y[Z(i)]);
    for (int r = 1; r <= K; ++r) {
      c[Z(r)] += w * x[r - 1] * ly;
      for (int q = 1; q <= r; ++q) A[Z(PackedIndex(r, q))] += w * x[r - 1] * x[q - 1];
    }
  }
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 1, 0, status);
  if (status != 0 || s.N <= K) {
    int err = 0;
    ReportError(s.N <= K ? 130 : 131, err);
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  const Mat1<const double> inverse(A, K, K);
  for (int r = 1; r <= K; ++r) {
    double v = 0.0;
    for (int q = 1; q <= K; ++q) v += inverse(r, q) * c[Z(q)];
    run.b[Z(r)] = v;
  }
  double ee = 0.0, sw = 0.0, sl = 0.0, sll = 0.0;
  for (int i = 0; i < s.N; ++i) {
    const double* x = s.x.data() + Z(i) * Z(K);
    const double w = s.w[Z(i)], ly = std::log(s.y[Z(i)]);
    double e = ly;
    for (int k = 1; k <= K; ++k) e -= run.b[Z(k)] * x[k - 1];
    ee += w * e * e;
    sw += w;
    sl += w * ly;
    sll += w * ly * ly;
  }
  run.ls_ee = ee;
  run.ls_s2 = ee / (s.N - K);
  const double tss = sll - sl * sl / sw;
  run.ls_r2 = tss > 0.0 ? 1.0 - ee / tss : 0.0;
  run.ls_sy2 = tss / (s.N - 1);
  run.ls_cov.assign(Z(K * K + 1), 0.0);
  for (std::size_t e = 1; e < run.ls_cov.size(); ++e) run.ls_cov[e] = run.ls_s2 * A[e];
  return true;
}

// ;Rst=, ;Cml: and the restricted GB2 forms: the free parameters. false after a report.
bool FreeParameters(LoglinearRun& run) {
  ParameterRestrictionTable& rt = run.restrictions;
  const int K = run.K, n = run.n;
  if (run.gb2_code > 0)
    for (int j : kGb2Forms[run.gb2_code - 1].fixed) {
      rt.driver_fixed.push_back(K + j);
      rt.driver_values.push_back(1.0);
    }
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), bfree(big, 0.0);
  std::copy(run.b.begin(), run.b.end(), b.begin());
  int status = 0;
  run.nfree = n;
  ParseRestrictionList(rt, b.data(), n, bfree.data(), run.nfree, status);
  if (status != 0) {
    SetExitCode(ExitCode::kOptimizerStopped);
    return false;
  }
  if (run.nfree < 1) {
    NotAvailable(run.verb, "Rst with every parameter fixed");
    return false;
  }
  // GB2: with restrictions the three ancillary parameters stay free and last (a restricted
  // form's fixed ones aside).
  if (run.form == kLoglinGeneralizedBeta && run.nfree < n && rt.active != 0) {
    const auto& map = rt;
    const int own =
        run.gb2_code > 0 ? static_cast<int>(kGb2Forms[run.gb2_code - 1].fixed.size()) : 0;
    int expected = run.nfree - (3 - own);
    bool ok = true;
    for (int j = 1; j <= 3; ++j) {
      const int m = map.map[Z(K + j)];
      const bool own_fixed =
          run.gb2_code > 0 && std::count(kGb2Forms[run.gb2_code - 1].fixed.begin(),
                                         kGb2Forms[run.gb2_code - 1].fixed.end(), j) > 0;
      if (own_fixed) continue;
      if (m != ++expected) ok = false;
    }
    if (!ok) {
      Fail(451, "Ancillary parameters of GB2 model must be unconstrained");
      return false;
    }
  }
  run.b.assign(big, 0.0);
  for (int i = 1; i <= run.nfree; ++i) run.b[Z(i)] = bfree[Z(i)];
  return true;
}

// The optimisation and the covariance of all n parameters. false after a report.
bool Fit(LoglinearRun& run, int code, const CriterionData& data) {
  const int n = run.n, nfree = run.nfree;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec& b = run.b;
  b.resize(big, 0.0);
  Vec g(big, 0.0);
  // The criterion's data (the sample or the panel) carries the fit's restrictions.
  run.s.restrictions = &run.restrictions;
  run.groups_data.restrictions = &run.restrictions;
  const OptimizerOutcome outcome =
      RunIterativeOptimizer({.start = OptimizerStart(b, nfree), .code = code, .data = data});
  outcome.CopyEstimatesTo(b);
  double F = outcome.criterion;
  if (outcome.status != 0) {
    SetExitCode(ExitCode::kOptimizerStopped);
    return false;
  }
  Vec H(big, 0.0);
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), nfree),
                        .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
    // The panel criteria leave each group's share in LOGL_OBS at the estimates.
    run.groups_data.store_terms = true;
    EvaluateModelCriterion(code, {.curvature = true}, Vec1<const double>(b.data(), nfree), out,
                           data);
    run.groups_data.store_terms = false;
    if (out.err != 0) {
      SetExitCode(ExitCode::kCriterionNotComputable);
      return false;
    }
    F = out.F;
  }
  // Newton and BHHH leave the inverse Hessian, the quasi-Newton methods their own matrix.
  Vec V(big, 0.0);
  std::copy(outcome.curvature.values.begin(), outcome.curvature.values.end(), V.begin());
  if (outcome.curvature.form != SearchCurvatureForm::kInverseHessian) {
    Vec work(big, 0.0);
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 1, 143, singular);
    if (singular != 0) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1));
    V.resize(big, 0.0);
  }
  StoreLmStatistic(g.data(), V.data(), nfree);
  Vec work(big, 0.0);
  PackSymmetricMatrix(V.data(), nfree);
  ExpandRestrictedParameters(run.restrictions, b.data(), work.data(), n, 1);
  ExpandRestrictedParameters(run.restrictions, V.data(), work.data(), n, 2);
  UnpackSymmetricMatrix(V.data(), n);
  run.V.assign(V.begin(), V.begin() + n * n + 1);
  b.resize(Z(n + 1));
  run.F = F;
  return true;
}

// The log-normal form: least squares of ln y, sigma(e) appended with variance 2 s^4 / N.
void LogNormalFit(LoglinearRun& run) {
  const int K = run.K;
  const double N = run.s.N;
  run.F = 0.5 * N * (std::log(run.ls_s2 * (N - 1.0) / N) + kLogTwoPiPlusOne);
  run.L0 = -0.5 * N * (std::log(run.ls_sy2 * (N - 1.0) / N) + kLogTwoPiPlusOne);
  run.has_l0 = true;
  run.df = K - 1;
  run.nfree = K + 1;
  run.n = K + 1;
  run.E = 1;
  run.b.push_back(std::sqrt(run.ls_s2));
  run.V.assign(Z(run.n * run.n + 1), 0.0);
  const Mat1<const double> ls_cov(run.ls_cov, K, K);
  const Mat1<double> v(run.V, run.n, run.n);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) v(i, j) = ls_cov(i, j);
  v(K + 1, K + 1) = 2.0 * run.ls_s2 * run.ls_s2 / N;
}

// ;Rem: the fit again with a normal effect per group, theta last (start 1e-5), by BFGS on code
// 41; its covariance from the groups' score outer products. false after a report.
bool RefitWithGroupEffect(LoglinearRun& run) {
  if (!LoadPanel(run)) return false;
  const int K = run.K;
  run.n = K + 1;
  run.nfree = K + 1;
  run.E = 1;
  run.b.resize(Z(K + 2), 0.0);
  run.b[Z(K + 1)] = 1e-5;
  OptimizerSettings.method = kMethodBfgs;
  // The refit takes no restrictions of its own (;Rst= and ;Cml: are refused with ;Rem): the
  // first fit's table does not describe its parameters.
  run.restrictions = ParameterRestrictionTable{};
  return Fit(run, kRandomEffectsLoglinearCode, run.groups_data);
}

}  // namespace loglinear_model_internal

}  // namespace tbk
