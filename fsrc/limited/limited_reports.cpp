// The limited dependent variable driver's reports (see limited_reports.h).
#include "fsrc/limited/limited_reports.h"

#include <algorithm>
#include <cmath>

#include "fsrc/core/output.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kInfinite = 1e9;
// Floor for the probability between the limits, so that the divisions in
// ComputeLimitedPartialEffects stay finite when both limits lie far out on one side of the index.
constexpr double kSmallestProbability = 1e-4;

// Phi, phi and z phi at the standardised limit z = (limit - m)/s; an infinite limit gives
// Phi 0 or 1 and no density.
struct LimitTerms {
  double P = 0.0, f = 0.0, zf = 0.0;
};
LimitTerms AtLimit(double limit, double m, double s) {
  LimitTerms t;
  // Returns before z is formed: with a truly infinite limit, z times a zero density would be NaN.
  if (limit <= -kInfinite) return t;
  if (limit >= kInfinite) {
    t.P = 1.0;
    return t;
  }
  const double z = (limit - m) / s;
  t.P = NormalCdf(z);
  t.f = NormalPdf(z);
  t.zf = z * t.f;
  return t;
}

// x holds the observations row after row from 0, while beta starts at 1. With K = 3, observation i
// = 2 starts at x[6], which is multiplied by beta[1].
double Index(const CensoredRegressionSample& d, int i, const std::vector<double>& beta) {
  const double* x = d.x.data() + static_cast<std::ptrdiff_t>(i) * d.K;
  double index = 0.0;
  for (int k = 1; k <= d.K; ++k) index += beta[static_cast<std::size_t>(k)] * x[k - 1];
  return index;
}

}  // namespace

// Sums a score s over the uncensored observations and two moment matrices over the whole sample,
// then forms lm = s'(inverse M1 + inverse M2)s. The sample weights d.w play no part in it.
bool TobitSpecificationTest(const CensoredRegressionSample& d, const std::vector<double>& beta,
                            double sigma, double c, double delta, double& lm) {
  const int K = d.K;
  const std::size_t packed = static_cast<std::size_t>(PackedIndex(K, K)) + 1;
  std::vector<double> s(static_cast<std::size_t>(K) + 1, 0.0), r(s.size(), 0.0), M1(packed, 0.0),
      M2(packed, 0.0), work(s.size(), 0.0);
  double q = 0.0;
  for (int i = 0; i < d.N; ++i) {
    const double* x = d.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    const double y = d.y[static_cast<std::size_t>(i)];
    const double index = Index(d, i, beta);
    const double e = (y - index) / sigma;
    // delta turns both kinds of limit into one case, with Phi the probability of being uncensored.
    // A lower limit 0 with index 2 and sigma 1 gives z = 2, and so does an upper limit 5 with
    // index 3.
    const double z = delta * (index - c) / sigma;
    double pdf = 0.0, l0 = 0.0, l1 = 0.0;
    const double Phi = NormalCdfPdfMills(z, pdf, l0, l1);
    // The mean of e among uncensored observations, so lambda - e below is a deviation from its
    // expected value. It is negative when delta is -1.
    const double lambda = delta * pdf / Phi;
    // The inequality is strict: an observation exactly at the limit counts as censored and adds
    // nothing to s, though it still enters r, q, M1 and M2.
    const double di = delta * (y - c) > 0.0 ? 1.0 : 0.0;
    // delta enters twice and cancels, which leaves pdf^2 / (Phi (1 - Phi)), the information weight
    // of a probit for being uncensored.
    const double m1 = delta * lambda * pdf / (1.0 - Phi);
    const double m2 = (1.0 - lambda * (lambda + z)) * Phi;
    const double term = ((lambda + z) * z + 2.0) * Phi * sigma * sigma;
    q += term * term;
    for (int a = 1; a <= K; ++a) {
      s[static_cast<std::size_t>(a)] += (lambda - e) * di * x[a - 1];
      r[static_cast<std::size_t>(a)] += Phi * (lambda + z) * sigma * x[a - 1];
      for (int b = 1; b <= a; ++b) {
        M1[static_cast<std::size_t>(PackedIndex(a, b))] += m1 * x[a - 1] * x[b - 1];
        M2[static_cast<std::size_t>(PackedIndex(a, b))] += m2 * x[a - 1] * x[b - 1];
      }
    }
  }
  // This needs the complete sums r and q, so it must follow the loop over observations and precede
  // the inversion of M2. Only the stored triangle is adjusted.
  for (int a = 1; a <= K; ++a)
    for (int b = 1; b <= a; ++b)
      M2[static_cast<std::size_t>(PackedIndex(a, b))] -=
          r[static_cast<std::size_t>(a)] * r[static_cast<std::size_t>(b)] / q;
  double logdet = 0.0;
  int failed = 0;
  // Each inverse overwrites its matrix, so M1 and M2 mean the inverses from here on. A failed
  // inversion returns before lm is touched.
  InvertPackedSymmetricMatrix(logdet, K, M1.data(), work.data(), 0, 0, failed);
  if (failed != 0) return false;
  InvertPackedSymmetricMatrix(logdet, K, M2.data(), work.data(), 0, 0, failed);
  if (failed != 0) return false;
  lm = 0.0;
  for (int a = 1; a <= K; ++a)
    for (int b = 1; b <= K; ++b) {
      // Only one triangle is stored, so element (2, 3) is read at (3, 2).
      const auto p = static_cast<std::size_t>(PackedIndex(std::max(a, b), std::min(a, b)));
      lm += s[static_cast<std::size_t>(a)] * (M1[p] + M2[p]) * s[static_cast<std::size_t>(b)];
    }
  // Divisions by a Phi or 1 - Phi that rounded to 0 can leave lm infinite or NaN. That is reported
  // as a failure too, although lm has then been overwritten.
  return std::isfinite(lm);
}

// Adds the part between the limits to the mass piled up at each finite limit. With m = 0, s = 1, L
// = 0 and no upper limit it gives 0.5 * 0 + 0.3989 + 0.5 * 0 = 0.3989.
double CensoredNormalMean(double m, double s, double L, double U) {
  const LimitTerms lo = AtLimit(L, m, s), hi = AtLimit(U, m, s);
  double mean = (hi.P - lo.P) * m + s * (lo.f - hi.f);
  // An infinite limit carries no mass, and skipping it avoids 0 times infinity.
  if (L > -kInfinite) mean += lo.P * L;
  if (U < kInfinite) mean += (1.0 - hi.P) * U;
  return mean;
}

// Takes two passes, because the weighted means of y and E must be known before the sums of
// squares. The weights must not sum to zero.
void TobitFitMeasures(const CensoredRegressionSample& d, const std::vector<double>& beta,
                      double sigma, double& anova, double& decomp,
                      const std::vector<double>* scales) {
  std::vector<double> E(static_cast<std::size_t>(d.N));
  double sw = 0.0, sy = 0.0, se = 0.0;
  for (int i = 0; i < d.N; ++i) {
    const auto u = static_cast<std::size_t>(i);
    E[u] = CensoredNormalMean(Index(d, i, beta), scales != nullptr ? (*scales)[u] : sigma,
                              d.lower[u], d.upper[u]);
    sw += d.w[u];
    sy += d.w[u] * d.y[u];
    se += d.w[u] * E[u];
  }
  const double ybar = sy / sw, ebar = se / sw;
  double explained = 0.0, total = 0.0, about_ybar = 0.0, residual = 0.0;
  for (int i = 0; i < d.N; ++i) {
    const auto u = static_cast<std::size_t>(i);
    const double w = d.w[u];
    explained += w * (E[u] - ebar) * (E[u] - ebar);
    total += w * (d.y[u] - ybar) * (d.y[u] - ybar);
    // Centred on the mean of y, unlike explained, because the mean of the fitted values need not
    // equal it in a tobit.
    about_ybar += w * (E[u] - ybar) * (E[u] - ybar);
    residual += w * (d.y[u] - E[u]) * (d.y[u] - E[u]);
  }
  // A constant y has no variation to explain and yields 0 instead of a division by zero.
  anova = total > 0.0 ? explained / total : 0.0;
  decomp = residual + about_ybar > 0.0 ? about_ybar / (residual + about_ybar) : 0.0;
}

LimitedPartialEffects ComputeLimitedPartialEffects(const std::vector<double>& p, int K,
                                                   const std::vector<double>& xbar, double L,
                                                   double U, bool truncated) {
  LimitedPartialEffects r;
  const double sigma = p[static_cast<std::size_t>(K + 1)];
  double m = 0.0;
  for (int k = 1; k <= K; ++k)
    m += xbar[static_cast<std::size_t>(k)] * p[static_cast<std::size_t>(k)];
  const LimitTerms lo = AtLimit(L, m, sigma), hi = AtLimit(U, m, sigma);
  // With the floor in force the tobit's scale is 0.0001 rather than 0.
  const double P = std::max(hi.P - lo.P, kSmallestProbability);
  const double ratio = (lo.f - hi.f) / P;
  r.index = m;
  r.conditional_mean = m + sigma * ratio;
  // With index 0, sigma 1, L = 0 and no upper limit, P is 0.5 and ratio 0.7979. The tobit's scale
  // is then 0.5 and the truncated one 1 - 0.6366 = 0.3634.
  r.scale = truncated ? 1.0 + (lo.zf - hi.zf) / P - ratio * ratio : P;
  r.effects.assign(static_cast<std::size_t>(K) + 1, 0.0);
  for (int k = 1; k <= K; ++k)
    r.effects[static_cast<std::size_t>(k)] = r.scale * p[static_cast<std::size_t>(k)];
  return r;
}

// Evaluates ComputeLimitedPartialEffects twice for each of the K + 1 parameters, holding xbar and
// the limits fixed, so the covariance reflects sampling error in (b, sigma) only.
std::vector<double> PartialEffectsCovariance(const std::vector<double>& p, int K,
                                             const std::vector<double>& xbar, double L, double U,
                                             bool truncated, const std::vector<double>& V) {
  const int n = K + 1;
  // J(k, j) = d effect k / d parameter j, by rows of n.
  std::vector<double> J(static_cast<std::size_t>(K) * n + 1, 0.0);
  const Mat1<double> jm(J, K, n);
  for (int j = 1; j <= n; ++j) {
    // The step is relative for large parameters and absolute for small ones: 50 gives 0.00005, 0.2
    // gives 0.000001. For j = K + 1 sigma must exceed the step, or the lower point has no valid
    // sigma.
    const double h = 1e-6 * std::max(1.0, std::fabs(p[static_cast<std::size_t>(j)]));
    std::vector<double> up(p), down(p);
    up[static_cast<std::size_t>(j)] += h;
    down[static_cast<std::size_t>(j)] -= h;
    const LimitedPartialEffects a = ComputeLimitedPartialEffects(up, K, xbar, L, U, truncated);
    const LimitedPartialEffects b = ComputeLimitedPartialEffects(down, K, xbar, L, U, truncated);
    for (int k = 1; k <= K; ++k)
      jm(k, j) = (a.effects[static_cast<std::size_t>(k)] - b.effects[static_cast<std::size_t>(k)]) /
                 (2.0 * h);
  }
  std::vector<double> C(static_cast<std::size_t>(K) * K + 1, 0.0);
  CarryCovarianceByJacobian(K, n, J.data(), V.data(), C.data());
  return C;
}

std::vector<std::string> GroupedThresholdLines(const std::vector<double>& limits, int M) {
  const int cells = M + 1;
  std::vector<std::string> lines;
  lines.push_back(
      recio::FormatLine("(A28,I3,' cells:')", {"Censoring Thresholds for the y", cells}));
  lines.push_back(" y   Lower   Upper y   Lower    Upper");
  // Two cells to a row, at most 25 rows, so cells past the 50th are not listed although the header
  // counts them. M = 3 gives 4 cells in 2 rows; M = 4 gives 5 cells in 3 rows, the last holding
  // one.
  const int rows = std::min(1 + M / 2, 25);
  for (int r = 1; r <= rows; ++r) {
    const int j = 2 * r - 1;
    auto at = [&](int i) { return limits[static_cast<std::size_t>(i)]; };
    // Neighbouring cells share a threshold: at(j + 1) closes cell j and opens cell j + 1.
    if (j + 1 <= cells)
      lines.push_back(recio::FormatLine("(2(I2,1X,F7.2,1X,F7.2,1X))",
                                        {j, at(j), at(j + 1), j + 1, at(j + 1), at(j + 2)}));
    else
      lines.push_back(recio::FormatLine("(2(I2,1X,F7.2,1X,F7.2,1X))", {j, at(j), at(j + 1)}));
  }
  return lines;
}

void WriteLimitedEffectsBox(const std::string& label, double conditional_mean, double scale) {
  WriteOutputLine("+-------------------------------------------+");
  WriteOutputLine("| Partial derivatives of expected val. with |");
  WriteOutputLine("| respect to the vector of characteristics. |");
  WriteOutputLine("| They are computed at the means of the Xs. |");
  WriteOutputLine("+-------------------------------------------+");
  // The widths keep the frame at 45 characters: 34 + 8 + 3 here, 2 + 33 + 8 + 2 in the two rows
  // below. Changing a text means changing its width.
  WriteOutputLine(recio::FormatLine("('| Observations used for means are ',A8,'  |')", {label}));
  WriteOutputLine(recio::FormatLine("('| ',A33,F8.4,' |')",
                                    {"Conditional Mean at Sample Point ", conditional_mean}));
  WriteOutputLine(
      recio::FormatLine("('| ',A33,F8.4,' |')", {"Scale Factor for Marginal Effects", scale}));
  WriteOutputLine("+-------------------------------------------+");
}

// Replaces the scalar list as a whole, so entries put into r.scalars beforehand are lost; a
// model's extra values must come through more.
void SetLimitedScalars(EstimationResult& r, double s, double sdy, double ybar, int K, int N,
                       double logL, std::initializer_list<ResultScalarValue> more) {
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarS, s},
               {kScalarSy, sdy},
               {kScalarYbar, ybar},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(N)},
               {kScalarLogl, logL}};
  r.scalars.insert(r.scalars.end(), more.begin(), more.end());
}

}  // namespace tbk
