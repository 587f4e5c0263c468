// The criteria of model codes 8 and 10 (see bivariate_probit_criterion.h).
#include "fsrc/choice/bivariate_probit_criterion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/choice/free_parameters.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

namespace {

// Bounds of the variance function's exponent and of the two indices.
constexpr double kVarianceExponentBound = 10.0;
constexpr double kIndexBound = 5.0;
// The floor of Phi(a1) - Phi2 in the partial-observability form.
constexpr double kPartialCellFloor = 1e-10;
// ln(2 pi) / 2.
constexpr double kHalfLog2Pi = 0.9189385332046727;

constexpr int kSigmaRefused = 141;
constexpr int kRhoOutsideRange = 142;
// Not a message: the values at this point are not usable (the dispatcher counts it, silently).
constexpr int kNotUsable = -1;

// The index of one equation at the row's values X: x'b over K values from b[first + 1], divided
// by exp(z'g) over the H variance values from X[zfirst] and g from b[gfirst + 1]; h is z'g
// bounded to [-10, 10] (0 without a variance function) and the index is bounded to [-5, 5].
double Index(const double* X, const double* b, int first, int K, int zfirst, int gfirst, int H,
             double& h) {
  double a = 0.0;
  for (int k = 0; k < K; ++k) a += X[first + k] * b[first + k + 1];
  h = 0.0;
  if (H > 0) {
    for (int k = 0; k < H; ++k) h += X[zfirst + k] * b[gfirst + k + 1];
    h = std::clamp(h, -kVarianceExponentBound, kVarianceExponentBound);
    a /= std::exp(h);
  }
  return std::clamp(a, -kIndexBound, kIndexBound);
}

// The exact Hessian of one general-form cell (or of a step-6 row of the selection form, when
// only is true) added into Hb (packed over n = K1 + K2 + 1) with the cell's weight w: element
// (i, j) receives -w x_i x_j h, x the row's regressors and 1 for rho.
struct CellCurvature {
  double h11 = 0.0, h12 = 0.0, h22 = 0.0, h1r = 0.0, h2r = 0.0, hrr = 0.0;
  bool selection_only = false;
  double lambda_term = 0.0;  // lambda (lambda - a2) of a step-6 row
};

void AddCellCurvature(const BivariateProbitSample& s, const double* X, const CellCurvature& c,
                      double w, double* Hb) {
  const int K1 = s.K1;
  const int n = s.K1 + s.K2 + 1;
  auto value = [&](int k) { return k == n ? 1.0 : X[k - 1]; };
  for (int i = 1; i <= n; ++i) {
    const double xi = value(i);
    for (int j = 1; j <= i; ++j) {
      const double xj = value(j);
      double h = 0.0;
      if (c.selection_only) {
        if (i > K1 && i < n && j > K1) Hb[PackedIndex(i, j)] += w * xi * xj * c.lambda_term;
        continue;
      }
      if (i <= K1)
        h = c.h11;
      else if (i < n)
        h = j <= K1 ? c.h12 : c.h22;
      else if (j <= K1)
        h = c.h1r;
      else if (j < n)
        h = c.h2r;
      else
        h = c.hrr;
      Hb[PackedIndex(i, j)] -= w * xi * xj * h;
    }
  }
}

// The log likelihood of one cell and its derivatives with respect to a1, a2 and rho.
struct CellScores {
  double ell = 0.0, s1 = 0.0, s2 = 0.0, sr = 0.0;
};

// The partial-observability form: y1 = 0, or y1 = 1 with y2 = 1 or 0. False when a
// probability is 0.
bool PartialCell(double a1, double a2, double rho, int y1, int y2, CellScores& c) {
  double pdf1 = 0.0, l0 = 0.0, l1 = 0.0;
  const double P1 = NormalCdfPdfMills(a1, pdf1, l0, l1);
  if (y1 != 1) {
    const double Q = 1.0 - P1;
    if (!(Q > 0.0)) return false;
    c.ell = std::log(Q);
    c.s1 = -pdf1 / Q;
    return true;
  }
  double P = 0.0, f = 0.0, G1 = 0.0, G2 = 0.0, Px = 0.0, px = 0.0, Py = 0.0, py = 0.0;
  BivariateNormalCdfGrad(a1, a2, rho, P, f, G1, G2, Px, px, Py, py);
  if (y2 == 1) {
    if (!(P > 0.0)) return false;
    c.ell = std::log(P);
    c.s1 = G1 / P;
    c.s2 = G2 / P;
    c.sr = f / P;
    return true;
  }
  const double Q = std::max(P1 - P, kPartialCellFloor);
  c.ell = std::log(Q);
  c.s1 = (pdf1 - G1) / Q;
  c.s2 = -G2 / Q;
  c.sr = -f / Q;
  return true;
}

// The general form's cell (y1, y2), with its exact Hessian added into Hb when given.
bool GeneralCell(const BivariateProbitSample& s, const double* X, double a1, double a2, double rho,
                 int y1, int y2, double* Hb, double w, CellScores& c) {
  const double q1 = y1 == 0 ? -1.0 : 1.0;
  const double q2 = y2 == 0 ? -1.0 : 1.0;
  const double r = q1 * q2 * rho;
  const double w1 = q1 * a1, w2 = q2 * a2;
  double P = 0.0, f = 0.0, G1 = 0.0, G2 = 0.0, Px = 0.0, px = 0.0, Py = 0.0, py = 0.0;
  BivariateNormalCdfGrad(w1, w2, r, P, f, G1, G2, Px, px, Py, py);
  if (!(P > 0.0)) return false;
  c.ell = std::log(P);
  c.s1 = q1 * G1 / P;
  c.s2 = q2 * G2 / P;
  c.sr = q1 * q2 * f / P;
  if (Hb == nullptr) return true;
  const double d = 1.0 / std::sqrt(1.0 - r * r);
  const double u1 = (w2 - r * w1) * d, u2 = (w1 - r * w2) * d;
  const double Wq = d * d * (w1 * w1 - 2.0 * r * w1 * w2 + w2 * w2);
  CellCurvature h;
  h.h11 = -(w1 * G1 + r * f) / P - (G1 / P) * (G1 / P);
  h.h22 = -(w2 * G2 + r * f) / P - (G2 / P) * (G2 / P);
  h.h12 = q1 * q2 * (f - G1 * G2 / P) / P;
  h.h1r = q2 * f * (r * d * u1 - w1 - G1 / P) / P;
  h.h2r = q1 * f * (r * d * u2 - w2 - G2 / P) / P;
  h.hrr = f * (d * d * r * (1.0 - Wq) + d * d * w1 * w2 - f / P) / P;
  AddCellCurvature(s, X, h, w, Hb);
  return true;
}

// One evaluation of the row at the outcomes (y1, y2): ell, the score G(1..n) of ln L and, with
// Hb given, the exact Hessian weighted by w. False when a probability is 0.
bool CellTerms(const BivariateProbitSample& s, const double* b, double rho, int row, int y1, int y2,
               double& ell, double* G, double* Hb, double w) {
  const int K1 = s.K1, K2 = s.K2, H1 = s.H1, H2 = s.H2;
  const int n = s.Width() + 1;
  const double* X = s.x.data() + Z(row) * Z(s.Width());
  for (int j = 1; j <= n; ++j) G[j] = 0.0;
  double h2 = 0.0;
  const double a2 = Index(X, b, K1, K2, K1 + K2 + H1, K1 + K2 + H1, H2, h2);
  double h1 = 0.0, a1 = 0.0;
  CellScores c;
  const bool first_equation = !(s.selection && y2 != 1);
  if (!first_equation) {
    // y1 unseen: ln Phi(-a2).
    double pdf = 0.0, l0 = 0.0, lambda = 0.0;
    const double P = NormalCdfPdfMills(-a2, pdf, l0, lambda);
    if (!(P > 0.0)) return false;
    c.ell = std::log(P);
    c.s2 = -lambda;
    if (Hb != nullptr) {
      CellCurvature h;
      h.selection_only = true;
      h.lambda_term = lambda * (lambda - a2);
      AddCellCurvature(s, X, h, w, Hb);
    }
  } else {
    a1 = Index(X, b, 0, K1, K1 + K2, K1 + K2, H1, h1);
    const bool ok = s.partial ? PartialCell(a1, a2, rho, y1, y2, c)
                              : GeneralCell(s, X, a1, a2, rho, y1, y2, Hb, w, c);
    if (!ok) return false;
  }
  ell = c.ell;
  double s1 = c.s1, s2 = c.s2;
  const double sr = c.sr;
  // The chain rule to the parameters.
  if (first_equation) {
    if (H1 > 0) {
      for (int k = 0; k < H1; ++k) G[K1 + K2 + k + 1] = -s1 * a1 * X[K1 + K2 + k];
      s1 /= std::exp(h1);
    }
    for (int k = 0; k < K1; ++k) G[k + 1] = s1 * X[k];
  }
  if (H2 > 0) {
    for (int k = 0; k < H2; ++k) G[K1 + K2 + H1 + k + 1] = -s2 * a2 * X[K1 + K2 + H1 + k];
    s2 /= std::exp(h2);
  }
  for (int k = 0; k < K2; ++k) G[K1 + k + 1] = s2 * X[K1 + k];
  G[n] = sr;
  return true;
}

// The cells of a row: the four cells with their shares, or the observed pair with share 1.
template <typename Visit>
bool ForEachCell(const BivariateProbitSample& s, int row, Visit&& visit) {
  if (!s.shares) {
    return visit(static_cast<int>(s.y1[Z(row)]), static_cast<int>(s.y2[Z(row)]), 1.0);
  }
  static constexpr int kCell1[4] = {0, 0, 1, 1};
  static constexpr int kCell2[4] = {0, 1, 0, 1};
  for (int c = 0; c < 4; ++c) {
    const double share = s.share[Z(row * 4 + c)];
    if (share == 0.0) continue;
    if (!visit(kCell1[c], kCell2[c], share)) return false;
  }
  return true;
}

// ln Phi(x) and phi(x)/Phi(x) without bounding x: the selection index of INCIDENTAL can run far
// into the lower tail, where a bounded argument would leave the log likelihood flat and its
// derivative not. Beyond x = -35 the asymptotic series of the Mills ratio.
void LogNormalCdfMills(double x, double& log_cdf, double& mills) {
  if (x > -35.0) {
    const double P = 0.5 * std::erfc(-x * 0.70710678118654752440);
    log_cdf = std::log(P);
    mills = std::exp(-0.5 * x * x - kHalfLog2Pi) / P;
    return;
  }
  const double t = 1.0 / (x * x);
  const double series = 1.0 - t + 3.0 * t * t - 15.0 * t * t * t;
  log_cdf = -0.5 * x * x - std::log(-x) - kHalfLog2Pi + std::log(series);
  mills = -x / series;
}

}  // namespace

double BivariateProbitRho(double last, bool transformed) {
  if (!transformed) return last;
  // (e^t - 1)/(e^t + 1) = tanh(t/2), without overflow for large |t|.
  return std::tanh(0.5 * last);
}

bool BivariateProbitRowTerms(const BivariateProbitSample& s, const double* b, double rho, int row,
                             double& ell, double* G) {
  const int n = s.Width() + 1;
  Vec Gc(Z(n + 1), 0.0);
  for (int j = 1; j <= n; ++j) G[j] = 0.0;
  ell = 0.0;
  return ForEachCell(s, row, [&](int y1, int y2, double share) {
    double e = 0.0;
    if (!CellTerms(s, b, rho, row, y1, y2, e, Gc.data(), nullptr, 0.0)) return false;
    ell += share * e;
    for (int j = 1; j <= n; ++j) G[j] += share * Gc[Z(j)];
    return true;
  });
}

void ComputeBivariateProbitCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                     CriterionOutput& out, BivariateProbitSample& s) {
  out.F = 0.0;
  out.err = 0;
  const int n = BivariateProbitParameters(s);
  const int nfree = b_given.size();
  if (!FreeParameters::Formable(s.active, nfree, n, out)) return;
  FreeParameters p(s.Restrictions(), b_given, out, n);
  const double rho = BivariateProbitRho(p.b[n], s.transformed);
  if (!(std::fabs(rho) < 1.0)) {
    // A finite theta gives a correlation inside (-1, 1), which rounds to +-1 only beyond
    // |theta| = 37: a search running towards a correlation of +-1 (a likelihood with no
    // interior maximum) cannot evaluate there, but no correlation outside the range was asked
    // for, and none is reported. The search backs off as from any point it cannot evaluate.
    out.err = s.transformed && std::isfinite(p.b[n]) ? kNotUsable : kRhoOutsideRange;
    return;
  }
  const bool curvature = request.curvature;
  const bool exact = curvature && s.choice_based && s.H1 + s.H2 == 0;
  const int packed = n * (n + 1) / 2;
  // The chain to theta: d rho / d theta.
  const double dtheta = s.transformed ? 0.5 * (1.0 - rho * rho) : 1.0;
  CriterionBlockSums total(n, curvature, exact ? packed : 0);
  out.err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
    Vec G(Z(n + 1), 0.0);
    for (int o = first; o < last; ++o) {
      const double w = s.w[Z(o)];
      const bool ok = ForEachCell(s, o, [&](int y1, int y2, double share) {
        const double wc = w * share;
        double ell = 0.0;
        if (!CellTerms(s, p.b, rho, o, y1, y2, ell, G.data(), exact ? t.extra.data() : nullptr, wc))
          return false;
        G[Z(n)] *= dtheta;
        t.F -= wc * ell;
        for (int j = 1; j <= n; ++j) t.g[Z(j)] -= wc * G[Z(j)];
        if (curvature) AddWeightedOuterProduct(t.H.data(), n, wc, G.data());
        return true;
      });
      if (!ok) return kCriterionNotComputable;
    }
    return 0;
  });
  if (out.err != 0) return;
  total.CopyTo(out.F, p.g, p.H);
  if (exact) {
    s.analytic_hessian.assign(total.extra.begin(), total.extra.end());
    s.analytic_hessian.resize(std::max(s.analytic_hessian.size(), Z((n + 2) * (n + 2) + 1)), 0.0);
    if (p.restricted)
      MapToFreeParameters(s.Restrictions(), s.analytic_hessian.data(), n, p.work.data(), nfree, 2);
  }
  p.MapBack(out, n, out.g.size(), curvature);
}

void IncidentalTruncationRowTerms(const BivariateProbitSample& s, const double* b, int row,
                                  double& ell, double* G) {
  const int K1 = s.K1, K2 = s.K2;
  const int n = K1 + K2 + 2;
  const double sigma = b[n - 1], rho = b[n];
  const double root = std::sqrt(1.0 - rho * rho);
  const double* X = s.x.data() + Z(row) * Z(s.Width());
  double e = s.y1[Z(row)];
  for (int k = 0; k < K1; ++k) e -= X[k] * b[k + 1];
  double z = 0.0;
  for (int k = 0; k < K2; ++k) z += X[K1 + k] * b[K1 + k + 1];
  const double d = (z + rho / sigma * e) / root;
  double lnPz = 0.0, lnPd = 0.0, lz = 0.0, ld = 0.0;
  LogNormalCdfMills(z, lnPz, lz);
  LogNormalCdfMills(d, lnPd, ld);
  const double es = e / sigma;
  ell = -std::log(sigma) - kHalfLog2Pi - 0.5 * es * es + lnPd - lnPz;
  // The score is minus the gradient of F_i.
  const double gb = (rho * sigma * ld / root - e) / (sigma * sigma);
  for (int k = 0; k < K1; ++k) G[k + 1] = -gb * X[k];
  const double ga = lz - ld / root;
  for (int k = 0; k < K2; ++k) G[K1 + k + 1] = -ga * X[K1 + k];
  G[n - 1] = -(1.0 - es * es + rho * e * ld / (sigma * root)) / sigma;
  G[n] = ld * (es + rho * d / root) / root;
}

void ComputeBivariateProbitCriterionB(const CriterionRequest& request, Vec1<const double> b_given,
                                      CriterionOutput& out, BivariateProbitSample& s) {
  out.F = 0.0;
  out.err = 0;
  const int n = IncidentalTruncationParameters(s);
  if (!FreeParameters::Formable(s.active, b_given.size(), n, out)) return;
  FreeParameters p(s.Restrictions(), b_given, out, n);
  if (!(p.b[n - 1] > 0.0)) {
    out.err = kSigmaRefused;
    return;
  }
  if (!(std::fabs(p.b[n]) < 1.0)) {
    out.err = kRhoOutsideRange;
    return;
  }
  const bool curvature = request.curvature;
  CriterionBlockSums total(n, curvature);
  out.err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
    Vec G(Z(n + 1), 0.0);
    for (int o = first; o < last; ++o) {
      const double w = s.w[Z(o)];
      double ell = 0.0;
      IncidentalTruncationRowTerms(s, p.b, o, ell, G.data());
      if (!std::isfinite(ell)) return kCriterionNotComputable;
      t.F -= w * ell;
      for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * G[Z(j)];
      if (curvature) AddWeightedOuterProduct(t.H.data(), n, w, G.data());
    }
    return 0;
  });
  if (out.err != 0) return;
  total.CopyTo(out.F, p.g, p.H);
  p.MapBack(out, n, out.g.size(), curvature);
}

}  // namespace tbk
