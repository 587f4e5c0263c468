// The heteroscedastic selection model by maximum likelihood (see selection_hetero.h).
#include "fsrc/limited/selection_hetero.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/limited/observed_value.h"
#include "fsrc/limited/outer_product_steps.h"
#include "fsrc/limited/selection_ml_criterion.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Estimates a regression on a selected sample whose disturbance has standard deviation sigma
// exp(delta'h), with the selection probit held at earlier estimates. The plain route searches in
// scaled parameters, corrects the covariance for the estimated probit and then converts it; with
// clusters or restrictions the search runs in the reported parameters. The fitting and correction
// routines take any sample of this likelihood, and the sample's reported flag tells them which
// form the parameter vector has. That flag, the vector and V must agree at each call.
constexpr int kStartValueError = 646;
constexpr int kSigmaError = 141;

// The reported start (beta, delta, sigma, rho for the model estimated, i.e. on 1 - z under
// ;Limits) into the scaled parameters b (1-based).
bool StartValues(const SelectionMlInput& in, const SelectionLikelihoodSample& s, Vec& b) {
  const int K = s.K, nH = s.nH, n = s.Parameters();
  Vec p(Z(n) + 1, 0.0);
  // The delta places stay at zero, so without given values the search starts from equal variances.
  for (int k = 0; k < K; ++k) p[Z(k + 1)] = in.beta[Z(k)];
  p[Z(n - 1)] = in.sigma;
  p[Z(n)] = in.rho;
  if (in.start_position > 0) {
    DynamicTable<double> values(At(n + 2));
    int count = 0, status = -7;
    ParseValueSpec(in.start_position, values, count, status);
    if (status != 0 || count != n) {
      ReportError(kSelectionStartCountError);
      return false;
    }
    for (int j = 1; j <= n; ++j) p[Z(j)] = values[At(j)];
  }
  // Under e0 = 1 the fit is on 1 - z, which reverses the sign of the correlation: a start of 0.6
  // for z becomes -0.6 here and -0.75 in scaled form. The conversion back, called with its zero
  // flag set, turns it to 0.6 again.
  if (in.e0 == 1) p[Z(n)] = -p[Z(n)];
  int err = 0;
  if (!(std::fabs(p[Z(n)]) < 1.0)) {
    ReportErrorText(kStartValueError, "Starting value for RHO must be in (-1,+1).", err);
    return false;
  }
  if (!(p[Z(n - 1)] > 0.0)) {
    ReportErrorText(kStartValueError, "Staring value for SIGMA must be positive.", err);
    return false;
  }
  const double sigma = p[Z(n - 1)], rho = p[Z(n)];
  b.assign(Z(n) + 1, 0.0);
  for (int k = 1; k <= K; ++k) b[Z(k)] = p[Z(k)] / sigma;
  // The scaled form works with the reciprocal of the standard deviation, (1/sigma) exp(-delta'h),
  // so delta enters with its sign turned.
  for (int k = 1; k <= nH; ++k) b[Z(K + k)] = -p[Z(K + k)];
  b[Z(n - 1)] = 1.0 / sigma;
  b[Z(n)] = rho / std::sqrt(1.0 - rho * rho);
  return true;
}

// The scaled estimates b and covariance V (empty: the estimates alone) to the reported beta,
// delta, sigma and rho (for z itself under ;Limits).
void ToReported(const SelectionLikelihoodSample& s, const Vec& b, Vec& p, Vec& V, bool zero) {
  const int K = s.K, nH = s.nH, n = s.Parameters();
  const double theta = b[Z(n - 1)], r = b[Z(n)];
  const double sign = zero ? -1.0 : 1.0;
  std::vector<Vec> J(Z(n), Vec(Z(n), 0.0));
  p.assign(Z(n) + 1, 0.0);
  for (int k = 0; k < K; ++k) {
    p[Z(k + 1)] = b[Z(k + 1)] / theta;
    // J is indexed from 0, so n - 2 is the column of theta and n - 1 that of r, while p and b
    // place the same two at n - 1 and n.
    J[Z(k)][Z(k)] = 1.0 / theta;
    J[Z(k)][Z(n - 2)] = -b[Z(k + 1)] / (theta * theta);
  }
  for (int k = K; k < K + nH; ++k) {
    p[Z(k + 1)] = -b[Z(k + 1)];
    J[Z(k)][Z(k)] = -1.0;
  }
  p[Z(n - 1)] = 1.0 / theta;
  J[Z(n - 2)][Z(n - 2)] = -1.0 / (theta * theta);
  p[Z(n)] = sign * r / std::sqrt(1.0 + r * r);
  // The sign goes into the derivative too, so that the covariances of rho with the other estimates
  // turn with it; its variance does not change.
  J[Z(n - 1)][Z(n - 1)] = sign * std::pow(1.0 + r * r, -1.5);
  // p is complete by this point, so an empty V is a valid call that converts a start vector.
  if (V.empty()) return;  // the estimates alone
  Vec out(Z(n) * Z(n) + 1, 0.0);
  for (int a = 0; a < n; ++a)
    for (int c = 0; c < n; ++c) {
      double t = 0.0;
      for (int i = 0; i < n; ++i) {
        if (J[Z(a)][Z(i)] == 0.0) continue;
        for (int j = 0; j < n; ++j) t += J[Z(a)][Z(i)] * V[Z(i) * Z(n) + Z(j) + 1] * J[Z(c)][Z(j)];
      }
      out[Z(a) * Z(n) + Z(c) + 1] = t;
    }
  V = out;
}

// ;Margin: direct, selection and variance parts of the regressors' effects on E[y | selected]
// at the means (every observation with x, h and w present).
void ReportMarginalEffects(const SelectionMlInput& in, const SelectionLikelihoodSample& s,
                           const Vec& p) {
  const int K = s.K, nH = s.nH, nW = s.nW, n = s.Parameters();
  Vec xbar(Z(K), 0.0), hbar(Z(nH), 0.0), wbar(Z(nW), 0.0);
  int count = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (AnyValueMissing(in.reg)) return;
    if (AnyValueMissing(in.hfn)) return;
    if (AnyValueMissing(in.W)) return;
    ++count;
    for (int k = 0; k < K; ++k) xbar[Z(k)] += ObservedValue(in.reg[Z(k)]);
    for (int k = 0; k < nH; ++k) hbar[Z(k)] += ObservedValue(in.hfn[Z(k)]);
    for (int k = 0; k < nW; ++k) wbar[Z(k)] += ObservedValue(in.W[Z(k)]);
  });
  // With no usable row the sums are zero and the divisor 1, which gives zero means instead of 0/0.
  const double m = std::max(count, 1);
  // On the model estimated (1 - z under ;Limits): its probit and its rho.
  const double rho = in.e0 == 1 ? -p[Z(n)] : p[Z(n)], sigma = p[Z(n - 1)];
  double a = 0.0, dh = 0.0;
  for (int k = 0; k < nW; ++k) a += s.alpha[Z(k)] * wbar[Z(k)] / m;
  for (int k = 0; k < nH; ++k) dh += p[Z(K + k + 1)] * hbar[Z(k)] / m;
  double pdf = 0.0, l0 = 0.0, lam = 0.0;
  NormalCdfPdfMills(a, pdf, l0, lam);
  // E[y | selected] is x'beta + c lambda(a), with c = sigma rho exp(delta'h), and d is the
  // derivative of lambda. At a = 0 lambda is about 0.798 and d about -0.637; with c = 1, a probit
  // coefficient of 0.4 gives a selection part of -0.255 and a delta of 0.3 a variance part of
  // 0.239.
  const double d = -lam * (a + lam), eta = std::exp(dh), c = sigma * rho * eta;
  const std::string rule = recio::FormatLine("('+',22('-'),'+',3(16('-'),'+'))");
  WriteOutputLine(recio::FormatLine("('+',73('-'),'+')"));
  WriteOutputLine(
      recio::FormatLine("('|',12X,'Marginal Effects in Heteroscedastic Selection Model',9X,' |')"));
  WriteOutputLine(rule);
  WriteOutputLine("|Variable        Direct|       Selection|         Hetero.|           Total|");
  WriteOutputLine(rule);
  for (int k = 0; k < K; ++k) {
    const int v = in.reg[Z(k)];
    if (v == 1) continue;
    double hetero = 0.0, selection = 0.0;
    // The parts are matched by variable number: a regressor absent from h or w keeps zero there,
    // and a variable found in h or w but not among the regressors gets no row.
    for (int j = 0; j < nH; ++j)
      if (in.hfn[Z(j)] == v) hetero = p[Z(K + j + 1)] * lam * c;
    for (int j = 0; j < nW; ++j)
      if (in.W[Z(j)] == v) selection = s.alpha[Z(j)] * d * c;
    const double direct = p[Z(k + 1)];
    EngineName name;
    GetVariableName(v, name);
    WriteOutputLine(recio::FormatLine(
        "('|',A8,1X,F13.5,'|',2(F16.5,'|'),F16.5,'|')",
        {std::string(name.trimmed()), direct, selection, hetero, direct + selection + hetero}));
  }
  WriteOutputLine(rule);
}

// Expects p and V in reported form, V with the probit correction where that applies. The marginal
// effects run inside the publishing call, as its callback.
void Publish(const SelectionMlInput& in, const SelectionLikelihoodSample& s, const Vec& p,
             const Vec& V, double logL, double logL0) {
  const int K = s.K, nH = s.nH, n = s.Parameters();
  EngineName yname;
  GetVariableName(in.y, yname);
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine("Selection with heteroscedasticity");
  PrintModelResultsHeader(n, nH, logL0, logL, yname);
  EstimationResult r;
  r.b = p;
  r.V = V;
  r.codes.assign(Z(n) + 1, 0);
  for (int k = 0; k < K; ++k) r.codes[Z(k + 1)] = in.reg[Z(k)];
  for (int k = 0; k < nH; ++k) r.codes[Z(K + k + 1)] = in.hfn[Z(k)];
  r.codes[Z(n - 1)] = -901;
  r.codes[Z(n)] = -902;
  // e0 has three cases: 1 for the model on z = 0, negative for a fit labelled without a regime,
  // and any other value for the model on z = 1.
  const bool zero = in.e0 == 1, every = in.e0 < 0;
  r.label_slots = {{901, every  ? "SIGMA"
                         : zero ? "SIGMA(0)"
                                : "SIGMA(1)"},
                   {902, zero ? "RHO(0,2)" : "RHO(1,2)"}};
  r.blocks = {{1, 1, "Slopes in regression function"},
              {K + 1, 2, "Parameters of heteroscedasticity function"},
              {n - 1, 3, "Variance and correlation parameters"}};
  r.aux.assign(Z(n) + 1, 0.0);
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  const Mat1<const double> v(V, n, n);
  // The last diagonal element is the variance of rho, stored beside rho itself.
  r.scalars = {{kScalarLogl, logL},
               {kScalarS, p[Z(n - 1)]},
               {kScalarRho, p[Z(n)]},
               {kScalarTheta, v(n, n), "VARRHO"}};
  r.stored.third_name = every ? "BETA" : zero ? "BSR0" : "BSR1";
  // Stores beta, sigma and rho without delta. Element 0 is the unused front of the 1-based vector
  // and is set to zero.
  r.stored.third.assign(p.begin(), p.begin() + K + 1);
  r.stored.third.push_back(p[Z(n - 1)]);
  r.stored.third.push_back(p[Z(n)]);
  r.stored.third[0] = 0.0;
  r.labels.names.assign(Z(n) + 1, EngineName());
  for (int j = 1; j <= n; ++j)
    if (r.codes[Z(j)] > 0) GetVariableName(r.codes[Z(j)], r.labels.names[Z(j)]);
  r.labels.names[Z(n - 1)] = EngineName("SIGMA");
  r.labels.names[Z(n)] = EngineName("R12");
  r.labels.prefixed = {{1, K, "B", "", 1}, {K + 1, nH, "A", "", 1}};
  r.partials.type = 133;
  r.partials.b = p;
  r.partials.b.push_back(0.0);
  r.partials.V = V;
  r.partials.list = r.codes;
  r.partials.m1 = n;
  r.partials.m2 = K;
  PublishEstimates(r, [&] {
    if (in.margin) ReportMarginalEffects(in, s, r.b);
  });
}

}  // namespace

namespace {}  // namespace

// The fit over the scaled parameters: b start in, estimates out; V (n x n by rows, 1-based)
// the inverse of the outer products; logL0 the log likelihood at the start.
bool FitWithHeldProbit(SelectionLikelihoodSample& s, Vec& b, Vec& V, double& logL, double& logL0) {
  const int n = s.Parameters();
  const std::size_t room = Z(n + 2) * Z(n + 2) + 1;
  double F = 0.0;
  Vec g, H;
  // F is minus the log likelihood. Evaluating at the start gives the log likelihood reported for
  // comparison, and it stops an unusable start with a message before the optimiser's method is
  // changed.
  if (!EvaluateSelectionLikelihood(s, b, false, F, g, H)) {
    ReportError(kSigmaError);
    return false;
  }
  logL0 = -F;
  const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
  // The search works in a vector of (n + 2)^2 + 1 elements, so b comes back longer than n + 1; its
  // estimates are still elements 1 to n.
  Vec bb(room, 0.0);
  std::copy(b.begin(), b.end(), bb.begin());
  if (!SearchSelectionLikelihood(s, bb, V, F)) return false;
  b = bb;
  logL = -F;
  return true;
}

namespace {

// The held probit's score of observation i: this factor times its w, q lambda(q a) with
// q = 2z - 1 and a = alpha'w.
double ProbitScoreFactor(const SelectionLikelihoodSample& s, int i) {
  const double* w = s.W.data() + Z(i) * Z(s.nW);
  double a = 0.0;
  for (int k = 0; k < s.nW; ++k) a += s.alpha[Z(k)] * w[k];
  // The score is the derivative of ln Phi(q a). At a = 0 the factor is about 0.798 for a selected
  // observation and -0.798 for one not selected.
  const double q = std::lround(s.z[Z(i)]) == 1 ? 1.0 : -1.0;
  double pdf = 0.0, l0 = 0.0, lam = 0.0;
  NormalCdfPdfMills(q * a, pdf, l0, lam);
  return q * lam;
}

// The cross products C = sum w g d' and R = sum w g s' (n x nW by rows) of the observations'
// gradients g with d ln L / d alpha (d) and with the probit's own scores (s), at b (as the
// criterion takes it). The probit's score of observation i: q lambda(q a) w.
void HeldProbitCrossProducts(const SelectionLikelihoodSample& s, const Vec& b, Vec& C, Vec& R) {
  const int n = s.Parameters(), nW = s.nW;
  Vec bi(b);
  // The per-observation terms are computed from the scaled point, so reported estimates are
  // converted first. The caller's vector is left as it was.
  if (s.reported) ScaledFromReported(s, b.data(), bi);
  C.assign(Z(n) * Z(nW), 0.0);
  R.assign(Z(n) * Z(nW), 0.0);
  Vec G(Z(n) + 1, 0.0);
  for (int i = 0; i < s.N; ++i) {
    double ell = 0.0, c = 0.0;
    HeldProbitTerms(s, bi.data(), i, ell, G.data(), c);
    const double* w = s.W.data() + Z(i) * Z(nW);
    const double score = ProbitScoreFactor(s, i), wi = s.w[Z(i)];
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < nW; ++k) {
        // The observation weight enters once, on the product of the two scores. G counts from 1,
        // and the cross products from 0.
        C[Z(j) * Z(nW) + Z(k)] += wi * G[Z(j + 1)] * c * w[k];
        R[Z(j) * Z(nW) + Z(k)] += wi * G[Z(j + 1)] * score * w[k];
      }
  }
}

}  // namespace

// The correction for the estimated probit: V + V (C Va C' - R Va C' - C Va R') V with C and R
// the weighted cross products of the observations' gradients with d ln L / d alpha and with
// the probit's own scores.
void CorrectForHeldProbit(const SelectionLikelihoodSample& s, const Vec& b, const Vec& Va, Vec& V) {
  const int n = s.Parameters(), nW = s.nW;
  Vec C, R;
  HeldProbitCrossProducts(s, b, C, R);
  // A = C Va, B = R Va; M = A C' - B C' - A R'.
  auto product = [&](const Vec& X) {
    Vec out(Z(n) * Z(nW), 0.0);
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < nW; ++k) {
        double t = 0.0;
        for (int l = 0; l < nW; ++l) t += X[Z(j) * Z(nW) + Z(l)] * Va[Z(l) * Z(nW) + Z(k)];
        out[Z(j) * Z(nW) + Z(k)] = t;
      }
    return out;
  };
  // With one parameter and V = 0.5, Va = 0.1, C = 2, R = 0.5: A = 0.2, B = 0.05, M = 0.4 - 0.1 -
  // 0.1 = 0.2, and the corrected variance is 0.5 + 0.5 * 0.2 * 0.5 = 0.55. A larger R lowers M, so
  // the correction can also reduce a variance.
  const Vec A = product(C), B = product(R);
  Vec M(Z(n) * Z(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double t = 0.0;
      for (int k = 0; k < nW; ++k) {
        const std::size_t ik = Z(i) * Z(nW) + Z(k), jk = Z(j) * Z(nW) + Z(k);
        t += A[ik] * C[jk] - B[ik] * C[jk] - A[ik] * R[jk];
      }
      M[Z(i) * Z(n) + Z(j)] = t;
    }
  auto v = [&](int i, int j) { return V[Z(i) * Z(n) + Z(j) + 1]; };
  Vec VM(Z(n) * Z(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double t = 0.0;
      for (int l = 0; l < n; ++l) t += v(i, l) * M[Z(l) * Z(n) + Z(j)];
      VM[Z(i) * Z(n) + Z(j)] = t;
    }
  // The sum is collected in a copy because v still reads the uncorrected V for the elements that
  // follow.
  Vec out(V);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double t = 0.0;
      for (int l = 0; l < n; ++l) t += VM[Z(i) * Z(n) + Z(l)] * v(l, j);
      out[Z(i) * Z(n) + Z(j) + 1] += t;
    }
  V = out;
}

// Searches over the reported parameters, then computes V at the final point, still without the
// probit correction. p carries the start in and the estimates out: it is enlarged to working size
// for the search and cut back to n + 1 elements on success. After a failed return its length and
// contents are not to be relied on.
bool FitHeldProbitReported(SelectionLikelihoodSample& s, Vec& p, Vec& V, double& logL,
                           double& logL0) {
  const int n = s.Parameters();
  const std::size_t room = Z(n + 2) * Z(n + 2) + 1;
  // Set before the first evaluation and before the sample is given to the search, so that both
  // read p as beta, delta, sigma, rho. It stays set on return, and the correction and the cluster
  // scores depend on that.
  s.reported = true;
  p.resize(room, 0.0);
  double F = 0.0;
  Vec g(room, 0.0), H(room, 0.0);
  {
    const Vec start(p.begin(), p.begin() + n + 1);
    if (!EvaluateSelectionLikelihood(s, start, false, F, g, H)) {
      ReportError(kSigmaError);
      return false;
    }
  }
  logL0 = -F;
  FreeParameterSearch search;
  search.code = kSelectionLikelihoodCode;
  search.data = s;
  search.n = n;
  if (!SetUpFreeParameters(search, p.data())) return false;
  int status = 0;
  SettledSearchScope settled;  // the outer-product steps settle how the search ended
  {
    // The inner block limits the change of method to the search; the refinement and the covariance
    // run with the setting restored.
    const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
    RunFreeParameterSearch(search, p.data(), F, status);
  }
  if (status != 0) return false;
  // The refinement steps move all n parameters freely and would leave a restricted solution, so
  // they are skipped when restrictions hold.
  if (!search.restricted) {
    Vec b(p.begin(), p.begin() + n + 1);
    settled.Settle(RefineByOuterProductSteps(
        n, b, [&s](const Vec& at, bool curvature, double& f, Vec& gr, Vec& h) {
          return EvaluateSelectionLikelihood(s, at, curvature, f, gr, h);
        }));
    std::copy(b.begin(), b.end(), p.begin());
  }
  std::fill(H.begin(), H.end(), 0.0);
  if (!CovarianceAtReportedParameters(search, n, p, F, g, H, V)) return false;
  p.resize(Z(n) + 1);
  // Taken after the covariance call, which is handed F again at the final estimates.
  logL = -F;
  return true;
}

// The probit correction is applied in one of two places. Without clusters it goes into V; with
// them V stays the uncorrected inverse and the correction is carried by the scores that are summed
// over clusters. Doing both would count the probit's sampling error twice.
bool FitHeldProbitCorrected(SelectionLikelihoodSample& s, Vec& p, Vec& V, const Vec& Va,
                            bool clustered, double& logL, double& logL0) {
  if (!FitHeldProbitReported(s, p, V, logL, logL0)) return false;
  StoreSelectionLoglObs(s);
  if (clustered) {
    AccumulateHeldProbitClusterScores(s, p, Va);
  } else {
    CorrectForHeldProbit(s, p, Va, V);
  }
  return true;
}

// Forms for each observation u = w g - C Va w s, its gradient less the effect of its probit score
// s on the estimates. Summed outer products of u give H - R Va C' - C Va R' plus C Va (sum s s')
// Va C'. With unit weights, one observation to a cluster and Va the inverse of sum s s', V times
// that sum times V is the same corrected covariance as in the unclustered case.
void AccumulateHeldProbitClusterScores(const SelectionLikelihoodSample& s, const Vec& p,
                                       const Vec& Va) {
  const int n = s.Parameters(), nW = s.nW;
  Vec C, R;
  HeldProbitCrossProducts(s, p, C, R);
  // A = C Va (n x nW).
  Vec A(Z(n) * Z(nW), 0.0);
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < nW; ++k)
      for (int l = 0; l < nW; ++l)
        A[Z(j) * Z(nW) + Z(k)] += C[Z(j) * Z(nW) + Z(l)] * Va[Z(l) * Z(nW) + Z(k)];
  Vec bi(p);
  if (s.reported) ScaledFromReported(s, p.data(), bi);
  Vec G(Z(n) + 1, 0.0), u(Z(n) + 1, 0.0);
  int i = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    std::fill(u.begin(), u.end(), 0.0);
    // The sample lists its rows in the order they were walked, so one counter is enough to match
    // them. A row left out of the estimation still passes a zero vector, which adds nothing to its
    // cluster but keeps the calls in step with the walk.
    if (i < s.N && s.rows[Z(i)] == DataAreaShape.CurrentRow) {
      double ell = 0.0, c = 0.0;
      HeldProbitTerms(s, bi.data(), i, ell, G.data(), c);
      const double* w = s.W.data() + Z(i) * Z(nW);
      const double score = ProbitScoreFactor(s, i), wi = s.w[Z(i)];
      for (int j = 0; j < n; ++j) {
        double t = wi * G[Z(j + 1)];
        for (int k = 0; k < nW; ++k) t -= A[Z(j) * Z(nW) + Z(k)] * wi * score * w[k];
        u[Z(j + 1)] = t;
      }
      ++i;
    }
    AccumulateClusterSums(u.data(), n);
  });
}

// Control passes through loading, size checks, start values, one of the two fits and publication,
// and an early return at any of them publishes nothing.
void FitHeteroscedasticSelection(SelectionMlInput& in) {
  SetExitCode(ExitCode::kSettingUp);
  // Cleared first and filled last, so an empty vector tells the caller that the fit did not
  // finish.
  in.estimates.clear();
  SelectionLikelihoodSample s = LoadSelectionLikelihoodSample(in, true);
  const int n = s.Parameters();
  if (n > kSelectionParameterLimit) {
    ReportError(215);
    return;
  }
  // There must be more usable observations than parameters: with n = 8, eight are refused and nine
  // accepted.
  if (s.N <= n) {
    ReportError(201);
    return;
  }
  Vec b;
  if (!StartValues(in, s, b)) return;
  Vec V, p;
  double logL = 0.0, logL0 = 0.0;
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  if (!clustered && sw.Word(kRstPosition) == 0 && sw.Word(kCmlPosition) == 0) {
    if (!FitWithHeldProbit(s, b, V, logL, logL0)) return;
    StoreSelectionLoglObs(s);
    // V is corrected while it and b are both scaled, then converted with them.
    CorrectForHeldProbit(s, b, in.Va, V);
    ToReported(s, b, p, V, in.e0 == 1);
  } else {
    // The start as reported (rho that of z), the restrictions stated so.
    Vec unused;
    // The start was checked and scaled above; converting it back gives both routes the same start.
    // The empty V limits the call to the estimates.
    ToReported(s, b, p, unused, in.e0 == 1);
    // rho in p now refers to z while the sample is set up for 1 - z, so the sample must carry the
    // reversal. It has to be set before the fit evaluates anything.
    s.flip_rho = in.e0 == 1;
    if (!FitHeldProbitCorrected(s, p, V, in.Va, clustered, logL, logL0)) return;
  }
  Publish(in, s, p, V, logL, logL0);
  in.estimates = p;
}

}  // namespace tbk
