// ORDERED, fit stage: the links, the observation terms and the criterion of the ordered
// models, the separation check, the start values and the fit.
#include "fsrc/choice/ordered_choice_model.h"

#include "fsrc/choice/choice_observation_terms.h"
#include "fsrc/choice/covariance_replacement.h"
#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/misreporting_ordered.h"
#include "fsrc/choice/ordered_choice_internal.h"
#include "fsrc/choice/ordered_selection_model.h"
#include "fsrc/choice/probit_command.h"
#include "fsrc/estimation/results/separation_check.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/numerics/link_values.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {

using namespace ordered_choice_internal;

namespace ordered_choice_internal {

namespace {

// F(t), its density f(t) and the density's slope f'(t), the argument first bounded as each
// link requires.
void LinkValues(OrderedLink link, double t, double& F, double& f, double& df) {
  switch (link) {
    case OrderedLink::kNormal: {
      t = std::clamp(t, -20.0, 7.9);
      F = 0.5 * std::erfc(-t * kInverseSqrt2);
      f = kInverseSqrt2Pi * std::exp(-0.5 * t * t);
      df = -t * f;
      return;
    }
    case OrderedLink::kLogistic: {
      t = std::clamp(t, -100.0, 100.0);
      F = 1.0 / (1.0 + std::exp(-t));
      f = F * (1.0 - F);
      df = f * (1.0 - 2.0 * F);
      return;
    }
    case OrderedLink::kExtremeValue:
      ExtremeValueLinkValues(t, F, f, df);
      return;
    case OrderedLink::kArctangent:
      ArctangentLinkValues(t, F, f, df);
      return;
    case OrderedLink::kGompertz:
      GompertzLinkValues(t, F, f, df);
      return;
  }
}

// The inverse of F, for the start values (p strictly inside (0, 1)).
double InverseLink(OrderedLink link, double p) {
  switch (link) {
    case OrderedLink::kNormal: {
      // Newton steps on the normal cdf from the logistic approximation.
      double t = std::log(p / (1.0 - p)) / 1.702;
      for (int i = 0; i < 60; ++i) {
        const double F = 0.5 * std::erfc(-t * kInverseSqrt2);
        const double f = kInverseSqrt2Pi * std::exp(-0.5 * t * t);
        if (!(f > 0.0)) break;
        const double step = (F - p) / f;
        t -= std::clamp(step, -1.0, 1.0);
        if (std::fabs(step) < 1e-14) break;
      }
      return t;
    }
    case OrderedLink::kLogistic:
      return std::log(p / (1.0 - p));
    case OrderedLink::kExtremeValue:
      return std::log(-std::log1p(-p));
    case OrderedLink::kArctangent:
      return std::log(std::tan(std::numbers::pi * p / 2.0));
    case OrderedLink::kGompertz:
      return -std::log(-std::log(p));
  }
  return 0.0;
}

}  // namespace

// Observation o at b (common_mu[s] the thresholds mu[0..J-2] of stratum s, mu[0] = 0): ell =
// sum over its cells of A ln P (unweighted) and G[1..n] its gradient. With H, the exact second
// derivatives of -w ell are added (packed). False when the index is not finite.
bool OrderedObservationTerms(const OrderedSampleRecord& s, const double* b,
                             const std::vector<Vec>& common_mu, int n, int o, double& ell, Vec& G,
                             double* H, double w, OrderedTermsWork& work) {
  const int K = s.K;
  const int kH = s.kH;
  const int J = s.J;
  // The thresholds of the observation's stratum follow its first T parameters.
  const int T = K + kH + s.Stratum(o) * std::max(J - 2, 0);
  ell = 0.0;
  std::fill(G.begin(), G.end(), 0.0);
  const double* x = s.x.data() + Z(o) * Z(K) - 1;
  double a = 0.0;
  for (int k = 1; k <= K; ++k) a += b[k] * x[k];
  double sigma = 1.0;
  const double* zv = kH > 0 ? s.z.data() + Z(o) * Z(kH) - 1 : nullptr;
  if (kH > 0) {
    double v = 0.0;
    for (int m = 1; m <= kH; ++m) v += b[K + m] * zv[m];
    sigma = std::exp(std::clamp(v, -10.0, 10.0));
  }
  if (!std::isfinite(a)) return false;
  // Thresholds with covariates: this observation's mu(j) = exp(clamp(t(j) + d'z, -5, 5)).
  const double* tz = s.hopit != 0 ? s.tz.data() + Z(o) * Z(s.kT) - 1 : nullptr;
  const int D = K + kH + s.Thresholds();  // the last threshold; d follows
  Vec& own = work.mu;
  if (s.hopit != 0) {
    own.assign(Z(J + 1), 0.0);
    for (int j = 1; j <= J - 2; ++j) {
      double e = b[T + j];
      for (int m = 1; m <= s.kT; ++m) e += b[D + (s.hopit == 2 ? (j - 1) * s.kT : 0) + m] * tz[m];
      own[Z(j)] = std::exp(std::clamp(e, -5.0, 5.0));
    }
  }
  const Vec& mu = s.hopit != 0 ? own : common_mu[Z(s.Stratum(o))];
  const bool censored = !s.censored.empty() && s.censored[Z(o)] != 0;
  // A censored observation in the lowest outcome tells nothing.
  if (censored && s.y[Z(o)] == 0) return true;
  Vec& du = work.du;
  Vec& dl = work.dl;
  Vec& Gc = work.Gc;
  const int first = s.grouped ? 0 : s.y[Z(o)];
  const int last = s.grouped ? J - 1 : s.y[Z(o)];
  for (int c = first; c <= last; ++c) {
    const double A = s.grouped ? s.share[Z(o) * Z(J) + Z(c)] : 1.0;
    if (A == 0.0) continue;
    // The cell's boundaries; a censored outcome has no upper one.
    const bool has_upper = c < J - 1 && !censored;
    const bool has_lower = c > 0;
    const double tu = has_upper ? (mu[Z(c)] - a) / sigma : 0.0;
    const double tl = has_lower ? (mu[Z(c - 1)] - a) / sigma : 0.0;
    double Fu = 1.0, fu = 0.0, dfu = 0.0, Fl = 0.0, fl = 0.0, dfl = 0.0;
    if (has_upper) LinkValues(s.link, tu, Fu, fu, dfu);
    if (has_lower) LinkValues(s.link, tl, Fl, fl, dfl);
    const double P = std::max(Fu - Fl, kCellFloor);
    ell += A * std::log(P);
    // A cell held at its floor does not move with the parameters: no score, no curvature.
    if (!(Fu - Fl > kCellFloor)) continue;
    // d t / d theta at the two boundaries: -x / sigma for b, -t z for gamma, 1 / sigma at the
    // boundary's own threshold.
    for (int k = 1; k <= K; ++k) {
      du[Z(k)] = -x[k] / sigma;
      dl[Z(k)] = -x[k] / sigma;
    }
    for (int m = 1; m <= kH; ++m) {
      du[Z(K + m)] = -tu * zv[m];
      dl[Z(K + m)] = -tl * zv[m];
    }
    for (int j = K + kH + 1; j <= n; ++j) du[Z(j)] = dl[Z(j)] = 0.0;
    if (has_upper && c >= 1) du[Z(T + c)] = 1.0 / sigma;
    if (has_lower && c - 1 >= 1) dl[Z(T + c - 1)] = 1.0 / sigma;
    if (s.hopit != 0) {
      // mu(j) = exp(t(j) + d'z): the derivatives in t(j) and d are mu(j) and mu(j) z times
      // the threshold's own.
      const auto chain = [&](Vec& dv, int j) {
        const double m = mu[Z(j)] / sigma;
        dv[Z(T + j)] = m;
        const int first = D + (s.hopit == 2 ? (j - 1) * s.kT : 0);
        for (int q = 1; q <= s.kT; ++q) dv[Z(first + q)] += m * tz[q];
      };
      if (has_upper && c >= 1) chain(du, c);
      if (has_lower && c - 1 >= 1) chain(dl, c - 1);
    }
    for (int j = 1; j <= n; ++j) {
      Gc[Z(j)] = (fu * du[Z(j)] - fl * dl[Z(j)]) / P;  // d ln P
      G[Z(j)] += A * Gc[Z(j)];
    }
    if (H == nullptr) continue;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) {
        const double second =
            (dfu * du[Z(i)] * du[Z(j)] - dfl * dl[Z(i)] * dl[Z(j)]) / P - Gc[Z(i)] * Gc[Z(j)];
        H[PackedIndex(i, j)] -= w * A * second;
      }
  }
  return true;
}

// The thresholds mu[s][0..J-2] of b for each stratum s (mu[s][0] = 0); false when those of a
// stratum are not ordered. With covariates in the thresholds b holds t(j), which must rise
// with j (t(1) may be any value); the observations' own thresholds are formed per row.
bool OrderedThresholds(const OrderedSampleRecord& s, const double* b, std::vector<Vec>& mu) {
  mu.assign(Z(s.S), Vec(Z(s.J + 1), 0.0));
  for (int st = 0; st < s.S; ++st) {
    Vec& m = mu[Z(st)];
    const int first = s.K + s.kH + st * std::max(s.J - 2, 0);
    for (int c = 1; c <= s.J - 2; ++c) {
      m[Z(c)] = b[first + c];
      if (s.hopit != 0 && c == 1) continue;
      if (!(m[Z(c)] > m[Z(c - 1)])) return false;
    }
  }
  return true;
}

}  // namespace ordered_choice_internal

void ComputeOrderedChoiceCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                   CriterionOutput& out, const OrderedSampleRecord& s) {
  if (s.joint != nullptr) {
    ComputeOrderedJointCriterion(request, b_given, out, *s.joint, s.Restrictions());
    return;
  }
  if (s.misreporting != nullptr) {
    ComputeMisreportingCriterion(request, b_given, out, *s.misreporting, s.Restrictions());
    return;
  }
  double& F = out.F;
  int& err = out.err;
  F = 0.0;
  const int nfree = b_given.size();
  const int n = s.Parameters();
  if (!FreeParameters::Formable(s.active, nfree, n, out)) return;
  // The free parameters of ;Rst= (or ;Cml:) expand to the full vector; the gradient and the
  // Hessian are formed for all n parameters and carried back to the free ones at the end.
  FreeParameters p(s.Restrictions(), b_given, out, n);
  const double* const b = p.b;
  std::vector<Vec> mu;
  if (!OrderedThresholds(s, b, mu)) {
    err = 43;
    return;
  }
  const bool hessian = request.curvature;
  const bool exact = s.Plain();
  const int packed = n * (n + 1) / 2;
  const bool outer = hessian && s.outer;
  // The observations in blocks on the worker pool; with ;Robust the outer products of the
  // scores are further sums beside H.
  CriterionBlockSums total(n, hessian, outer ? packed : 0);
  err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
    Vec G(Z(n + 1), 0.0);
    OrderedTermsWork work(n);
    double* const Hb = hessian && exact ? t.H.data() : nullptr;
    for (int o = first; o < last; ++o) {
      const double w = s.w[Z(o)];
      double ell = 0.0;
      if (!OrderedObservationTerms(s, b, mu, n, o, ell, G, Hb, w, work)) return 137;
      t.F -= w * ell;
      for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * G[Z(j)];
      if (hessian && !exact) AddWeightedOuterProduct(t.H.data(), n, w, G.data());
      if (outer) AddWeightedOuterProduct(t.extra.data(), n, w, G.data());
    }
    return 0;
  });
  if (err != 0) return;
  p.TakeBlockSums(total, out, n, nfree, hessian, outer ? &s.outer_products : nullptr);
}

namespace ordered_choice_internal {

namespace {

// The separation check of a fit on individual outcomes at the estimates b of all n parameters
// and their covariance V. The data are searched for separating regressors only for the model
// whose thresholds are free constants and whose outcomes are all observed exactly.
void CheckOrderedSeparation(const OrderedSampleRecord& s, const std::vector<int>& reg, const Vec& b,
                            const Vec& V, int n, bool restricted) {
  std::vector<Vec> mu;
  OrderedThresholds(s, b.data(), mu);
  ChoiceFitCheck f;
  f.certain = CountCertainOutcomes(s.N, s.w.data(), [&] {
    return [&, G = Vec(Z(n + 1), 0.0), work = OrderedTermsWork(n)](int o, double& ell) mutable {
      // A censored observation of the lowest outcome has no probability to speak of.
      if (!s.censored.empty() && s.censored[Z(o)] != 0 && s.y[Z(o)] == 0) return false;
      return OrderedObservationTerms(s, b.data(), mu, n, o, ell, G, nullptr, 0.0, work);
    };
  });
  f.N = s.N;
  f.K = s.K;
  f.stride = s.K;
  f.x = s.x.data();
  f.outcome = s.y;
  f.w = s.w;
  f.J = s.J;
  f.regressor = reg;
  f.data_check = !restricted && s.censored.empty() && s.hopit == 0;
  f.n = n;
  f.V = V.data();
  f.converged = OptimizerExitValue == kOptExitNormal;
  WarnOfSeparation(f);
}

}  // namespace

// The start values, then the user's start values and restrictions. False after a reported
// error.
bool StartOrderedParameters(OrderedCommand& cmd) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  // Start values. The thresholds mu(j) = Finv(P(j)) - Finv(P(0)) from the cumulative shares
  // (Finv the logit for the logistic link, else the inverse normal). The coefficients: the
  // least-squares fit of the indicator of y not 0 on the regressors, or for grouped data of
  // Finv(P1), the first outcome's share (P1 = F(-x'b), so the start is minus that fit); its box
  // is always written, its table with ;OLS. The variance function starts at 0.
  cmd.big = Z((cmd.n + 3) * (cmd.n + 3) + 1);
  cmd.b.assign(cmd.big, 0.0);
  cmd.V.assign(cmd.big, 0.0);
  const auto start_inverse = [&](double p) {
    return cmd.link == OrderedLink::kLogistic ? InverseLink(OrderedLink::kLogistic, p)
                                              : InverseLink(OrderedLink::kNormal, p);
  };
  {
    double cumulative = 0.0;
    double first = 0.0;
    for (int j = 0; j <= cmd.J - 2; ++j) {
      cumulative += cmd.cell[Z(j)] / cmd.total;
      const double q = start_inverse(std::clamp(cumulative, 1e-10, 1.0 - 1e-10));
      if (j == 0)
        first = q;
      else
        cmd.b[Z(cmd.K + cmd.kH + j)] = q - first;
    }
    LeastSquaresStartData d;
    d.N = cmd.s.N;
    d.width = cmd.K;
    d.K = cmd.K;
    d.x = cmd.s.x.data();
    d.w = cmd.s.w.data();
    d.y.resize(Z(cmd.s.N));
    d.use.assign(Z(cmd.s.N), 1);
    for (int o = 0; o < cmd.s.N; ++o) {
      if (!cmd.grouped) {
        d.y[Z(o)] = cmd.s.y[Z(o)] != 0 ? 1.0 : 0.0;
        continue;
      }
      const double p1 = cmd.s.share[Z(o) * Z(cmd.J)];
      d.use[Z(o)] = p1 > 0.0 && p1 < 1.0 ? 1 : 0;
      if (d.use[Z(o)] != 0) d.y[Z(o)] = start_inverse(p1);
    }
    d.scale_by_s2 = cmd.grouped;
    const char* title = "Y=0/Not0";
    if (cmd.grouped) title = cmd.link == OrderedLink::kLogistic ? "Logt(P1)" : "InvF(P1)";
    Vec mp(cmd.means.begin(), cmd.means.begin() + cmd.K + 1);
    if (!FitLeastSquaresStart(d, cmd.reg, EngineName(title), mp, S.Word(kOlsSwitch) != 0,
                              cmd.b.data())) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    if (cmd.grouped)
      for (int k = 1; k <= cmd.K; ++k) cmd.b[Z(k)] = -cmd.b[Z(k)];
    // Every stratum starts from the same thresholds.
    for (int st = 1; st < cmd.s.S; ++st)
      for (int j = 1; j <= cmd.J - 2; ++j)
        cmd.b[Z(cmd.K + cmd.kH + st * (cmd.J - 2) + j)] = cmd.b[Z(cmd.K + cmd.kH + j)];
    // Thresholds with covariates: t(j) = ln mu(j), and d starts at 0.
    if (cmd.hopit != 0)
      for (int j = 1; j <= cmd.J - 2; ++j)
        cmd.b[Z(cmd.K + cmd.kH + j)] = std::log(cmd.b[Z(cmd.K + cmd.kH + j)]);
  }
  // ;Start=list: the user's start values replace these; ;Rst= fixes or equates parameters (and
  // ;Cml: restricts them linearly): the optimiser sees the nfree free ones.
  cmd.nfree = cmd.n;
  if (!ReadFreeStartValues(cmd.restrictions, cmd.b.data(), cmd.n, cmd.big, cmd.nfree)) return false;
  cmd.restricted = ParametersRestricted(cmd.restrictions, cmd.nfree, cmd.n);
  cmd.s.restrictions = &cmd.restrictions;
  cmd.s.active = true;
  return true;
}

// The fit, the covariance at the estimates and the separation check. False when the fit
// stops (the exit code set).
bool FitOrderedModel(OrderedCommand& cmd) {
  int err = 0;

  // The estimation, and the covariance: the inverse of the Hessian at the estimates (exact for
  // the plain model, the outer products of the scores otherwise). A gradient method (DFP,
  // BFGS) that stopped short of the gradient criterion, as on a line search that no longer
  // improves the function, is finished by Newton steps from where it stopped.
  double F = 0.0;
  Vec H(cmd.big, 0.0);
  const int method = OptimizerSettings.method;
  for (int pass = 0; pass < 2; ++pass) {
    if (!SearchFreeParameters(kOrderedChoiceCriterionCode, cmd.s,
                              pass == 0 ? OptimizerSettings.method : kMethodNewton, cmd.nfree,
                              cmd.b, &F)) {
      SetExitCode(ExitCode::kCriterionNotComputable);
      return false;
    }
    std::fill(H.begin(), H.end(), 0.0);
    Vec gg(cmd.big, 0.0);
    {
      CriterionOutput out{.g = Vec1<double>(gg.data(), cmd.nfree),
                          .H = Vec1<double>(H.data(), (cmd.nfree + 2) * (cmd.nfree + 2))};
      ComputeOrderedChoiceCriterion({.curvature = true},
                                    Vec1<const double>(cmd.b.data(), cmd.nfree), out, cmd.s);
      F = out.F;
      if (out.err != 0) {
        ReportError(out.err == 43 ? 43 : 137, err);
        SetExitCode(ExitCode::kCriterionNotComputable);
        return false;
      }
    }
    Vec work(Z(cmd.n + 1), 0.0);
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, cmd.nfree, H.data(), work.data(), 1, 447, singular);
    if (singular != 0) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    double gvg = 0.0;
    for (int i = 1; i <= cmd.nfree; ++i)
      for (int j = 1; j <= cmd.nfree; ++j)
        gvg += gg[Z(i)] * H[Z((i - 1) * cmd.nfree + j)] * gg[Z(j)];
    const bool gradient_method = method == kMethodDfp || method == kMethodBfgs;
    if (!gradient_method || !(std::sqrt(std::fabs(gvg)) > OptimizerSettings.gradient_tolerance))
      break;
  }
  cmd.V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(cmd.nfree * cmd.nfree + 1));
  cmd.V.resize(cmd.big, 0.0);
  if (cmd.s.outer) FormSandwichCovariance(cmd.V, cmd.s.outer_products, cmd.nfree);
  if (cmd.restricted) {
    // Back to all n parameters: a fixed parameter has no variance.
    Vec work(cmd.big, 0.0);
    ExpandFreeEstimates(cmd.restrictions, cmd.nfree, cmd.n, cmd.b.data(), cmd.V.data(),
                        work.data());
  }
  cmd.logl = -F;
  // Separated outcomes on individual data: a warning, the results kept.
  if (!cmd.grouped) CheckOrderedSeparation(cmd.s, cmd.reg, cmd.b, cmd.V, cmd.n, cmd.restricted);
  // ;CKR=name: the user's covariance in place of the estimated one.
  ReplaceCovarianceFromUserMatrix(cmd.n, cmd.V);
  return true;
}

}  // namespace ordered_choice_internal

}  // namespace tbk
