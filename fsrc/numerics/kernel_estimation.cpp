// The kernel estimation engine (see kernel_estimation.h).
#include "fsrc/numerics/kernel_estimation.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <numeric>

#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"

namespace tbk {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEpanechnikovFactor = 0.20000000298023224;  // 0.2 in single precision
constexpr double kInverseSqrtTwoPi = 0.3989422804014327;
constexpr double kNormalBound = 20.0;
constexpr double kLogisticBound = 50.0;
constexpr double kNegligibleEstimate = 1e-10;
constexpr double kNegligibleWeightSum = 1e-8;
constexpr float kZeroStartShare = 0.025F;
constexpr float kRuleFactor = 0.9F;
constexpr int kMaxLanes = 16;
constexpr int kPointsPerParallelRun = 64;
constexpr std::size_t kTermsPerParallelRun = 200000;

WorkerPool& Pool(int lanes) {
  static std::unique_ptr<WorkerPool> pool;
  if (!pool || pool->size() != lanes) {
    pool.reset();
    pool = std::make_unique<WorkerPool>(lanes);
  }
  return *pool;
}

// The sample sorted by x (stably), with each sorted position's original index and each
// original index's sorted position.
struct SortedSample {
  std::vector<double> x, y, w;
  std::vector<int> rank;  // original index -> sorted position
};

SortedSample SortSample(const KernelWorkspace& ws) {
  const std::size_t n = ws.x.size();
  std::vector<int> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return ws.x[static_cast<std::size_t>(a)] < ws.x[static_cast<std::size_t>(b)];
  });
  SortedSample s;
  s.x.resize(n);
  s.w.resize(n);
  s.rank.resize(n);
  if (ws.yvar > 0) s.y.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const auto j = static_cast<std::size_t>(order[k]);
    s.x[k] = ws.x[j];
    s.w[k] = j < ws.w.size() ? ws.w[j] : 1.0;
    if (ws.yvar > 0) s.y[k] = ws.y[j];
    s.rank[j] = static_cast<int>(k);
  }
  return s;
}

}  // namespace

double KernelFunction(int kernel, double u) {
  const double a = std::abs(u);
  switch (kernel) {
    case kEpanechnikovKernel: {
      static const double root5 = std::sqrt(5.0);
      return a <= root5 ? 0.75 * (1.0 - kEpanechnikovFactor * u * u) / root5 : 0.0;
    }
    case kNormalDensityKernel: {
      const double v = std::clamp(u, -kNormalBound, kNormalBound);
      return kInverseSqrtTwoPi * std::exp(-0.5 * v * v);
    }
    case kLogisticDensityKernel: {
      // e^u/(1+e^u)^2, written with e^-|u| so that it never overflows.
      const double e = std::exp(-a);
      return e / ((1.0 + e) * (1.0 + e));
    }
    case kUniformKernel:
      return a <= 1.0 ? 0.5 : 0.0;
    case kBetaKernel:
      return a <= 1.0 ? 0.75 * (1.0 + u) * (1.0 - u) : 0.0;
    case kCosineKernel:
      return a <= 0.5 ? 1.0 + std::cos(2.0 * kPi * u) : 0.0;
    case kTriangleKernel:
      return a <= 1.0 ? 1.0 - a : 0.0;
    case kParzenKernel:
      if (a <= 0.5) return 4.0 / 3.0 - 8.0 * u * u + 8.0 * a * a * a;
      if (a <= 1.0) return 8.0 / 3.0 * (1.0 - a) * (1.0 - a) * (1.0 - a);
      return 0.0;
    default:
      return 0.0;
  }
}

double KernelSupportHalfWidth(int kernel) {
  switch (kernel) {
    case kEpanechnikovKernel:
      return std::sqrt(5.0);
    case kNormalDensityKernel:
      return 40.0;  // exp(-800) is 0 in double precision
    case kLogisticDensityKernel:
      return kLogisticBound;
    case kCosineKernel:
      return 0.5;
    default:
      return 1.0;
  }
}

double KernelIntegral(int kernel, double u) {
  const double a = std::abs(u);
  // The integral of K over 0..a for a symmetric kernel, a within the support.
  double half = 0.0;
  switch (kernel) {
    case kEpanechnikovKernel: {
      static const double root5 = std::sqrt(5.0);
      // Scaled by the integral over the whole support, which the single-precision 0.2 keeps
      // a few 1e-9 from 1.
      auto G = [](double v) { return 0.75 * (v - kEpanechnikovFactor * v * v * v / 3.0) / root5; };
      half = 0.5 * G(std::min(a, root5)) / G(root5);
      break;
    }
    case kNormalDensityKernel:
      return 0.5 * std::erfc(-u / std::sqrt(2.0));
    case kLogisticDensityKernel: {
      const double e = std::exp(-a);
      return u >= 0.0 ? 1.0 / (1.0 + e) : e / (1.0 + e);
    }
    case kUniformKernel:
      half = 0.5 * std::min(a, 1.0);
      break;
    case kBetaKernel: {
      const double v = std::min(a, 1.0);
      half = 0.75 * (v - v * v * v / 3.0);
      break;
    }
    case kCosineKernel: {
      const double v = std::min(a, 0.5);
      half = v + std::sin(2.0 * kPi * v) / (2.0 * kPi);
      break;
    }
    case kTriangleKernel: {
      const double v = std::min(a, 1.0);
      half = v - 0.5 * v * v;
      break;
    }
    case kParzenKernel: {
      const double v = std::min(a, 1.0);
      if (v <= 0.5) {
        half = 4.0 * v / 3.0 - 8.0 * v * v * v / 3.0 + 2.0 * v * v * v * v;
      } else {
        const double r = 1.0 - v;
        half = 11.0 / 24.0 + 2.0 / 3.0 * (0.0625 - r * r * r * r);
      }
      break;
    }
    default:
      return 0.0;
  }
  return u >= 0.0 ? 0.5 + half : 0.5 - half;
}

std::string_view KernelName(int kernel) {
  static constexpr std::string_view names[] = {
      "", "Epanechnikov", "Normal", "Logistic", "Uniform", "Beta", "Cosine", "Triangle", "Parzen"};
  return kernel >= 1 && kernel <= kKernelTypes ? names[kernel] : "";
}

int KernelFromLetter(char c) {
  constexpr std::string_view letters = "ENLUBCTP";
  const std::size_t k =
      letters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  return k == std::string_view::npos ? 0 : static_cast<int>(k) + 1;
}

void EvaluateKernelEstimate(KernelWorkspace& ws, int cdf) {
  const int n = static_cast<int>(ws.x.size());
  const int m = ws.m;
  const bool regression = ws.yvar > 0;
  ws.CV = 0.0;
  ws.z.assign(static_cast<std::size_t>(std::max(m, 0)), 0.0);
  ws.f.assign(static_cast<std::size_t>(std::max(m, 0)), 0.0);
  if (n <= 0 || m <= 0 || !(ws.h > 0.0)) return;

  // The evaluation points.
  const bool at_sample = ws.mode == 1 || ws.rangeflag == 2;
  auto sample_index = [&](int i) {
    return ws.eval_index.empty() ? i : ws.eval_index[static_cast<std::size_t>(i)];
  };
  if (at_sample) {
    for (int i = 0; i < m; ++i)
      ws.z[static_cast<std::size_t>(i)] = ws.x[static_cast<std::size_t>(sample_index(i))];
  } else {
    double lo = ws.xmin - ws.h;
    const double hi = ws.h + ws.xmax;
    if (ws.xmin > 0.0 && (lo < 0.0 || ws.xmin / ws.xmax <= static_cast<double>(kZeroStartShare)))
      lo = 0.0;
    const double step = (hi - lo) / m;
    for (int i = 0; i < m; ++i) ws.z[static_cast<std::size_t>(i)] = lo + i * step;
  }

  const SortedSample s = SortSample(ws);
  const double h = ws.h;
  const double reach = KernelSupportHalfWidth(ws.kernel) * h * (1.0 + 1e-9);
  const bool leave_one_out = regression && ws.mode == 1;
  std::vector<double> cv_terms(leave_one_out ? static_cast<std::size_t>(m) : 0, 0.0);
  std::vector<char> cv_used(cv_terms.size(), 0);

  auto point = [&](int i) {
    const double z = ws.z[static_cast<std::size_t>(i)];
    const auto first =
        static_cast<std::size_t>(std::lower_bound(s.x.begin(), s.x.end(), z - reach) - s.x.begin());
    const auto last =
        static_cast<std::size_t>(std::upper_bound(s.x.begin(), s.x.end(), z + reach) - s.x.begin());
    const std::size_t self =
        leave_one_out ? static_cast<std::size_t>(s.rank[static_cast<std::size_t>(sample_index(i))])
                      : s.x.size();
    double f = 0.0, g = 0.0, S1 = 0.0, S2 = 0.0;
    for (std::size_t j = first; j < last; ++j) {
      const double a = KernelFunction(ws.kernel, (z - s.x[j]) / h) * s.w[j] / h;
      const double yj = regression ? s.y[j] : 1.0;
      f += a;
      g += a * yj;
      if (leave_one_out && j != self) {
        S1 += a;
        S2 += a * yj;
      }
    }
    if (leave_one_out && std::abs(S1) > kNegligibleWeightSum) {
      const double e = s.y[self] - S2 / S1;
      cv_terms[static_cast<std::size_t>(i)] = e * e;
      cv_used[static_cast<std::size_t>(i)] = 1;
    }
    double& out = ws.f[static_cast<std::size_t>(i)];
    if (f < kNegligibleEstimate)
      out = 0.0;
    else
      out = regression ? g / f : f / n;
  };

  const bool parallel =
      m >= kPointsPerParallelRun &&
      static_cast<std::size_t>(m) * static_cast<std::size_t>(n) >= kTermsPerParallelRun;
  RunOnWorkerLanes(m, parallel ? ws.threads : 1, [&](int from, int to) {
    for (int i = from; i < to; ++i) point(i);
  });
  // The criterion: the squared leave-one-out errors in point order, over the points evaluated.
  for (std::size_t i = 0; i < cv_terms.size(); ++i)
    if (cv_used[i] != 0) ws.CV += cv_terms[i] / m;

  if (cdf == 1 && !regression) IntegrateDensityToCdf(ws.z, ws.f);
}

void EvaluateKernelAtPoints(const KernelWorkspace& ws, std::span<const double> points, int cdf,
                            std::span<double> out) {
  const std::size_t n = ws.x.size();
  for (std::size_t i = 0; i < points.size() && i < out.size(); ++i) {
    out[i] = 0.0;
    if (n == 0 || !(ws.h > 0.0)) continue;
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double u = (points[i] - ws.x[j]) / ws.h;
      const double w = j < ws.w.size() ? ws.w[j] : 1.0;
      sum += cdf == 1 ? KernelIntegral(ws.kernel, u) * w : KernelFunction(ws.kernel, u) * w / ws.h;
    }
    if (cdf == 1)
      out[i] = std::clamp(sum / static_cast<double>(n), 0.0, 1.0);
    else
      out[i] = sum < kNegligibleEstimate ? 0.0 : sum / static_cast<double>(n);
  }
}

void RunOnWorkerLanes(int count, int threads, const std::function<void(int, int)>& work) {
  if (count <= 0) return;
  const int lanes = std::clamp(threads > 0 ? threads : HardwareThreadCount(kMaxLanes), 1,
                               std::min(kMaxLanes, count));
  if (lanes == 1) {
    work(0, count);
    return;
  }
  Pool(lanes).Run([&](int lane) {
    const int from = static_cast<int>(static_cast<long long>(count) * lane / lanes);
    const int to = static_cast<int>(static_cast<long long>(count) * (lane + 1) / lanes);
    if (from < to) work(from, to);
  });
}

void IntegrateDensityToCdf(std::span<const double> z, std::span<double> f) {
  const std::size_t m = std::min(z.size(), f.size());
  if (m == 0) return;
  double previous = f[0];
  f[0] = 0.0;
  for (std::size_t i = 1; i < m; ++i) {
    const double current = f[i];
    f[i] = f[i - 1] + (previous + current) / 2.0 * (z[i] - z[i - 1]);
    previous = current;
  }
  const double total = f[m - 1];
  if (total == 0.0) return;
  for (std::size_t i = 0; i < m; ++i) f[i] /= total;
  f[m - 1] = 1.0;
}

void LookupTabulatedValues(std::span<const double> table, std::span<const double> xs,
                           std::span<double> out) {
  const std::size_t m = table.size() / 2;
  for (std::size_t i = 0; i < xs.size() && i < out.size(); ++i) {
    if (m == 0) {
      out[i] = 0.0;
      continue;
    }
    const double x = xs[i];
    if (x <= table[0]) {
      out[i] = table[1];
      continue;
    }
    if (x > table[2 * (m - 1)]) {
      out[i] = table[2 * m - 1];
      continue;
    }
    // The first k with point(k) < x <= point(k + 1).
    std::size_t k = 0;
    while (k + 1 < m && !(table[2 * k] < x && x <= table[2 * (k + 1)])) ++k;
    out[i] = (table[2 * k + 1] + table[2 * k + 3]) / 2.0;
  }
}

double RuleOfThumbBandwidth(double s, double range, double N) {
  const double t = std::pow(N, 0.2);
  const double h1 = 1.06 * s / t;
  const double h2 = static_cast<double>(kRuleFactor) * std::min(s, range * 0.3333333333333333) / t;
  return std::min(h1, h2);
}

bool SortNonmissingValues(std::vector<double>& x, double& xmax, double& xmin, double& s,
                          double& h) {
  std::erase_if(x, [](double v) { return IsMissingValue(v); });
  std::sort(x.begin(), x.end());
  s = 0.0;
  if (x.empty()) return false;
  xmax = x.back();
  xmin = x.front();
  const std::size_t n = x.size();
  if (n <= 10) return false;
  double sum = 0.0;
  for (double v : x) sum += v;
  const double mean = sum / static_cast<double>(n);
  double ss = 0.0;
  for (double v : x) ss += (v - mean) * (v - mean);
  s = std::sqrt(ss / static_cast<double>(n - 1));
  if (s <= 1e-8) return false;
  h = RuleOfThumbBandwidth(s, xmax - xmin, static_cast<double>(n));
  return true;
}

}  // namespace tbk
