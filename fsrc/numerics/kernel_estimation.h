// The kernel estimation engine shared by KERNEL, NPREG and HISTOGRAM;Kernel: the eight kernel
// functions, a weighted kernel density or Nadaraya-Watson regression over a set of evaluation
// points (with the leave-one-out cross-validation criterion of the regression), the
// integration of a density into a CDF, the rule-of-thumb bandwidth and the lookup of an
// estimate at arbitrary abscissas.
//
// The caller fills a KernelWorkspace (sized vectors, 0-based) and calls EvaluateKernelEstimate.
// The sample need not be sorted: the evaluation sorts a copy of it (stably; a sorted sample is
// read in place) and sums each point's terms in sorted order, over the kernel's support
// window only, in four interleaved partial sums added in a fixed order at the end. The
// logistic kernel's terms come from one exponential factor per sample point and one per block
// of the sample and point (exact identities; only rounding differs from one exponential a
// term). The Epanechnikov density (no regression) is formed from running power sums of the
// sorted sample instead, block by block (see EpanechnikovSums in the .cpp): the same values
// count, the sums differ from the term-by-term ones only by rounding.
// Evaluation points are computed on the worker pool in blocks; each point's sums are
// formed on one lane and the cross-validation terms are added in point order, so the results
// do not depend on the number of threads.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace tbk {

enum KernelType : int {
  kEpanechnikovKernel = 1,
  kNormalDensityKernel = 2,
  kLogisticDensityKernel = 3,
  kUniformKernel = 4,
  kBetaKernel = 5,
  kCosineKernel = 6,
  kTriangleKernel = 7,
  kParzenKernel = 8,
};
inline constexpr int kKernelTypes = 8;

// K(u) of kernel 1..8 (any other number: 0). A point on the edge of the support is inside.
double KernelFunction(int kernel, double u);
// The half-width of the support outside which K is 0 (for the normal and logistic kernels the
// width beyond which the terms are below 1e-20 of the peak and are left out of the sums).
double KernelSupportHalfWidth(int kernel);
// The kernel's distribution function, the integral of K from -infinity to u (0 below the
// support, 1 above it; 0 for any other number).
double KernelIntegral(int kernel, double u);
// The name as the results print it (1..8; "" otherwise).
std::string_view KernelName(int kernel);
// 1..8 from the first letter of ;Kernel= (E N L U B C T P); 0 for any other letter.
int KernelFromLetter(char c);

struct KernelWorkspace {
  double CV = 0.0;    // out: leave-one-out mean squared prediction error (regression, mode 1)
  double xmin = 0.0;  // in: range of the sample (or the user's limits)
  double xmax = 0.0;
  double s = 0.0;               // the sample standard deviation (kept for the caller)
  double h = 0.0;               // bandwidth, > 0
  int yvar = 0;                 // 0 density, > 0 regression (y is read)
  int mode = 0;                 // 0 a regular grid; 1 the evaluation points are sample points
  int m = 0;                    // number of evaluation points
  int kernel = 3;               // KernelType
  int rangeflag = 0;            // 2: the user gave limits (the evaluation points are sample points)
  int threads = 0;              // lanes of the pool (0: the machine's threads)
  std::vector<double> x, y, w;  // the sample (n = x.size()); y only in a regression; w may be
                                // empty (or short): the missing weights are 1
  // Mode 1 (and rangeflag 2): the sample positions of the m evaluation points (empty: 0..m-1).
  std::vector<int> eval_index;
  std::vector<double> z, f;  // out: the evaluation points and the estimates (m each)
};

// Fills z and f (and CV). With cdf 1 the density is integrated into a CDF (never in a
// regression). Needs h > 0, a non-empty sample and m >= 1.
void EvaluateKernelEstimate(KernelWorkspace& ws, int cdf);

// The density estimate of the workspace's sample (x, w, h, kernel) at each of the points:
// sum_j w_j K((x - x_j)/h) / (n h), 0 where the sum is below 1e-10 as on the evaluation
// points; with cdf 1 its distribution function sum_j w_j KernelIntegral((x - x_j)/h) / n.
// Summed in sample order.
void EvaluateKernelAtPoints(const KernelWorkspace& ws, std::span<const double> points, int cdf,
                            std::span<double> out);

// f := the integral of the density f over z (trapezoids), scaled to end at 1 (a density that
// is 0 everywhere stays 0).
void IntegrateDensityToCdf(std::span<const double> z, std::span<double> f);

// For each abscissa: the first value at or below the first point, the last value above the
// last point, else the mean of the two values that bracket it (point(k) < x <= point(k+1)).
// table holds m (point, value) rows, points ascending.
void LookupTabulatedValues(std::span<const double> table, std::span<const double> xs,
                           std::span<double> out);

// The rule-of-thumb bandwidth: min(1.06 s/N^0.2, 0.9 min(s, range/3)/N^0.2), 0.9 in single
// precision; N the sum of the weights.
double RuleOfThumbBandwidth(double s, double range, double N);

// Moves the non-missing values of x to its front in ascending order, cuts x to them and gives
// their extremes, standard deviation and rule-of-thumb bandwidth; false (h untouched) with 10
// or fewer values or no spread (s <= 1e-8; s is 0 with too few values).
bool SortNonmissingValues(std::vector<double>& x, double& xmax, double& xmin, double& s, double& h);

// order := the positions 0..n-1 of x in ascending order of the values, positions of equal
// values in their given order (the order std::stable_sort gives; -0 and +0 are equal). The
// values must not be NaN.
void StableSortOrder(std::span<const double> x, std::vector<int>& order);

// Sorts x ascending in place (-0 before +0).
void SortValuesAscending(std::span<double> x);

// Starts the threads of the evaluation's worker lanes (threads 0: the machine's) on a thread
// of their own, so that a caller with a large sample can prepare it meanwhile; the next
// evaluation on as many lanes takes them. Engine thread only.
void PrepareKernelLanes(int threads);

// Runs work(from, to) over contiguous ranges that cover 0..count-1, one range per lane of the
// worker pool (threads 0: the machine's threads, at most 16), each range on one lane. Work on
// a range writes only what belongs to its indices.
void RunOnWorkerLanes(int count, int threads, const std::function<void(int, int)>& work);

}  // namespace tbk
