// PROBIT, fit stage: the observation terms and the criterion of the probit family, the
// covariance at the estimates, the start values and the fit.
#include "fsrc/choice/probit_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/choice_observation_terms.h"
#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/probit_command_internal.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/separation_check.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"

namespace tbk {

using namespace probit_command_internal;

namespace probit_command_internal {

// The log likelihood l = y ln P + (1 - y) ln(1 - P) of one observation at the index a, with
// its first and second derivatives with respect to a. y may be a proportion. P and 1 - P are
// each formed without cancellation (1 - exp(-e) as -expm1(-e)); false when a probability
// that enters a logarithm with a non-zero share is 0.
bool LinkTerms(int link, double a, double y, double& ell, double& d1, double& d2) {
  ell = d1 = d2 = 0.0;
  if (link == kComplementaryLogLogLink || link == kGompertzLink) {
    // Complementary log-log: P = 1 - exp(-e), e = exp(a). Gompertz: P = exp(-e), e = exp(-a).
    const bool comp = link == kComplementaryLogLogLink;
    const double c = std::clamp(a, -300.0, 300.0);
    const double e = std::min(std::exp(comp ? c : -c), 300.0);
    const double exp_part = std::exp(-e);       // S = exp(-e)
    const double expm1_part = -std::expm1(-e);  // 1 - S
    // The side whose probability is exp(-e) has ln = -e; the other side 1 - exp(-e).
    const double ys = comp ? 1.0 - y : y;   // share of the exp(-e) side
    const double yo = 1.0 - ys;             // share of the 1 - exp(-e) side
    const double sign = comp ? 1.0 : -1.0;  // d e / d a = sign * e
    if (ys > 0.0) {
      ell += ys * -e;
      d1 += ys * -sign * e;
      d2 += ys * -e;
    }
    if (yo > 0.0) {
      if (!(expm1_part > 0.0)) return false;
      const double r = e * exp_part / expm1_part;  // d ln(1 - S) / d e times e
      ell += yo * std::log(expm1_part);
      d1 += yo * sign * r;
      d2 += yo * r * (1.0 - e - r);
    }
    return true;
  }
  const double P = 0.5 * std::erfc(-a * kInverseSqrt2);
  const double Q = 0.5 * std::erfc(a * kInverseSqrt2);
  const double f = kInverseSqrt2Pi * std::exp(-0.5 * a * a);
  if (y > 0.0) {
    if (!(P > 0.0)) return false;
    const double r1 = f / P;
    ell += y * std::log(P);
    d1 += y * r1;
    d2 -= y * r1 * (a + r1);
  }
  if (y < 1.0) {
    if (!(Q > 0.0)) return false;
    const double r0 = f / Q;
    ell += (1.0 - y) * std::log(Q);
    d1 -= (1.0 - y) * r0;
    d2 -= (1.0 - y) * r0 * (r0 - a);
  }
  return true;
}

// Observation o at b: ell its log likelihood, G[1..n] the gradient of ell (unweighted) and,
// when H is not null, factor times the Hessian of ell added to the packed H. The
// heteroscedastic form divides the index by sigma = exp(gamma'z), gamma'z bounded to +-10.
bool ObservationTerms(const ProbitSampleRecord& s, const double* b, int o, double& ell, double* G,
                      double* H, double factor) {
  const int K = s.K;
  const int kH = s.kH;
  const double* x = s.x.data() + Z(o) * Z(s.Width()) - 1;  // x[1] the first regressor
  double a = 0.0;
  for (int k = 1; k <= K; ++k) a += b[k] * x[k];
  if (!std::isfinite(a)) return false;
  double sigma = 1.0;
  if (kH > 0) {
    double v = 0.0;
    for (int k = 1; k <= kH; ++k) v += b[K + k] * x[K + k];
    sigma = std::exp(std::clamp(v, -10.0, 10.0));
  }
  const double u = a / sigma;
  double d1 = 0.0, d2 = 0.0;
  if (!LinkTerms(s.link, u, s.y[Z(o)], ell, d1, d2)) return false;
  const int n = K + kH;
  // D: the derivative of the index u with respect to each parameter.
  auto D = [&](int j) { return j <= K ? x[j] / sigma : -u * x[j]; };
  for (int j = 1; j <= n; ++j) G[j] = d1 * D(j);
  if (H == nullptr) return true;
  for (int i = 1; i <= n; ++i) {
    const double di = factor * d2 * D(i);
    for (int j = 1; j <= i; ++j) {
      double h = di * D(j);
      if (i > K) {
        // The second derivatives of u: beta-gamma -x z / sigma, gamma-gamma u z z'.
        if (j <= K)
          h -= factor * d1 * x[j] * x[i] / sigma;
        else
          h += factor * d1 * u * x[i] * x[j];
      }
      H[PackedIndex(i, j)] += h;
    }
  }
  return true;
}

// The partial-observability model: y = 1 when both probit indices a1 = b1'x1 and a2 = b2'x2
// are positive, the two equations independent or correlated (rho, the last parameter).
// ell = ln P and G[1..n] its gradient; false when P is 0 (err 137) or |rho| >= 1 (err 142).
bool PartialObservabilityTerms(const ProbitSampleRecord& s, const double* b, int o, double& ell,
                               double* G, int& err) {
  const int K = s.K;
  const int k2 = s.k2;
  const double* x = s.x.data() + Z(o) * Z(s.Width()) - 1;
  double a1 = 0.0, a2 = 0.0;
  for (int k = 1; k <= K; ++k) a1 += b[k] * x[k];
  for (int k = K + 1; k <= K + k2; ++k) a2 += b[k] * x[k];
  const bool one = s.y[Z(o)] > 0.5;
  double P = 0.0, d1 = 0.0, d2 = 0.0, dr = 0.0;
  if (s.correlated) {
    const double rho = b[K + k2 + 1];
    if (!(std::fabs(rho) < 1.0)) {
      err = 142;
      return false;
    }
    double F = 0.0, f = 0.0, F1 = 0.0, F2 = 0.0, P1 = 0.0, p1 = 0.0, P2 = 0.0, p2 = 0.0;
    BivariateNormalCdfGrad(a1, a2, rho, F, f, F1, F2, P1, p1, P2, p2);
    P = one ? F : 1.0 - F;
    const double m = one ? 1.0 / P : -1.0 / P;
    d1 = m * F1;
    d2 = m * F2;
    dr = m * f;
  } else {
    double f1 = 0.0, f2 = 0.0, l0 = 0.0, l1 = 0.0;
    const double P1 = NormalCdfPdfMills(a1, f1, l0, l1);
    const double P2 = NormalCdfPdfMills(a2, f2, l0, l1);
    P = one ? P1 * P2 : 1.0 - P1 * P2;
    const double m = one ? 1.0 / P : -1.0 / P;
    d1 = m * f1 * P2;
    d2 = m * f2 * P1;
  }
  if (!(P > 0.0) || !std::isfinite(P)) {
    err = 137;
    return false;
  }
  ell = std::log(P);
  for (int k = 1; k <= K; ++k) G[k] = d1 * x[k];
  for (int k = K + 1; k <= K + k2; ++k) G[k] = d2 * x[k];
  if (s.correlated) G[K + k2 + 1] = dr;
  return true;
}

namespace {

// PROBIT's start values (see FitLeastSquaresStart): y on the regressors (the linear
// probability model); proportions data: InvF(P) = Phi^-1(P), over the observations whose P lies
// strictly inside (0, 1) (the transform is undefined at 0 and 1), its covariance scaled by
// 1/s^2. The regressors are the K columns of the sample rows after the first `first` ones (the
// second equation of partial observability follows the first).
bool PrintLeastSquaresStart(const ProbitSampleRecord& s, int first, int K,
                            const std::vector<int>& reg, const EngineName& lhs, const Vec& means,
                            bool proportions, bool table, double* start) {
  LeastSquaresStartData d;
  d.N = s.N;
  d.width = s.Width();
  d.first = first;
  d.K = K;
  d.x = s.x.data();
  d.w = s.w.data();
  d.y.resize(Z(s.N));
  d.use.assign(Z(s.N), 1);
  for (int i = 0; i < s.N; ++i) {
    d.y[Z(i)] = s.y[Z(i)];
    if (!proportions) continue;
    double pdf = 0.0;
    int status = 0;
    InverseNormalCdf(s.y[Z(i)], d.y[Z(i)], pdf, status);
    d.use[Z(i)] = status == 0 ? 1 : 0;
  }
  d.scale_by_s2 = proportions;
  return FitLeastSquaresStart(d, reg, proportions ? EngineName("InvF(P)") : lhs, means, table,
                              start);
}

}  // namespace

void FillInverseMillsRatio(int imr_variable) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  if (imr_variable <= 1 || h.kind != 1) return;
  const int K = h.count;
  const int y = h.first_word;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    double z = 0.0;
    for (int i = 1; i <= K; ++i)
      z += h.coefficient[Z(i - 1)] * CurrentObservation[At(h.variable[Z(i - 1)])];
    double pdf = 0.0, lambda0 = 0.0, lambda1 = 0.0;
    NormalCdfPdfMills(z, pdf, lambda0, lambda1);
    const double d = CurrentObservation[At(y)];
    StoreDataCell(DataAreaShape.CurrentRow, imr_variable - 1, d * lambda1 + (1.0 - d) * lambda0);
    return true;
  });
}

namespace {

// The separation check of a single-equation fit on 0/1 data at the estimates b and their
// covariance V of all n parameters (the regressors' coefficients first); a covariance that
// stands in for a singular Hessian is not read.
void CheckProbitSeparation(const ProbitSampleRecord& s, const std::vector<int>& reg, const Vec& b,
                           const Vec& V, int n, bool restricted, bool singular) {
  std::vector<int> outcome(Z(s.N), 0);
  ChoiceFitCheck f;
  for (int o = 0; o < s.N; ++o) outcome[Z(o)] = s.y[Z(o)] > 0.5 ? 1 : 0;
  f.certain = CountCertainOutcomes(s.N, s.w.data(), [&] {
    return [&, G = Vec(Z(n + 1), 0.0)](int o, double& ell) mutable {
      return ObservationTerms(s, b.data(), o, ell, G.data(), nullptr, 0.0);
    };
  });
  f.N = s.N;
  f.K = s.K;
  f.stride = s.Width();
  f.x = s.x.data();
  f.outcome = outcome;
  f.w = s.w;
  f.regressor = reg;
  f.data_check = !restricted;
  f.n = n;
  f.V = singular ? nullptr : V.data();
  f.converged = OptimizerExitValue == kOptExitNormal;
  WarnOfSeparation(f);
}

}  // namespace

}  // namespace probit_command_internal

void FormSandwichCovariance(std::vector<double>& V, const std::vector<double>& A, int n) {
  std::vector<double> W(Z(n * n + 1), 0.0), R(Z(n * n + 1), 0.0);
  const Mat1<const double> v(V, n, n);
  const Mat1<double> w(W, n, n), r(R, n, n);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int l = 1; l <= n; ++l) sum += v(i, l) * A[Z(PackedIndex(l, j))];
      w(i, j) = sum;
    }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int l = 1; l <= n; ++l) sum += w(i, l) * v(l, j);
      r(i, j) = sum;
    }
  for (int e = 1; e <= n * n; ++e) V[Z(e)] = R[Z(e)];
}

bool CovarianceAtTheEstimates(
    const std::function<void(Vec1<const double>, CriterionOutput&)>& criterion, int nfree, int n,
    std::size_t big, const ParameterRestrictionTable& t, bool restricted,
    const std::vector<double>* outer, std::vector<double>& b, std::vector<double>& V, double& F,
    int& singular) {
  std::vector<double> H(big, 0.0);
  {
    std::vector<double> g(big, 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), nfree),
                        .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
    criterion(Vec1<const double>(b.data(), nfree), out);
    F = out.F;
    if (out.err != 0) {
      int err = 0;
      ReportError(137, err);
      SetExitCode(ExitCode::kCriterionNotComputable);
      return false;
    }
  }
  std::vector<double> work(big, 0.0);
  double logdet = 0.0;
  singular = 0;
  InvertOrFallback(logdet, nfree, H.data(), work.data(), 1, 0, singular);
  V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1));
  V.resize(big, 0.0);
  if (outer != nullptr && singular == 0) FormSandwichCovariance(V, *outer, nfree);
  if (restricted) {
    ExpandFreeEstimates(t, nfree, n, b.data(), V.data(), work.data());
  }
  return true;
}

void ComputeProbitFamilyCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                  CriterionOutput& out, const ProbitSampleRecord& s) {
  double& F = out.F;
  int& err = out.err;
  const int nfree = b_given.size();
  F = 0.0;
  const int n = s.Parameters();
  if (!FreeParameters::Formable(s.active, nfree, n, out)) return;
  // The free parameters of ;Rst= (or ;Cml:) expand to the full vector; the gradient and the
  // Hessian are formed for all n parameters and carried back to the free ones at the end.
  FreeParameters p(s.Restrictions(), b_given, out, n);
  const double* const b = p.b;
  double* const g = p.g;
  double* const H = p.H;
  if (s.k2 > 0 && s.correlated && !(std::fabs(b[n]) < 1.0)) {
    err = 142;
    return;
  }
  const bool hessian = request.curvature;
  const bool outer = hessian && s.outer;
  const int packed = n * (n + 1) / 2;
  if (s.panel.active) {
    // The random-effects form: a sum over the groups, the outer products as curvature.
    err = SumRandomEffectsCriterion(s, b, n, hessian, F, g, H);
    if (err != 0) return;
    if (outer) s.outer_products.assign(H, H + packed + 1);
    p.MapBack(out, n, nfree, hessian, outer ? &s.outer_products : nullptr);
  } else {
    // The observations in blocks on the worker pool; the outer products of the scores are the
    // further sums beside the exact Hessian.
    CriterionBlockSums total(n, hessian, outer ? packed : 0);
    err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
      Vec G(Z(n + 1), 0.0);
      double* const Hb = hessian ? t.H.data() : nullptr;
      for (int o = first; o < last; ++o) {
        const double w = s.w[Z(o)];
        double ell = 0.0;
        if (s.k2 > 0) {
          // The second derivatives by the outer products of the scores.
          int e = 0;
          if (!PartialObservabilityTerms(s, b, o, ell, G.data(), e)) return e;
          if (hessian) AddWeightedOuterProduct(Hb, n, w, G.data());
        } else if (!ObservationTerms(s, b, o, ell, G.data(), Hb, -w)) {
          return 137;
        }
        t.F -= w * ell;
        for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * G[Z(j)];
        if (outer) AddWeightedOuterProduct(t.extra.data(), n, w, G.data());
      }
      return 0;
    });
    if (err != 0) return;
    p.TakeBlockSums(total, out, n, nfree, hessian, outer ? &s.outer_products : nullptr);
  }
}

namespace probit_command_internal {

// The least-squares start values, then the user's start values and restrictions. False after
// a reported error.
bool StartProbitParameters(ProbitCommand& cmd) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;

  GetVariableName(cmd.y, cmd.lhs);
  // The start values: the least-squares coefficients of each index (its box always written,
  // its table with ;OLS); the variance function and the correlation start at 0.
  cmd.big = Z((cmd.n + 3) * (cmd.n + 3) + 1);
  cmd.b.assign(cmd.big, 0.0);
  cmd.V.assign(cmd.big, 0.0);
  {
    const bool table = S.Word(kOlsSwitch) != 0;
    Vec means1(cmd.means.begin(), cmd.means.begin() + cmd.K + 1);
    bool fitted = PrintLeastSquaresStart(cmd.s, 0, cmd.K, cmd.reg, cmd.lhs, means1, cmd.grouped,
                                         table, cmd.b.data());
    if (fitted && cmd.k2 > 0) {
      // Partial observability: a second regression of y on the second equation's variables.
      std::vector<int> reg2(1, 0);
      Vec means2(1, 0.0);
      for (int k = 1; k <= cmd.k2; ++k) {
        reg2.push_back(cmd.rh2[Z(k - 1)]);
        means2.push_back(cmd.means[Z(cmd.K + cmd.kH + k)]);
      }
      fitted = PrintLeastSquaresStart(cmd.s, cmd.K + cmd.kH, cmd.k2, reg2, cmd.lhs, means2,
                                      cmd.grouped, table, cmd.b.data() + cmd.K);
    }
    if (!fitted) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
  }

  // The estimation; the heteroscedastic and two-equation forms by BFGS.
  // ;Start=list: the user's n start values replace these; ;Rst= fixes or equates
  // parameters (and ;Cml: restricts them linearly): the optimiser sees the nfree free ones.
  cmd.nfree = cmd.n;
  {
    Vec bfree(cmd.big, 0.0);
    int status_start = 0;
    ParseRestrictionList(cmd.restrictions, cmd.b.data(), cmd.n, bfree.data(), cmd.nfree,
                         status_start);
    cmd.s.restrictions = &cmd.restrictions;
    if (status_start != 0) return false;
    // A correlation that ;Rst= fixes, or that ;Cml: pins (no free parameter moves it:
    // rho = q0(n)), must lie inside (-1, 1).
    const ParameterRestrictionTable& rt = cmd.restrictions;
    bool pinned = false;
    double pinned_value = 0.0;
    if (cmd.k2 > 0 && cmd.correlated && rt.active != 0 && rt.map[At(cmd.n)] <= 0) {
      pinned = true;
      pinned_value = rt.fixed_value[At(cmd.n)];
    }
    if (cmd.k2 > 0 && cmd.correlated && rt.J > 0 && rt.n == cmd.n &&
        rt.Zt.size() > Z(rt.nfree * cmd.n) && rt.q0.size() > Z(cmd.n)) {
      double largest = 0.0;
      for (int i = 1; i <= rt.nfree; ++i)
        largest = std::max(largest, std::fabs(rt.Zt[Z((i - 1) * cmd.n + cmd.n)]));
      if (largest < 1e-10) {
        pinned = true;
        pinned_value = rt.q0[Z(cmd.n)];
      }
    }
    if (pinned && !(std::fabs(pinned_value) < 1.0)) {
      ReportError(142, err);
      return false;
    }
    if (cmd.nfree < 1) {
      ReportError(kNoFreeParameterError, err);
      return false;
    }
    for (int i = 1; i <= cmd.nfree; ++i) cmd.b[Z(i)] = bfree[Z(i)];
  }
  return true;
}

// The fit, the covariance at the estimates and the separation check. False when the fit fails
// (the exit code set).
bool FitProbitModel(ProbitCommand& cmd) {
  double F = 0.0;
  const int method =
      cmd.kH + cmd.k2 > 0 ? ChosenOptimizerMethod(kMethodBfgs) : OptimizerSettings.method;
  if (!SearchFreeParameters(kProbitFamilyCriterionCode, cmd.s, method, cmd.nfree, cmd.b, &F)) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }

  // The covariance: the inverse of the exact Hessian at the estimates; a singular Hessian is
  // reported (447) and replaced by 1e6 I, and the results are posted with EXITCODE 2.
  cmd.restricted = ParametersRestricted(cmd.restrictions, cmd.nfree, cmd.n);
  if (!CovarianceAtTheEstimates(
          [&cmd](Vec1<const double> at, CriterionOutput& out) {
            ComputeProbitFamilyCriterion({.curvature = true}, at, out, cmd.s);
          },
          cmd.nfree, cmd.n, cmd.big, cmd.restrictions, cmd.restricted,
          cmd.s.outer ? &cmd.s.outer_products : nullptr, cmd.b, cmd.V, F, cmd.singular))
    return false;
  cmd.logl = -F;
  // Separated outcomes on 0/1 data: a warning, the results kept.
  if (cmd.k2 == 0 && !cmd.grouped)
    CheckProbitSeparation(cmd.s, cmd.reg, cmd.b, cmd.V, cmd.n, cmd.restricted, cmd.singular != 0);
  return true;
}

}  // namespace probit_command_internal

}  // namespace tbk
