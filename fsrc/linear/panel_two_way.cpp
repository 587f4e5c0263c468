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
#include "fsrc/estimation/estimation_result.h"
#include "fsrc/estimation/prescan.h"
#include "fsrc/estimation/results_boxes.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_run.h"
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

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// The effects listing, the window receiving the first 500 rows.
void ListingLine(const std::string& line, int row) {
  if (row <= kWindowRows)
    WriteOutputLine(line);
  else
    WriteLineToOutputFile(line);
}

}  // namespace

bool FitTwoWayFixedEffects(PanelRun& run) {
  const int K = run.K;
  const int N = run.N;
  const int P = PanelIdTable.count;
  const double n = run.nreg;
  const std::size_t rows = run.yv.size();
  // Period sums.
  std::vector<double> pw(Z(P), 0.0), py(Z(P), 0.0), px(Z(P) * Z(K), 0.0);
  std::vector<int> pcount(Z(P), 0);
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
  // The period summaries for the period loads.
  PanelGroupCachesRecord& cache = PanelGroupCaches;
  cache.periods = P;
  cache.period_ymean = py;
  cache.period_wsum = pw;
  cache.period_means = px;
  cache.period_count = pcount;

  const bool dummies = K + P - 1 <= kMostColumns && Z(N) * Z(P) <= kMostCells;
  const int C = dummies ? K + P - 1 : K;
  int status = 0;
  CheckWorkspace(C, kMostColumns, status);
  if (status != 0) return false;
  // Group shares of the periods (dummy form).
  std::vector<double> share;
  if (dummies) {
    share.assign(Z(N) * Z(P), 0.0);
    for (std::size_t r = 0; r < rows; ++r)
      share[Z(run.group[r]) * Z(P) + Z(run.period[r])] += run.w[r];
    for (int g = 0; g < N; ++g)
      if (run.gw[Z(g)] > 0.0)
        for (int t = 0; t < P; ++t) share[Z(g) * Z(P) + Z(t)] /= run.gw[Z(g)];
  }
  // Moments of the transformed data.
  std::vector<double> A(Z(C) * Z(C) + 1, 0.0), zy(Z(C) + 1, 0.0), z(Z(C));
  double yy = 0.0;
  auto transform = [&](std::size_t r, double& y) {
    const int g = run.group[r], t = run.period[r];
    y = run.yv[r] - run.gy[Z(g)];
    if (!dummies) y += run.ybar - py[Z(t)];
    for (int k = 0; k < K; ++k) {
      double v = run.x[r * Z(K) + Z(k)] - run.gx[Z(g) * Z(K) + Z(k)];
      if (!dummies) v += run.mean[Z(k) + 1] - px[Z(t) * Z(K) + Z(k)];
      z[Z(k)] = v;
    }
    if (dummies)
      for (int s = 0; s < P - 1; ++s)
        z[Z(K + s)] = (s == t ? 1.0 : 0.0) - share[Z(g) * Z(P) + Z(s)];
  };
  for (std::size_t r = 0; r < rows; ++r) {
    double y = 0.0;
    transform(r, y);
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
  std::vector<double> ball(Z(C) + 1, 0.0);
  for (int i = 1; i <= C; ++i)
    for (int j = 1; j <= C; ++j) ball[Z(i)] += A[Z(i - 1) * Z(C) + Z(j)] * zy[Z(j)];
  double ee = yy;
  for (int i = 1; i <= C; ++i) ee -= ball[Z(i)] * zy[Z(i)];
  if (!dummies) {  // e'e from the residuals (fewer digits lost)
    ee = 0.0;
    for (std::size_t r = 0; r < rows; ++r) {
      double y = 0.0;
      transform(r, y);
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
  const double s2 = ee / df, s = std::sqrt(s2);
  const double sst = run.syy;
  const double r2 = 1.0 - ee / sst;
  const double logl = -0.5 * n * (std::log(ee / n) + kLogTwoPiPlusOne);
  // b and V with the overall constant mu = ybar - b'xbar last.
  const int Q = K + 1;
  std::vector<double> b(Z(Q) + 1, 0.0), V(Z(Q) * Z(Q) + 1, 0.0);
  double mu = run.ybar;
  for (int k = 1; k <= K; ++k) {
    b[Z(k)] = ball[Z(k)];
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
  V[Z(Q) * Z(Q)] = s2 / n + xVx;
  // Effects: a(i) for the groups, c(t) for the periods, each with its variance factor.
  auto effect = [&](double ym, const double* xm) {
    double v = ym - run.ybar;
    for (int k = 1; k <= K; ++k) v -= b[Z(k)] * (xm[k - 1] - run.mean[Z(k)]);
    return v;
  };
  auto factor = [&](double T, const double* xm) {
    double q = 0.0;
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j)
        q +=
            (xm[i - 1] - run.mean[Z(i)]) * A[Z(i - 1) * Z(C) + Z(j)] * (xm[j - 1] - run.mean[Z(j)]);
    return (1.0 / T - 1.0 / n) + q;
  };
  std::vector<double> effects, factors;
  for (int g = 0; g < N; ++g) {
    const double* xm = run.gx.data() + Z(g) * Z(K);
    const bool counts = run.Counts(g);
    effects.push_back(counts ? effect(run.gy[Z(g)], xm) : 0.0);
    factors.push_back(counts ? factor(run.gw[Z(g)], xm) : 0.0);
  }
  for (int t = 0; t < P; ++t) {
    const double* xm = px.data() + Z(t) * Z(K);
    effects.push_back(effect(py[Z(t)], xm));
    factors.push_back(factor(pw[Z(t)], xm));
  }

  // Kept for the two-way random-effects model.
  run.fe2_b.assign(Z(K) + 1, 0.0);
  run.fe2_V.assign(Z(K) * Z(K) + 1, 0.0);
  for (int i = 1; i <= K; ++i) {
    run.fe2_b[Z(i)] = b[Z(i)];
    for (int j = 1; j <= K; ++j) run.fe2_V[Z(i - 1) * Z(K) + Z(j)] = V[Z(i - 1) * Z(Q) + Z(j)];
  }
  run.fe2_s2 = s2;
  auto variance = [](const double* v, int count) {
    double m = 0.0, q = 0.0;
    for (int i = 0; i < count; ++i) m += v[i] / count;
    for (int i = 0; i < count; ++i) q += (v[i] - m) * (v[i] - m) / count;
    return q;
  };
  const int groups = std::min(N, kStoredEffects);
  run.group_effect_variance = variance(effects.data(), groups);
  run.period_effect_variance =
      variance(effects.data() + N, std::max(0, std::min(kStoredEffects - N, P)));
  run.pw = pw;
  run.py = py;
  run.px = px;

  // The results box with the group and period summary.
  EngineName yname;
  GetVariableName(run.y, yname);
  const double sy = std::sqrt(sst / (n - 1.0));
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Least Squares with Group and Period Effects");
  OutputPageBuffer.count = 1;
  LeastSquaresBoxWordsRecord box;
  box.log_likelihood = logl;
  ModelVariableListRecord& L = ModelVariableList;
  L.weight_variable = -std::max(std::abs(L.weight_variable), 1);
  PrintLeastSquaresResultsBox(static_cast<int>(kreg) + 1, yname, run.ybar, sy, r2, s, n,
                              kOrdinaryLeastSquares, box);
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count >= 3)
    page.line[3] = OutputLine("| LSDV         least squares with fixed effects .... |");
  const std::string bottom = page.line[Z(page.count)];
  --page.count;
  // The first-order autocorrelation of the residuals about the group and period means
  // (contiguous groups only).
  double rho = 0.0;
  if (PanelLayout.contiguous != 0) {
    double lag = 0.0, previous = 0.0, squares = 0.0;
    long long pairs = 0;
    int previous_group = -1;
    for (std::size_t r = 0; r < rows; ++r) {
      const int g = run.group[r], t = run.period[r];
      double e = run.yv[r] - run.gy[Z(g)] + run.ybar - py[Z(t)];
      for (int k = 0; k < K; ++k)
        e -= b[Z(k) + 1] * (run.x[r * Z(K) + Z(k)] - run.gx[Z(g) * Z(K) + Z(k)] +
                            run.mean[Z(k) + 1] - px[Z(t) * Z(K) + Z(k)]);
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
  }
  AppendPanelBoxText(recio::FormatLine("(35HEstd. Autocorrelation of e(i,t)   =,F15.6)", {rho}));
  AppendPanelBoxText("--------------------------------------------------");
  auto summary = [&](const char* label, const std::vector<int>& count) {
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
  };
  std::vector<int> gcount(run.gcount);
  for (int g = 0; g < N; ++g)
    if (!run.Counts(g)) gcount[Z(g)] = 0;
  summary("Groups", gcount);
  summary("Prds: ", pcount);
  AppendPanelPageLine(bottom);

  // Posting, the effects and the stored results.
  EstimationResult r;
  r.b = b;
  r.V = V;
  r.codes = run.list;
  r.aux = run.mean;
  r.form = CovarianceForm::kUnclustered;
  r.least_squares = true;
  // The set-up reads one value past the coefficients (b[Q + 1]).
  r.partials = LinearFunctionPartials(b, V, run.list, Q);
  r.stored.b = b;
  r.stored.V = V;
  r.scalars = {{kScalarSsqrd, s2, ""},    {kScalarRsqrd, r2, ""},      {kScalarS, s, ""},
               {kScalarSumsqdev, ee, ""}, {kScalarRho, 0.0, ""},       {kScalarDegfrdm, df, ""},
               {kScalarSy, sy, ""},       {kScalarYbar, run.ybar, ""}, {kScalarKreg, kreg, ""},
               {kScalarNreg, n, ""},      {kScalarLogl, logl, ""}};
  r.labels.names.assign(Z(Q) + 1, EngineName());
  for (int i = 1; i <= Q; ++i) GetVariableName(run.list[Z(i)], r.labels.names[Z(i)]);
  r.labels.prefix1 = "b";
  r.table_entry.label = "FixdFcts";
  r.table_entry.statistics = {{"Rsqrd", r2}, {"s.d.", s}, {"", 0.0}};
  int err = 0;
  const bool published = PublishEstimates(r, [&] {
    // The effects listing.
    const int level = run.output_level;
    if (OutputSwitches.OutputSuppressed == 0 && (level == 2 || level == 4)) {
      const std::string title =
          recio::FormatLine("(7X,A23,A50)", {" - Individual specific", " constant terms"});
      int lines = 0;
      const int listed = std::min(static_cast<int>(effects.size()), kListedRows);
      for (int i = 1; i <= listed; ++i) {
        const bool period = i > N;
        if (i == 1 || i == N + 1 || lines > kRowsPerHeading) {
          if (i == 1) ListingLine(title, i);
          if (i == N + 1)
            ListingLine(recio::FormatLine("(7X,A23,A50)",
                                          {" - Full sets of effects", ", normalized to sum to 0"}),
                        i);
          ListingLine(
              recio::FormatLine("(7X,A6,7X,'Coefficient',7X,'Standard Error',7X,'t-ratio',14X)",
                                {period ? "Period" : "Group "}),
              i);
          lines = 0;
        }
        const double a = effects[Z(i - 1)];
        const double se = std::sqrt(std::max(factors[Z(i - 1)] * s2, 0.0));
        if (i == kWindowRows + 1)
          SendLineToOutputWindow("Output window filling. Use an output file.");
        ListingLine(recio::FormatLine("(7X,I6,F18.5,F21.5,F14.5)",
                                      {period ? i - N : i, a, se, se > 0.0 ? a / se : 0.0}),
                    i);
        ++lines;
      }
    }

    const int stored = std::min(static_cast<int>(effects.size()), kStoredEffects);
    StoreNamedMatrix(std::span<const double>(effects.data(), Z(stored)), EngineName("ALPHAFE"),
                     stored, 1, err);
  });
  SetScalarByName(EngineName("S2E"), s2, err);
  if (!published) return true;
  SetScalarByName(EngineName("NGROUP"), run.groups_with_data, err);
  // The fit y - e with e the residual of the regression on the transformed data (the two-way
  // least-squares residual), unless the random-effects model follows with its own.
  if (!run.random && PanelPredictionsRequested()) {
    std::vector<double> fitted(rows), residual(rows);
    for (std::size_t r = 0; r < rows; ++r) {
      double e = 0.0;
      transform(r, e);
      for (int i = 0; i < C; ++i) e -= ball[Z(i) + 1] * z[Z(i)];
      residual[r] = e;
      fitted[r] = run.yv[r] - e;
    }
    StorePanelSuppliedPredictions(run, fitted, residual);
  }
  return true;
}

}  // namespace tbk
