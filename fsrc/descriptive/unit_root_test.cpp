// The augmented Dickey-Fuller test (see unit_root_test.h).
#include "fsrc/descriptive/unit_root_test.h"

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Depth of the lag buffer. A test with L lags reads back to h[L + 1], so L + 1 must not exceed
// this; with the 10 lags the header allows, the deepest read is h[11].
constexpr int kHistory = 20;

// Critical values by type (1..3), significance (.01, .025, .05, .10) and sample-size class
// (n' <= 38, 39..75, 76..100, above 100).
using CriticalTable = std::array<std::array<std::array<double, 4>, 4>, 3>;
// Indexed [type - 1][significance][size class]. WriteBox prints the first three significance rows,
// so the .10 row never reaches the box.
constexpr CriticalTable kTau = {{
    {{{-2.66, -2.62, -2.60, -2.58},
      {-2.26, -2.25, -2.24, -2.23},
      {-1.95, -1.95, -1.95, -1.95},
      {-1.60, -1.61, -1.61, -1.62}}},
    {{{-3.75, -3.59, -3.50, -3.42},
      {-3.33, -3.23, -3.17, -3.12},
      {-2.99, -2.93, -2.90, -2.86},
      {-2.64, -2.60, -2.58, -2.57}}},
    {{{-4.38, -4.15, -4.04, -3.96},
      {-3.95, -3.80, -3.69, -3.66},
      {-3.60, -3.50, -3.45, -3.41},
      {-3.24, -3.18, -3.15, -3.13}}},
}};
constexpr CriticalTable kGamma = {{
    {{{-11.8, -12.8, -13.3, -13.8},
      {-9.3, -9.9, -10.2, -10.5},
      {-7.3, -7.7, -7.9, -8.1},
      {-5.3, -5.5, -5.6, -5.7}}},
    {{{-17.2, -18.9, -19.8, -20.7},
      {-14.6, -15.7, -16.3, -16.9},
      {-12.5, -13.3, -13.7, -14.1},
      {-10.2, -10.7, -11.0, -11.3}}},
    {{{-22.5, -25.8, -27.4, -29.4},
      {-20.0, -22.4, -23.7, -24.4},
      {-17.9, -19.7, -20.6, -21.7},
      {-15.6, -16.8, -17.5, -18.3}}},
}};

AdfStatistics last_statistics;

// Turns the count of observations used, n', into the column of both tables; 75 still gives class
// 1, while 76 gives class 2.
int SizeClass(int n) {
  if (n <= 38) return 0;
  if (n <= 75) return 1;
  if (n <= 100) return 2;
  return 3;
}

void WriteBox(int variable, int type, int lags, const AdfStatistics& s) {
  EngineName name;
  GetVariableName(variable, name);
  const std::string rule = "+----------------------------------------------+";
  static const char* const kForms[] = {"| Form: Random walk                            |",
                                       "| Form: Random walk with drift                 |",
                                       "| Form: Random walk with drift and trend       |"};
  const int c = SizeClass(s.n);
  auto row = [&](const CriticalTable& t) {
    const auto& v = t[static_cast<std::size_t>(type - 1)];
    return recio::FormatLine("('| 01 is ',F6.2,', .025 is ',F6.2,', .05 is ',F6.2,'  |')",
                             {v[0][static_cast<std::size_t>(c)], v[1][static_cast<std::size_t>(c)],
                              v[2][static_cast<std::size_t>(c)]});
  };
  ClearPageBuffer();
  auto& L = OutputPageBuffer.line;
  L[1] = rule;
  L[2] = recio::FormatLine("('| Augmented Dickey Fuller Test for ',A8,'    |')",
                           {std::string(name.padded())});
  L[3] = kForms[type - 1];
  L[4] = recio::FormatLine("('| Number of lagged differences in model is ',I3,' |')", {lags});
  L[5] = recio::FormatLine("('| DF(tau) = ',F10.5,', DF(gamma) = ',F10.5,' |')", {s.tau, s.gamma});
  L[6] = recio::FormatLine("('| Critical values for ',I5,' observations:      |')", {s.n});
  L[7] = "| DF(tau)                                      |";
  L[8] = row(kTau);
  L[9] = "| DF(gamma)                                    |";
  L[10] = row(kGamma);
  L[11] = rule;
  for (int i = 1; i <= 11; ++i) L[At(i)] = OutputLine(L[At(i)]);
  OutputPageBuffer.count = 11;
  FlushPageBuffer();
}

}  // namespace

AdfStatistics LastAdfStatistics() {
  return last_statistics;
}

// Least squares in one pass over the sample: the cross products are accumulated, inverted in
// place, and the residual sum follows from them without a second pass. Coefficient order is fixed:
// y(t-1) first, then constant and trend as the type asks, then the lagged differences from type +
// 1 on.
int ComputeAugmentedDickeyFullerTest(int variable, int type, int lags, double& result) {
  if (IsImputationRunActive()) return kAdfDone;
  result = 0.0;
  const int K = type + lags;
  const int T = DataAreaShape.SampleCount;
  // Type 3 with 2 lags gives K = 5 regressors, so a sample of 8 is refused and 9 goes on.
  if (K + 3 >= T) return kAdfTooFewObservations;
  const std::size_t k = static_cast<std::size_t>(K);
  // S is filled as a packed lower triangle from slot 1 but read after the inversion as a full K by
  // K matrix, hence K * K slots. Slot 0 of each array is unused.
  std::vector<double> S(k * k + 1, 0.0), Xy(k + 1, 0.0), z(k + 1, 0.0), work(k + 1, 0.0);
  std::array<double, kHistory + 1> h{};  // h[0] the current value, h[j] j observations back
  double yy = 0.0;
  WalkSample(T, [&](int t) {
    // Shifted from the far end, so no value is overwritten before it has moved. This has to happen
    // for the skipped early observations too, since they fill the history.
    for (int j = kHistory; j >= 1; --j)
      h[static_cast<std::size_t>(j)] = h[static_cast<std::size_t>(j - 1)];
    const double y = CurrentObservation[At(variable)];
    h[0] = y;
    // The first usable observation is t = L + 2. With 2 lags, t = 4 uses y(3), y(3) - y(2) and
    // y(2) - y(1); any earlier t would reach zeros left in h. The trend below therefore starts at
    // 1.
    if (t <= lags + 1) return;
    z[1] = h[1];
    if (type >= 2) z[2] = 1.0;
    if (type == 3) z[3] = t - lags - 1;
    for (int j = 1; j <= lags; ++j)
      z[static_cast<std::size_t>(type + j)] =
          h[static_cast<std::size_t>(j)] - h[static_cast<std::size_t>(j + 1)];
    std::size_t m = 0;
    for (std::size_t i = 1; i <= k; ++i) {
      for (std::size_t j = 1; j <= i; ++j) S[++m] += z[i] * z[j];
      Xy[i] += y * z[i];
    }
    yy += y * y;
  });
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, S.data(), work.data(), 1, 0, status);
  if (status != 0) return kAdfSingular;
  std::vector<double> c(k + 1, 0.0);
  // The coefficients times X'y give the uncentered explained sum of squares, which is subtracted
  // from yy to get the residual sum.
  double fit = 0.0;
  const Mat1<const double> inverse(S, K, K);
  for (int i = 1; i <= K; ++i) {
    for (int j = 1; j <= K; ++j) c[Z(i)] += inverse(i, j) * Xy[Z(j)];
    fit += c[Z(i)] * Xy[Z(i)];
  }
  const double ssr = yy - fit;
  const double df = T - lags - 1 - K;
  const double s2 = ssr / df;
  // A perfect fit leaves only rounding in the residuals.
  if (s2 <= 0.0 || ssr <= 1e-13 * yy) return kAdfPerfectFit;
  AdfStatistics s;
  // The t ratio against a coefficient of 1, not 0; S[1] is the (1,1) element of the inverse. An
  // estimate of 0.9 with standard error 0.05 gives -2.
  s.tau = (c[1] - 1.0) / std::sqrt(s2 * S[1]);
  // One minus the sum of the lagged-difference coefficients. With T = 100, an estimate of 0.9 and
  // a sum of 0.2, gamma is 100 * (-0.1) / 0.8 = -12.5. A zero or negative w has no usable ratio
  // and ends the test.
  double w = 1.0;
  for (int j = 1; j <= lags; ++j) w -= c[static_cast<std::size_t>(type + j)];
  if (w <= 0.0) return kAdfUnstable;
  s.gamma = T * (c[1] - 1.0) / w;
  s.n = T - lags - 1;
  // Stored only once all checks have passed, so a failed call leaves the previous statistics in
  // place.
  last_statistics = s;
  WriteBox(variable, type, lags, s);
  return kAdfDone;
}

}  // namespace tbk
