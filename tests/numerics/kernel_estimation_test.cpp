// The kernel estimation engine: the kernels' mass and support edges, the evaluation against
// brute-force sums (unsorted samples, ties, leave-one-out), independence of the lane count,
// the CDF, the kernels' distribution functions and the estimate at arbitrary points, the lookup
// and the rule-of-thumb bandwidth.
#include "fsrc/numerics/kernel_estimation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace tbk {
namespace TBK_TEST_FILE {

TEST(KernelEstimation, EveryKernelHasUnitMassAndKeepsItsSupportEdge) {
  struct Case {
    int kernel;
    double edge;
  };
  const Case cases[] = {{kEpanechnikovKernel, std::sqrt(5.0)},
                        {kNormalDensityKernel, 0.0},
                        {kLogisticDensityKernel, 0.0},
                        {kUniformKernel, 1.0},
                        {kBetaKernel, 1.0},
                        {kCosineKernel, 0.5},
                        {kTriangleKernel, 1.0},
                        {kParzenKernel, 1.0}};
  for (const Case& c : cases) {
    // Trapezoids over the support (or [-60, 60]) on a fine grid.
    const int steps = 1200000;
    const double half = c.edge > 0.0 ? c.edge : 60.0;
    const double a = -half, step = 2.0 * half / steps;
    double mass = 0.0;
    for (int i = 0; i <= steps; ++i) {
      const double w = (i == 0 || i == steps) ? 0.5 : 1.0;
      mass += w * KernelFunction(c.kernel, a + i * step) * step;
    }
    // The Epanechnikov kernel's single-precision 0.2 leaves it 1e-8 short of 1.
    EXPECT_NEAR(mass, 1.0, c.kernel == kEpanechnikovKernel ? 1e-7 : 1e-9) << KernelName(c.kernel);
    if (c.edge > 0.0) {
      // On the edge of the support the kernel keeps its boundary value; beyond it, 0.
      const double inside = KernelFunction(c.kernel, std::nextafter(c.edge, 0.0));
      EXPECT_NEAR(KernelFunction(c.kernel, c.edge), inside, 1e-7) << KernelName(c.kernel);
      EXPECT_EQ(KernelFunction(c.kernel, std::nextafter(c.edge, 10.0)), 0.0);
      EXPECT_EQ(KernelFunction(c.kernel, -c.edge), KernelFunction(c.kernel, c.edge));
    }
  }
  EXPECT_EQ(KernelFunction(0, 0.0), 0.0);
  EXPECT_EQ(KernelFromLetter('t'), kTriangleKernel);
  EXPECT_EQ(KernelFromLetter('X'), 0);
}

// The kernels' distribution functions (the CDF of ;KDE= with ;CDF) against the running
// trapezoid integral of the kernel, from 0 below the support to 1 above it.
TEST(KernelEstimation, KernelIntegralIsTheRunningIntegralOfTheKernel) {
  for (int kernel = 1; kernel <= kKernelTypes; ++kernel) {
    SCOPED_TRACE(KernelName(kernel));
    const double half = kernel == kNormalDensityKernel || kernel == kLogisticDensityKernel
                            ? 40.0
                            : KernelSupportHalfWidth(kernel);
    const int steps = 400000;
    const double step = 2.0 * half / steps;
    double running = 0.0, previous = KernelFunction(kernel, -half);
    EXPECT_NEAR(KernelIntegral(kernel, -half), 0.0, 1e-15);
    for (int i = 1; i <= steps; ++i) {
      const double u = -half + i * step;
      const double k = KernelFunction(kernel, u);
      running += (previous + k) / 2.0 * step;
      previous = k;
      if (i % 20000 == 0) {
        EXPECT_NEAR(KernelIntegral(kernel, u), running, 2e-8) << u;
      }
    }
    EXPECT_EQ(KernelIntegral(kernel, half + 1.0), 1.0);
    EXPECT_LT(KernelIntegral(kernel, -half - 1.0), 1e-15);
    EXPECT_NEAR(KernelIntegral(kernel, 0.0), 0.5, 1e-15);
  }
  EXPECT_EQ(KernelIntegral(0, 0.3), 0.0);
}

// The estimate at arbitrary points equals the evaluation on points placed there; with cdf 1
// the weighted mean of the kernel's distribution function.
TEST(KernelEstimation, EstimateAtPointsEqualsTheSums) {
  KernelWorkspace ws;
  ws.x = {0.3, -1.2, 2.5, 0.9, 0.1, 1.7, -0.4, 3.1, 0.0, 1.1, 2.2};
  ws.w = {1.0, 0.5, 1.5, 1.0, 1.0, 2.0, 0.5, 1.0, 0.5, 1.0, 1.0};
  ws.h = 0.7;
  const std::vector<double> points = {-3.0, -1.0, 0.25, 1.0, 2.9, 10.0};
  for (int kernel = 1; kernel <= kKernelTypes; ++kernel) {
    SCOPED_TRACE(KernelName(kernel));
    ws.kernel = kernel;
    std::vector<double> f(points.size()), F(points.size());
    EvaluateKernelAtPoints(ws, points, 0, f);
    EvaluateKernelAtPoints(ws, points, 1, F);
    for (std::size_t i = 0; i < points.size(); ++i) {
      double sf = 0.0, sF = 0.0;
      for (std::size_t j = 0; j < ws.x.size(); ++j) {
        sf += ws.w[j] * KernelFunction(kernel, (points[i] - ws.x[j]) / ws.h) / ws.h;
        sF += ws.w[j] * KernelIntegral(kernel, (points[i] - ws.x[j]) / ws.h);
      }
      const double n = static_cast<double>(ws.x.size());
      EXPECT_NEAR(f[i], sf < 1e-10 ? 0.0 : sf / n, 1e-14) << points[i];
      EXPECT_NEAR(F[i], sF / n, 1e-14) << points[i];
    }
  }
}

// Brute-force sums of the estimator: all sample points, in their given order.
struct Direct {
  std::vector<double> f;
  double cv = 0.0;
};
Direct DirectSums(const KernelWorkspace& ws, const std::vector<double>& z,
                  const std::vector<int>& index) {
  Direct d;
  const int n = static_cast<int>(ws.x.size());
  for (std::size_t i = 0; i < z.size(); ++i) {
    double f = 0.0, g = 0.0, s1 = 0.0, s2 = 0.0;
    for (int j = 0; j < n; ++j) {
      const double a = KernelFunction(ws.kernel, (z[i] - ws.x[j]) / ws.h) *
                       (ws.w.empty() ? 1.0 : ws.w[j]) / ws.h;
      const double y = ws.yvar > 0 ? ws.y[j] : 1.0;
      f += a;
      g += a * y;
      if (!index.empty() && j != index[i]) {
        s1 += a;
        s2 += a * y;
      }
    }
    if (!index.empty() && std::abs(s1) > 1e-8) {
      const double e = ws.y[index[i]] - s2 / s1;
      d.cv += e * e / static_cast<double>(z.size());
    }
    d.f.push_back(f < 1e-10 ? 0.0 : (ws.yvar > 0 ? g / f : f / n));
  }
  return d;
}

KernelWorkspace Sample(int n, int kernel) {
  KernelWorkspace ws;
  ws.kernel = kernel;
  for (int j = 0; j < n; ++j) {
    // Unsorted, with ties every seventh value.
    const double x = j % 7 == 0 ? 3.0 : std::fmod(j * 7.31, 10.0);
    ws.x.push_back(x);
    ws.y.push_back(std::sin(x) + 0.1 * (j % 5));
    ws.w.push_back(0.5 + (j % 3) * 0.5);
  }
  ws.xmin = 0.0;
  ws.xmax = 10.0;
  ws.h = 0.8;
  return ws;
}

TEST(KernelEstimation, EstimatesEqualDirectSumsForEveryKernel) {
  for (int kernel = 1; kernel <= kKernelTypes; ++kernel) {
    // A density on the grid from xmin - h.
    KernelWorkspace d = Sample(157, kernel);
    d.m = 60;
    EvaluateKernelEstimate(d, 0);
    ASSERT_EQ(d.z.size(), 60u);
    EXPECT_DOUBLE_EQ(d.z[0], -0.8);  // lo = xmin - h
    const Direct dd = DirectSums(d, d.z, {});
    for (std::size_t i = 0; i < d.f.size(); ++i)
      EXPECT_NEAR(d.f[i], dd.f[i], 1e-13 * (1.0 + std::abs(dd.f[i]))) << kernel << " " << i;
    // The regression at sample points with the leave-one-out criterion.
    KernelWorkspace r = Sample(157, kernel);
    r.yvar = 1;
    r.mode = 1;
    r.eval_index = {0, 3, 7, 14, 20, 56, 100, 156};
    r.m = static_cast<int>(r.eval_index.size());
    EvaluateKernelEstimate(r, 0);
    const Direct dr = DirectSums(r, r.z, r.eval_index);
    for (std::size_t i = 0; i < r.f.size(); ++i)
      EXPECT_NEAR(r.f[i], dr.f[i], 1e-12 * (1.0 + std::abs(dr.f[i]))) << kernel << " " << i;
    EXPECT_NEAR(r.CV, dr.cv, 1e-12 * (1.0 + dr.cv)) << kernel;
  }
}

TEST(KernelEstimation, GridStartsAtZeroForPositiveDataNearZero) {
  KernelWorkspace ws;
  ws.kernel = kTriangleKernel;
  ws.x = {0.2, 5.0, 9.0, 10.0};
  ws.w = {1.0, 1.0, 1.0, 1.0};
  ws.h = 0.1;
  ws.m = 4;
  // xmin - h > 0, but xmin/xmax <= 0.025 (single precision) starts the grid at 0.
  ws.xmin = 0.25;
  ws.xmax = 10.0;
  EvaluateKernelEstimate(ws, 0);
  EXPECT_EQ(ws.z[0], 0.0);
  EXPECT_DOUBLE_EQ(ws.z[1], 10.1 / 4);  // step (hi - lo)/m, hi = h + xmax
  ws.xmin = 0.3;
  EvaluateKernelEstimate(ws, 0);
  EXPECT_DOUBLE_EQ(ws.z[0], 0.2);
  // Points far from the data estimate exactly 0.
  EXPECT_EQ(ws.f[1], 0.0);
}

// Each point's sums are formed on one lane in a fixed order: 1 and 8 lanes give the same bits,
// for sorted and unsorted samples, with and without weights, densities and regressions.
TEST(KernelEstimation, ResultsDoNotDependOnTheLanes) {
  struct Case {
    int kernel;
    bool regression, sorted, unit_weights, no_weights;
  };
  const Case cases[] = {{kNormalDensityKernel, true, false, false, false},
                        {kLogisticDensityKernel, false, true, false, true},
                        {kLogisticDensityKernel, false, false, false, false},
                        {kLogisticDensityKernel, true, false, false, false},
                        {kEpanechnikovKernel, true, true, false, false},
                        {kParzenKernel, false, false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << KernelName(c.kernel) << " regression " << c.regression
                                      << " sorted " << c.sorted << " unit " << c.unit_weights);
    KernelWorkspace a = Sample(20000, c.kernel);
    a.h = 0.05;  // a narrow bandwidth: the sample spans many of the logistic kernel's blocks
    if (c.sorted) std::sort(a.x.begin(), a.x.end());
    if (c.unit_weights) a.w.assign(a.x.size(), 1.0);
    if (c.no_weights) a.w.clear();
    if (c.regression) {
      a.yvar = 1;
      a.mode = 1;
      a.m = 3000;
      for (int i = 0; i < a.m; ++i) a.eval_index.push_back(i * 6);
    } else {
      a.m = 1000;
    }
    KernelWorkspace b = a;
    a.threads = 1;
    b.threads = 8;
    EvaluateKernelEstimate(a, 0);
    EvaluateKernelEstimate(b, 0);
    EXPECT_EQ(a.f, b.f);
    EXPECT_EQ(a.CV, b.CV);
    EXPECT_GT(*std::max_element(a.f.begin(), a.f.end()), 0.0);
  }
}

// The logistic kernel's terms come from factors of blocks of the sorted sample: a bandwidth
// small against the range puts the points in many blocks, at their edges and between them.
TEST(KernelEstimation, LogisticSumsAcrossBlocksEqualDirectSums) {
  for (const double h : {0.8, 0.05, 0.004}) {
    SCOPED_TRACE(h);
    KernelWorkspace d = Sample(400, kLogisticDensityKernel);
    d.h = h;
    d.m = 777;
    if (h < 0.01) {
      // Sorted, without weights: the sample is read where it is, every weight 1.
      std::sort(d.x.begin(), d.x.end());
      d.w.clear();
    }
    EvaluateKernelEstimate(d, 0);
    const Direct dd = DirectSums(d, d.z, {});
    for (std::size_t i = 0; i < d.f.size(); ++i)
      EXPECT_NEAR(d.f[i], dd.f[i], 1e-13 * (1.0 + std::abs(dd.f[i]))) << i;
    KernelWorkspace r = Sample(400, kLogisticDensityKernel);
    r.h = h;
    r.yvar = 1;
    r.mode = 1;
    r.m = 400;
    EvaluateKernelEstimate(r, 0);
    std::vector<int> all(400);
    std::iota(all.begin(), all.end(), 0);
    const Direct dr = DirectSums(r, r.z, all);
    for (std::size_t i = 0; i < r.f.size(); ++i)
      EXPECT_NEAR(r.f[i], dr.f[i], 1e-12 * (1.0 + std::abs(dr.f[i]))) << i;
    EXPECT_NEAR(r.CV, dr.cv, 1e-12 * (1.0 + dr.cv));
  }
}

// The Epanechnikov density comes from running power sums over blocks of the sorted sample:
// at every point it agrees with the term-by-term sum (in long double) to a few units of
// rounding of the peak, whether the values sit near 0 or far from it (where sums of x^2
// would cancel), with weights, with bandwidths that make one block or thousands, and on both
// sides of the support's edges (the same values count).
TEST(KernelEstimation, EpanechnikovPowerSumsAgreeWithTheTermByTermSums) {
  struct Case {
    double offset, h;
    bool weighted;
  };
  const Case cases[] = {{0.0, 0.07, false}, {0.0, 0.8, true},     {1e6, 0.07, false},
                        {-3e7, 0.5, true},  {0.0, 0.0004, false}, {5.0, 40.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " h " << c.h);
    KernelWorkspace d = Sample(5003, kEpanechnikovKernel);
    for (double& x : d.x) x += c.offset;
    d.xmin += c.offset;
    d.xmax += c.offset;
    if (!c.weighted) d.w.clear();
    d.y.clear();
    d.h = c.h;
    d.m = 701;
    EvaluateKernelEstimate(d, 0);
    const double n = static_cast<double>(d.x.size());
    double peak = 0.0;
    std::vector<double> want(d.z.size());
    for (std::size_t i = 0; i < d.z.size(); ++i) {
      long double sum = 0.0L;
      for (std::size_t j = 0; j < d.x.size(); ++j)
        sum +=
            static_cast<long double>(KernelFunction(kEpanechnikovKernel, (d.z[i] - d.x[j]) / d.h)) *
            (d.w.empty() ? 1.0L : static_cast<long double>(d.w[j]));
      const double fh = static_cast<double>(sum) / d.h;
      want[i] = fh < 1e-10 ? 0.0 : fh / n;
      peak = std::max(peak, want[i]);
    }
    int nonzero = 0;
    for (std::size_t i = 0; i < d.z.size(); ++i) {
      ASSERT_NEAR(d.f[i], want[i], 1e-13 * peak) << "point " << i << " at " << d.z[i];
      nonzero += want[i] > 0.0 ? 1 : 0;
    }
    EXPECT_GT(nonzero, 0);
  }
}

// A point whose support edge falls exactly on sample values counts them as the kernel does:
// K(sqrt5) is a tiny negative number in the kernel's single-precision 0.2, K beyond it is 0.
TEST(KernelEstimation, EpanechnikovSupportEdgeCountsTheKernelsValues) {
  KernelWorkspace d;
  d.kernel = kEpanechnikovKernel;
  d.h = 1.0;
  const double edge = std::sqrt(5.0);
  for (int j = 0; j < 40; ++j) d.x.push_back(j % 2 == 0 ? -edge : std::nextafter(edge, 10.0));
  for (int j = 0; j < 20; ++j) d.x.push_back(0.25 * j - 2.0);
  d.xmin = -edge;
  d.xmax = edge;
  d.x[50] = 0.0;  // the one evaluation point: the sample value 0
  d.m = 1;
  d.rangeflag = 2;
  d.eval_index = {50};
  EvaluateKernelEstimate(d, 0);
  long double sum = 0.0L;
  for (const double x : d.x) sum += KernelFunction(kEpanechnikovKernel, (0.0 - x) / d.h);
  EXPECT_NEAR(d.f[0], static_cast<double>(sum) / d.x.size(), 1e-15);
}

// The sort order of the evaluation is std::stable_sort's: ties (and -0 against +0) keep
// their given order, negative values and huge magnitudes sort by value.
TEST(KernelEstimation, StableSortOrderIsTheStableSortOfTheValues) {
  std::vector<double> x;
  for (int j = 0; j < 3000; ++j) {
    switch (j % 6) {
      case 0:
        x.push_back(j % 12 == 0 ? 0.0 : -0.0);
        break;
      case 1:
        x.push_back(static_cast<double>(j % 7) - 3.0);
        break;
      case 2:
        x.push_back(std::ldexp(static_cast<double>(j % 1001) - 500.0, j % 200 - 100));
        break;
      case 3:
        x.push_back(j % 4 == 3 ? 1e300 : -1e-300);
        break;
      case 4:
        x.push_back(-std::fmod(j * 7.31, 10.0));
        break;
      default:
        x.push_back(std::fmod(j * 0.37, 2.0));
        break;
    }
  }
  std::vector<int> expected(x.size());
  std::iota(expected.begin(), expected.end(), 0);
  std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
    return x[static_cast<std::size_t>(a)] < x[static_cast<std::size_t>(b)];
  });
  std::vector<int> order;
  StableSortOrder(x, order);
  EXPECT_EQ(order, expected);
  // The values alone sort to the same values (-0 before +0).
  std::vector<double> values = x;
  SortValuesAscending(values);
  for (std::size_t k = 0; k < x.size(); ++k)
    ASSERT_EQ(values[k], x[static_cast<std::size_t>(expected[k])]) << k;
  const auto zero = std::find(values.begin(), values.end(), 0.0);
  EXPECT_TRUE(std::signbit(*zero));
  EXPECT_FALSE(std::signbit(*(std::find(values.rbegin(), values.rend(), 0.0))));
  StableSortOrder(std::vector<double>{}, order);
  EXPECT_TRUE(order.empty());
}

// Large samples sort by buckets of the value range: the same values as a sort by value with
// -0 before +0, for a spread sample with ties and zeros of both signs, a sample crowded into
// one bucket by a far outlier, and samples the buckets leave to the radix sort (an infinity,
// a NaN-free sample of one value).
TEST(KernelEstimation, LargeSamplesSortToTheOrderOfTheValues) {
  auto expected_of = [](std::vector<double> x) {
    std::stable_sort(x.begin(), x.end(), [](double a, double b) {
      return a < b || (a == b && std::signbit(a) && !std::signbit(b));
    });
    return x;
  };
  std::vector<std::vector<double>> cases;
  std::vector<double> spread;
  for (int j = 0; j < 20000; ++j)
    spread.push_back(j % 97 == 0   ? (j % 2 == 0 ? 0.0 : -0.0)
                     : j % 5 == 0  ? std::round(std::sin(j * 0.7) * 100.0) / 10.0
                     : j % 11 == 0 ? -std::fmod(j * 7.31, 3.0)
                                   : std::sin(j * 1.3) * std::exp(std::cos(j * 0.11)));
  cases.push_back(spread);
  std::vector<double> outlier = spread;
  outlier[123] = 1e12;
  cases.push_back(outlier);
  std::vector<double> infinite = spread;
  infinite[77] = -HUGE_VAL;
  cases.push_back(infinite);
  cases.push_back(std::vector<double>(5000, 2.5));
  for (std::size_t c = 0; c < cases.size(); ++c) {
    std::vector<double> values = cases[c];
    SortValuesAscending(values);
    const std::vector<double> expected = expected_of(cases[c]);
    for (std::size_t k = 0; k < values.size(); ++k) {
      ASSERT_EQ(values[k], expected[k]) << c << " " << k;
      ASSERT_EQ(std::signbit(values[k]), std::signbit(expected[k])) << c << " " << k;
    }
  }
}

TEST(KernelEstimation, CdfRunsFromZeroToExactlyOne) {
  KernelWorkspace ws = Sample(300, kLogisticDensityKernel);
  ws.m = 123;
  EvaluateKernelEstimate(ws, 1);
  EXPECT_EQ(ws.f.front(), 0.0);
  EXPECT_EQ(ws.f.back(), 1.0);
  for (std::size_t i = 1; i < ws.f.size(); ++i) EXPECT_GE(ws.f[i], ws.f[i - 1]);
  std::vector<double> z = {0.0, 1.0, 2.0}, f = {0.0, 0.0, 0.0};
  IntegrateDensityToCdf(z, f);
  EXPECT_EQ(f, (std::vector<double>{0.0, 0.0, 0.0}));
}

TEST(KernelEstimation, LookupTakesTheMeanOfTheBracketingValues) {
  const std::vector<double> table = {1.0, 10.0, 2.0, 20.0, 4.0, 40.0};
  struct Case {
    double x, expected;
  };
  const Case cases[] = {{0.5, 10.0}, {1.0, 10.0}, {1.5, 15.0}, {2.0, 15.0},
                        {3.0, 30.0}, {4.0, 30.0}, {4.5, 40.0}};
  std::vector<double> xs, out(std::size(cases));
  for (const Case& c : cases) xs.push_back(c.x);
  LookupTabulatedValues(table, xs, out);
  for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(out[i], cases[i].expected) << xs[i];
}

TEST(KernelEstimation, SortNonmissingValuesNeedsElevenValuesWithSpread) {
  std::vector<double> x = {5, -999, 1, 2, 3, 4, 6, 7, 8, 9, 10};
  double xmax = 0, xmin = 0, s = 1, h = -1;
  EXPECT_FALSE(SortNonmissingValues(x, xmax, xmin, s, h));
  EXPECT_EQ(x.size(), 10u);
  EXPECT_EQ(s, 0.0);
  EXPECT_EQ(h, -1.0);
  EXPECT_EQ(xmin, 1.0);
  EXPECT_EQ(xmax, 10.0);
  x.push_back(11.0);
  ASSERT_TRUE(SortNonmissingValues(x, xmax, xmin, s, h));
  const double sd = std::sqrt(11.0);  // 1..11
  const double t = std::pow(11.0, 0.2);
  EXPECT_DOUBLE_EQ(s, sd);
  EXPECT_DOUBLE_EQ(h, std::min(1.06 * sd / t, 0.8999999761581421 * std::min(sd, 10.0 / 3.0) / t));
  std::vector<double> flat(20, 2.0);
  EXPECT_FALSE(SortNonmissingValues(flat, xmax, xmin, s, h));
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
