// LOWESS (see lowess_regression.h). The flow of one command: the lists and the span (or the
// grid) -> the sample, sorted by x with one regressor -> for each span and each dependent
// variable the three fits -> the grid's lines and the best span's fit -> the plot (one
// regressor) or the box with the least squares comparison and LOCLBETA (several) -> the kept
// fits -> with the frontier's request, the continuation.
#include "fsrc/descriptive/lowess_regression.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/descriptive/lowess_frontier.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/kernel_estimation.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Smooths each dependent variable by a weighted regression around every observation, using its
// nearest neighbours, and repeats the fit with outliers weighted down. RunLowess serves both entry
// points: the command takes its lists and span from the shared model variable list and the command
// text, the frontier from its request. FitLowess does the numerical work without reporting errors;
// FitAll turns its status into messages. All vectors of a run share the sample order set by
// LoadSample, and the saved row numbers are the way back to the data area. The exit code says
// stopped until the last step succeeds.
constexpr int kLowessError = 778;
// Each pass measures the distance between every ordered pair, so 5,000 observations already cost
// 25 million distances a pass.
constexpr int kMaxObservations = 5000;
constexpr int kMaxLhs = 5;
constexpr int kMaxPlotted = 3;
constexpr int kBetaLimit = 50000;
constexpr double kDefaultSpan = 0.5;
constexpr int kSpanWarning = 1281;

// Solves the p x p symmetric system A b = c (A by rows) by Cholesky; false when a pivot
// falls below 1e-10 of its diagonal (or is not positive).
bool SolveSymmetric(std::array<double, 64>& A, std::array<double, 8>& c, int p) {
  // Only the lower triangle of A is read, and it is overwritten by the factor, while c is
  // overwritten by the solution. The fixed arrays limit p to 8.
  for (int j = 0; j < p; ++j) {
    const double diag = A[Z(j * p + j)];
    double d = diag;
    for (int k = 0; k < j; ++k) d -= A[Z(j * p + k)] * A[Z(j * p + k)];
    // d is what is left of the diagonal once the earlier columns are taken out. A column that
    // repeats an earlier one leaves about 0 and is refused here, and the negated comparisons also
    // refuse NaN.
    if (!(d > 1e-10 * std::abs(diag)) || !(d > 0.0)) return false;
    const double r = std::sqrt(d);
    A[Z(j * p + j)] = r;
    for (int i = j + 1; i < p; ++i) {
      double v = A[Z(i * p + j)];
      for (int k = 0; k < j; ++k) v -= A[Z(i * p + k)] * A[Z(j * p + k)];
      A[Z(i * p + j)] = v / r;
    }
  }
  // Forward substitution with the factor, then backward substitution with its transpose, both in
  // place in c.
  for (int i = 0; i < p; ++i) {
    double v = c[Z(i)];
    for (int k = 0; k < i; ++k) v -= A[Z(i * p + k)] * c[Z(k)];
    c[Z(i)] = v / A[Z(i * p + i)];
  }
  for (int i = p - 1; i >= 0; --i) {
    double v = c[Z(i)];
    for (int k = i + 1; k < p; ++k) v -= A[Z(k * p + i)] * c[Z(k)];
    c[Z(i)] = v / A[Z(i * p + i)];
  }
  return true;
}

double Median(std::vector<double> v) {
  // The vector is passed by value, so sorting leaves the caller's order alone. It must hold at
  // least one value.
  const std::size_t n = v.size();
  std::sort(v.begin(), v.end());
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

}  // namespace

namespace {

// The sample and settings of one fit, shared by its targets.
struct LowessTargets {
  const std::vector<double>& X;
  const std::vector<double>& y;
  // Held by reference, so the weights rewritten between passes reach the next pass without
  // rebuilding this record.
  const std::vector<double>& r;  // robustness weights
  // n observations, K regressors, p local terms including the constant, and q neighbours counting
  // the target itself.
  int n = 0, K = 0, p = 0, q = 0;
  bool cubic = false;
};

// The distances of every observation from observation i, and the q-th smallest.
double Distances(const LowessTargets& t, int i, std::vector<double>& d,
                 std::vector<double>& sorted) {
  for (int j = 0; j < t.n; ++j) {
    double s = 0.0;
    for (int k = 0; k < t.K; ++k) {
      const double e = t.X[Z(j * t.K + k)] - t.X[Z(i * t.K + k)];
      s += e * e;
    }
    // Distances are in the regressors' own units, so with several regressors the one with the
    // widest scale weighs most in choosing the neighbours.
    d[Z(j)] = t.K == 1 ? std::abs(t.X[Z(j)] - t.X[Z(i)]) : std::sqrt(s);
  }
  // The selection reorders its input, so it works on a copy: d must stay in observation order for
  // FitTarget. q must be at least 1, which FitLowess has checked.
  sorted = d;
  std::nth_element(sorted.begin(), sorted.begin() + (t.q - 1), sorted.end());
  return sorted[Z(t.q - 1)];
}

// The local terms of observation j around observation i: (1, x - xi, (x - xi)^2, (x - xi)^3),
// or (1, x(1..K) - xi(1..K)); the fit at xi is the constant.
void LocalTerms(const LowessTargets& t, int i, int j, std::array<double, 8>& z) {
  z[0] = 1.0;
  if (t.cubic) {
    const double e = t.X[Z(j)] - t.X[Z(i)];
    z[1] = e;
    z[2] = e * e;
    z[3] = e * e * e;
    return;
  }
  for (int k = 0; k < t.K; ++k) z[Z(k + 1)] = t.X[Z(j * t.K + k)] - t.X[Z(i * t.K + k)];
}

// The weighted least squares at observation i: c(0..p-1) the local coefficients around xi;
// false when the moment matrix is singular.
bool FitTarget(const LowessTargets& t, int i, std::vector<double>& d, std::vector<double>& sorted,
               std::array<double, 8>& c) {
  const double dq = Distances(t, i, d, sorted);
  std::array<double, 64> A{};
  std::array<double, 8> z{};
  c.fill(0.0);
  const int p = t.p;
  for (int j = 0; j < t.n; ++j) {
    // dq is 0 when at least q observations share the target's regressor values. Then only those
    // ties get weight, their terms beyond the constant are all 0, and the solve reports a singular
    // system.
    const double u = dq > 0.0 ? d[Z(j)] / dq : (d[Z(j)] == 0.0 ? 0.0 : 2.0);
    // The q-th neighbour has u = 1 and drops out, so at most q - 1 observations carry weight when
    // dq is positive.
    if (!(u < 1.0)) continue;
    // The tricube weight (1 - u^3)^3 is 1 at the target and falls to 0 at dq. Halfway out, u = 0.5
    // gives 0.875^3, about 0.67, before the robustness weight multiplies it.
    const double v = 1.0 - u * u * u;
    const double w = v * v * v * t.r[Z(j)];
    if (w == 0.0) continue;
    LocalTerms(t, i, j, z);
    for (int a = 0; a < p; ++a) {
      const double wa = w * z[Z(a)];
      c[Z(a)] += wa * t.y[Z(j)];
      for (int b = 0; b <= a; ++b) A[Z(a * p + b)] += wa * z[Z(b)];
    }
  }
  for (int a = 0; a < p; ++a)
    for (int b = a + 1; b < p; ++b) A[Z(a * p + b)] = A[Z(b * p + a)];
  return SolveSymmetric(A, c, p);
}

// The robustness weights of the residuals y - fit.
void RobustnessWeights(const std::vector<double>& y, const std::vector<double>& fit,
                       std::vector<double>& r) {
  const std::size_t n = y.size();
  std::vector<double> e(n), a(n);
  for (std::size_t i = 0; i < n; ++i) {
    e[i] = y[i] - fit[i];
    a[i] = std::abs(e[i]);
  }
  const double med = Median(a);
  for (std::size_t i = 0; i < n; ++i) {
    // The bisquare weight reaches 0 at six median absolute residuals. With a median of 2, a
    // residual of 6 has u = 0.5 and weight 0.5625, and one of 12 or more gets 0. A median of 0
    // keeps the exactly fitted observations at weight 1 and drops the others.
    const double u = med > 0.0 ? e[i] / (6.0 * med) : (e[i] == 0.0 ? 0.0 : 2.0);
    r[i] = std::abs(u) < 1.0 ? (1.0 - u * u) * (1.0 - u * u) : 0.0;
  }
}

}  // namespace

int FitLowess(const std::vector<double>& X, int K, const std::vector<double>& y, double h,
              bool keep_beta, LowessFit& fit, int& failed_at, int threads) {
  // Returns 0 on success, 1 when the span gives an unusable neighbour count, and 2 when a local
  // system is singular, with failed_at then holding the 1-based position in sample order.
  const int n = static_cast<int>(y.size());
  std::vector<double> r(Z(n), 1.0);
  LowessTargets t{X, y, r};
  t.n = n;
  t.K = K;
  t.cubic = K == 1;
  t.p = t.cubic ? 4 : K + 1;
  // Rounds n * h to the nearest whole number: 101 observations at span 0.5 give 50.5 and so 51
  // neighbours.
  t.q = static_cast<int>(std::trunc(n * h + 0.5));
  failed_at = 0;
  fit.fitted.assign(Z(n), 0.0);
  fit.beta.assign(keep_beta && !t.cubic ? Z(n) * Z(K + 1) : 0, 0.0);
  fit.ssr = 0.0;
  // As the q-th neighbour has no weight, p terms need q of at least p + 1. One regressor has p =
  // 4, so 20 observations at span 0.2 give q = 4 and are refused. An empty sample also ends here,
  // before a median is taken.
  if (t.q < t.p + 1 || t.q > n) return 1;
  std::vector<int> failure(Z(n), 0);
  // The first pass uses unit weights, and the second and third use weights from the residuals of
  // the pass before.
  for (int pass = 1; pass <= 3; ++pass) {
    std::fill(failure.begin(), failure.end(), 0);
    const bool last = pass == 3;
    // Each lane has its own work vectors and writes only the elements of its own observations. The
    // weights r are only read during a pass, so they may change only once all lanes are done.
    RunOnWorkerLanes(n, threads, [&](int from, int to) {
      std::vector<double> d(Z(n)), sorted(Z(n));
      std::array<double, 8> c{};
      for (int i = from; i < to; ++i) {
        if (!FitTarget(t, i, d, sorted, c)) {
          // A failure is recorded and the lane goes on. The search after the pass then finds the
          // lowest failing position, whatever order the lanes ran in.
          failure[Z(i)] = 1;
          continue;
        }
        fit.fitted[Z(i)] = c[0];
        if (!last || fit.beta.empty()) continue;
        // The constant of the uncentred local line: c0 - the slopes times xi.
        double b0 = c[0];
        // The local terms are centred at xi, so the constant must be moved back. A fit of 10 with
        // slope 2 at xi = 3 gives b0 = 10 - 6 = 4.
        for (int k = 0; k < K; ++k) {
          b0 -= c[Z(k + 1)] * X[Z(i * K + k)];
          fit.beta[Z(i) * Z(K + 1) + Z(k + 1)] = c[Z(k + 1)];
        }
        fit.beta[Z(i) * Z(K + 1)] = b0;
      }
    });
    const auto bad = std::find(failure.begin(), failure.end(), 1);
    if (bad != failure.end()) {
      failed_at = static_cast<int>(bad - failure.begin()) + 1;
      return 2;
    }
    // Keeps the fit made before any robustness weighting.
    if (pass == 1) fit.first = fit.fitted;
    if (!last) RobustnessWeights(y, fit.fitted, r);
  }
  // The sum of squares counts every residual in full, including those of observations whose
  // robustness weight is 0.
  for (int i = 0; i < n; ++i) {
    const double e = y[Z(i)] - fit.fitted[Z(i)];
    fit.ssr += e * e;
  }
  return 0;
}

namespace {

void Fail(const std::string& text) {
  SetExitCode(ExitCode::kOptimizerStopped);
  int err = 0;
  ReportErrorText(kLowessError, text, err);
}

// Index i means the same observation in the rows of X, in each y[l] and in row, so any reordering
// must move all three together.
struct LowessSample {
  int K = 0;
  std::vector<int> lhs, rhs;
  std::vector<double> X;               // n rows of K
  std::vector<std::vector<double>> y;  // per dependent variable
  std::vector<int> row;
  int n() const { return static_cast<int>(row.size()); }
};

bool LoadSample(LowessSample& s) {
  const int N = DataAreaShape.SampleCount;
  // An observation missing any regressor or any dependent variable is left out of all the fits.
  // Nothing is appended until every value has been checked, which keeps the vectors the same
  // length.
  WalkSample(N, [&](int) {
    std::vector<double> x(Z(s.K)), yv(s.lhs.size());
    for (int k = 0; k < s.K; ++k) {
      x[Z(k)] = CurrentObservation[At(s.rhs[Z(k)])];
      if (IsMissingValue(x[Z(k)])) return;
    }
    for (std::size_t l = 0; l < s.lhs.size(); ++l) {
      yv[l] = CurrentObservation[At(s.lhs[l])];
      if (IsMissingValue(yv[l])) return;
    }
    s.X.insert(s.X.end(), x.begin(), x.end());
    for (std::size_t l = 0; l < s.lhs.size(); ++l) s.y[l].push_back(yv[l]);
    s.row.push_back(DataAreaShape.CurrentRow);
  });
  if (s.n() > kMaxObservations) {
    Fail("LOWESS regression is limited to 5,000 observations.");
    return false;
  }
  if (s.K == 1) {
    // Sorted by x (stably), carrying y and the rows.
    std::vector<int> order(Z(s.n()));
    std::iota(order.begin(), order.end(), 0);
    // The plot takes the first and last x as the ends of its axis, so it depends on this order.
    // Ties keep their data order.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return s.X[Z(a)] < s.X[Z(b)]; });
    auto permute = [&](auto& v) {
      auto copy = v;
      for (std::size_t k = 0; k < order.size(); ++k) v[k] = copy[Z(order[k])];
    };
    permute(s.X);
    permute(s.row);
    for (auto& yv : s.y) permute(yv);
  }
  return true;
}

// The spans: h alone, or the grid h0, h0 + step, ... up to hmax. A grid is checked before
// any work: its ends must lie in the spans' range and it may hold at most kMaxGridSpans
// points (each costs three fits of the whole sample); false with the error's text otherwise.
constexpr int kMaxGridSpans = 100;
bool Spans(const std::vector<double>& v, bool& grid, std::vector<double>& out, std::string& error) {
  auto bounded = [](double h) { return h >= 0.05 && h <= 0.95 ? h : kDefaultSpan; };
  grid = false;
  out.clear();
  if (v.size() >= 3) {
    const double h0 = v[0], step = v[1], hmax = v[2];
    // Three values that do not form a rising grid, such as a step of 0, fall through to the single
    // span, which then uses the first value.
    if (step > 0.0 && h0 < hmax && h0 + step <= hmax) {
      if (!(h0 >= 0.05 && hmax <= 0.95)) {
        error = "LOWESS grid h0,step,hmax must lie within .05 to .95.";
        return false;
      }
      // A grid whose end is a whole number of steps away counts its end point.
      const double points = std::trunc((hmax - h0) / step + 1.0 + 1e-9);
      // For 0.2, 0.1, 0.5 the quotient falls just short of 3 in floating point, and the added 1e-9
      // still gives 4 spans: 0.2, 0.3, 0.4 and 0.5. The count stays a double until it has passed
      // this limit, so a tiny step cannot overflow the conversion to int.
      if (!(points <= kMaxGridSpans)) {
        error = "LOWESS grid has over 100 spans. Use a larger step.";
        return false;
      }
      grid = true;
      double h = h0;
      for (int k = 0; k < static_cast<int>(points); ++k, h += step) out.push_back(bounded(h));
      return true;
    }
  }
  const double h = v.empty() ? kDefaultSpan : v[0];
  // This is a warning only: the fit goes on with the default span.
  if (!(h >= 0.05 && h <= 0.95)) {
    char text[64];
    std::snprintf(text, sizeof text, "LOWESS span %.4g is outside .05 to .95: 0.5 used.", h);
    int err = 0;
    ReportErrorText(kSpanWarning, text, err);
  }
  out.push_back(bounded(h));
  return true;
}

// The fits of every dependent variable at one span; false after an error.
bool FitAll(const LowessSample& s, double h, bool keep_beta, std::vector<LowessFit>& fits,
            double& ssr) {
  fits.assign(s.lhs.size(), LowessFit{});
  ssr = 0.0;
  StartProgressBar(static_cast<int>(s.lhs.size()) * s.n());
  for (std::size_t l = 0; l < s.lhs.size(); ++l) {
    int failed_at = 0;
    // Local coefficients are kept for the first dependent variable only, as nothing later reads
    // those of the others.
    const int status = FitLowess(s.X, s.K, s.y[l], h, keep_beta && l == 0, fits[l], failed_at);
    for (int i = 0; i < 3 * s.n(); ++i) StepProgressBar();
    if (status == 1) {
      HideProgressBar();
      Fail(recio::FormatLine("('LOWESS span ',F7.4,' leaves too few neighbours.')", {h}));
      return false;
    }
    if (status == 2) {
      HideProgressBar();
      Fail(recio::FormatLine("('LOWESS local regression singular at obs. ',I6)", {failed_at}));
      return false;
    }
    // The sums are added over the dependent variables, so a grid search picks one span for all of
    // them together.
    ssr += fits[l].ssr;
  }
  HideProgressBar();
  return true;
}

void SendLowessPlot(const LowessSample& s, const std::vector<LowessFit>& fits,
                    const PlotRequestBlockRecord& texts) {
  const int n = s.n();
  const std::size_t nl = std::min(s.lhs.size(), Z(kMaxPlotted));
  // The vertical range covers both the data and the fits, since a local fit can pass outside the
  // data.
  double ylo = 1e300, yhi = -1e300;
  for (std::size_t l = 0; l < nl; ++l)
    for (int i = 0; i < n; ++i) {
      ylo = std::min({ylo, s.y[l][Z(i)], fits[l].fitted[Z(i)]});
      yhi = std::max({yhi, s.y[l][Z(i)], fits[l].fitted[Z(i)]});
    }
  const SpreadAxisScale xa =
      ScaleAxisOverSpread(s.X.front(), (s.X.back() - s.X.front()) / (kSpreadAxisPoints - 1));
  const SpreadAxisScale ya = ScaleAxisOverSpread(ylo, (yhi - ylo) / (kSpreadAxisPoints - 1));
  // The x column, then y and the fit of each plotted variable.
  std::vector<float> values;
  // The plot reads whole columns one after another. With 100 observations and 2 variables that is
  // 500 values: x, y1, fit1, y2, fit2. The legend below must name the pairs in the same order.
  for (int i = 0; i < n; ++i) values.push_back(static_cast<float>(s.X[Z(i)]));
  for (std::size_t l = 0; l < nl; ++l) {
    for (int i = 0; i < n; ++i) values.push_back(static_cast<float>(s.y[l][Z(i)]));
    for (int i = 0; i < n; ++i) values.push_back(static_cast<float>(fits[l].fitted[Z(i)]));
  }
  // Layout 6: each y as symbols, its fit as a line.
  std::vector<int> control = PlotControlWords(xa.intervals, ya.intervals, xa.minor, ya.minor,
                                              static_cast<int>(2 * nl), 6, 0);
  std::string legend;
  for (std::size_t l = 0; l < nl; ++l)
    legend += PlotField(PaddedVariableName(s.lhs[l])) + PlotField("Fitted");
  // A copy takes the default title, so the command's own texts stay as they were given.
  PlotRequestBlockRecord b = texts;
  if (b.title_flag() == 0)
    b.text[kPlotTitle] = PlotField("Locally Weighted Robust Regression", kPlotTextLength);
  b.present[kPlotTitle] = 1;
  const std::string subtitle = PlotField("LOWESS Fitted Regression", kPlotTextLength);
  const std::array<float, 4> range = {xa.low, xa.high, ya.low, ya.high};
  SendPlotRequest(b, n, values, range, control, PlotField(PaddedVariableName(s.rhs.front())),
                  xa.text, PlotFields(xa.labels), PlotField(PaddedVariableName(s.lhs.front())),
                  ya.text, PlotFields(ya.labels), 1, b.text[kPlotTitle], 1, subtitle, legend,
                  b.text[kPlotVerticalAxis], b.vaxis_flag());
}

// The least squares sum of squares of y on (1, X) for the comparison line.
double LeastSquaresSsr(const LowessSample& s) {
  const int n = s.n(), p = s.K + 1;
  std::array<double, 64> A{};
  std::array<double, 8> c{};
  std::vector<double> z(Z(p));
  // More than 8 terms would not fit the fixed arrays. Both this case and a singular system return
  // 0 as the sum.
  if (p > 8) return 0.0;
  for (int i = 0; i < n; ++i) {
    z[0] = 1.0;
    for (int k = 0; k < s.K; ++k) z[Z(k + 1)] = s.X[Z(i * s.K + k)];
    for (int a = 0; a < p; ++a) {
      c[Z(a)] += z[Z(a)] * s.y[0][Z(i)];
      for (int b = 0; b < p; ++b) A[Z(a * p + b)] += z[Z(a)] * z[Z(b)];
    }
  }
  if (!SolveSymmetric(A, c, p)) return 0.0;
  double ssr = 0.0;
  for (int i = 0; i < n; ++i) {
    double f = c[0];
    for (int k = 0; k < s.K; ++k) f += c[Z(k + 1)] * s.X[Z(i * s.K + k)];
    const double e = s.y[0][Z(i)] - f;
    ssr += e * e;
  }
  return ssr;
}

void WriteLocalLinearBox(const LowessSample& s, double h, double ssr, bool beta_stored,
                         const std::string& keep_name) {
  const std::string rule = "+" + std::string(47, '-') + "+";
  WriteOutputLine(rule);
  WriteOutputLine("| Locally linear weighted regression estimation |");
  WriteOutputLine(recio::FormatLine("('| Sample size',13X,I5,17X,'|')", {s.n()}));
  WriteOutputLine(recio::FormatLine("('| Model size',13X,I6,17X,'|')", {s.K + 1}));
  WriteOutputLine(recio::FormatLine("('| Band width',10X,F9.6,17X,'|')", {h}));
  // Both labels are five characters wide, which lines up the two sums in the box.
  WriteOutputLine(recio::FormatLine("('| ',A5,' Sum of Squared Residuals ',F14.5,' |')",
                                    {std::string("LOESS"), ssr}));
  WriteOutputLine(recio::FormatLine("('| ',A5,' Sum of Squared Residuals ',F14.5,' |')",
                                    {std::string("OLS  "), LeastSquaresSsr(s)}));
  if (beta_stored) WriteOutputLine("| Derivatives Matrix   LOCLBETA                 |");
  if (!keep_name.empty())
    WriteOutputLine(recio::FormatLine("('| ',A11,' kept as  ',A8,16X,' |')",
                                      {std::string("Predictions"), keep_name}));
  WriteOutputLine(rule);
}

// ;Keep and ;Res: the fit and the residual of the first dependent variable at each row.
void KeepFits(const LowessSample& s, const LowessFit& fit) {
  const int N = DataAreaShape.SampleCount;
  // The sample may be sorted by x, so this index puts its observations back in data row order for
  // the walk below.
  std::vector<int> at(Z(s.n()));
  std::iota(at.begin(), at.end(), 0);
  std::sort(at.begin(), at.end(), [&](int a, int b) { return s.row[Z(a)] < s.row[Z(b)]; });
  // Three blocks of N values follow an unused slot 0: y, fit and residual. With N = 100,
  // observation 3 uses slots 3, 103 and 203. Observations dropped by LoadSample keep the missing
  // value code.
  std::vector<double> full(3 * Z(N) + 1, MissingValueCode);
  std::size_t next = 0;
  WalkSample(N, [&](int k) {
    // next only moves forward, so the match relies on the walk visiting rows in ascending order.
    if (next < at.size() && s.row[Z(at[next])] == DataAreaShape.CurrentRow) {
      const std::size_t i = Z(at[next]);
      full[Z(k)] = s.y[0][i];
      full[Z(N + k)] = fit.fitted[i];
      full[Z(2 * N + k)] = s.y[0][i] - fit.fitted[i];
      ++next;
    }
  });
  ModelVariableListRecord& L = ModelVariableList;
  std::vector<int> list(2, 1);
  std::vector<double> b(2, 0.0);
  // The prediction routine works from these shared words, so they are changed for this call only.
  // The guards must be named variables: an unnamed one would restore its word at the end of its
  // own statement.
  const RestoreOnExit y_word(L.lhs_count, s.lhs.front());
  const RestoreOnExit k_word(L.rhs_count, 0);
  const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictSuppliedValues));
  ComputePredictionsAndResiduals(list.data(), b.data(), full.data());
}

std::string KeepName() {
  std::string_view v;
  if (!FindSubcommandValue("KEE", v)) return "";
  // Names are cut to 8 characters, the width of the field in the results box.
  return std::string(v.substr(0, std::min<std::size_t>(8, v.size())));
}

// The whole fit; request is the frontier's, or null for the command, whose plot texts are texts
// (the frontier's fit draws no plot).
bool RunLowess(const LowessFrontierRequest* request, const PlotRequestBlockRecord& texts) {
  // Set first, so each early return below leaves the stopped code in place without setting it
  // again.
  SetExitCode(ExitCode::kOptimizerStopped);
  LowessSample s;
  std::vector<double> smooth;
  bool keep = false;
  if (request != nullptr) {
    s.lhs = {request->y};
    for (const int v : request->regressors)
      if (v > 1) s.rhs.push_back(v);
    smooth = request->smooth;
  } else {
    const ModelVariableListRecord& L = ModelVariableList;
    for (int k = 1; k <= L.lhs_count; ++k) s.lhs.push_back(std::abs(L.entry[At(k)]));
    for (int k = 1; k <= L.rhs_count; ++k) {
      // The regressors follow the dependent variables in one list, and entries may carry a sign
      // that is not part of the variable number.
      const int v = std::abs(L.entry[At(L.lhs_count + k)]);
      if (v > 1) s.rhs.push_back(v);
    }
    std::string_view text;
    int pos = 0;
    if (FindSubcommandValue("SMO", text, &pos) && pos > 0) {
      DynamicTable<double> values(12, 0.0);
      int count = 0, status = 0;
      ParseValueSpec(pos, values, count, status);
      if (status != 0 || count < 1) {
        Fail("Unable to read the span in ;Smooth=h or ;Smooth=h0,step,hmax");
        return false;
      }
      for (int k = 1; k <= count; ++k) smooth.push_back(values[At(k)]);
    }
    keep = KeepSlot(1) != 0 || KeepSlot(2) != 0;
  }
  if (s.rhs.empty()) {
    Fail("LOWESS must be based on a nonconstant x, not ONE.");
    return false;
  }
  if (s.lhs.size() > 1 && keep) {
    Fail("LOWESS can only save predictions for one LHS variable");
    return false;
  }
  if (s.lhs.size() > Z(kMaxLhs)) s.lhs.resize(Z(kMaxLhs));
  // Several dependent variables are fitted on the first regressor only: two of them with three
  // regressors give K = 1. A fit with K above 1 therefore has a single dependent variable, and the
  // box, the matrix and the frontier can use the first fit.
  if (s.lhs.size() > 1 || s.rhs.size() == 1) s.rhs.resize(1);
  s.K = static_cast<int>(s.rhs.size());
  // The constant counts as one of the 8 terms that the fixed arrays of the local solve can hold.
  if (s.K + 1 > 8) {
    Fail("LOWESS takes at most 7 regressors.");
    return false;
  }
  bool grid = false;
  std::vector<double> spans;
  std::string grid_error;
  if (!Spans(smooth, grid, spans, grid_error)) {
    Fail(grid_error);
    return false;
  }
  // LoadSample appends to one vector per dependent variable, so these must exist before it runs.
  s.y.assign(s.lhs.size(), {});
  if (!LoadSample(s)) return false;
  const bool multivariate = s.K > 1;
  bool beta_stored = multivariate;
  if (multivariate && s.n() * (s.K + 1) > kBetaLimit) {
    int err = 0;
    ReportContinuingText(kLowessError, "WARNING. N*(K+1) > 50000. Cannot store matrix beta(i).",
                         err);
    beta_stored = false;
  }
  double best_h = spans.front(), best_ssr = 1e20;
  std::vector<LowessFit> fits, best_fits;
  if (grid) WriteOutputLine("Grid search over bandwidth for lowest sum of squares");
  for (const double h : spans) {
    double ssr = 0.0;
    // One failing span ends the whole command, even when earlier spans of the grid were fitted.
    if (!FitAll(s, h, beta_stored, fits, ssr)) return false;
    if (grid)
      WriteOutputLine(
          recio::FormatLine("('Bandwidth =',F8.5,', LOWESS sum of squares =',G14.6)", {h, ssr}));
    // The comparison is strict, so equal sums keep the earlier and smaller span of the grid.
    if (ssr < best_ssr) {
      best_ssr = ssr;
      best_h = h;
      best_fits = fits;
    }
  }
  // If no sum was below the starting 1e20, for example because of NaN, the last fits are taken so
  // that the uses of front() below have an element.
  if (best_fits.empty()) best_fits = fits;
  const std::string keep_name = keep && KeepSlot(2) != 0 ? KeepName() : "";
  if (!multivariate) {
    if (request == nullptr && !IsImputationRunActive()) SendLowessPlot(s, best_fits, texts);
  } else {
    WriteLocalLinearBox(s, best_h, best_fits.front().ssr, beta_stored, keep_name);
    if (beta_stored)
      StoreNamedMatrix(best_fits.front().beta, EngineName("LOCLBETA"), s.n(), s.K + 1);
  }
  if (keep) KeepFits(s, best_fits.front());
  if (request == nullptr) {
    SetExitCode(ExitCode::kFinished);
    return true;
  }
  // All vectors are passed in sample order, with the row numbers beside them for storing the
  // efficiencies.
  LowessFrontierData data;
  data.y = s.y.front();
  data.fitted = best_fits.front().fitted;
  data.beta = best_fits.front().beta;
  data.rows = s.row;
  data.K = s.K;
  data.ssr = best_fits.front().ssr;
  // On failure the continuation has already reported the error, and the exit code stays at
  // stopped.
  const bool done = ContinueLowessFrontier(*request, data);
  if (done) SetExitCode(ExitCode::kFinished);
  return done;
}

}  // namespace

void RunLowessRegression(ModelCommandRecord& command) {
  // An imputation run returns before the exit code or any data is touched.
  if (IsImputationRunActive()) return;
  // A key outside this list ends the command by name before any fit, so a new key must be added
  // here as well as where it is read.
  const std::string unbuilt = FindUnbuiltSubcommand(
      {"LHS", "RHS", "SMO", "KEE", "RES", "TIT", "SUB", "VAX", "FOO", "SOU", "YAX"});
  if (!unbuilt.empty()) {
    SetExitCode(ExitCode::kOptimizerStopped);
    ReportFormNotAvailable("LOWESS;" + unbuilt);
    return;
  }
  RunLowess(nullptr, command.plot_texts);
}

bool RunLowessFrontier(const LowessFrontierRequest& request) {
  return RunLowess(&request, PlotRequestBlockRecord{});
}

}  // namespace tbk
