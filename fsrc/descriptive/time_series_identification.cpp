// IDENTIFY and SPECTRAL (see time_series_identification.h). Each series is read once over the
// current sample; the autocovariances are the sums of d(t) d(t-j) over the weight total W
// (the number of observations for unweighted data), d the deviations from the mean.
#include "fsrc/descriptive/time_series_identification.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/result_matrix_labels.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/descriptive/time_series_options.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Reads each listed series into memory, checks that it can be used, and either identifies its
// autocorrelation structure or estimates its spectral density. Both commands share one path: the
// option check and the sample limits come first, then for each variable ReadSeries, CheckSeries,
// Autocovariances and the command's own calculation. CheckSeries must come before any calculation,
// because the later steps divide by the variance c(0). A refused series is reported and passed
// over, and the loop goes on. Results go to the output and to one fixed matrix slot, so each
// usable series replaces the results of the one before it.
constexpr int kNoLagsError = 318;
constexpr int kSeriesError = 500;
constexpr int kSpectrumError = 501;
constexpr int kSingularPartialsError = 204;
// Also keeps the lag number within the two digits that the LASTIDEN row labels give it.
constexpr int kMaxLags = 25;
constexpr int kLagsCutWarning = 1280;
constexpr int kMaxSpectrumObservations = 2000;
constexpr int kThirdMatrixSlot = 3;
constexpr double kLeastDeviation = 1e-7;
constexpr const char* kChartBorder =
    "----+-------------------------------+-------+-------------------------------+";

// One listed series over the current sample.
struct Series {
  int variable = 0;
  std::string name;
  std::vector<double> x;
  double W = 0.0;  // the weight total: the mean's divisor
  double mean = 0.0;
  // ReadSeries only sets this flag and still stores the missing value in x and adds it to the sum,
  // so x and mean mean nothing until CheckSeries has passed the series.
  bool missing = false;
};

// The listed variables (ONE, _SAMPLE_ and bracketed names left out).
std::vector<int> ListedSeries() {
  ModelVariableListRecord& L = ModelVariableList;
  std::vector<int> out;
  for (int i = 0; i < L.rhs_count; ++i) {
    // The right-hand variables follow the left-hand ones in a list counted from 1: with one
    // left-hand and two right-hand variables, entries 2 and 3 are read. The sign of an entry is
    // dropped. List order is kept, and a variable listed twice is analysed twice.
    const int v = std::abs(L.Entry(L.lhs_count + 1 + i));
    if (v <= 1) continue;
    EngineName name;
    GetVariableName(v, name);
    if (name.upper().trimmed() == "_SAMPLE_" || name[7] == ']') continue;
    out.push_back(v);
  }
  return out;
}

// The series of variable v: its values, its weight total (the count of observations, or with
// ;Wts= the weights as the descriptive table scales them) and its mean.
Series ReadSeries(int v) {
  Series s;
  s.variable = v;
  EngineName name;
  GetVariableName(v, name);
  s.name = std::string(name.padded());
  const ModelVariableListRecord& L = ModelVariableList;
  const int wvar = L.weight_variable > 1 ? L.weight_variable : 0;
  double weights = 0.0;
  int counted = 0;
  // The values are stored as read; the weights enter only through the total W. An observation with
  // a missing weight still gives its value to x but adds nothing to the weight sum or to the count
  // of valid weights.
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double x = CurrentObservation[At(v)];
    if (IsDescribedMissing(x)) s.missing = true;
    s.x.push_back(x);
    if (wvar != 0) {
      const double w = CurrentObservation[At(wvar)];
      if (!IsDescribedMissing(w)) {
        weights += w;
        ++counted;
      }
    }
  });
  const auto n = static_cast<double>(s.x.size());
  // Scaled weights sum to the count of valid weights; the ",N" form keeps them as given.
  if (wvar == 0)
    s.W = n;
  else if (std::fabs(L.weight_scale - 1.0) > 0.0001)
    s.W = counted;
  else
    s.W = weights;
  double sum = 0.0;
  for (double x : s.x) sum += x;
  // A zero or negative weight total gives mean 0 instead of a division by zero.
  s.mean = s.W > 0.0 ? sum / s.W : 0.0;
  return s;
}

// Error 500 for a series that cannot be used (EXITCODE 5; the next series follows). True
// when the series is usable.
bool CheckSeries(const Series& s) {
  std::string text;
  // Missing values are tested first, since a deviation computed with them would say nothing about
  // the series.
  if (s.missing) {
    text =
        recio::FormatLine("('Variable ',A8,' has missing values. Cannot compute ACF.')", {s.name});
  } else {
    double ss = 0.0;
    for (double x : s.x) ss += (x - s.mean) * (x - s.mean);
    const double n = static_cast<double>(s.x.size());
    // A single observation counts as no variation, so it is refused by the test below instead of
    // dividing by n - 1 = 0.
    const double sd = n > 1.0 ? std::sqrt(ss / (n - 1.0)) : 0.0;
    // The limit is absolute, not relative to the mean: a series measured in units so small that
    // its deviation is 1e-8 is refused too. Passing it keeps c(0) above zero for the divisions by
    // c[0] in IdentifySeries and SpectrumOfSeries.
    if (sd < kLeastDeviation)
      text =
          recio::FormatLine("('Variable ',A8,' has no variation. Cannot compute ACF.')", {s.name});
  }
  if (text.empty()) return true;
  ReportErrorText(kSeriesError, text);
  // No later step in the command loops sets the code back, so one refused series marks the whole
  // command even when the others succeed.
  SetExitCode(ExitCode::kSettingUp);
  return false;
}

// c(0..lags): the sums of d(t) d(t-j) over W.
std::vector<double> Autocovariances(const Series& s, int lags) {
  std::vector<double> c(static_cast<std::size_t>(lags) + 1, 0.0);
  const auto n = static_cast<int>(s.x.size());
  for (int t = 0; t < n; ++t) {
    const double d = s.x[static_cast<std::size_t>(t)] - s.mean;
    // The bound j <= t leaves out products that reach before the first observation, so c(j) has n
    // - j terms but the same divisor W as c(0). The work grows as n times lags, about two million
    // products for 2000 observations with all lags.
    for (int j = 0; j <= lags && j <= t; ++j)
      c[static_cast<std::size_t>(j)] += d / s.W * (s.x[static_cast<std::size_t>(t - j)] - s.mean);
  }
  return c;
}

// The third matrix slot under name, rows x 2 (r(i), v(i) by rows).
void StoreThirdMatrix(const char* name, const std::vector<double>& a,
                      const std::vector<double>& b) {
  const auto rows = static_cast<int>(a.size());
  // Element 0 is a filler, because the vector is handed over counted from 1. For a = {0.5, 0.2}
  // and b = {0.5, -0.1} it holds 0, 0.5, 0.5, 0.2, -0.1. b must be at least as long as a.
  std::vector<double> s(1, 0.0);
  for (int i = 0; i < rows; ++i) {
    s.push_back(a[static_cast<std::size_t>(i)]);
    s.push_back(b[static_cast<std::size_t>(i)]);
  }
  MatrixTable.name[At(kThirdMatrixSlot)] = EngineName(name);
  StoreEstimationVectors(nullptr, nullptr, s.data(), 0, 2 * rows);
  // The store call is told only the length 2 * rows, so the rows x 2 shape is set here after it.
  MatrixTable.rows[At(kThirdMatrixSlot)] = rows;
  MatrixTable.columns[At(kThirdMatrixSlot)] = 2;
}

// ---------------------------------------------------------------- IDENTIFY

// The partial autocorrelations by the Yule-Walker equations: phi(j) is the last coefficient
// of the regression of d(t) on its first j lags (zeros before the series starts). False
// after error 204.
bool YuleWalkerPartials(const Series& s, int p, std::vector<double>& phi) {
  const auto n = static_cast<int>(s.x.size());
  // M: the cross products of the lagged deviations (full p x p); g(j): sum d(t) d(t-j).
  std::vector<double> M(static_cast<std::size_t>(p * p), 0.0), g(static_cast<std::size_t>(p), 0.0);
  // lag[a] holds d(t-1-a). It starts at zero, which supplies the zeros before the series begins.
  std::vector<double> lag(static_cast<std::size_t>(p), 0.0);
  for (int t = 0; t < n; ++t) {
    const double d = s.x[static_cast<std::size_t>(t)] - s.mean;
    for (int a = 0; a < p; ++a) {
      const double la = lag[static_cast<std::size_t>(a)];
      g[static_cast<std::size_t>(a)] += d * la;
      for (int b = 0; b <= a; ++b)
        M[static_cast<std::size_t>(a * p + b)] += la * lag[static_cast<std::size_t>(b)];
    }
    // Shifts from the far end so that no lag is overwritten before it has been moved. It must
    // follow the sums above, which need the lags of the current t.
    for (int a = p - 1; a > 0; --a)
      lag[static_cast<std::size_t>(a)] = lag[static_cast<std::size_t>(a - 1)];
    lag[0] = d;
  }
  phi.assign(static_cast<std::size_t>(p), 0.0);
  // Each order j solves its own system from the same M and g, so the block is copied afresh: the
  // inversion works in place and destroys A.
  for (int j = 1; j <= p; ++j) {
    // The leading j x j block, packed (lower triangle by rows), with room for its full form.
    std::vector<double> A(static_cast<std::size_t>(j * j) + 1, 0.0),
        work(static_cast<std::size_t>(j) + 1, 0.0);
    int e = 0;
    // Packing starts at A[1], as the inversion counts from 1. For j = 2 the elements 1 to 3 are
    // M(0,0), M(1,0) and M(1,1); only the lower triangle of M was ever filled.
    for (int a = 0; a < j; ++a)
      for (int b = 0; b <= a; ++b)
        A[static_cast<std::size_t>(++e)] = M[static_cast<std::size_t>(a * p + b)];
    double logdet = 0.0;
    int status = 0;
    InvertPackedSymmetricMatrix(logdet, j, A.data(), work.data(), 1, kSingularPartialsError,
                                status);
    if (status != 0) return false;
    // After the inversion A is read as a full j x j matrix, and its last row times g gives the
    // last coefficient alone. For j = 3 that row is elements 7 to 9.
    double v = 0.0;
    for (int b = 0; b < j; ++b)
      v += A[static_cast<std::size_t>((j - 1) * j + b + 1)] * g[static_cast<std::size_t>(b)];
    phi[static_cast<std::size_t>(j - 1)] = v;
  }
  return true;
}

// A bar of length nint(|v| 11), at least 1 and at most 11, either side of the axis at
// position axis (0-based) of a field of width characters.
std::string Bar(double v, int width, int axis) {
  std::string field(static_cast<std::size_t>(width), ' ');
  field[static_cast<std::size_t>(axis)] = '|';
  if (v == 0.0) return field;
  // 0.5 gives 5.5, rounded to 6 stars; 0.02 rounds to 0 but still shows one star, so only an exact
  // zero has no bar. The cap of 11 keeps the stars inside the field for both callers: width 23
  // with axis 11, and width 24 with axis 12.
  const int length = std::clamp(static_cast<int>(std::round(std::fabs(v) * 11.0)), 1, 11);
  for (int k = 1; k <= length; ++k)
    field[static_cast<std::size_t>(v > 0.0 ? axis + k : axis - k)] = '*';
  return field;
}

void WriteIdentifyReport(const Series& s, int p, const std::vector<double>& r,
                         const std::vector<double>& phi, bool burg, double q_bp, double q_lb) {
  const auto N = static_cast<double>(s.x.size());
  double p_bp = 0.0, p_lb = 0.0;
  ChiSquaredProbability(p, q_bp, p_bp);
  ChiSquaredProbability(p, q_lb, p_lb);
  WriteResultsHeader(0);
  WriteOutputFormat("('Time series identification for ',A8)", {s.name});
  WriteOutputFormat("(2(A22,F11.4,6X))",
                    {"Box-Pierce Statistic =", q_bp, "Box-Ljung Statistic  =", q_lb});
  WriteOutputFormat("(2(A22,I11,6X))", {"Degrees of freedom   =", p, "Degrees of freedom   =", p});
  WriteOutputFormat("(2(A22,F11.4,6X))",
                    {"Significance level   =", p_bp, "Significance level   =", p_lb});
  WriteOutputFormat("(A1,1X,'=>',1X,A1,'coefficient',A1,1X,'> 2/sqrt(N) or > 95% significant.')",
                    {"*", "|", "|"});
  WriteOutputLine(burg ? "PACF and Rho(1) computed using method of Burg"
                       : "PACF is computed using Yule-Walker equations.");
  WriteOutputLine(kChartBorder);
  WriteOutputFormat(
      "('Lag ',A1,2X,A29,A1,'Box/Prc',A1,4X,A27,A1)",
      {"|", "Autocorrelation Function     ", "|", "|", "Partial Autocorrelations   ", "|"});
  WriteOutputLine(kChartBorder);
  // About two standard errors of a coefficient when the series is white noise: with W = 100 the
  // bound is 0.2, so 0.25 is starred and 0.15 is not.
  const double bound = 2.0 / std::sqrt(s.W);
  double q = 0.0;
  for (int j = 1; j <= p; ++j) {
    const double rj = r[static_cast<std::size_t>(j - 1)], pj = phi[static_cast<std::size_t>(j - 1)];
    // q runs on from lag to lag, so row j shows the Box-Pierce statistic of the first j lags,
    // tested with j degrees of freedom. With N = 100, r(1) = 0.3 and r(2) = 0.1 the rows show 9
    // and 10.
    q += N * rj * rj;
    double pq = 0.0;
    ChiSquaredProbability(j, q, pq);
    WriteOutputFormat("(I3,1X,A1,F5.3,A1,A1,A23,1X,A1,F6.2,A1,A1,F5.3,A1,A1,A24,A1)",
                      {j, "|", rj, std::fabs(rj) > bound ? "*" : " ", "|", Bar(rj, 23, 11), "|", q,
                       pq < 0.05 ? "*" : " ", "|", pj, std::fabs(pj) > bound ? "*" : " ", "|",
                       Bar(pj, 24, 12), "|"});
  }
  WriteOutputLine(kChartBorder);
}

// ACF_PACF (third matrix slot), NLAG and LASTIDEN with its labels.
void StoreIdentifyResults(int p, const std::vector<double>& r, const std::vector<double>& phi) {
  StoreThirdMatrix("ACF_PACF", r, phi);
  ScalarTable.name[At(kScalarTheta)] = EngineName("NLAG");
  SetResultScalar(kScalarTheta, p);
  std::vector<double> values;
  ResultMatrixLabelEntry labels{
      EngineName("LASTIDEN"), {}, {EngineName("AutoCorr"), EngineName("PartlACF")}, {}};
  // Fills the matrix by rows, one lag per row, here counted from 0 without the filler element that
  // StoreThirdMatrix needs. The label of lag 3 is "Lag - 03".
  for (int j = 1; j <= p; ++j) {
    values.push_back(r[static_cast<std::size_t>(j - 1)]);
    values.push_back(phi[static_cast<std::size_t>(j - 1)]);
    labels.rows.emplace_back(recio::FormatLine("('Lag - ',I2.2)", {j}));
  }
  int err = 0;
  StoreNamedMatrix(values, EngineName("LASTIDEN"), p, 2, err);
  // On failure the labels and the closing message are skipped, while ACF_PACF and NLAG are already
  // stored and stay.
  if (err != 0) return;
  SetResultMatrixLabels(std::move(labels));
  WriteOutputLine("Time series identification results are in matrix LASTIDEN");
}

void IdentifySeries(const Series& s, int p, bool burg) {
  const auto N = static_cast<double>(s.x.size());
  const std::vector<double> c = Autocovariances(s, p);
  std::vector<double> r(static_cast<std::size_t>(p));
  for (int j = 1; j <= p; ++j)
    r[static_cast<std::size_t>(j - 1)] = c[static_cast<std::size_t>(j)] / c[0];
  double q_bp = 0.0, q_lb = 0.0;
  for (int j = 1; j <= p; ++j) {
    const double r2 = r[static_cast<std::size_t>(j - 1)] * r[static_cast<std::size_t>(j - 1)];
    q_bp += N * r2;
    // The Box-Ljung form gives higher lags more weight, since they rest on fewer products. With N
    // = 100 and r(1) = 0.3, lag 1 adds 9 to Box-Pierce and 100 * 102 / 99 * 0.09, about 9.27,
    // here. N - j stays positive because p is at most N/4.
    q_lb += N * (N + 2.0) / (N - j) * r2;
  }
  std::vector<double> phi;
  if (burg) {
    std::vector<double> d;
    for (double x : s.x) d.push_back(x - s.mean);
    phi = ComputeBurgCoefficients(d, p);
    // The first partial autocorrelation equals the first autocorrelation by definition, so Burg's
    // estimate serves as both. Both Q statistics are already summed at this point.
    r[0] = phi[0];
  } else {
    // After a singular block nothing is printed or stored for this series; the caller goes on to
    // the next.
    if (!YuleWalkerPartials(s, p, phi)) return;
    // The regression's phi(1) divides by a sum of squares without the last observation, so it
    // differs a little from r(1); the two are made equal here.
    phi[0] = r[0];
  }
  WriteIdentifyReport(s, p, r, phi, burg, q_bp, q_lb);
  StoreIdentifyResults(p, r, phi);
}

// ---------------------------------------------------------------- SPECTRAL

const char* WindowName(int code) {
  switch (code) {
    case 2:
      return "Bartlett";
    case 3:
      return "Tukey";
    case 4:
      return "Parzen";
    default:
      return "None";
  }
}

void PlotSpectrum(const Series& s, const std::vector<float>& freq, const std::vector<float>& sdf,
                  float smin, float smax, const PlotRequestBlockRecord& b) {
  std::array<float, 4> range = {0.0F, 0.5F, smin - 0.1F * std::fabs(smin),
                                smax + 0.1F * std::fabs(smax)};
  // The vertical range is widened by a tenth at each end, but starts at 0 when no value is
  // negative: values from -0.1 to 0.5 give -0.11 to 0.55, values from 0.1 to 0.5 give 0 to 0.55.
  if (smin >= 0.0F) range[2] = 0.0F;
  int widened = 0, x_intervals = 2, x_minor = 0, y_intervals = 2, y_minor = 0;
  std::vector<std::string> x_labels, y_labels;
  std::string x_scale, y_scale;
  // Both scales must be computed before XYPlotControl, which is built from their interval and
  // minor counts.
  ComputeAxisScale(freq, widened, range[0], range[1], x_intervals, x_minor, x_labels, x_scale);
  ComputeAxisScale(sdf, widened, range[2], range[3], y_intervals, y_minor, y_labels, y_scale);
  std::vector<int> control = XYPlotControl(x_intervals, y_intervals, x_minor, y_minor, 1, 0);
  std::vector<float> values(freq);
  // All the frequencies come first, then all the densities in the same order.
  values.insert(values.end(), sdf.begin(), sdf.end());
  const std::string title =
      b.title_flag() != 0
          ? b.text[kPlotTitle]
          : PlotField(recio::FormatLine("('Spectral Density Function for ',A8)", {s.name}),
                      kPlotTextLength);
  SendPlotRequest(b, static_cast<int>(freq.size()), values, range, control, "Freq/2pi", x_scale,
                  PlotFields(x_labels), "Spectrum", y_scale, PlotFields(y_labels), 1, title,
                  b.subtitle_flag(), b.text[kPlotSubtitle], PlotFields({"Spectrum"}),
                  b.text[kPlotVerticalAxis], b.vaxis_flag());
}

void SpectrumOfSeries(const Series& s, int window, bool truncated,
                      const PlotRequestBlockRecord& texts) {
  const auto n = static_cast<int>(s.x.size());
  const std::vector<double> c = Autocovariances(s, n - 1);
  const int l = n / 2;
  // Truncation keeps about 2 sqrt(W) lags: 20 for W = 100. In a very short sample this can pass
  // the last lag (W = 4 gives 4, with lags only up to 3), hence the test k < n in the sum.
  const int M = truncated ? 2 * static_cast<int>(std::sqrt(s.W)) : n - 1;
  std::vector<double> freq(static_cast<std::size_t>(l)), sdf(static_cast<std::size_t>(l));
  double smin = 1e10, smax = -1e10;
  for (int j = 1; j <= l; ++j) {
    // The l points run evenly from 0 to pi with both ends included. For n = 10, l is 5 and the
    // stored frequencies are 0, 0.125, 0.25, 0.375 and 0.5 cycles per observation.
    const double lambda = std::numbers::pi * (j - 1) / (l - 1);
    double sum = 1.0;
    for (int k = 1; k <= M && k < n; ++k)
      sum += 2.0 * std::cos(k * lambda) * (c[static_cast<std::size_t>(k)] / c[0]) *
             LagWindowWeight(window, k, n);
    const double value = sum / (2.0 * std::numbers::pi);
    freq[static_cast<std::size_t>(j - 1)] = lambda / (2.0 * std::numbers::pi);
    sdf[static_cast<std::size_t>(j - 1)] = value;
    smin = std::min(smin, value);
    smax = std::max(smax, value);
  }
  // With no window, no truncation and no weights the sum at frequency zero is the square of the
  // summed deviations over their sum of squares, which is zero but for rounding. This clears that
  // residue, and any negative value there.
  if (sdf[0] < 1e-8) sdf[0] = 0.0;
  StoreThirdMatrix("FREQ_SDF", freq, sdf);
  WriteOutputFormat("('Spectral density computed for ',A8)", {s.name});
  WriteOutputFormat("('Computed for',I5,' lags. Window = ',A8)",
                    {l, PlotField(WindowName(window))});
  WriteOutputFormat("('Sum is ',A14)", {PlotField(truncated ? "truncated" : "not truncated", 14)});
  WriteOutputLine("Matrix FREQ_SDF contains the results.");
  WriteOutputLine("");
  std::vector<float> f(freq.begin(), freq.end()), v(sdf.begin(), sdf.end());
  PlotSpectrum(s, f, v, static_cast<float>(smin), static_cast<float>(smax), texts);
}

}  // namespace

std::vector<double> ComputeBurgCoefficients(std::span<const double> series, int lags) {
  const auto n = static_cast<int>(series.size());
  std::vector<double> f(series.begin(), series.end()), b(series.begin(), series.end());
  std::vector<double> out(static_cast<std::size_t>(std::max(lags, 0)), 0.0);
  // f and b hold the forward and backward prediction errors of order k - 1. Each pass finds one
  // reflection coefficient and updates both. Lags at or beyond the series length keep the value 0.
  for (int k = 1; k <= lags && k < n; ++k) {
    double num = 0.0, den = 0.0;
    for (int t = k; t < n; ++t) {
      const double ft = f[static_cast<std::size_t>(t)], bt = b[static_cast<std::size_t>(t - 1)];
      num += ft * bt;
      den += ft * ft + bt * bt;
    }
    // den is at least twice |num|, so phi lies between -1 and 1. A perfectly predicted series
    // leaves no errors: 1, -1, 1, -1 gives phi(1) = -3 * 2 / 6 = -1, then den = 0 and phi(2) = 0.
    const double phi = den > 0.0 ? 2.0 * num / den : 0.0;
    out[static_cast<std::size_t>(k - 1)] = phi;
    // From the old values: the backward errors run from the end, so b(t-1) is still old.
    for (int t = n - 1; t >= k; --t) {
      const double ft = f[static_cast<std::size_t>(t)], bt = b[static_cast<std::size_t>(t - 1)];
      f[static_cast<std::size_t>(t)] = ft - phi * bt;
      b[static_cast<std::size_t>(t)] = bt - phi * ft;
    }
  }
  return out;
}

double LagWindowWeight(int code, int k, int n) {
  // n must be above 1. At the last lag, k = n - 1, u is 1 and the three windows reach 0.
  const double u = static_cast<double>(k) / (n - 1);
  switch (code) {
    case 2:
      return 1.0 - u;
    case 3:
      return (1.0 + std::cos(std::numbers::pi * u)) / 2.0;
    case 4:
      // The two pieces meet at u = 0.5, where both give 0.25. With n = 101, lag 25 gets 1 - 6 *
      // 0.0625 * 0.75 = 0.71875 and lag 60 gets 2 * 0.4 cubed = 0.128.
      return k <= n / 2 ? 1.0 - 6.0 * u * u * (1.0 - u) : 2.0 * std::pow(1.0 - u, 3);
    default:
      return 1.0;
  }
}

void RunIdentifyCommand(ModelCommandRecord&) {
  if (RefuseUnbuiltSubcommand("IDENTIFY;", {"RHS", "PDS", "ALG", "WTS"})) return;
  // Set first as the normal outcome, so that the error paths below can replace it.
  SetExitCode(ExitCode::kFinished);
  const int requested = ModelCommandSwitches.form(1);
  if (requested <= 0) {
    int err = 0;
    ReportError(kNoLagsError, err);
    SetExitCode(ExitCode::kSettingUp);
    return;
  }
  const int N = DataAreaShape.SampleCount;
  // N / 4 is a whole-number division: 60 observations with 20 lags requested give 15 and a
  // warning. With fewer than 4 observations p is 0, and the error below is given instead of the
  // warning.
  const int p = std::min({requested, kMaxLags, N / 4});
  if (p >= 1 && p < requested) {
    char text[64];
    std::snprintf(text, sizeof text, "IDENTIFY ;Pds=%d: %d lags used (at most 25 and N/4).",
                  requested, p);
    ReportErrorText(kLagsCutWarning, text);
  }
  if (p < 1) {
    ReportErrorText(kSeriesError,
                    recio::FormatLine("('Too few observations (',I5,') to compute ACF.')", {N}));
    SetExitCode(ExitCode::kSettingUp);
    return;
  }
  const bool burg =
      ModelCommandSwitchesRecord::method_given() != 0 && OptimizerSettings.method == 0;
  for (int v : ListedSeries()) {
    const Series s = ReadSeries(v);
    if (!CheckSeries(s)) continue;
    IdentifySeries(s, p, burg);
  }
}

void RunSpectralCommand(ModelCommandRecord& command) {
  if (RefuseUnbuiltSubcommand("SPECTRAL;", {"RHS", "WIN", "TRU", "WTS", "TIT", "SUB", "VAX"}))
    return;
  SetExitCode(ExitCode::kFinished);
  const int N = DataAreaShape.SampleCount;
  if (N > kMaxSpectrumObservations) {
    ReportErrorText(kSpectrumError, "Sample size too large (> 2000) for spectrum");
    return;
  }
  // With fewer than 4 observations there would be at most one frequency, and SpectrumOfSeries
  // would divide by l - 1 = 0 or have no points at all.
  if (N < 4) {
    ReportErrorText(kSpectrumError, "Sample size too small (< 4) for spectrum");
    return;
  }
  const TimeSeriesOptionsRecord keys = command.family_options.Read<TimeSeriesOptionsRecord>();
  // The added 0.25 guards the cut to a whole number against a value stored just below it: 2.9999
  // still gives 3. Codes outside 1 to 4 fall back to 1, which means no window.
  int window = static_cast<int>(keys.spectral_window + 0.25);
  if (window < 1 || window > 4) window = 1;
  const bool truncated = keys.truncated == 1;
  for (int v : ListedSeries()) {
    const Series s = ReadSeries(v);
    if (!CheckSeries(s)) continue;
    SpectrumOfSeries(s, window, truncated, command.plot_texts);
  }
}

}  // namespace tbk
