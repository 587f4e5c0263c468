// ARMA (see armax_model.h). The series are read once into memory; every Gauss-Newton pass then
// sweeps them in order. The derivative series are minus the derivatives of the residuals:
//   a(i,t) = Y(t-i) - sum theta(j) a(i,t-j), c(i,t) = x_i(t) - sum theta(j) c(i,t-j),
//   h(k,t) = e(t-k) - sum theta(j) h(k,t-j),
// as the residual recursion e(t) = Y(t) - b'x(t) - sum phi(j) Y(t-j) - sum theta(j) e(t-j)
// implies, so that the step (Z'Z)^-1 Z'e is the Gauss-Newton step of the sum of squares.
#include "fsrc/descriptive/armax_model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/descriptive/time_series_options.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/estimation/results/time_axis.h"
#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Estimates an ARMAX model and turns the estimates into printed, stored, forecast and plotted
// results. EstimateArmax reads the orders and the series, refuses what the fit cannot handle and
// passes plain vectors to FitArmax. That routine finds start values, repeats Gauss-Newton passes
// and ends with one extra pass at the best vector, so residuals and covariances belong to the
// coefficients returned. Forecasts then continue the differenced series and residuals of that last
// pass, and must be made before differences are turned back into levels. Shared sample and
// model-list words are changed within scopes that restore them.
constexpr int kMaxRegressors = 100;
constexpr int kMaxLagOrder = 10;
constexpr int kMaxParameters = 100;
// Observations that must remain after one is set aside for each parameter and each differencing.
// With p = 2, d = 1, q = 1 and one regressor there are 4 parameters, so the sample needs at least
// 4 + 1 + 11 = 16 observations.
constexpr int kLeastSpareObservations = 11;
// Serves three tests: the squared change of the start cycles is compared with 1e-4 itself, their
// squared length with the inverse 10000, and the squared Gauss-Newton step with the square 1e-8.
// Changing it moves all three.
constexpr double kTolerance = 1e-4;
constexpr int kStartCycles = 20;
// A label slot is this base plus the parameter's position in (phi, b, theta), so p = 1, K = 2, q =
// 1 uses 901 to 904 without overlap.
constexpr int kLabelSlotBase = 900;

constexpr int kTooManyParameters = 412;
constexpr int kNoMovingAverage = 413;
constexpr int kTooFewObservations = 414;
constexpr int kSingularStart = 415;
// Both an error number and a fit status. FitArmax reports it on the spot, so the caller must not
// report it again.
constexpr int kExplosiveMovingAverage = 411;
constexpr int kCollinear = 131;
constexpr int kIterationLimit = 806;
constexpr int kBeyondRows = 417;
constexpr int kForecastRowsWarning = 1306;
constexpr int kMissingForecastData = 105;
constexpr int kBadModelList = 99;
constexpr int kMissingDataError = 500;

constexpr std::string_view kIterationLimitText =
    "Maximum iterations. Exit status for parameter search = 2.";

// The err value is dropped, so a caller that has to stop must set the exit code itself.
void Report(int code) {
  int err = 0;
  ReportError(code, err);
}

// The moving-average start values from the residual variance s0 and autocovariances r(1..q):
// the cycles theta(k) := -r(k)/sigma2 - sum theta(j) theta(j+k) until they settle (or give up
// after 20 counted cycles; a diverging theta starts from 0).
void MovingAverageStart(int q, double s0, const std::vector<double>& rr, std::vector<double>& th) {
  std::vector<double> kept(Z(q) + 1, 0.0);
  auto cycle = [&] {
    double tt = 0.0;
    for (int k = 1; k <= q; ++k) tt += th[Z(k)] * th[Z(k)];
    const double sigma2 = s0 / (1.0 + tt);
    // k runs downward and th is overwritten in place, so the values th(j+k) used here are already
    // those of this cycle. For k = q the inner sum is empty.
    for (int k = q; k >= 1; --k) {
      double v = -rr[Z(k)] / sigma2;
      for (int j = 1; j <= q - k; ++j) v -= th[Z(j)] * th[Z(j + k)];
      th[Z(k)] = v;
    }
  };
  // This cycle only supplies a vector to compare with and is not counted.
  cycle();
  kept = th;
  int counted = 0;
  while (true) {
    cycle();
    double change = 0.0, length = 0.0;
    for (int k = 1; k <= q; ++k) {
      change += (th[Z(k)] - kept[Z(k)]) * (th[Z(k)] - kept[Z(k)]);
      length += th[Z(k)] * th[Z(k)];
    }
    // change is a squared distance, so settling means that the vector moved by no more than 0.01
    // in length.
    if (change <= kTolerance) break;
    kept = th;
    // A length above 100 counts as diverging. Zeros pass the test on theta at the top of the
    // FitArmax loop, where such large values could not.
    if (length > 1.0 / kTolerance) {
      std::fill(th.begin(), th.end(), 0.0);
      break;
    }
    if (++counted > kStartCycles) break;
  }
}

}  // namespace

// Differences y, finds start values, then iterates. A non-zero status returns at once with b, V, Y
// and e still empty, so callers must test it first. In a finished fit b and V begin at element 0,
// while Y and e keep the time index from 1 with element 0 unused. Enough observations and complete
// data are preconditions, since neither is checked here.
ArmaxFit FitArmax(const std::vector<double>& y, const std::vector<double>& x, int K, int p, int d,
                  int q, bool instruments, const std::vector<double>& start, int max_iterations) {
  ArmaxFit r;
  const int T = static_cast<int>(y.size());
  const int npar = p + K + q;
  // Y(t), X(t, i) and e(t) with t = 1..T (element 0 unused).
  std::vector<double> Y(Z(T) + 1, 0.0);
  for (int t = 1; t <= T; ++t) Y[Z(t)] = y[Z(t - 1)];
  // Each round loses one more leading value, which stays 0. With y = 1, 4, 9, 16 and d = 2 the
  // rounds give 0, 3, 5, 7 and then 0, 0, 2, 2.
  for (int k = 1; k <= d; ++k) {
    std::vector<double> W(Z(T) + 1, 0.0);
    for (int j = k + 1; j <= T; ++j) W[Z(j)] = Y[Z(j)] - Y[Z(j - 1)];
    Y.swap(W);
  }
  auto X = [&](int t, int i) { return x[Z(t - 1) * Z(K) + Z(i - 1)]; };
  // The p lags must themselves be valid differences, the first of which is at d + 1. With d = 1
  // and p = 2 the sweep begins at t = 4.
  const int first = d + p + 1;  // the first observation with residuals

  // Start values for phi and b: least squares, or with ;Start=IV the lags q periods further
  // back as instruments for the autoregressive terms.
  const int M = instruments ? q : 0;
  const int n1 = p + K;
  std::vector<double> b(Z(npar) + 1, 0.0);  // 1-based
  if (n1 > 0) {
    std::vector<double> A(Z(n1) * Z(n1) + 1, 0.0), c(Z(n1) + 1, 0.0), z(Z(n1) + 1, 0.0),
        w(Z(n1) + 1, 0.0);
    // The instruments reach back M + p periods, so this sample starts M later than the residuals
    // do. With M = 0, w equals z and the system is ordinary least squares.
    for (int t = d + p + M + 1; t <= T; ++t) {
      for (int j = 1; j <= p; ++j) {
        z[Z(j)] = Y[Z(t - j)];
        w[Z(j)] = Y[Z(t - M - j)];
      }
      for (int i = 1; i <= K; ++i) z[Z(p + i)] = w[Z(p + i)] = X(t, i);
      for (int i = 1; i <= n1; ++i) {
        // With instruments this matrix is not symmetric in general, so the full square is summed
        // rather than a triangle.
        for (int j = 1; j <= n1; ++j) A[Z(i - 1) * Z(n1) + Z(j)] += w[Z(i)] * z[Z(j)];
        c[Z(i)] += w[Z(i)] * Y[Z(t)];
      }
    }
    std::vector<double> work(Z(n1) + 1, 0.0);
    double det = 0.0;
    int status = 0;
    InvertMatrixGaussJordan(n1, A.data(), work.data(), det, status);
    // A determinant that is not finite is treated as singular too, before the inverse can carry it
    // into b.
    if (status != 0 || !std::isfinite(det)) {
      r.status = kSingularStart;
      return r;
    }
    for (int i = 1; i <= n1; ++i) {
      double v = 0.0;
      for (int j = 1; j <= n1; ++j) v += A[Z(i - 1) * Z(n1) + Z(j)] * c[Z(j)];
      b[Z(i)] = v;
    }
  }

  std::vector<double> e(Z(T) + 1, 0.0);
  // The number of residuals from first to T, used as divisor for their mean, their autocovariances
  // and the final variance.
  const double nn = static_cast<double>(T - d - p);  // n''
  // Without instruments this block is skipped and the thetas start at 0, unless a start list sets
  // them.
  if (M > 0) {
    // The residual autocovariances and the moving-average start cycles.
    double ebar = 0.0;
    for (int t = first; t <= T; ++t) {
      double v = Y[Z(t)];
      for (int i = 1; i <= K; ++i) v -= b[Z(p + i)] * X(t, i);
      for (int j = 1; j <= p; ++j) v -= b[Z(j)] * Y[Z(t - j)];
      e[Z(t)] = v;
      ebar += v;
    }
    ebar /= nn;
    double s0 = 0.0;
    for (int t = first; t <= T; ++t) s0 += (e[Z(t)] - ebar) * (e[Z(t)] - ebar) / nn;
    std::vector<double> rr(Z(q) + 1, 0.0), th(Z(q) + 1, 0.0);
    // Both e(t-j) and e(t) must lie at or after first, so the sum begins j later, while the
    // divisor stays the same for each lag.
    for (int j = 1; j <= q; ++j)
      for (int t = j + d + p + 1; t <= T; ++t)
        rr[Z(j)] += (e[Z(t - j)] - ebar) * (e[Z(t)] - ebar) / nn;
    MovingAverageStart(q, s0, rr, th);
    for (int k = 1; k <= q; ++k) b[Z(p + K + k)] = th[Z(k)];
  }
  // A complete list replaces the values computed above, but only after them, so a singular start
  // system ends the fit even when start values were given.
  if (static_cast<int>(start.size()) == npar)
    for (int i = 1; i <= npar; ++i) b[Z(i)] = start[Z(i - 1)];

  // The passes.
  double best_sse = 1e30;
  // Begins as the start vector, so there is something to return to even if no pass gets below the
  // initial bound.
  std::vector<double> best = b;
  bool final_pass = false;
  int counter = 0;
  const std::size_t P = Z(npar);
  // G is a packed lower triangle, but Ginv has room for the full square because it is read as npar
  // by npar after the inversion.
  std::vector<double> G(P * (P + 1) / 2 + 1, 0.0), g(P + 1, 0.0), z(P + 1, 0.0),
      Ginv(P * P + 1, 0.0), work(P + 1, 0.0), delta(P + 1, 0.0);
  // hist[(j - 1) * P + i]: the derivative series of parameter i, j observations back.
  std::vector<double> hist(Z(std::max(q, 1)) * P, 0.0);
  // Each turn evaluates the current b completely before a step is considered. The turn marked by
  // final_pass evaluates the best vector again and returns.
  while (true) {
    const double* theta = b.data() + p + K;  // theta[1..q]
    bool explosive = false;
    for (int k = 1; k <= q; ++k)
      if (std::fabs(theta[k]) >= 1.0) explosive = true;
    if (explosive) {
      Report(kExplosiveMovingAverage);
      // Before the first pass there is nothing to fall back on, so the fit stops. Later, best has
      // passed this very test, so the continue cannot repeat endlessly. The status then stays 0
      // although the error was reported.
      if (counter == 0) {
        r.status = kExplosiveMovingAverage;
        return r;
      }
      b = best;
      final_pass = true;
      continue;
    }
    // Residuals before first count as 0, which is the condition the fit rests on. The sums and the
    // lag buffer must restart as well, or the previous pass would leak into this step.
    std::fill(e.begin(), e.end(), 0.0);
    std::fill(G.begin(), G.end(), 0.0);
    std::fill(g.begin(), g.end(), 0.0);
    std::fill(hist.begin(), hist.end(), 0.0);
    double sse = 0.0, sum_e = 0.0;
    for (int t = first; t <= T; ++t) {
      double v = Y[Z(t)];
      for (int i = 1; i <= K; ++i) v -= b[Z(p + i)] * X(t, i);
      for (int j = 1; j <= p; ++j) v -= b[Z(j)] * Y[Z(t - j)];
      // The bound j < t matters when d and p are 0: at t = 1 no lag is read, at t = 2 just e(1).
      for (int j = 1; j <= q && j < t; ++j) v -= theta[j] * e[Z(t - j)];
      e[Z(t)] = v;
      // The derivative series at t.
      for (int i = 1; i <= p; ++i) z[Z(i)] = Y[Z(t - i)];
      for (int i = 1; i <= K; ++i) z[Z(p + i)] = X(t, i);
      for (int k = 1; k <= q; ++k) z[Z(p + K + k)] = k < t ? e[Z(t - k)] : 0.0;
      // Subtracts theta times the earlier derivative rows, which must still be the rows of t-1 to
      // t-q at this point, so the shift comes afterwards.
      for (int j = 1; j <= q; ++j) {
        const double* h = hist.data() + Z(j - 1) * P;
        for (std::size_t i = 1; i <= P; ++i) z[i] -= theta[j] * h[i - 1];
      }
      // Copied from the oldest row down, so that no row is overwritten before it has moved on. The
      // current z then becomes the row one period back.
      for (int j = q; j >= 2; --j)
        std::copy_n(hist.data() + Z(j - 2) * P, P, hist.data() + Z(j - 1) * P);
      if (q > 0) std::copy_n(z.data() + 1, P, hist.data());
      // m runs through (1,1), (2,1), (2,2), (3,1) and so on, the packed row order, with element 0
      // unused.
      std::size_t m = 0;
      for (std::size_t i = 1; i <= P; ++i) {
        const double zi = z[i];
        for (std::size_t j = 1; j <= i; ++j) G[++m] += zi * z[j];
        g[i] += v * zi;
      }
      sum_e += v;
      sse += v * v;
    }
    // The step is taken in full without testing whether it lowers the sum of squares, so the best
    // vector has to be remembered here.
    if (sse < best_sse) {
      best_sse = sse;
      best = b;
    }
    std::copy(G.begin(), G.end(), Ginv.begin());
    double logdet = 0.0;
    int status = 0;
    InvertPackedSymmetricMatrix(logdet, npar, Ginv.data(), work.data(), 1, 0, status);
    // A failed inversion ends the fit even when an earlier pass left a usable best vector.
    if (status != 0) {
      r.status = kCollinear;
      return r;
    }
    double step = 0.0;
    const Mat1<const double> inverse(Ginv, npar, npar);
    for (int i = 1; i <= npar; ++i) {
      double v = 0.0;
      for (int j = 1; j <= npar; ++j) v += inverse(i, j) * g[Z(j)];
      delta[Z(i)] = v;
      step += v * v;
    }
    if (final_pass) {
      // The variance is taken about the residual mean, which need not be 0 without a constant, and
      // has no allowance for the number of parameters.
      const double sigma2 = (sse - sum_e * sum_e / nn) / nn;
      r.V.assign(P * P, 0.0);
      for (std::size_t i = 0; i < P * P; ++i) r.V[i] = sigma2 * Ginv[i + 1];
      r.b.assign(b.begin() + 1, b.end());
      r.sse = sse;
      r.iterations = counter;
      r.Y = Y;
      r.e = e;
      return r;
    }
    // Counted after the final return, so the extra pass is left out, while the pass that meets the
    // tolerance is included.
    ++counter;
    // The small step is not applied. One more pass is needed because e and Ginv belong to the
    // current b, which may differ from best.
    if (step < kTolerance * kTolerance) {
      b = best;
      final_pass = true;
    } else if (counter < max_iterations) {
      // counter is already 1 after the first pass, so a limit of 1 or less takes no step and the
      // results are those of the start vector.
      for (std::size_t i = 1; i <= P; ++i) b[i] += delta[i];
    } else {
      r.iteration_limit = true;
      b = best;
      final_pass = true;
    }
  }
}

namespace {

// The orders of ;Model=p,d,q (false after a report).
bool ReadOrders(int& p, int& d, int& q) {
  std::string_view value;
  int pos = 0;
  if (!FindSubcommandValue("MODE", value, &pos) || pos == 0) {
    ReportErrorText(kBadModelList, "ARMA needs ;Model=p,d,q (the orders of the model).");
    return false;
  }
  DynamicTable<double> values(8, 0.0);
  int count = 0, status = 0;
  ParseValueSpec(pos, values, count, status);
  if (status != 0) return false;  // the parser has said why
  if (count != 3) {
    ReportErrorText(kBadModelList, "ARMA;Model=p,d,q needs exactly three values.");
    return false;
  }
  // The casts cut toward zero before the sign test, so 1.9 counts as 1 and -0.5 as 0.
  p = static_cast<int>(values[1]);
  d = static_cast<int>(values[2]);
  q = static_cast<int>(values[3]);
  if (p < 0 || d < 0 || q < 0) {
    ReportErrorText(kBadModelList, "ARMA;Model=p,d,q: the orders may not be negative.");
    return false;
  }
  return true;
}

// ;Start=: IV, or a list of values (any list but one of npar values is ignored).
void ReadStart(int npar, bool& instruments, std::vector<double>& start) {
  std::string_view value;
  int pos = 0;
  if (!FindSubcommandValue("STAR", value, &pos) || pos == 0) return;
  // Only the first two letters are tested, so a word that merely begins with IV selects
  // instruments too.
  if (value.size() >= 2 && (value[0] == 'I' || value[0] == 'i') &&
      (value[1] == 'V' || value[1] == 'v')) {
    instruments = true;
    return;
  }
  DynamicTable<double> values(Z(npar) + 8, 0.0);
  int count = 0, status = -7;
  ParseValueSpec(pos, values, count, status);
  // start stays empty here, which makes FitArmax keep the values it computes.
  if (status != 0 || count != npar) return;
  for (int i = 1; i <= npar; ++i) start.push_back(values[Z(i)]);
}

// The padding is kept for the fixed-width fields; trim it before shortening the name.
std::string Name(int v) {
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.padded());
}

// ;Plot: over the T + F points, series 1 the fitted values (the actual values of the first p
// points, which have none) continued by the forecasts, series 2 the actual values continued by
// the forecasts; vertical lines where the fit begins (p + 1) and the forecasts begin (T).
// texts: the command's plot texts, which the plot's own title and subtitle stand in for.
void PlotForecasts(int yv, int p, int T, int F, const std::vector<double>& Y,
                   const std::vector<double>& Fit, const PlotRequestBlockRecord& texts) {
  if (IsImputationRunActive() || OutputSwitches.OutputSuppressed == 1) return;
  const int N = T + F;
  TimeAxisLayout axis;
  {
    // The axis is laid out from the shared sample count, which therefore has to cover the
    // forecasts for the length of this block.
    const RestoreOnExit count(DataAreaShape.SampleCount, N);
    LayOutTimeAxis(axis);
  }
  // values holds blocks of N: the axis positions, series 1 and series 2, followed by the reference
  // lines. The resize makes the first block exactly N long, which the offsets below rely on.
  std::vector<float> values(axis.x.begin(), axis.x.end());
  values.resize(Z(N));
  for (int t = 1; t <= N; ++t) values.push_back(static_cast<float>(t <= p ? Y[Z(t)] : Fit[Z(t)]));
  for (int t = 1; t <= N; ++t) values.push_back(static_cast<float>(t <= T ? Y[Z(t)] : Fit[Z(t)]));
  // These views point into values and hold only until it grows, so the scaling comes before the
  // reference lines are appended. The last scaling call also takes everything from N onward as
  // series data.
  const std::span<const float> fitted = std::span<const float>(values).subspan(Z(N), Z(N));
  const std::span<const float> actual = std::span<const float>(values).subspan(Z(2 * N), Z(N));
  // Each series scaled alone, then the axis over both.
  std::array<float, 4> range = {axis.x_min, axis.x_max, 0.0F, 0.0F};
  int widened = 0, intervals = 0, minor = 0;
  std::vector<std::string> labels;
  std::string scale;
  float low2 = 0.0F, high2 = 0.0F;
  ComputeAxisScale(fitted, widened, range[2], range[3], intervals, minor, labels, scale);
  intervals = 0;
  ComputeAxisScale(actual, widened, low2, high2, intervals, minor, labels, scale);
  range[2] = std::min(range[2], low2);
  range[3] = std::max(range[3], high2);
  intervals = 2;
  ComputeAxisScale(std::span<const float>(values).subspan(Z(N)), widened, range[2], range[3],
                   intervals, minor, labels, scale);
  int lines = 0;
  if (p > 0) {
    values.push_back(static_cast<float>(p + 1));
    ++lines;
  }
  if (F > 0) {
    values.push_back(static_cast<float>(T));
    ++lines;
  }
  std::vector<int> control = XYPlotControl(axis.intervals, intervals, axis.minor, minor, 2, 1);
  auto word = [&](int position) -> int& { return control[Z(position - 1)]; };
  // Has to equal the number of positions appended after the two series.
  word(kSecondReferenceCount) = lines;
  PlotRequestBlockRecord b = texts;
  if (b.title_flag() == 0) {
    b.text[kPlotTitle] = PlotField("Time Series Plot Based on ARMAX Model", kPlotTextLength);
    b.present[kPlotTitle] = 1;
  }
  if (b.subtitle_flag() == 0) {
    b.text[kPlotSubtitle] = PlotField(
        recio::FormatLine("('Forecasted and Actual values of ',A8)", {Name(yv)}), kPlotTextLength);
    b.present[kPlotSubtitle] = 1;
  }
  // The legend names series 1 (fitted and forecast) and series 2 (actual) in that order.
  SendPlotRequest(b, N, values, range, control, axis.title, axis.second_title,
                  PlotFields(axis.labels), "Forecast", scale, PlotFields(labels), b.title_flag(),
                  b.text[kPlotTitle], b.subtitle_flag(), b.text[kPlotSubtitle],
                  PlotFields({"Forecast", "Actual"}), b.text[kPlotVerticalAxis], b.vaxis_flag());
}

// The lines are 59 characters wide like the rule; a numeric line is 2 + 37 + 18 + 2. An added line
// must keep that width, and the closing rule, the loop bound and the count must move with it.
void WriteBox(const std::string& yname, int d, double sse, double sigma_e, int iterations, int T) {
  ClearPageBuffer();
  auto& L = OutputPageBuffer.line;
  const std::string rule = "+" + std::string(57, '-') + "+";
  L[1] = rule;
  L[2] = recio::FormatLine("('| ',A51,4X,' |')",
                           {"Model:y(t) = mu + bx + phi(1)y(t-1)...phi(p)y(t-p))"});
  L[3] = recio::FormatLine("('| ',A51,4X,' |')",
                           {"          + e(t) + theta(1)e(t-1)...theta(q)e(t-q))"});
  L[4] = recio::FormatLine("('| ',A51,4X,' |')",
                           {"      y(t) = [(1-L)^d]Y(t)  (differences))         "});
  L[5] = recio::FormatLine("('| ',A18,29X,A8,' |')", {"Dependent variable", yname});
  L[6] = recio::FormatLine("('| Raw data were differenced d = ',I2,' times.',16X,' |')", {d});
  L[7] = recio::FormatLine("('| ',A37,F18.6,' |')", {"Sum of squares at best estimates:    ", sse});
  L[8] = recio::FormatLine("('| ',A37,F18.6,' |')",
                           {"Estimated standard deviation of e(t):", sigma_e});
  L[9] = recio::FormatLine("('| For diagnostic checking, use IDENTIFY with residuals.',3X,'|')");
  L[10] = recio::FormatLine("('| ',A37,I18,' |')",
                            {"Number of iterations completed       ", iterations});
  L[11] = recio::FormatLine("('| ',A37,I18,' |')", {"Number of observations in the sample ", T});
  L[12] = rule;
  for (int i = 1; i <= 12; ++i) L[At(i)] = OutputLine(L[At(i)]);
  OutputPageBuffer.count = 12;
}

// Forecasts that run on into rows that hold no data are made (the regressors there must be
// ONE alone), and the run is told how far they reach, as SAMPLE does.
void WarnForecastsPastData(int last_row, int F) {
  // Summed in long long so that adding F cannot overflow, and cut at the active rows because the
  // forecast loop refuses rows beyond them. With last_row 95, F = 10, 100 data rows and at least
  // 105 active rows, the reach is 105 and the warning is given.
  const long long reach =
      std::min<long long>(static_cast<long long>(last_row) + F, DataAreaShape.ActiveRowCount);
  const int data_rows = DataAreaShape.DataRowMark - 1;
  if (reach <= data_rows) return;
  char text[64];
  std::snprintf(text, sizeof text, "ARMA forecasts reach row %lld; only %d rows hold data.", reach,
                data_rows);
  ReportErrorText(kForecastRowsWarning, text);
}

}  // namespace

void EstimateArmax(ModelCommandRecord& command) {
  SetExitCode(ExitCode::kFinished);
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int p = 0, d = 0, q = 0;
  if (!ReadOrders(p, d, q)) {
    SetExitCode(ExitCode::kSettingUp);
    return;
  }
  ModelVariableListRecord& Lst = ModelVariableList;
  // At least one entry is taken as the left side, so the regressors begin at entry 2 or later.
  const int lhs = std::max(Lst.lhs_count, 1);
  const int yv = Lst.Entry(1);
  std::vector<int> regressors;
  for (int i = 1; i <= Lst.rhs_count; ++i) regressors.push_back(Lst.Entry(lhs + i));
  const int K = static_cast<int>(regressors.size());
  const int npar = p + K + q;
  const int T = DataAreaShape.SampleCount;
  auto fail = [](int code, ExitCode exit_code) {
    Report(code);
    SetDescriptiveExitCode(exit_code);
  };
  if (K > kMaxRegressors || p > kMaxLagOrder || q > kMaxLagOrder || npar > kMaxParameters)
    return fail(kTooManyParameters, ExitCode::kSettingUp);
  // FitArmax can run with q = 0, but this command insists on a moving-average term.
  if (q == 0) return fail(kNoMovingAverage, ExitCode::kSettingUp);
  // This also keeps the later divisors T - d - p and T - d - q positive and the instrument sample
  // non-empty.
  if (T - npar - d < kLeastSpareObservations)
    return fail(kTooFewObservations, ExitCode::kSettingUp);

  // The series, once.
  std::vector<double> y, x, means(Z(K), 0.0);
  y.reserve(Z(T));
  x.reserve(Z(T) * Z(K));
  int last_row = 0;
  // Fills x by rows, the layout FitArmax indexes. last_row ends as the row of the last sample
  // observation, from which the forecasts go on.
  WalkSample(T, [&](int) {
    y.push_back(CurrentObservation[At(yv)]);
    for (int i = 0; i < K; ++i) {
      const double v = CurrentObservation[At(regressors[Z(i)])];
      x.push_back(v);
      means[Z(i)] += v / T;
    }
    last_row = DataAreaShape.CurrentRow;
  });
  // A missing value would enter the recursions as data: the command refuses it.
  for (int i = 0; i <= K; ++i) {
    const int v = i == 0 ? yv : regressors[Z(i - 1)];
    bool missing = false;
    for (int t = 0; t < T && !missing; ++t)
      missing = IsMissingValue(i == 0 ? y[Z(t)] : x[Z(t) * Z(K) + Z(i - 1)]);
    if (missing) {
      ReportErrorText(
          kMissingDataError,
          recio::FormatLine("('Variable ',A8,' has missing values. Cannot fit ARMA.')", {Name(v)}));
      SetExitCode(ExitCode::kSettingUp);
      return;
    }
  }
  bool instruments = false;
  std::vector<double> start;
  ReadStart(npar, instruments, start);
  const OptimizerSettingsRecord& O = OptimizerSettings;
  // A negative override means none, while 0 is a real limit.
  const int maxit =
      O.iteration_limit_override >= 0 ? O.iteration_limit_override : O.iteration_limit;
  ArmaxFit fit = FitArmax(y, x, K, p, d, q, instruments, start, maxit);
  switch (fit.status) {
    case 0:
      break;
    case kSingularStart:
      return fail(kSingularStart, ExitCode::kSingularMatrix);
    case kExplosiveMovingAverage:  // reported by the fit
      SetExitCode(ExitCode::kCriterionNotComputable);
      return;
    default:
      return fail(fit.status, ExitCode::kSingularMatrix);
  }
  // Not a failure: the results of the best vector still follow.
  if (fit.iteration_limit) {
    SetExitCode(ExitCode::kOptimizerStopped);
    WriteTraceLine(kIterationLimitText, static_cast<int>(kIterationLimitText.size()), 0);
    WriteOutputLine(kIterationLimitText);
    int err = 0;
    ReportErrorText(kIterationLimit, kIterationLimitText, err);
  }

  // Results.
  const std::string yname = Name(yv);
  // The same divisor is stored as kScalarNreg below, so the two must change together.
  const double sigma_e = std::sqrt(fit.sse / (T - d - q));
  WriteBox(yname, d, fit.sse, sigma_e, fit.iterations, T);
  EstimationResult r;
  // These arrays count from element 1 and those of the fit from 0, hence the shift by one in the
  // copies.
  r.b.assign(Z(npar) + 1, 0.0);
  r.V.assign(Z(npar) * Z(npar) + 1, 0.0);
  std::copy(fit.b.begin(), fit.b.end(), r.b.begin() + 1);
  std::copy(fit.V.begin(), fit.V.end(), r.V.begin() + 1);
  r.codes.assign(Z(npar) + 1, 0);
  r.aux.assign(Z(npar) + 2, 0.0);
  r.labels.names.assign(Z(npar) + 1, EngineName());
  for (int i = 1; i <= p; ++i) {
    r.codes[Z(i)] = -(kLabelSlotBase + i);
    r.label_slots.push_back({kLabelSlotBase + i, recio::FormatLine("(A3,'(',I2,')')", {"Phi", i})});
    r.labels.names[Z(i)] = EngineName(recio::FormatLine("(A5,I2,1X)", {"PHI  ", i}));
  }
  for (int i = 1; i <= K; ++i) {
    const int v = regressors[Z(i - 1)];
    const int slot = kLabelSlotBase + p + i;
    // Variable 1 is labelled as the constant and gets a negative code like the lag terms; other
    // regressors get a positive one.
    const bool one = v == 1;
    r.codes[Z(p + i)] = one ? -slot : slot;
    r.aux[Z(p + i)] = means[Z(i - 1)];
    const std::string name = Name(v);
    r.label_slots.push_back({slot, one ? std::string("Mu") : name});
    // The prefix and at most 6 characters make up to 8, so INCOME99 becomes B_INCOME.
    r.labels.names[Z(p + i)] =
        EngineName(one ? std::string("MU")
                       : "B_" + std::string(EngineName(name).upper().trimmed()).substr(0, 6));
  }
  for (int i = 1; i <= q; ++i) {
    const int slot = kLabelSlotBase + p + K + i;
    r.codes[Z(p + K + i)] = -slot;
    r.label_slots.push_back({slot, recio::FormatLine("(A5,'(',I1,')')", {"Theta", i})});
    r.labels.names[Z(p + K + i)] = EngineName(recio::FormatLine("(A5,I2,1X)", {"THETA", i}));
  }
  r.results_header = true;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarS, sigma_e},
               {kScalarSumsqdev, fit.sse},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(T - d - q)}};
  r.table_entry.label = "ARMAX";
  r.table_entry.statistics = {{"S.d.e(t)", sigma_e}};
  r.exit_code.reset();

  // Fitted values, forecasts and the predictions, after the stored results.
  const int F = std::max(S.form(1), 0);
  std::vector<double>& Y = fit.Y;
  std::vector<double>& e = fit.e;
  // The added zeros in e stand for the future disturbances in the forecast recursion.
  Y.resize(Z(T + F) + 1, 0.0);
  e.resize(Z(T + F) + 1, 0.0);
  std::vector<double> Fit(Z(T + F) + 1, 0.0);
  if (!PublishEstimates(r)) return;
  // Set again after publishing, so that the stopped state is the one that remains.
  if (fit.iteration_limit) SetExitCode(ExitCode::kOptimizerStopped);
  {
    // Residuals before d + p + 1 are 0, so the first p differenced values appear as fitted
    // exactly.
    for (int t = d + 1; t <= T; ++t) Fit[Z(t)] = Y[Z(t)] - e[Z(t)];
    if (F > 0) {
      WarnForecastsPastData(last_row, F);
      const RestoreOnExit full(DataAreaShape.FullSampleSwitch, 1);
      const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
      int row = last_row;
      for (int h = 1; h <= F; ++h) {
        const int t = T + h;
        Y[Z(t)] = 0.0;
        // The estimates are already published here; leaving now skips the listing, the kept
        // forecasts and the plot.
        if (row >= DataAreaShape.ActiveRowCount) {
          return fail(kBeyondRows, ExitCode::kSettingUp);
        }
        LoadObservationAfter(t, row);
        row = DataAreaShape.CurrentRow;
        for (int i = 1; i <= K; ++i) {
          const double v = CurrentObservation[At(regressors[Z(i - 1)])];
          if (IsMissingValue(v)) {
            return fail(kMissingForecastData, ExitCode::kSettingUp);
          }
          Y[Z(t)] += fit.b[Z(p + i - 1)] * v;
        }
        // Lags after T are earlier forecasts, and residuals after T are 0. With phi = 0.5, theta =
        // 0.4, Y(T) = 10, e(T) = 1 and no regressors, the forecasts are 5.4 and then 2.7.
        for (int j = 1; j <= p; ++j) Y[Z(t)] += fit.b[Z(j - 1)] * Y[Z(t - j)];
        for (int j = 1; j <= q; ++j) Y[Z(t)] += fit.b[Z(p + K + j - 1)] * e[Z(t - j)];
        Fit[Z(t)] = Y[Z(t)];
      }
    }
    // Must follow the forecast loop, which needs the differences and their residuals that are
    // overwritten here. With d of 2 or more the values stay differences.
    if (d == 1) {
      // Levels: in the sample y1 plus the cumulated fitted differences; the forecasts go on
      // from the last observed level, y(T) plus the cumulated forecast differences.
      Fit[1] = Y[1] = y[0];
      // Levels 10, 12, 13 with fitted differences 1.5 and 1.2 give fitted levels 11.5 and 12.7 and
      // residuals 0.5 and 0.3. A forecast difference of 0.8 gives 13.8, counted from the observed
      // 13.
      for (int t = 2; t <= T + F; ++t) {
        Fit[Z(t)] += t == T + 1 ? Y[Z(T)] : Fit[Z(t - 1)];
        Y[Z(t)] += Y[Z(t - 1)];
        e[Z(t)] = Y[Z(t)] - Fit[Z(t)];
      }
      for (int t = T + 1; t <= T + F; ++t) e[Z(t)] = 0.0;
    }
  }

  // The prediction matrix (actual, fitted, residual by columns) for the listing and the kept
  // variables.
  const int N = T + F;
  // Three columns of N from element 1. The actual column keeps the missing code after T, so
  // forecasts do not appear as data.
  std::vector<double> aux(3 * Z(N) + 1, MissingValueCode);
  for (int t = 1; t <= N; ++t) {
    if (t <= T) aux[Z(t)] = Y[Z(t)];
    aux[Z(N + t)] = Fit[Z(t)];
    aux[Z(2 * N + t)] = e[Z(t)];
  }
  {
    std::vector<int> list(Z(K) + 1, 0);
    for (int i = 1; i <= K; ++i) list[Z(i)] = regressors[Z(i - 1)];
    // The prediction routine is fed through the shared list: for this call the left-side count
    // holds the variable number of y and the instrument count a mode, so neither may be read as a
    // count here.
    const RestoreOnExit y_word(Lst.lhs_count, yv);
    const RestoreOnExit k_word(Lst.rhs_count, K);
    const RestoreOnExit kind_word(Lst.instrument_count, static_cast<int>(kPredictSuppliedValues));
    const RestoreOnExit count(DataAreaShape.SampleCount, N);
    ComputePredictionsAndResiduals(list.data(), r.b.data(), aux.data());
  }
  // The forecasts go to the rows directly after the last sample row.
  const int keep = KeepSlot(2);
  if (F > 0 && keep > 1)
    for (int h = 1; h <= F; ++h) StoreDataCell(last_row + h, keep - 1, Fit[Z(T + h)]);
  if (command.family_options.Read<TimeSeriesOptionsRecord>().plot != 0)
    PlotForecasts(yv, p, T, F, Y, Fit, command.plot_texts);
}

}  // namespace tbk
