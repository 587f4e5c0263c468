// The kernel estimation engine (see kernel_estimation.h).
#include "fsrc/numerics/kernel_estimation.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <type_traits>

#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"

namespace tbk {

namespace {

constexpr double kPi = 3.141592653589793;
const double kRoot5 = std::sqrt(5.0);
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

int LaneCount(int threads) {
  return std::clamp(threads > 0 ? threads : HardwareThreadCount(kMaxLanes), 1, kMaxLanes);
}

// The engine's shared pool, with at least `lanes` lanes (the work of a lane beyond those it
// asks for returns at once): as many as the machine's lanes, so that a short walk does not
// make the pool again at another size.
WorkerPool& Pool(int lanes) {
  return SharedWorkerPool(std::max(lanes, LaneCount(0)));
}

// K(u) of one kernel.
template <int kernel>
inline double KernelValue(double u) {
  const double a = std::abs(u);
  if constexpr (kernel == kEpanechnikovKernel) {
    return a <= kRoot5 ? 0.75 * (1.0 - kEpanechnikovFactor * u * u) / kRoot5 : 0.0;
  } else if constexpr (kernel == kNormalDensityKernel) {
    const double v = std::clamp(u, -kNormalBound, kNormalBound);
    return kInverseSqrtTwoPi * std::exp(-0.5 * v * v);
  } else if constexpr (kernel == kLogisticDensityKernel) {
    // e^u/(1+e^u)^2, written with e^-|u| so that it never overflows.
    const double e = std::exp(-a);
    return e / ((1.0 + e) * (1.0 + e));
  } else if constexpr (kernel == kUniformKernel) {
    return a <= 1.0 ? 0.5 : 0.0;
  } else if constexpr (kernel == kBetaKernel) {
    return a <= 1.0 ? 0.75 * (1.0 + u) * (1.0 - u) : 0.0;
  } else if constexpr (kernel == kCosineKernel) {
    return a <= 0.5 ? 1.0 + std::cos(2.0 * kPi * u) : 0.0;
  } else if constexpr (kernel == kTriangleKernel) {
    return a <= 1.0 ? 1.0 - a : 0.0;
  } else {
    if (a <= 0.5) return 4.0 / 3.0 - 8.0 * u * u + 8.0 * a * a * a;
    if (a <= 1.0) return 8.0 / 3.0 * (1.0 - a) * (1.0 - a) * (1.0 - a);
    return 0.0;
  }
}

// The sample sorted by x (stably), with each original index's sorted position. A sample
// that comes sorted (KERNEL and NPREG sort theirs) is read where it is; another is sorted
// into storage that the evaluation keeps per thread, so that it is reused.
struct SortedSample {
  std::span<const double> x, y, w;
  bool in_place = false;
  std::vector<double> x_store, y_store, w_store;
  std::vector<int> rank;   // original index -> sorted position (not in place)
  std::vector<int> order;  // sorted position -> original index
  std::size_t Rank(std::size_t j) const { return in_place ? j : static_cast<std::size_t>(rank[j]); }
};

void SortSample(const KernelWorkspace& ws, SortedSample& s) {
  const std::size_t n = ws.x.size();
  const bool regression = ws.yvar > 0;
  // In place the weights are all there, or (in a density) none, every weight 1.
  s.in_place = (ws.w.size() >= n || (ws.w.empty() && !regression)) &&
               (!regression || ws.y.size() >= n) && std::is_sorted(ws.x.begin(), ws.x.end());
  if (s.in_place) {
    s.x = std::span<const double>(ws.x);
    s.w = std::span<const double>(ws.w.data(), ws.w.empty() ? 0 : n);
    s.y = regression ? std::span<const double>(ws.y.data(), n) : std::span<const double>();
    return;
  }
  StableSortOrder(ws.x, s.order);
  s.x_store.resize(n);
  s.w_store.resize(n);
  s.rank.resize(n);
  s.y_store.resize(regression ? n : 0);
  for (std::size_t k = 0; k < n; ++k) {
    const auto j = static_cast<std::size_t>(s.order[k]);
    s.x_store[k] = ws.x[j];
    s.w_store[k] = j < ws.w.size() ? ws.w[j] : 1.0;
    if (regression) s.y_store[k] = ws.y[j];
    s.rank[j] = static_cast<int>(k);
  }
  s.x = s.x_store;
  s.w = s.w_store;
  s.y = s.y_store;
}

// Work on lanes that take fixed blocks of items in turn (the items are independent, so the
// results do not depend on which lane takes which block).
constexpr int kItemsPerBlock = 8;

void RunOnWorkerBlocks(int count, int threads, const std::function<void(int, int)>& work) {
  if (count <= 0) return;
  const int blocks = (count + kItemsPerBlock - 1) / kItemsPerBlock;
  const int lanes = std::clamp(threads > 0 ? threads : HardwareThreadCount(kMaxLanes), 1,
                               std::min(kMaxLanes, blocks));
  if (lanes == 1) {
    work(0, count);
    return;
  }
  std::atomic<int> next{0};
  Pool(lanes).Run([&](int lane) {
    if (lane >= lanes) return;
    for (int b = next.fetch_add(1); b < blocks; b = next.fetch_add(1))
      work(b * kItemsPerBlock, std::min(count, (b + 1) * kItemsPerBlock));
  });
}

// Four interleaved partial sums of a point's terms, held as two pairs (the vectors of the
// baseline instruction set); term t of a run goes to partial t mod 4.
typedef double Pair __attribute__((vector_size(16)));
struct Partial {
  Pair lo = {0.0, 0.0};  // partials 0 and 1
  Pair hi = {0.0, 0.0};  // partials 2 and 3
};
constexpr std::size_t kLanesPerSum = 4;
constexpr std::size_t kChunk = 512;  // kernel values computed at a time (a multiple of 4)

inline Pair Load(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store(double* p, Pair v) {
  std::memcpy(p, &v, sizeof v);
}

inline void AddTo(Partial& p, std::size_t t, double v) {
  if (t % kLanesPerSum < 2)
    p.lo[t % 2] += v;
  else
    p.hi[t % 2] += v;
}

double Total(const Partial& p) {
  return (p.lo[0] + p.lo[1]) + (p.hi[0] + p.hi[1]);
}

// (The sums run in locals: partial sums kept in memory would wait on their own stores.)
void AddTerms(const double* k, std::size_t count, Partial& f) {
  Pair lo = f.lo, hi = f.hi;
  std::size_t t = 0;
  for (; t + kLanesPerSum <= count; t += kLanesPerSum) {
    lo += Load(k + t);
    hi += Load(k + t + 2);
  }
  f.lo = lo;
  f.hi = hi;
  for (; t < count; ++t) AddTo(f, t, k[t]);
}

void AddWeightedTerms(const double* k, const double* w, std::size_t count, Partial& f) {
  Pair lo = f.lo, hi = f.hi;
  std::size_t t = 0;
  for (; t + kLanesPerSum <= count; t += kLanesPerSum) {
    lo += Load(k + t) * Load(w + t);
    hi += Load(k + t + 2) * Load(w + t + 2);
  }
  f.lo = lo;
  f.hi = hi;
  for (; t < count; ++t) AddTo(f, t, k[t] * w[t]);
}

// The regression's sums of a = K w and a y, and with leave_one_out the same sums without the
// term at position own (kChunk: none in this chunk). Adding 0 leaves a partial sum as it
// was, so the own term drops out by a weight of 0.
void AddRegressionTerms(const double* k, const double* w, const double* y, std::size_t count,
                        std::size_t own, bool leave_one_out, Partial& f, Partial& g, Partial& S1,
                        Partial& S2) {
  for (std::size_t t = 0; t < count; ++t) {
    const double a = k[t] * w[t];
    const double ay = a * y[t];
    AddTo(f, t, a);
    AddTo(g, t, ay);
    if (leave_one_out && t != own) {
      AddTo(S1, t, a);
      AddTo(S2, t, ay);
    }
  }
}

// The logistic kernel's terms from one factor of each sample point and one of each block of
// the sorted sample and evaluation point: the sorted sample is cut into blocks no wider than
// kBlockWidth bandwidths, with A_j = e^((x_j - hi)/h) (hi the block's largest value) and
// Q = e^((z - hi)/h). For x_j <= z, e^-|u| = e^((x_j - z)/h) = A_j/Q and the term is
// e/(1 + e)^2 with e = A_j e^((hi - z)/h); for x_j > z, e^-|u| = Q/A_j and the term is
// e/(1 + e)^2 = Q A_j/(A_j + Q)^2. Within the kernel's reach no factor overflows or
// underflows, and the terms need no exponential of their own.
constexpr double kBlockWidth = 16.0;
constexpr int kFactorsPerParallelRun = 4096;

// Storage of the engine thread that the evaluation reuses from call to call: the scratch of
// SortValuesAscending, then the logistic factors.
std::vector<double>& SharedScratch() {
  thread_local std::vector<double> scratch;
  return scratch;
}

struct LogisticFactors {
  std::vector<int> begin;    // the blocks' first positions, then n
  std::vector<double> hi;    // each block's largest value
  double* factor = nullptr;  // A_j (in SharedScratch)
};

void FactorLogisticTerms(std::span<const double> x, double h, int lanes, LogisticFactors& L) {
  L.begin.clear();
  L.hi.clear();
  const int n = static_cast<int>(x.size());
  const double inv_h = 1.0 / h;
  for (int j = 0; j < n;) {
    const int start = j;
    while (j < n && (x[static_cast<std::size_t>(j)] - x[static_cast<std::size_t>(start)]) * inv_h <=
                        kBlockWidth)
      ++j;
    L.begin.push_back(start);
    L.hi.push_back(x[static_cast<std::size_t>(j - 1)]);
  }
  L.begin.push_back(n);
  std::vector<double>& scratch = SharedScratch();
  scratch.resize(x.size());
  L.factor = scratch.data();
  RunOnWorkerLanes(n, n >= kFactorsPerParallelRun ? lanes : 1, [&](int from, int to) {
    auto b = static_cast<std::size_t>(std::upper_bound(L.begin.begin(), L.begin.end(), from) -
                                      L.begin.begin() - 1);
    for (int j = from; j < to; ++j) {
      if (j == L.begin[b + 1]) ++b;
      const auto k = static_cast<std::size_t>(j);
      L.factor[k] = std::exp((x[k] - L.hi[b]) * inv_h);
    }
  });
}

// The terms of a run of factors A: below z (e = A p, p = 1/Q), k = e/(1 + e)^2; above z
// (p = Q), k = p A/(A + p)^2. In a group of eight terms, terms t and t + 4 share one division:
// with numerators n and squared denominators d, r = 1/(d_t d_t+4), k_t = n_t d_t+4 r and
// k_t+4 = n_t+4 d_t r (the squares lie between 1e-150 and 4: the product neither overflows
// nor underflows). The rest of a run takes one division a term.
template <bool kAbove>
__attribute__((always_inline)) inline double LogisticTerm(double A, double p) {
  if constexpr (kAbove) {
    const double d = A + p;
    return p * A / (d * d);
  } else {
    const double e = A * p;
    return e / ((1.0 + e) * (1.0 + e));
  }
}

// Numerator and squared denominator of a vector of terms.
template <bool kAbove, typename V>
__attribute__((always_inline)) inline void LogisticParts(const V& A, const V& P, V& n, V& d) {
  if constexpr (kAbove) {
    const V s = A + P;
    n = P * A;
    d = s * s;
  } else {
    n = A * P;
    const V s = 1.0 + n;
    d = s * s;
  }
}

template <bool kAbove>
void LogisticRun(const double* factor, double p, std::size_t count, double* k) {
  const Pair P = {p, p};
  std::size_t t = 0;
  for (; t + 8 <= count; t += 8) {
    for (std::size_t half = 0; half < 4; half += 2) {
      Pair n1, d1, n2, d2;
      LogisticParts<kAbove>(Load(factor + t + half), P, n1, d1);
      LogisticParts<kAbove>(Load(factor + t + half + 4), P, n2, d2);
      const Pair r = 1.0 / (d1 * d2);
      Store(k + t + half, n1 * d2 * r);
      Store(k + t + half + 4, n2 * d1 * r);
    }
  }
  for (; t < count; ++t) k[t] = LogisticTerm<kAbove>(factor[t], p);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same runs with the wider vectors where the processor has them: the same operations on
// each term (no fused multiply-add), so the same bits.
typedef double Quad __attribute__((vector_size(32)));

template <bool kAbove>
__attribute__((target("avx"))) void LogisticRunWide(const double* factor, double p,
                                                    std::size_t count, double* k) {
  const Quad P = {p, p, p, p};
  std::size_t t = 0;
  for (; t + 8 <= count; t += 8) {
    Quad A1, A2;
    std::memcpy(&A1, factor + t, sizeof A1);
    std::memcpy(&A2, factor + t + 4, sizeof A2);
    Quad n1, d1, n2, d2;
    LogisticParts<kAbove>(A1, P, n1, d1);
    LogisticParts<kAbove>(A2, P, n2, d2);
    const Quad r = 1.0 / (d1 * d2);
    const Quad v1 = n1 * d2 * r, v2 = n2 * d1 * r;
    std::memcpy(k + t, &v1, sizeof v1);
    std::memcpy(k + t + 4, &v2, sizeof v2);
  }
  for (; t < count; ++t) k[t] = LogisticTerm<kAbove>(factor[t], p);
}

const bool kWideVectors = __builtin_cpu_supports("avx") != 0;

// The Epanechnikov kernel's terms four at a time: u = (z - x_j)/h and K(u) with the scalar
// form's operations in its order, a term outside the support +0 as there, so the same bits.
typedef long long QuadMask __attribute__((vector_size(32)));

__attribute__((target("avx"))) void EpanechnikovRunWide(const double* x, std::size_t count,
                                                        double z, double h, double* k) {
  const Quad Z = {z, z, z, z}, H = {h, h, h, h};
  const Quad R = {kRoot5, kRoot5, kRoot5, kRoot5};
  const Quad F = {kEpanechnikovFactor, kEpanechnikovFactor, kEpanechnikovFactor,
                  kEpanechnikovFactor};
  const QuadMask magnitude = {0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL, 0x7FFFFFFFFFFFFFFFLL,
                              0x7FFFFFFFFFFFFFFFLL};
  std::size_t t = 0;
  for (; t + 4 <= count; t += 4) {
    Quad X;
    std::memcpy(&X, x + t, sizeof X);
    const Quad u = (Z - X) / H;
    const Quad a = (Quad)((QuadMask)u & magnitude);
    const Quad v = 0.75 * (1.0 - F * u * u) / R;
    const Quad kept = (Quad)((QuadMask)v & (a <= R));
    std::memcpy(k + t, &kept, sizeof kept);
  }
  for (; t < count; ++t) k[t] = KernelValue<kEpanechnikovKernel>((z - x[t]) / h);
}

template <bool kAbove>
void LogisticTerms(const double* factor, double p, std::size_t count, double* k) {
  if (kWideVectors)
    LogisticRunWide<kAbove>(factor, p, count, k);
  else
    LogisticRun<kAbove>(factor, p, count, k);
}
#else
template <bool kAbove>
void LogisticTerms(const double* factor, double p, std::size_t count, double* k) {
  LogisticRun<kAbove>(factor, p, count, k);
}
#endif

// split: the first position whose value is above z.
void FillLogisticValues(std::size_t from, std::size_t to, std::size_t split, double z, double h,
                        const LogisticFactors& L, double* k) {
  const double inv_h = 1.0 / h;
  auto block = static_cast<std::size_t>(
      std::upper_bound(L.begin.begin(), L.begin.end(), static_cast<int>(from)) - L.begin.begin() -
      1);
  for (std::size_t j = from; j < to; ++block) {
    const auto end = std::min(to, static_cast<std::size_t>(L.begin[block + 1]));
    if (j < split) {
      const std::size_t stop = std::min(end, split);
      LogisticTerms<false>(L.factor + j, std::exp((L.hi[block] - z) * inv_h), stop - j,
                           k + (j - from));
      j = stop;
    }
    if (j < end) {
      LogisticTerms<true>(L.factor + j, std::exp((z - L.hi[block]) * inv_h), end - j,
                          k + (j - from));
      j = end;
    }
  }
}

template <int kernel>
void FillKernelValuesOf(const double* x, std::size_t from, std::size_t to, double z, double h,
                        double* k) {
  for (std::size_t j = from; j < to; ++j) k[j - from] = KernelValue<kernel>((z - x[j]) / h);
}

// Calls f with the kernel's code as a compile-time constant, or returns otherwise() for a code
// that names no kernel.
template <typename F, typename G>
decltype(auto) WithKernelCode(int kernel, F&& f, G&& otherwise) {
  switch (kernel) {
    case kEpanechnikovKernel:
      return f(std::integral_constant<int, kEpanechnikovKernel>{});
    case kNormalDensityKernel:
      return f(std::integral_constant<int, kNormalDensityKernel>{});
    case kLogisticDensityKernel:
      return f(std::integral_constant<int, kLogisticDensityKernel>{});
    case kUniformKernel:
      return f(std::integral_constant<int, kUniformKernel>{});
    case kBetaKernel:
      return f(std::integral_constant<int, kBetaKernel>{});
    case kCosineKernel:
      return f(std::integral_constant<int, kCosineKernel>{});
    case kTriangleKernel:
      return f(std::integral_constant<int, kTriangleKernel>{});
    case kParzenKernel:
      return f(std::integral_constant<int, kParzenKernel>{});
    default:
      return otherwise();
  }
}

// k[j - from] = K((z - x_j)/h) for j = from..to-1 (to - from <= kChunk); split is the first
// position whose value is above z.
void FillKernelValues(int kernel, const double* x, std::size_t from, std::size_t to,
                      std::size_t split, double z, double h, const LogisticFactors& logistic,
                      double* k) {
  if (kernel == kLogisticDensityKernel)
    return FillLogisticValues(from, to, split, z, h, logistic, k);
#if defined(__x86_64__) && defined(__GNUC__)
  if (kernel == kEpanechnikovKernel && kWideVectors)
    return EpanechnikovRunWide(x + from, to - from, z, h, k);
#endif
  WithKernelCode(
      kernel, [&](auto code) { FillKernelValuesOf<decltype(code)::value>(x, from, to, z, h, k); },
      [&] { std::fill(k, k + (to - from), 0.0); });
}

// The Epanechnikov density by power sums. A term is 0.75 (1 - c u^2)/sqrt5 with u = (z - x_j)/h,
// so a point's sum over the sample values within the support is
// 0.75 (W0 - c sum w_j (z - x_j)^2 / h^2)/sqrt5, W0 the weights' sum there. The sorted sample
// is cut into blocks no wider than one bandwidth, each with its first value as its anchor a,
// and within each block the running sums of w, w d and w d^2 (d = x_j - a) are kept; then a
// run of a block adds W0 (z - a)^2 - 2 (z - a) W1 + W2 to the sum of squares. Every quantity
// spans at most a few bandwidths, so no digits cancel beyond those of the terms themselves,
// and a point costs two binary searches and a handful of blocks instead of a term for every
// value within its reach.
struct EpanechnikovSums {
  std::vector<std::size_t> block;  // the blocks' first positions, then n
  // Running sums within the block, position j included; w0 is left empty when every weight is
  // 1, its sums then being the positions' counts (whole numbers, exact in a double).
  std::vector<double> w0, w1, w2;
};

void PrepareEpanechnikovSums(const SortedSample& s, double h, EpanechnikovSums& e) {
  const std::size_t n = s.x.size();
  e.block.clear();
  const double* x = s.x.data();
  const double* weight = s.w.empty() ? nullptr : s.w.data();
  e.w0.resize(weight == nullptr ? 0 : n);
  e.w1.resize(n);
  e.w2.resize(n);
  double* sum0 = e.w0.data();
  double* sum1 = e.w1.data();
  double* sum2 = e.w2.data();
  double anchor = 0.0, w0 = 0.0, w1 = 0.0, w2 = 0.0;
  for (std::size_t j = 0; j < n; ++j) {
    if (j == 0 || x[j] - anchor > h) {
      e.block.push_back(j);
      anchor = x[j];
      w0 = w1 = w2 = 0.0;
    }
    const double w = weight == nullptr ? 1.0 : weight[j];
    const double d = x[j] - anchor;
    w0 += w;
    w1 += w * d;
    w2 += w * d * d;
    if (weight != nullptr) sum0[j] = w0;
    sum1[j] = w1;
    sum2[j] = w2;
  }
  e.block.push_back(n);
}

// sum_j w_j K((z - x_j)/h) over the sample for the Epanechnikov kernel. The support is the
// values with |(z - x_j)/h| <= sqrt5, computed as the term-by-term form tests it, so the same
// values count.
double EpanechnikovSumAt(const SortedSample& s, const EpanechnikovSums& e, double z, double h) {
  auto u = [&](double x) { return (z - x) / h; };
  // Each edge is first bracketed by plain comparisons a hair beyond the support on either
  // side, then found exactly within the bracket.
  const double reach = kRoot5 * h;
  const auto edge = [&](double at, auto inside) {
    const auto lo = std::lower_bound(s.x.begin(), s.x.end(),
                                     at - 1e-9 * std::abs(reach) - 1e-12 * std::abs(at));
    const auto hi =
        std::upper_bound(lo, s.x.end(), at + 1e-9 * std::abs(reach) + 1e-12 * std::abs(at));
    return static_cast<std::size_t>(std::partition_point(lo, hi, inside) - s.x.begin());
  };
  const std::size_t first = edge(z - reach, [&](double x) { return u(x) > kRoot5; });
  const std::size_t last = edge(z + reach, [&](double x) { return u(x) >= -kRoot5; });
  if (first >= last) return 0.0;
  // The block that holds position j.
  auto block_of = [&](std::size_t j) {
    return static_cast<std::size_t>(std::upper_bound(e.block.begin(), e.block.end(), j) -
                                    e.block.begin() - 1);
  };
  double weight = 0.0, squares = 0.0;
  // Adds positions from..to-1 of block b.
  auto add_run = [&](std::size_t b, std::size_t from, std::size_t to) {
    const std::size_t start = e.block[b];
    const bool counted = e.w0.empty();
    double w0 = counted ? static_cast<double>(to - from) : e.w0[to - 1];
    double w1 = e.w1[to - 1], w2 = e.w2[to - 1];
    if (from > start) {
      if (!counted) w0 -= e.w0[from - 1];
      w1 -= e.w1[from - 1];
      w2 -= e.w2[from - 1];
    }
    const double v = z - s.x[start];
    weight += w0;
    squares += (w0 * v - 2.0 * w1) * v + w2;
  };
  for (std::size_t b = block_of(first), from = first; from < last; ++b) {
    const std::size_t to = std::min(last, e.block[b + 1]);
    add_run(b, from, to);
    from = to;
  }
  return 0.75 * (weight - kEpanechnikovFactor * squares / (h * h)) / kRoot5;
}

}  // namespace

double KernelFunction(int kernel, double u) {
  return WithKernelCode(
      kernel, [u](auto code) { return KernelValue<decltype(code)::value>(u); }, [] { return 0.0; });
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

  // Per-thread storage reused from call to call, named by references (which the lanes' work
  // captures; a thread-local object named directly would be each lane's own).
  thread_local SortedSample sorted_storage;
  thread_local LogisticFactors logistic_storage;
  SortedSample& s = sorted_storage;
  LogisticFactors& logistic = logistic_storage;
  SortSample(ws, s);
  const double h = ws.h;
  const double reach = KernelSupportHalfWidth(ws.kernel) * h * (1.0 + 1e-9);
  const bool leave_one_out = regression && ws.mode == 1;
  std::vector<double> cv_terms(leave_one_out ? static_cast<std::size_t>(m) : 0, 0.0);
  std::vector<char> cv_used(cv_terms.size(), 0);
  const bool parallel =
      m >= kPointsPerParallelRun &&
      static_cast<std::size_t>(m) * static_cast<std::size_t>(n) >= kTermsPerParallelRun;
  const int lanes = parallel ? ws.threads : 1;
  const bool unit_weights = std::all_of(s.w.begin(), s.w.end(), [](double v) { return v == 1.0; });
  if (ws.kernel == kLogisticDensityKernel) FactorLogisticTerms(s.x, h, lanes, logistic);
  if (ws.kernel == kEpanechnikovKernel && !regression) {
    thread_local EpanechnikovSums sums_storage;
    const EpanechnikovSums& sums = sums_storage;
    PrepareEpanechnikovSums(s, h, sums_storage);
    RunOnWorkerBlocks(m, m >= kPointsPerParallelRun ? ws.threads : 1, [&](int from, int to) {
      for (int i = from; i < to; ++i) {
        const double fh = EpanechnikovSumAt(s, sums, ws.z[static_cast<std::size_t>(i)], h) / h;
        ws.f[static_cast<std::size_t>(i)] = fh < kNegligibleEstimate ? 0.0 : fh / n;
      }
    });
    if (cdf == 1) IntegrateDensityToCdf(ws.z, ws.f);
    return;
  }

  auto point = [&](int i) {
    const double z = ws.z[static_cast<std::size_t>(i)];
    const auto first =
        static_cast<std::size_t>(std::lower_bound(s.x.begin(), s.x.end(), z - reach) - s.x.begin());
    const auto last =
        static_cast<std::size_t>(std::upper_bound(s.x.begin(), s.x.end(), z + reach) - s.x.begin());
    const auto split = static_cast<std::size_t>(
        std::upper_bound(s.x.begin() + static_cast<std::ptrdiff_t>(first),
                         s.x.begin() + static_cast<std::ptrdiff_t>(last), z) -
        s.x.begin());
    const std::size_t self =
        leave_one_out ? s.Rank(static_cast<std::size_t>(sample_index(i))) : s.x.size();
    // The terms in chunks of kChunk kernel values; the sums run in kLanesPerSum interleaved
    // partial sums (term j goes to partial (j - first) mod kLanesPerSum), added at the end in a
    // fixed order, so each point's sums depend on the point and the sample alone.
    Partial f{}, g{}, S1{}, S2{};
    alignas(32) double k[kChunk];
    for (std::size_t from = first; from < last; from += kChunk) {
      const std::size_t to = std::min(last, from + kChunk);
      FillKernelValues(ws.kernel, s.x.data(), from, to, split, z, h, logistic, k);
      const std::size_t count = to - from;
      if (!regression) {
        if (unit_weights)
          AddTerms(k, count, f);
        else
          AddWeightedTerms(k, s.w.data() + from, count, f);
        continue;
      }
      const std::size_t own = self >= from && self < to ? self - from : kChunk;
      AddRegressionTerms(k, s.w.data() + from, s.y.data() + from, count, own, leave_one_out, f, g,
                         S1, S2);
    }
    const double F = Total(f);
    const double fh = F / h;  // the estimate's sum with the 1/h of every term
    if (leave_one_out) {
      const double s1 = Total(S1);
      if (std::abs(s1 / h) > kNegligibleWeightSum) {
        const double e = s.y[self] - Total(S2) / s1;
        cv_terms[static_cast<std::size_t>(i)] = e * e;
        cv_used[static_cast<std::size_t>(i)] = 1;
      }
    }
    double& out = ws.f[static_cast<std::size_t>(i)];
    if (fh < kNegligibleEstimate)
      out = 0.0;
    else
      out = regression ? Total(g) / F : fh / n;
  };

  RunOnWorkerBlocks(m, lanes, [&](int from, int to) {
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

void StableSortOrder(std::span<const double> x, std::vector<int>& order) {
  // A least-significant-digit radix sort of keys that order like the values (stable in
  // every pass), 11 bits a pass; a pass whose digit is the same in every key is skipped.
  const std::size_t n = x.size();
  thread_local std::vector<std::uint64_t> keys, keys2;
  thread_local std::vector<int> order2;
  keys.resize(n);
  keys2.resize(n);
  order.resize(n);
  order2.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double v = x[k] + 0.0;  // -0 becomes +0
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    keys[k] = (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
    order[k] = static_cast<int>(k);
  }
  constexpr int kBits = 11;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  std::vector<std::size_t> count(kBuckets);
  for (int shift = 0; shift < 64; shift += kBits) {
    std::fill(count.begin(), count.end(), 0);
    for (std::size_t k = 0; k < n; ++k) ++count[(keys[k] >> shift) & (kBuckets - 1)];
    if (n == 0 || count[(keys[0] >> shift) & (kBuckets - 1)] == n) continue;
    std::size_t sum = 0;
    for (std::size_t& c : count) {
      const std::size_t here = c;
      c = sum;
      sum += here;
    }
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t to = count[(keys[k] >> shift) & (kBuckets - 1)]++;
      keys2[to] = keys[k];
      order2[to] = order[k];
    }
    keys.swap(keys2);
    order.swap(order2);
  }
}

namespace {

// The ordering key of a value: its bits, with the sign bit flipped for a positive value and
// every bit flipped for a negative one, so that the keys order as the values do (-0 before
// +0); KeyValue undoes it.
inline std::uint64_t ValueKey(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

inline double KeyValue(std::uint64_t key) {
  return std::bit_cast<double>((key >> 63) != 0 ? key & ~(std::uint64_t{1} << 63) : ~key);
}

// Samples of at least this many values over a finite range are sorted by buckets, and from
// kLanesSortValues on, every pass of that sort runs on the lanes.
constexpr std::size_t kBucketSortValues = 4096;
constexpr std::size_t kLanesSortValues = 32768;
constexpr std::size_t kValuesPerBucket = 8;
constexpr std::size_t kInsertionSortValues = 32;

// Sorts x by buckets of equal width between its extremes: a value's bucket, (x - lo) times
// the buckets per unit, truncated, never falls as the value rises, so the buckets are in
// order; each bucket is then sorted by its keys (by insertion, or by std::sort when large).
// The sorted values are the one ascending sequence (-0 before +0), as the radix sort gives
// them, so it does not matter how the passes are shared among lanes: each lane takes a
// contiguous range of the values (their extremes, buckets and scatter, the lanes' ranges
// scattered in order within each bucket) or of the buckets. False, x untouched, with a NaN,
// extremes or a range that are not finite, or no range.
bool SortValuesByBuckets(std::span<double> x) {
  const std::size_t n = x.size();
  const int lanes = n >= kLanesSortValues ? LaneCount(0) : 1;
  // The extremes, and whether a NaN is there, per lane.
  std::vector<double> lane_lo(static_cast<std::size_t>(lanes)), lane_hi(lane_lo.size());
  std::vector<char> lane_nan(lane_lo.size(), 0);
  auto lane_range = [&](int lane, std::size_t count) {
    return std::pair<std::size_t, std::size_t>(
        count * static_cast<std::size_t>(lane) / static_cast<std::size_t>(lanes),
        count * static_cast<std::size_t>(lane + 1) / static_cast<std::size_t>(lanes));
  };
  RunOnWorkerLanes(lanes, lanes, [&](int first, int last) {
    for (int lane = first; lane < last; ++lane) {
      const auto [from, to] = lane_range(lane, n);
      double lo = x[from], hi = x[from];
      bool nan = false;
      for (std::size_t k = from; k < to; ++k) {
        nan = nan || std::isnan(x[k]);
        lo = std::min(lo, x[k]);
        hi = std::max(hi, x[k]);
      }
      lane_lo[static_cast<std::size_t>(lane)] = lo;
      lane_hi[static_cast<std::size_t>(lane)] = hi;
      lane_nan[static_cast<std::size_t>(lane)] = nan ? 1 : 0;
    }
  });
  if (std::any_of(lane_nan.begin(), lane_nan.end(), [](char c) { return c != 0; })) return false;
  const double lo = *std::min_element(lane_lo.begin(), lane_lo.end());
  const double hi = *std::max_element(lane_hi.begin(), lane_hi.end());
  const double range = hi - lo;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(range) || !(range > 0.0))
    return false;
  const std::size_t buckets = n / kValuesPerBucket;
  const double per_unit = static_cast<double>(buckets) / range;
  if (!std::isfinite(per_unit)) return false;
  thread_local std::vector<std::uint64_t> keys_storage;
  thread_local std::vector<std::uint32_t> bucket_storage, start_storage, at_storage;
  std::vector<std::uint64_t>& keys = keys_storage;
  std::vector<std::uint32_t>& bucket = bucket_storage;
  std::vector<std::uint32_t>& start = start_storage;
  // at[lane * buckets + b]: the lane's count of bucket b, then where its next value goes.
  std::vector<std::uint32_t>& at = at_storage;
  keys.resize(n);
  bucket.resize(n);
  at.assign(static_cast<std::size_t>(lanes) * buckets, 0);
  RunOnWorkerLanes(lanes, lanes, [&](int first, int last) {
    for (int lane = first; lane < last; ++lane) {
      const auto [from, to] = lane_range(lane, n);
      std::uint32_t* count = at.data() + static_cast<std::size_t>(lane) * buckets;
      for (std::size_t k = from; k < to; ++k) {
        const auto b = std::min(buckets - 1, static_cast<std::size_t>((x[k] - lo) * per_unit));
        bucket[k] = static_cast<std::uint32_t>(b);
        ++count[b];
      }
    }
  });
  start.assign(buckets + 1, 0);
  std::uint32_t sum = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    start[b] = sum;
    for (int lane = 0; lane < lanes; ++lane) {
      std::uint32_t& c = at[static_cast<std::size_t>(lane) * buckets + b];
      const std::uint32_t here = c;
      c = sum;
      sum += here;
    }
  }
  start[buckets] = sum;
  RunOnWorkerLanes(lanes, lanes, [&](int first, int last) {
    for (int lane = first; lane < last; ++lane) {
      const auto [from, to] = lane_range(lane, n);
      std::uint32_t* next = at.data() + static_cast<std::size_t>(lane) * buckets;
      for (std::size_t k = from; k < to; ++k) keys[next[bucket[k]]++] = ValueKey(x[k]);
    }
  });
  RunOnWorkerLanes(lanes, lanes, [&](int first, int last) {
    for (int lane = first; lane < last; ++lane) {
      const auto [first_bucket, last_bucket] = lane_range(lane, buckets);
      for (std::size_t b = first_bucket; b < last_bucket; ++b) {
        std::uint64_t* begin = keys.data() + start[b];
        std::uint64_t* end = keys.data() + start[b + 1];
        if (static_cast<std::size_t>(end - begin) > kInsertionSortValues) {
          std::sort(begin, end);
          continue;
        }
        for (std::uint64_t* p = begin + 1; p < end; ++p) {
          const std::uint64_t key = *p;
          std::uint64_t* q = p;
          for (; q > begin && *(q - 1) > key; --q) *q = *(q - 1);
          *q = key;
        }
      }
    }
  });
  RunOnWorkerLanes(lanes, lanes, [&](int first, int last) {
    for (int lane = first; lane < last; ++lane) {
      const auto [from, to] = lane_range(lane, n);
      for (std::size_t k = from; k < to; ++k) x[k] = KeyValue(keys[k]);
    }
  });
  return true;
}

}  // namespace

void SortValuesAscending(std::span<double> x) {
  const std::size_t n = x.size();
  if (n >= kBucketSortValues && SortValuesByBuckets(x)) return;
  // Otherwise the radix sort of StableSortOrder on the values themselves, the keys' bits held in
  // doubles (moved, never computed with) between x and one scratch array.
  std::vector<double>& scratch = SharedScratch();
  scratch.resize(n);
  auto digit = [](double key, int shift) {
    return static_cast<std::size_t>((std::bit_cast<std::uint64_t>(key) >> shift) & 0x7FF);
  };
  double* keys = x.data();
  double* to = scratch.data();
  // Every pass's digit counts from one reading of the keys.
  constexpr int kBits = 11;
  constexpr int kPasses = (64 + kBits - 1) / kBits;
  constexpr std::size_t kBuckets = std::size_t{1} << kBits;
  std::vector<std::size_t> counts(kPasses * kBuckets, 0);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint64_t key = ValueKey(keys[k]);
    keys[k] = std::bit_cast<double>(key);
    for (int pass = 0; pass < kPasses; ++pass)
      ++counts[static_cast<std::size_t>(pass) * kBuckets +
               ((key >> (pass * kBits)) & (kBuckets - 1))];
  }
  for (int pass = 0; pass < kPasses; ++pass) {
    const int shift = pass * kBits;
    std::size_t* count = counts.data() + static_cast<std::size_t>(pass) * kBuckets;
    if (n == 0 || count[digit(keys[0], shift)] == n) continue;
    std::size_t sum = 0;
    for (std::size_t b = 0; b < kBuckets; ++b) {
      const std::size_t here = count[b];
      count[b] = sum;
      sum += here;
    }
    for (std::size_t k = 0; k < n; ++k) to[count[digit(keys[k], shift)]++] = keys[k];
    std::swap(keys, to);
  }
  for (std::size_t k = 0; k < n; ++k) x[k] = KeyValue(std::bit_cast<std::uint64_t>(keys[k]));
}

void PrepareKernelLanes(int threads) {
  const int lanes = LaneCount(threads);
  if (lanes > 1) PrepareSharedWorkerPool(std::max(lanes, LaneCount(0)));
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
    if (lane >= lanes) return;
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
