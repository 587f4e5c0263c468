// The censored regression criterion (see censored_regression.h).
#include "fsrc/limited/censored_regression.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/limited/censored_forms.h"
#include "fsrc/limited/random_effects_tobit.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kLogRootTwoPi = 0.9189385332046727;
constexpr double kCurvatureFloor = 1e-5;
constexpr double kTruncationFloor = 1e-10;
constexpr double kNotEntered = std::numeric_limits<double>::quiet_NaN();

// Adds w d d' (d[1..n]) to the packed H.
void AddOuter(double* H, const double* d, int n, double w) {
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= r; ++c) H[PackedIndex(r, c)] += w * d[r] * d[c];
}

// Adds an observation's curvature in (b, theta), n = K + 1, to the packed H: w gg x x' in the
// slopes, w tg x in theta's row and w tt in its corner.
void AddObservationCurvature(double* H, const double* x, int K, double w, double gg, double tg,
                             double tt) {
  const int n = K + 1;
  for (int r = 1; r <= K; ++r)
    for (int c = 1; c <= r; ++c) H[PackedIndex(r, c)] += w * gg * x[r - 1] * x[c - 1];
  for (int c = 1; c <= K; ++c) H[PackedIndex(n, c)] += w * tg * x[c - 1];
  H[PackedIndex(n, n)] += w * tt;
}

// The same for an observation between the limits, whose curvature is w (x x', -y x, y^2 +
// 1 / theta^2).
void AddUncensoredCurvature(double* H, const double* x, int K, double w, double y, double theta) {
  const int n = K + 1;
  for (int r = 1; r <= K; ++r)
    for (int c = 1; c <= r; ++c) H[PackedIndex(r, c)] += w * x[r - 1] * x[c - 1];
  for (int c = 1; c <= K; ++c) H[PackedIndex(n, c)] -= w * y * x[c - 1];
  H[PackedIndex(n, n)] += w * (y * y + 1.0 / (theta * theta));
}

// The normality test's moments of one observation, added into the sums of its block: sum
// (1..m) and the packed moments (1..m(m+1)/2), m = K + 3.
struct NormalityAccumulator {
  int K = 0;
  int m = 0;  // K + 3
  std::vector<double> v;
  double* sum = nullptr;
  double* moments = nullptr;

  NormalityAccumulator(int k, double* sum_base, double* moments_base)
      : K(k), m(k + 3), v(static_cast<std::size_t>(k) + 4), sum(sum_base), moments(moments_base) {}
  void Add() {
    for (int a = 1; a <= m; ++a) {
      sum[a] += v[static_cast<std::size_t>(a)];
      for (int b = 1; b <= a; ++b)
        moments[PackedIndex(a, b)] +=
            v[static_cast<std::size_t>(a)] * v[static_cast<std::size_t>(b)];
    }
  }
  // An observation between the limits: (e x, e^2 - 1, e^3, e^4 - 3).
  void Uncensored(const double* x, double e) {
    for (int k = 1; k <= K; ++k) v[static_cast<std::size_t>(k)] = e * x[k - 1];
    v[static_cast<std::size_t>(K + 1)] = e * e - 1.0;
    v[static_cast<std::size_t>(K + 2)] = e * e * e;
    v[static_cast<std::size_t>(K + 3)] = e * e * e * e - 3.0;
    Add();
  }
  // A censored observation: the moments' expectations given that the standardised disturbance
  // lies beyond the standardised limit c; lam is the signed inverse Mills ratio (phi/Phi below
  // the limit, -phi/(1 - Phi) above it).
  void Censored(const double* x, double c, double lam) {
    for (int k = 1; k <= K; ++k) v[static_cast<std::size_t>(k)] = -lam * x[k - 1];
    v[static_cast<std::size_t>(K + 1)] = -c * lam;
    v[static_cast<std::size_t>(K + 2)] = -(c * c + 2.0) * lam;
    v[static_cast<std::size_t>(K + 3)] = -(c * c + 3.0) * c * lam;
    Add();
  }
};

// The LM statistic of the normality test from the sums of the evaluation, left in t.
void FinishNormalityTest(int m, TobitNormalityTestRecord& t) {
  std::vector<double> inverse(t.moments), work(static_cast<std::size_t>(m) + 1, 0.0);
  double logdet = 0.0;
  int failed = 0;
  InvertPackedSymmetricMatrix(logdet, m, inverse.data(), work.data(), 0, 0, failed);
  if (failed != 0) return;
  double lm = 0.0;
  for (int a = 1; a <= m; ++a)
    for (int b = 1; b <= m; ++b)
      lm += t.sum[static_cast<std::size_t>(a)] *
            inverse[static_cast<std::size_t>(PackedIndex(std::max(a, b), std::min(a, b)))] *
            t.sum[static_cast<std::size_t>(b)];
  if (!std::isfinite(lm)) return;
  t.statistic = lm;
  t.flag = 1;
}

}  // namespace

void CheckGroupedLimits(int count, const double* values, const int* variables, double* table,
                        int& err) {
  err = 0;
  table[1] = -kFramedLimit;
  for (int i = 1; i <= count; ++i)
    table[i + 1] = variables[i] > 1 ? CurrentObservation[At(variables[i])] : values[i];
  table[count + 2] = kFramedLimit;
  for (int i = 1; i <= count + 1; ++i) {
    if (table[i] < table[i + 1]) continue;
    err = 1;
    int e = 0;
    ReportErrorText(652,
                    recio::FormatLine("('GROUPED: Obs=',I6,' Limit values are not ordered.')",
                                      {DataAreaShape.SampleOrdinal}),
                    e);
    return;
  }
}

namespace {

// The criterion at (b, s): the Olsen form's value, its gradient and Hessian carried over by
// g = b/s, t = 1/s, with the Hessian's second-derivative terms of the transformation.
void EvaluateInReportedForm(const CriterionRequest& request, Vec1<const double> p,
                            CriterionOutput& out, CensoredRegressionSample& d) {
  const int n = p.size();
  double* g = out.g.base();
  double* H = out.H.base();
  const double sigma = p[n];
  if (!(sigma > 0.0)) {
    out.err = 141;
    return;
  }
  const auto z = [](int i) { return static_cast<std::size_t>(i); };
  std::vector<double> olsen(z(n) + 1, 0.0), G(z(n) + 4, 0.0), Ho(z(n + 2) * z(n + 2) + 1, 0.0);
  for (int k = 1; k < n; ++k) olsen[z(k)] = p[k] / sigma;
  olsen[z(n)] = 1.0 / sigma;
  d.reported_form = false;
  CriterionOutput olsen_out{.g = Vec1<double>(G.data(), n), .H = Vec1<double>(Ho)};
  EvaluateCensoredRegressionCriterion(request, Vec1<const double>(olsen.data(), n), olsen_out, d);
  d.reported_form = true;
  out.F = olsen_out.F;
  out.err = olsen_out.err;
  if (out.err != 0) return;
  // J = d(g, t)/d(b, s), by rows.
  const double s2 = sigma * sigma;
  std::vector<double> J(z(n) * z(n) + 1, 0.0);
  const Mat1<double> jac(J, n, n);
  for (int k = 1; k < n; ++k) {
    jac(k, k) = 1.0 / sigma;
    jac(k, n) = -p[k] / s2;
  }
  jac(n, n) = -1.0 / s2;
  for (int c = 1; c <= n; ++c) {
    double sum = 0.0;
    for (int r = 1; r <= n; ++r) sum += jac(r, c) * G[z(r)];
    g[c] = sum;
  }
  if (!request.curvature) return;
  // J' Ho J, then the terms of the transformation's curvature weighted by the gradient.
  std::vector<double> HJ(z(n) * z(n) + 1, 0.0);
  const Mat1<double> hj(HJ, n, n);
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += Ho[z(PackedIndex(r, k))] * jac(k, c);
      hj(r, c) = sum;
    }
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= r; ++c) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += jac(k, r) * hj(k, c);
      H[PackedIndex(r, c)] = sum;
    }
  const double s3 = s2 * sigma;
  double curvature = 2.0 * G[z(n)] / s3;
  for (int k = 1; k < n; ++k) {
    H[PackedIndex(n, k)] -= G[z(k)] / s2;
    curvature += 2.0 * G[z(k)] * p[k] / s3;
  }
  H[PackedIndex(n, n)] += curvature;
}

}  // namespace

void EvaluateCensoredRegressionCriterion(const CriterionRequest& request, Vec1<const double> b,
                                         CriterionOutput& out, CensoredRegressionSample& s) {
  if (s.het) {
    EvaluateHeteroscedasticCensoredRegression(request, b, out, s);
    return;
  }
  if (s.random_effects) {
    EvaluateRandomEffectsCensoredRegression(request, b, out, s);
    return;
  }
  if (s.joint) {
    EvaluateJointCensoredRegression(request, b, out, s);
    return;
  }
  if (s.reported_form) {
    EvaluateInReportedForm(request, b, out, s);
    return;
  }
  const int n = b.size();
  double& F = out.F;
  int& err = out.err;
  const int K = s.K;
  err = 0;
  F = 0.0;
  const int type = s.model_type;
  if (n != K + 1 ||
      (type != kCensoredModelType && type != kTruncatedModelType && type != kGroupedModelType)) {
    err = 137;
    return;
  }
  const double theta = b[K + 1];
  if (!(theta > 0.0)) {
    err = 141;
    return;
  }
  const bool hessian = request.curvature;
  for (int k = 1; k <= n; ++k) out.g[k] = 0.0;
  if (hessian)
    for (int k = 1; k <= PackedIndex(n, n); ++k) out.H[k] = 0.0;
  const bool keep = hessian && s.keep_terms;
  const bool keep_scores = hessian && s.keep_scores;
  if (keep) s.term.assign(static_cast<std::size_t>(s.N), kNotEntered);
  if (keep_scores) s.score.assign(static_cast<std::size_t>(s.N) * static_cast<std::size_t>(n), 0.0);
  const bool normality = hessian && type == kCensoredModelType;
  TobitNormalityTestRecord& test_record = s.normality;
  test_record.flag = 0;
  test_record.statistic = 0.0;
  // The block sums: F is ln L; extra(1) the observations between the limits, then with the
  // normality test its sums (m = K + 3) and packed moments.
  const int m = K + 3;
  CriterionBlockSums total(n, hessian, 1 + (normality ? m + PackedIndex(m, m) : 0));
  const std::size_t width = static_cast<std::size_t>(s.cells) + 1;  // M + 2 framed limits
  err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& sums) {
    double* g = sums.g.data();
    double* H = sums.H.data();
    NormalityAccumulator test(normality ? K : 0, normality ? sums.extra.data() + 1 : nullptr,
                              normality ? sums.extra.data() + 1 + m : nullptr);
    double nonlimit = 0.0;
    // d: the observation's score of the log-likelihood, 1-based.
    std::vector<double> d(static_cast<std::size_t>(n) + 1, 0.0);
    for (int i = first; i < last; ++i) {
      const double* x = s.x.data() + static_cast<std::ptrdiff_t>(i) * K;
      const double w = s.w[static_cast<std::size_t>(i)];
      const double y = s.y[static_cast<std::size_t>(i)];
      double index = 0.0;
      for (int k = 0; k < K; ++k) index += b[k + 1] * x[k];
      double term = 0.0;
      if (type == kGroupedModelType) {
        // Cell j lies between A(j) and A(j + 1); the outer cells are open.
        const double* A = s.cell_limits.data() + static_cast<std::ptrdiff_t>(i) * width - 1;
        const int j = static_cast<int>(y);
        const bool first = j <= 1, last = j >= s.cells;
        const double lo = A[j], hi = A[j + 1];
        const double zL = theta * lo - index, zU = theta * hi - index;
        // The cell's probability; a cell in the upper tail from the complements, which keep
        // their precision there.
        double D = 0.0;
        if (first)
          D = NormalCdf(zU);
        else if (last)
          D = NormalCdf(-zL);
        else if (zL > 0.0)
          D = NormalCdf(-zL) - NormalCdf(-zU);
        else
          D = NormalCdf(zU) - NormalCdf(zL);
        if (!(D > 0.0)) return 137;
        const double fL = first ? 0.0 : NormalPdf(zL), fU = last ? 0.0 : NormalPdf(zU);
        const double p = fU - fL;
        const double loFL = first ? 0.0 : lo * fL, hiFU = last ? 0.0 : hi * fU;
        const double q = loFL - hiFU;
        term = std::log(D);
        for (int k = 1; k <= K; ++k) d[static_cast<std::size_t>(k)] = -p / D * x[k - 1];
        d[static_cast<std::size_t>(n)] = -q / D;
        ++nonlimit;
        if (hessian) {
          const double zLfL = first ? 0.0 : zL * fL, zUfU = last ? 0.0 : zU * fU;
          const double gg = (zUfU - zLfL + p * p / D) / D;
          const double tg = ((first ? 0.0 : lo * zLfL) - (last ? 0.0 : hi * zUfU) + p * q / D) / D;
          const double tt = ((last ? 0.0 : hi * hi * zUfU) - (first ? 0.0 : lo * lo * zLfL)) / D +
                            (q / D) * (q / D);
          AddObservationCurvature(H, x, K, w, gg, tg, tt);
        }
      } else if (type == kTruncatedModelType) {
        const double L = s.lower[static_cast<std::size_t>(i)];
        const double U = s.upper[static_cast<std::size_t>(i)];
        // Only the observations strictly inside the limits enter, each given that it does.
        if (!(y > L && y < U)) continue;
        ++nonlimit;
        const double zL = theta * L - index, zU = theta * U - index;
        const double D = NormalCdf(zU) - NormalCdf(zL);
        if (!(D > kTruncationFloor)) return 137;
        const double fL = std::fabs(zL) > 5.0 ? 0.0 : NormalPdf(zL);
        const double fU = std::fabs(zU) > 5.0 ? 0.0 : NormalPdf(zU);
        const double p = fL - fU, q = U * fU - L * fL;
        // An infinite limit's terms vanish with its density.
        const double zLfL = fL == 0.0 ? 0.0 : zL * fL, zUfU = fU == 0.0 ? 0.0 : zU * fU;
        const double LzLfL = fL == 0.0 ? 0.0 : L * zLfL, UzUfU = fU == 0.0 ? 0.0 : U * zUfU;
        const double e = theta * y - index;
        term = std::log(theta) - 0.5 * e * e - kLogRootTwoPi - std::log(D);
        for (int k = 1; k <= K; ++k) d[static_cast<std::size_t>(k)] = (e - p / D) * x[k - 1];
        d[static_cast<std::size_t>(n)] = 1.0 / theta - e * y - q / D;
        if (hessian) {
          const double gg = 1.0 - (p * p / D + zUfU - zLfL) / D;
          const double tg = (UzUfU - LzLfL - p * q / D) / D - y;
          const double LLzLfL = fL == 0.0 ? 0.0 : L * LzLfL, UUzUfU = fU == 0.0 ? 0.0 : U * UzUfU;
          const double tt =
              (LLzLfL - UUzUfU) / D + 1.0 / (theta * theta) - (q / D) * (q / D) + y * y;
          AddObservationCurvature(H, x, K, w, gg, tg, tt);
        }
      } else {
        const double L = s.lower[static_cast<std::size_t>(i)];
        const double U = s.upper[static_cast<std::size_t>(i)];
        if (y > L && y < U) {
          ++nonlimit;
          const double e = theta * y - index;
          term = std::log(theta) - 0.5 * e * e - kLogRootTwoPi;
          for (int k = 1; k <= K; ++k) d[static_cast<std::size_t>(k)] = e * x[k - 1];
          d[static_cast<std::size_t>(n)] = 1.0 / theta - e * y;
          if (hessian) AddUncensoredCurvature(H, x, K, w, y, theta);
          if (normality) test.Uncensored(x, e);
        } else {
          // Censored from below (y <= L) or from above (y >= U): the score is -lambda (x, -L)
          // or -lambda (-x, U).
          const bool below = y <= L;
          const double z = below ? theta * L - index : index - theta * U;
          double lambda = 0.0;
          term = LogNormalCdfAndMills(z, lambda);
          const double sign = below ? 1.0 : -1.0;
          for (int k = 1; k <= K; ++k) d[static_cast<std::size_t>(k)] = sign * x[k - 1];
          d[static_cast<std::size_t>(n)] = below ? -L : U;
          if (hessian)
            AddOuter(H, d.data(), n, w * std::max(lambda * (z + lambda), kCurvatureFloor));
          for (int k = 1; k <= n; ++k) d[static_cast<std::size_t>(k)] *= -lambda;
          // The standardised limit and the signed Mills ratio of the side censored.
          if (normality) test.Censored(x, below ? z : -z, below ? lambda : -lambda);
        }
      }
      sums.F += w * term;
      for (int k = 1; k <= n; ++k) g[k] -= w * d[static_cast<std::size_t>(k)];
      if (keep) s.term[static_cast<std::size_t>(i)] = w * term;
      if (keep_scores)
        std::copy(d.begin() + 1, d.end(), s.score.begin() + static_cast<std::ptrdiff_t>(i) * n);
    }
    sums.extra[1] = nonlimit;
    return 0;
  });
  if (err != 0) return;
  s.nonlimit = static_cast<int>(total.extra[1]);
  F = -total.F;
  for (int k = 1; k <= n; ++k) out.g[k] = total.g[static_cast<std::size_t>(k)];
  if (hessian)
    for (int k = 1; k <= PackedIndex(n, n); ++k) out.H[k] = total.H[static_cast<std::size_t>(k)];
  if (!std::isfinite(F)) err = 137;
  if (normality) {
    // sum(a) is extra(1 + a), moment p extra(1 + m + p).
    const auto sums = total.extra.begin() + 2;
    test_record.sum.assign(static_cast<std::size_t>(m) + 1, 0.0);
    std::copy(sums, sums + m, test_record.sum.begin() + 1);
    test_record.moments.assign(static_cast<std::size_t>(PackedIndex(m, m)) + 1, 0.0);
    std::copy(sums + m, total.extra.end(), test_record.moments.begin() + 1);
    if (err == 0) FinishNormalityTest(m, test_record);
  }
}

}  // namespace tbk
