// The two-way fixed-effects model of the panel regression (see panel_run.h): group and period
// effects, by least squares on the group-demeaned regressors and period dummies (up to 100
// columns) or on the doubly demeaned data.
//   moments -> b, e'e, s2, V -> results box, group and period summary -> posting, ;Table store
//   -> effects (listed under ;Output=2 or 4) -> ALPHAFE, B, VARB, labels, result scalars
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
constexpr int kMostColumns = 100;           // regressors and period dummies of the dummy form
constexpr std::size_t kMostCells = 500000;  // group-by-period weights of the dummy form
constexpr int kStoredEffects = 50000;
constexpr int kListedRows = 6000;
constexpr int kWindowRows = 500;
constexpr int kRowsPerHeading = 50;

// The effects listing, the window receiving the first 500 rows.
void ListingLine(const std::string& line, int row) {
  if (row <= kWindowRows)
    WriteOutputLine(line);
  else
    WriteLineToOutputFile(line);
}

// The work of one two-way fit.
struct TwoWayFit {
  int K = 0, N = 0, P = 0;  // regressors, groups, periods
  double n = 0.0;           // complete observations
  std::size_t rows = 0;     // kept observations
  // Per period (0-based): weight sums, y means, the K regressor means from px[t*K], counts.
  std::vector<double> pw, py, px;
  std::vector<int> pcount;
  bool dummies = false;       // period dummies beside the group-demeaned regressors
  int C = 0;                  // columns of the transformed regressors
  std::vector<double> share;  // the weight share of period t in group g at share[g*P + t]
  // (Z'Z)^-1 by the sweep (C x C by rows, 1-based), Z'y, and one row z of the transformed
  // regressors.
  std::vector<double> A, zy, z;
  std::vector<double> ball;  // the C coefficients (1-based)
  double ee = 0.0, kreg = 0.0, df = 0.0, s2 = 0.0, s = 0.0, sst = 0.0, r2 = 0.0, logl = 0.0;
  double sy = 0.0;
  int Q = 0;                             // the K slopes and the overall constant last
  std::vector<double> b, V;              // 1-based; V Q x Q by rows
  std::vector<double> effects, factors;  // the N group effects, then the P period effects
};

// The period sums and means. false after error 625 (a period without observations).
bool SumPeriods(const PanelRun& run, TwoWayFit& f) {
  const int K = f.K;
  const int P = f.P;
  const std::size_t rows = f.rows;
  std::vector<double>& pw = f.pw;
  std::vector<double>& py = f.py;
  std::vector<double>& px = f.px;
  std::vector<int>& pcount = f.pcount;
  pw.assign(Z(P), 0.0);
  py.assign(Z(P), 0.0);
  px.assign(Z(P) * Z(K), 0.0);
  pcount.assign(Z(P), 0);
  for (std::size_t r = 0; r < rows; ++r) {
    const int t = run.period[r];
    const double w = run.w[r];
    pw[Z(t)] += w;
    py[Z(t)] += w * run.yv[r];
    ++pcount[Z(t)];
    for (int k = 0; k < K; ++k) px[Z(t) * Z(K) + Z(k)] += w * run.x[r * Z(K) + Z(k)];
  }
  for (int t = 0; t < P; ++t) {
    if (pcount[Z(t)] == 0) {
      int err = 0;
      ReportErrorText(
          625, recio::FormatLine("('2 way F.E.M. No observations in period',I4)", {t + 1}), err);
      return false;
    }
    py[Z(t)] /= pw[Z(t)];
    for (int k = 0; k < K; ++k) px[Z(t) * Z(K) + Z(k)] /= pw[Z(t)];
  }
  return true;
}

// The form of the fit: period dummies when they fit, else the doubly demeaned data; with the
// dummies, the groups' weight shares of the periods. false when the columns do not fit.
bool ChooseTwoWayForm(const PanelRun& run, TwoWayFit& f) {
  const int K = f.K, N = f.N, P = f.P;
  const std::size_t rows = f.rows;
  f.dummies = K + P - 1 <= kMostColumns && Z(N) * Z(P) <= kMostCells;
  f.C = f.dummies ? K + P - 1 : K;
  int status = 0;
  CheckWorkspace(f.C, kMostColumns, status);
  if (status != 0) return false;
  // Group shares of the periods (dummy form).
  std::vector<double>& share = f.share;
  if (f.dummies) {
    share.assign(Z(N) * Z(P), 0.0);
    for (std::size_t r = 0; r < rows; ++r)
      share[Z(run.group[r]) * Z(P) + Z(run.period[r])] += run.w[r];
    for (int g = 0; g < N; ++g)
      if (run.gw[Z(g)] > 0.0)
        for (int t = 0; t < P; ++t) share[Z(g) * Z(P) + Z(t)] /= run.gw[Z(g)];
  }
  return true;
}

// Observation r of the transformed data: y into y, the regressors into f.z.
void TransformObservation(const PanelRun& run, TwoWayFit& f, std::size_t r, double& y) {
  const int K = f.K, P = f.P;
  const int g = run.group[r], t = run.period[r];
  y = run.yv[r] - run.gy[Z(g)];
  if (!f.dummies) y += run.ybar - f.py[Z(t)];
  for (int k = 0; k < K; ++k) {
    double v = run.x[r * Z(K) + Z(k)] - run.gx[Z(g) * Z(K) + Z(k)];
    if (!f.dummies) v += run.mean[Z(k) + 1] - f.px[Z(t) * Z(K) + Z(k)];
    f.z[Z(k)] = v;
  }
  if (f.dummies)
    for (int s = 0; s < P - 1; ++s)
      f.z[Z(K + s)] = (s == t ? 1.0 : 0.0) - f.share[Z(g) * Z(P) + Z(s)];
}

// Least squares on the transformed data: the coefficients, e'e and the statistics of the fit.
// false after error 223 (no residual variation or no degrees of freedom left).
bool FitTransformedData(const PanelRun& run, TwoWayFit& f) {
  const int K = f.K, N = f.N, P = f.P, C = f.C;
  const double n = f.n;
  const std::size_t rows = f.rows;
  // Moments of the transformed data.
  std::vector<double>& A = f.A;
  std::vector<double>& zy = f.zy;
  const std::vector<double>& z = f.z;
  A.assign(Z(C) * Z(C) + 1, 0.0);
  zy.assign(Z(C) + 1, 0.0);
  f.z.assign(Z(C), 0.0);
  double yy = 0.0;
  for (std::size_t r = 0; r < rows; ++r) {
    double y = 0.0;
    TransformObservation(run, f, r, y);
    const double w = run.w[r];
    yy += w * y * y;
    for (int i = 0; i < C; ++i) {
      zy[Z(i) + 1] += w * z[Z(i)] * y;
      for (int j = 0; j <= i; ++j) A[Z(i) * Z(C) + Z(j) + 1] += w * z[Z(i)] * z[Z(j)];
    }
  }
  for (int i = 0; i < C; ++i)
    for (int j = 0; j < i; ++j) A[Z(j) * Z(C) + Z(i) + 1] = A[Z(i) * Z(C) + Z(j) + 1];
  SweepInvertSymmetric(A.data(), C);
  std::vector<double>& ball = f.ball;
  ball.assign(Z(C) + 1, 0.0);
  for (int i = 1; i <= C; ++i)
    for (int j = 1; j <= C; ++j) ball[Z(i)] += A[Z(i - 1) * Z(C) + Z(j)] * zy[Z(j)];
  double ee = yy;
  for (int i = 1; i <= C; ++i) ee -= ball[Z(i)] * zy[Z(i)];
  if (!f.dummies) {  // e'e from the residuals (fewer digits lost)
    ee = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
      double y = 0.0;
      TransformObservation(run, f, r, y);
      for (int k = 0; k < K; ++k) y -= ball[Z(k) + 1] * z[Z(k)];
      ee += run.w[r] * y * y;
    }
  }
  const int empty = run.empty_groups;
  const double kreg = N + K + P - 1 - empty;
  const double df = n - kreg;
  if (!(ee > 0.0) || df <= 0.0) {
    int err = 0;
    ReportErrorText(0, "Two Way LSDV Regression", err);
    ReportError(223, err);
    return false;
  }
  f.ee = ee;
  f.kreg = kreg;
  f.df = df;
  f.s2 = ee / df;
  f.s = std::sqrt(f.s2);
  f.sst = run.syy;
  f.r2 = 1.0 - ee / f.sst;
  f.logl = -0.5 * n * (std::log(ee / n) + kLogTwoPiPlusOne);
  return true;
}

// b and V with the overall constant mu = ybar - b'xbar last.
void FormTwoWayCoefficients(const PanelRun& run, TwoWayFit& f) {
  const int K = f.K, C = f.C;
  const std::vector<double>& A = f.A;
  const double s2 = f.s2;
  const int Q = f.Q = K + 1;
  std::vector<double>& b = f.b;
  std::vector<double>& V = f.V;
  b.assign(Z(Q) + 1, 0.0);
  V.assign(Z(Q) * Z(Q) + 1, 0.0);
  double mu = run.ybar;
  for (int k = 1; k <= K; ++k) {
    b[Z(k)] = f.ball[Z(k)];
    mu -= b[Z(k)] * run.mean[Z(k)];
  }
  b[Z(Q)] = mu;
  std::vector<double> Vx(Z(K) + 1, 0.0);
  double xVx = 0.0;
  for (int i = 1; i <= K; ++i) {
    for (int j = 1; j <= K; ++j) {
      const double v = s2 * A[Z(i - 1) * Z(C) + Z(j)];
      V[Z(i - 1) * Z(Q) + Z(j)] = v;
      Vx[Z(i)] += v * run.mean[Z(j)];
    }
    xVx += run.mean[Z(i)] * Vx[Z(i)];
  }
  for (int i = 1; i <= K; ++i) {
    V[Z(i - 1) * Z(Q) + Z(Q)] = -Vx[Z(i)];
    V[Z(Q - 1) * Z(Q) + Z(i)] = -Vx[Z(i)];
  }
  V[Z(Q) * Z(Q)] = s2 / f.n + xVx;
}

// The effect of a group or period with y mean ym and regressor means xm[0..K-1].
double TwoWayEffect(const PanelRun& run, const TwoWayFit& f, double ym, const double* xm) {
  double v = ym - run.ybar;
  for (int k = 1; k <= f.K; ++k) v -= f.b[Z(k)] * (xm[k - 1] - run.mean[Z(k)]);
  return v;
}

// The variance factor of that effect, for a weight sum T.
double TwoWayEffectFactor(const PanelRun& run, const TwoWayFit& f, double T, const double* xm) {
  const int K = f.K, C = f.C;
  const std::vector<double>& A = f.A;
  double q = 0.0;
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j)
      q += (xm[i - 1] - run.mean[Z(i)]) * A[Z(i - 1) * Z(C) + Z(j)] * (xm[j - 1] - run.mean[Z(j)]);
  return (1.0 / T - 1.0 / f.n) + q;
}

// Effects: a(i) for the groups, c(t) for the periods, each with its variance factor.
void ComputeTwoWayEffects(const PanelRun& run, TwoWayFit& f) {
  const int K = f.K, N = f.N, P = f.P;
  for (int g = 0; g < N; ++g) {
    const double* xm = run.gx.data() + Z(g) * Z(K);
    const bool counts = run.Counts(g);
    f.effects.push_back(counts ? TwoWayEffect(run, f, run.gy[Z(g)], xm) : 0.0);
    f.factors.push_back(counts ? TwoWayEffectFactor(run, f, run.gw[Z(g)], xm) : 0.0);
  }
  for (int t = 0; t < P; ++t) {
    const double* xm = f.px.data() + Z(t) * Z(K);
    f.effects.push_back(TwoWayEffect(run, f, f.py[Z(t)], xm));
    f.factors.push_back(TwoWayEffectFactor(run, f, f.pw[Z(t)], xm));
  }
}

// The variance (divisor count) of v[0..count-1].
double EffectVariance(const double* v, int count) {
  double m = 0.0, q = 0.0;
  for (int i = 0; i < count; ++i) m += v[i] / count;
  for (int i = 0; i < count; ++i) q += (v[i] - m) * (v[i] - m) / count;
  return q;
}

// Kept for the two-way random-effects model.
void KeepForTwoWayRandomEffects(PanelRun& run, const TwoWayFit& f) {
  const int K = f.K, N = f.N, P = f.P, Q = f.Q;
  run.fe2_b.assign(Z(K) + 1, 0.0);
  run.fe2_V.assign(Z(K) * Z(K) + 1, 0.0);
  for (int i = 1; i <= K; ++i) {
    run.fe2_b[Z(i)] = f.b[Z(i)];
    for (int j = 1; j <= K; ++j) run.fe2_V[Z(i - 1) * Z(K) + Z(j)] = f.V[Z(i - 1) * Z(Q) + Z(j)];
  }
  run.fe2_s2 = f.s2;
  const int groups = std::min(N, kStoredEffects);
  run.group_effect_variance = EffectVariance(f.effects.data(), groups);
  run.period_effect_variance =
      EffectVariance(f.effects.data() + N, std::max(0, std::min(kStoredEffects - N, P)));
  run.pw = f.pw;
  run.py = f.py;
  run.px = f.px;
}

// The first-order autocorrelation of the residuals about the group and period means
// (contiguous groups only).
double TwoWayResidualAutocorrelation(const PanelRun& run, const TwoWayFit& f) {
  const int K = f.K;
  const std::size_t rows = f.rows;
  double rho = 0.0;
  if (run.layout.contiguous == 0) return rho;
  double lag = 0.0, previous = 0.0, squares = 0.0;
  long long pairs = 0;
  int previous_group = -1;
  for (std::size_t r = 0; r < rows; ++r) {
    const int g = run.group[r], t = run.period[r];
    double e = run.yv[r] - run.gy[Z(g)] + run.ybar - f.py[Z(t)];
    for (int k = 0; k < K; ++k)
      e -= f.b[Z(k) + 1] * (run.x[r * Z(K) + Z(k)] - run.gx[Z(g) * Z(K) + Z(k)] +
                            run.mean[Z(k) + 1] - f.px[Z(t) * Z(K) + Z(k)]);
    if (g == previous_group) {
      lag += e * previous;
      ++pairs;
    }
    squares += e * e;
    previous = e;
    previous_group = g;
  }
  if (pairs > 0 && squares > 0.0)
    rho = (lag / static_cast<double>(pairs)) / (squares / static_cast<double>(rows));
  return rho;
}

// The summary of the groups or periods with data under the box.
void WriteCellSummary(const char* label, const std::vector<int>& count) {
  int valid = 0, smallest = 1000000, largest = 0;
  double total = 0.0;
  for (int c : count) {
    if (c <= 0) continue;
    ++valid;
    smallest = std::min(smallest, c);
    largest = std::max(largest, c);
    total += c;
  }
  AppendPanelBoxText(recio::FormatLine("('Panel:',A6,' Empty',I7,',     Valid data',I9)",
                                       {label, static_cast<int>(count.size()) - valid, valid}));
  AppendPanelBoxText(
      recio::FormatLine("(13X,'Smallest',I4,',     Largest ',I11)", {smallest, largest}));
  AppendPanelBoxText(recio::FormatLine("(13X,'Average group size in panel',F10.2)",
                                       {valid > 0 ? total / valid : 0.0}));
}

// The results box with the group and period summary.
void WriteTwoWayBox(const PanelRun& run, TwoWayFit& f) {
  const int N = f.N;
  const double n = f.n;
  EngineName yname;
  GetVariableName(run.y, yname);
  f.sy = std::sqrt(f.sst / (n - 1.0));
  PrintDummyVariableBox("Least Squares with Group and Period Effects", static_cast<int>(f.kreg) + 1,
                        yname, run.ybar, f.sy, f.r2, f.s, n, f.logl);
  OutputPageBufferRecord& page = OutputPageBuffer;
  const std::string bottom = page.line[Z(page.count)];
  --page.count;
  const double rho = TwoWayResidualAutocorrelation(run, f);
  AppendPanelBoxText(recio::FormatLine("(35HEstd. Autocorrelation of e(i,t)   =,F15.6)", {rho}));
  AppendPanelBoxText("--------------------------------------------------");
  std::vector<int> gcount(run.gcount);
  for (int g = 0; g < N; ++g)
    if (!run.Counts(g)) gcount[Z(g)] = 0;
  WriteCellSummary("Groups", gcount);
  WriteCellSummary("Prds: ", f.pcount);
  PutPageLine(bottom);
}

// The effects listing (;Output=2 or 4): the groups' effects, then the periods'.
void ListTwoWayEffects(const PanelRun& run, const TwoWayFit& f) {
  const int N = f.N;
  const int level = run.output_level;
  if (OutputSwitches.OutputSuppressed != 0 || (level != 2 && level != 4)) return;
  const std::string title =
      recio::FormatLine("(7X,A23,A50)", {" - Individual specific", " constant terms"});
  int lines = 0;
  const int listed = std::min(static_cast<int>(f.effects.size()), kListedRows);
  for (int i = 1; i <= listed; ++i) {
    const bool period = i > N;
    if (i == 1 || i == N + 1 || lines > kRowsPerHeading) {
      if (i == 1) ListingLine(title, i);
      if (i == N + 1)
        ListingLine(recio::FormatLine("(7X,A23,A50)",
                                      {" - Full sets of effects", ", normalized to sum to 0"}),
                    i);
      ListingLine(recio::FormatLine("(7X,A6,7X,'Coefficient',7X,'Standard Error',7X,'t-ratio',14X)",
                                    {period ? "Period" : "Group "}),
                  i);
      lines = 0;
    }
    const double a = f.effects[Z(i - 1)];
    const double se = std::sqrt(std::max(f.factors[Z(i - 1)] * f.s2, 0.0));
    if (i == kWindowRows + 1) SendLineToOutputWindow("Output window filling. Use an output file.");
    ListingLine(recio::FormatLine("(7X,I6,F18.5,F21.5,F14.5)",
                                  {period ? i - N : i, a, se, se > 0.0 ? a / se : 0.0}),
                i);
    ++lines;
  }
}

// Posting, the effects and the stored results. false when the results were not published.
bool PublishTwoWayFit(const PanelRun& run, const TwoWayFit& f) {
  const std::vector<double>& b = f.b;
  const std::vector<double>& V = f.V;
  const int Q = f.Q;
  const double s2 = f.s2, r2 = f.r2, s = f.s;
  EstimationResult r;
  FillPanelListResult(run, b, V, Q, "b", r);
  r.scalars = {{kScalarSsqrd, s2, ""},      {kScalarRsqrd, r2, ""},      {kScalarS, s, ""},
               {kScalarSumsqdev, f.ee, ""}, {kScalarRho, 0.0, ""},       {kScalarDegfrdm, f.df, ""},
               {kScalarSy, f.sy, ""},       {kScalarYbar, run.ybar, ""}, {kScalarKreg, f.kreg, ""},
               {kScalarNreg, f.n, ""},      {kScalarLogl, f.logl, ""}};
  r.table_entry.label = "FixdFcts";
  r.table_entry.statistics = {{"Rsqrd", r2}, {"s.d.", s}, {"", 0.0}};
  int err = 0;
  const bool published = PublishEstimates(r, [&] {
    ListTwoWayEffects(run, f);
    const int stored = std::min(static_cast<int>(f.effects.size()), kStoredEffects);
    StoreNamedMatrix(std::span<const double>(f.effects.data(), Z(stored)), EngineName("ALPHAFE"),
                     stored, 1, err);
  });
  SetScalarByName(EngineName("S2E"), s2, err);
  if (!published) return false;
  SetScalarByName(EngineName("NGROUP"), run.groups_with_data, err);
  return true;
}

// The fit y - e with e the residual of the regression on the transformed data (the two-way
// least-squares residual), unless the random-effects model follows with its own.
void StoreTwoWayFit(const PanelRun& run, TwoWayFit& f) {
  if (run.random || !PanelPredictionsRequested()) return;
  const std::size_t rows = f.rows;
  std::vector<double> fitted(rows), residual(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    double e = 0.0;
    TransformObservation(run, f, r, e);
    for (int i = 0; i < f.C; ++i) e -= f.ball[Z(i) + 1] * f.z[Z(i)];
    residual[r] = e;
    fitted[r] = run.yv[r] - e;
  }
  StorePanelSuppliedPredictions(run, fitted, residual);
}

}  // namespace

bool FitTwoWayFixedEffects(PanelRun& run) {
  TwoWayFit f;
  f.K = run.K;
  f.N = run.N;
  f.P = run.layout.period_count;
  f.n = run.nreg;
  f.rows = run.yv.size();
  if (!SumPeriods(run, f) || !ChooseTwoWayForm(run, f) || !FitTransformedData(run, f)) return false;
  FormTwoWayCoefficients(run, f);
  ComputeTwoWayEffects(run, f);
  KeepForTwoWayRandomEffects(run, f);
  WriteTwoWayBox(run, f);
  if (PublishTwoWayFit(run, f)) StoreTwoWayFit(run, f);
  return true;
}

}  // namespace tbk
