// The one-way fixed-effects (LSDV) model of the panel regression, computed from the within
// moments (see panel_run.h), and the within-group variation check (panel_regression.h).
//   LSDV: sweep inverse, residuals, statistics, optional cluster correction -> results box,
//   residual autocorrelation, group summary -> regressors without within variation ->
//   posting, partial-effects set-up, ;Table store -> restricted fit (;Cls:) -> effects
//   (listed under ;Output=2 or 4) -> ALPHAFE, B, VARB, labels, result scalars, NGROUP
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_regression.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
constexpr double kNoVariation = 0.000001;
constexpr int kPartialsFixedEffects = 101;
constexpr int kStoredEffects = 20000;
constexpr int kWindowRows = 500;
constexpr int kRowsPerHeading = 50;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The within variation of each variable from the kept observations.
void StoredWithinVariation(const PanelRun& run, std::vector<int>& failing) {
  const int K = run.K;
  std::vector<double> ss(Z(K) + 1, 0.0);
  for (std::size_t r = 0; r < run.yv.size(); ++r) {
    const int g = run.group[r];
    for (int j = 1; j <= K; ++j) {
      const double d = run.x[r * Z(K) + Z(j) - 1] - run.gx[Z(g) * Z(K) + Z(j) - 1];
      ss[Z(j)] += d * d;
    }
  }
  for (int j = 1; j <= K; ++j)
    if (ss[Z(j)] < kNoVariation) failing.push_back(j);
}

// The work of the fixed-effects model after the fit.
struct FixedEffectsFit {
  std::vector<double> A;  // (X'MX)^-1, K x K full (1-based)
  std::vector<double> b, V;
  double ee = 0.0, s2 = 0.0, s = 0.0, r2 = 0.0, kreg = 0.0, df = 0.0, logl = 0.0, rho = 0.0;
};

// The group effects a(i) = ybar(i) - b'xbar(i) (0 for a group without data).
std::vector<double> GroupEffects(const PanelRun& run, const std::vector<double>& b) {
  std::vector<double> a(Z(run.N), 0.0);
  for (int g = 0; g < run.N; ++g) {
    if (!run.Counts(g)) continue;
    double v = run.gy[Z(g)];
    for (int k = 1; k <= run.K; ++k) v -= b[Z(k)] * run.gx[Z(g) * Z(run.K) + Z(k) - 1];
    a[Z(g)] = v;
  }
  return a;
}

// The group summary under the box.
void WriteGroupSummary(const PanelRun& run, const FixedEffectsFit& f, const EngineName& yname) {
  int valid = 0, smallest = 1000000, largest = 0, first_size = 0;
  double total = 0.0, sum_a = 0.0, sum_a2 = 0.0, a1 = 0.0;
  const std::vector<double> a = GroupEffects(run, f.b);
  for (int g = 0; g < run.N; ++g) {
    if (!run.Counts(g)) continue;
    const int T = run.gcount[Z(g)];
    if (valid == 0) {
      a1 = a[Z(g)];
      first_size = T;
    }
    ++valid;
    smallest = std::min(smallest, T);
    largest = std::max(largest, T);
    total += T;
    sum_a += a[Z(g)];
    sum_a2 += a[Z(g)] * a[Z(g)];
  }
  const double mean_a = sum_a / valid;
  const double var_a = valid > 1 ? (sum_a2 - valid * mean_a * mean_a) / (valid - 1) : 0.0;
  const double se1 = std::sqrt(f.ee / (total - valid - run.K) / first_size);
  AppendPanelBoxText(recio::FormatLine("('Panel:',A6,' Empty',I7,',     Valid data',I9)",
                                       {"Groups", run.N - valid, valid}));
  AppendPanelBoxText(
      recio::FormatLine("(13X,'Smallest',I4,',     Largest ',I11)", {smallest, largest}));
  AppendPanelBoxText(
      recio::FormatLine("(13X,'Average group size in panel',F10.2)", {total / valid}));
  AppendPanelBoxText("               Effects a(i)       Residuals e(i,t)");
  auto text = [](double v) { return Lower(recio::FormatLine("(F15.6)", {v})); };
  AppendPanelBoxText(
      recio::FormatLine("(A12,A15,8X,A15)", {"Variances        ", text(var_a), text(f.s2)}));
  AppendPanelBoxText(recio::FormatLine(
      "(A12,A15,8X,A15)", {"Std.Devs.        ", text(std::sqrt(var_a)), text(std::sqrt(f.s2))}));
  AppendPanelBoxText(recio::FormatLine("('Rho =        Residual variation due to ai',F7.3,'%')",
                                       {100.0 * var_a / (f.s2 + var_a)}));
  AppendPanelBoxText(
      recio::FormatLine("('Within groups variation in ',A8,1X,D14.5)", {yname.padded(), run.wyy}));
  AppendPanelBoxText(recio::FormatLine("('R squared based on within group variation',F9.6)",
                                       {1.0 - f.ee / run.wyy}));
  AppendPanelBoxText(recio::FormatLine("('Between group variation in ',A8,1X,D14.5)",
                                       {yname.padded(), run.syy - run.wyy}));
  AppendPanelBoxText(
      recio::FormatLine("('Constant term (group 1) [se] ',F9.4,' [',F9.4,']')", {a1, se1}));
}

// The first-order autocorrelation of the within residuals (contiguous groups only).
double WithinResidualAutocorrelation(const PanelRun& run, const std::vector<double>& b, double ee) {
  if (run.layout.contiguous == 0) return 0.0;
  double lag = 0.0, previous = 0.0;
  long long pairs = 0, count = 0;
  int previous_group = -1;
  for (std::size_t r = 0; r < run.yv.size(); ++r) {
    const int g = run.group[r];
    double e = run.yv[r] - run.gy[Z(g)];
    for (int k = 1; k <= run.K; ++k)
      e -= b[Z(k)] * (run.x[r * Z(run.K) + Z(k) - 1] - run.gx[Z(g) * Z(run.K) + Z(k) - 1]);
    if (g == previous_group) {
      lag += e * previous;
      ++pairs;
    }
    ++count;
    previous = e;
    previous_group = g;
  }
  if (pairs == 0 || ee <= 0.0) return 0.0;
  return (lag / static_cast<double>(pairs)) / (ee / static_cast<double>(count));
}

// One row or heading of the effect listing: to the output file, and to the window for the
// first 500 rows.
void WriteListingLine(const std::string& line, int row) {
  if (row <= kWindowRows) {
    WriteOutputLine(line);
    return;
  }
  WriteLineToOutputFile(line);
}

// The effects and their standard errors; the listing when asked for.
// The variance of group g's effect: s2 / T_g plus the group means' quadratic form in V.
double GroupEffectVariance(const PanelRun& run, const FixedEffectsFit& f, int g) {
  const int K = run.K;
  double var = f.s2 / std::max(1, run.gcount[Z(g)]);
  const double* xb = run.gx.data() + Z(g) * Z(K);
  // A regressor held at zero (its variance marked -1) adds nothing.
  auto held = [&](int j) { return f.V[Z(j - 1) * Z(K) + Z(j)] < 0.0; };
  for (int r = 1; r <= K; ++r)
    for (int c = 1; c <= K; ++c)
      if (!held(r) && !held(c)) var += xb[r - 1] * f.V[Z(r - 1) * Z(K) + Z(c)] * xb[c - 1];
  return var;
}

std::vector<double> ListFixedEffects(const PanelRun& run, const FixedEffectsFit& f, bool listed,
                                     bool standard_errors) {
  std::vector<double> a = GroupEffects(run, f.b);
  if (!listed) return a;
  int lines = 0;
  const std::string head1 = recio::FormatLine("(8X,A23,49X)", {"Estimated Fixed Effects"});
  const std::string head2 = recio::FormatLine(
      "(7X,A6,7X,'Coefficient',7X,'Standard Error',7X,'t-ratio',14X)", {" Group"});
  for (int g = 0; g < run.N; ++g) {
    const int i = g + 1;
    if (g == 0 || lines > kRowsPerHeading) {
      WriteListingLine(head1, i);
      WriteListingLine(head2, i);
      lines = 0;
    }
    if (!run.Counts(g)) continue;
    const double var = standard_errors ? GroupEffectVariance(run, f, g) : 0.0;
    const double se = std::sqrt(std::max(var, 0.0));
    const double t = se > 0.0 ? a[Z(g)] / se : 0.0;
    if (i == kWindowRows + 1)
      SendLineToOutputWindow("Output window filling up. Use an output file.");
    WriteListingLine(recio::FormatLine("(7X,I6,F18.5,F21.5,F14.5)", {i, a[Z(g)], se, t}), i);
    ++lines;
  }
  return a;
}

// The fitted values b'x + a(i) and residuals of every complete observation into the ;Keep and
// ;Res variables (listed with ;List); in the fitted-values-only mode with the note of the
// effects used.
void StoreFixedEffectsFit(const PanelRun& run, const std::vector<double>& b, bool note) {
  ModelVariableListRecord& L = ModelVariableList;
  PredictionModelWordsRecord& m = PredictionModelWords;
  const std::vector<double> a = GroupEffects(run, b);
  const RestoreOnExit y_word(L.lhs_count, run.y);
  const RestoreOnExit k_word(L.rhs_count, run.K);
  const RestoreOnExit kind_word(L.instrument_count, kPredictGroupEffects);
  const RestoreOnExit group_word(L.group_word, run.layout.stratum_variable);
  const RestoreOnExit extra_word(L.extra_count, 0);
  const RestoreOnExit period_word(m.period_variable, 0);
  m.group_constants = a;
  ComputePredictionsAndResiduals(run.list.data(), b.data(), nullptr);
  m.group_constants.clear();
  if (!note) return;
  const std::string line =
      recio::FormatLine("(14HEstimated Var[,A1,8H] using ,A2,4H as ,A2)", {"u", "ai", "ui"});
  WriteTraceLine(line, static_cast<int>(line.size()), 2);
}

// The coefficient table of the fit: the slopes with their t ratios, the covariance as the
// estimator formed it (its own cluster correction included).
EstimationResult FixedEffectsTable(const PanelRun& run, const FixedEffectsFit& f) {
  EstimationResult r;
  r.b.assign(f.b.begin(), f.b.begin() + run.K + 1);
  r.V = f.V;
  r.codes = run.list;
  r.aux = run.mean;
  r.form = CovarianceForm::kUnclustered;
  r.least_squares = true;
  return r;
}

// The command's state beside the fit: the residuals, the pieces of the results box, the
// regressors without within variation and the statistics of the restricted fit (;Cls:).
struct OneWayCommand {
  FixedEffectsFit f;
  std::vector<double> e;  // the within residuals of the kept observations
  EngineName yname;
  double sy = 0.0;
  std::string bottom;  // the box's last line, written again under the notes that follow it
  std::vector<int> dropped;
  bool cls = false;
  double r2_r = 0.0, s_r = 0.0, F = 0.0;
};

// What a stage leaves the caller to do.
enum class StageOutcome { kGoOn, kDone, kFailed };

// The slopes from the within moments: A = (X'MX)^-1 by the sweep, b = A X'My.
void FitWithinSlopes(const PanelRun& run, FixedEffectsFit& f) {
  const int K = run.K;
  f.A = run.wxx;
  SweepInvertSymmetric(f.A.data(), K);
  f.b.assign(Z(K) + 2, 0.0);
  for (int i = 1; i <= K; ++i) {
    double v = 0.0;
    for (int j = 1; j <= K; ++j) v += f.A[Z(i - 1) * Z(K) + Z(j)] * run.wxy[Z(j)];
    f.b[Z(i)] = v;
  }
}

// The residuals and the statistics of the fit, V = s2 A. false after error 223 (no residual
// variation or no degrees of freedom left).
bool ComputeWithinFit(const PanelRun& run, OneWayCommand& cmd) {
  FixedEffectsFit& f = cmd.f;
  const int K = run.K;
  const double n = run.nreg;
  const int Nd = run.groups_with_data;
  const std::size_t rows = run.yv.size();
  std::vector<double>& e = cmd.e;
  e.assign(rows, 0.0);
  for (std::size_t r = 0; r < rows; ++r) {
    const int g = run.group[r];
    double v = run.yv[r] - run.gy[Z(g)];
    for (int k = 1; k <= K; ++k)
      v -= f.b[Z(k)] * (run.x[r * Z(K) + Z(k) - 1] - run.gx[Z(g) * Z(K) + Z(k) - 1]);
    e[r] = v;
    f.ee += run.w[r] * v * v;
  }
  const double sst = run.syy;
  f.r2 = (sst - f.ee) / sst;
  f.kreg = Nd + K - 1;
  f.df = n - Nd - K;
  if (!(f.ee > 0.0) || f.df <= 0.0) {
    int err = 0;
    ReportErrorText(0, "One Way LSDV Regression", err);
    ReportError(223, err);
    return false;
  }
  f.logl = -0.5 * n * (std::log(f.ee / n) + kLogTwoPiPlusOne);
  f.s2 = f.ee / f.df;
  f.s = std::sqrt(f.s2);
  f.V.assign(Z(K) * Z(K) + 1, 0.0);
  for (int i = 1; i <= K * K; ++i) f.V[Z(i)] = f.s2 * f.A[Z(i)];
  return true;
}

// Cluster-corrected: c A M A, M the sum over groups of s(g)s(g)', s(g) = sum e (x - xbar).
void ClusterCorrectCovariance(const PanelRun& run, OneWayCommand& cmd) {
  FixedEffectsFit& f = cmd.f;
  const std::vector<double>& e = cmd.e;
  const int K = run.K;
  const int N = run.N;
  const std::size_t rows = run.yv.size();
  std::vector<double> h(Z(N) * Z(K), 0.0);
  for (std::size_t r = 0; r < rows; ++r) {
    const int g = run.group[r];
    const double we = run.w[r] * e[r];
    for (int k = 1; k <= K; ++k)
      h[Z(g) * Z(K) + Z(k) - 1] +=
          we * (run.x[r * Z(K) + Z(k) - 1] - run.gx[Z(g) * Z(K) + Z(k) - 1]);
  }
  const double c = static_cast<double>(N) * (run.nobs - 1.0) /
                   ((static_cast<double>(run.nobs) - N - K) * (N - 1.0));
  ClusterSandwichCovariance(
      f.A, h, N, K, c, [&run](int g) { return run.Counts(g); }, f.V);
}

// White and Newey-West covariance (from s2 (X'MX)^-1 whatever the cluster step did), with its
// notes in the box. false when the group summary is to be left out (a group too large for the
// robust step).
bool ApplyWhiteCovariance(PanelRun& run, FixedEffectsFit& f) {
  const int K = run.K;
  bool summary = true;
  std::vector<double> Vw(Z(K) * Z(K) + 1, 0.0);
  for (int i = 1; i <= K * K; ++i) Vw[Z(i)] = f.s2 * f.A[Z(i)];
  run.fe_b = f.b;
  switch (ReplaceByWhiteCovariance(run, true, f.s2, Vw)) {
    case PanelWhiteOutcome::kReplaced:
      f.V = Vw;
      AppendPanelBoxText("White/Hetero. corrected covariance matrix was used");
      if (run.white == -2) AppendPanelBoxText("Disturbance variances assumed equal within groups.");
      if (run.lags >= 1 && run.lags <= 10)
        AppendPanelBoxText(recio::FormatLine(
            "('Used Newey-West robust VC estimator with',I4,' lags.')", {run.lags}));
      break;
    case PanelWhiteOutcome::kNotPositiveDefinite:
      AppendPanelBoxText("The White estimator was not P.D. Using OLS matrix.");
      break;
    case PanelWhiteOutcome::kTooLarge:
      summary = false;  // the group summary is left out with the robust step
      break;
    case PanelWhiteOutcome::kNotRequested:
      break;
  }
  return summary;
}

// The results box, the autocorrelation of the residuals, the covariance notes and the group
// summary; the box's last line is kept for the end of the notes.
void WriteFixedEffectsBox(PanelRun& run, OneWayCommand& cmd) {
  FixedEffectsFit& f = cmd.f;
  const double n = run.nreg;
  EngineName& yname = cmd.yname;
  GetVariableName(run.y, yname);
  const double sy = cmd.sy = std::sqrt(run.syy / (n - 1.0));
  const int parameters = static_cast<int>(f.kreg) + 1;
  PrintDummyVariableBox("Least Squares with Group Dummy Variables", parameters, yname, run.ybar, sy,
                        f.r2, f.s, n, f.logl);
  OutputPageBufferRecord& page = OutputPageBuffer;
  cmd.bottom = page.line[Z(page.count)];
  --page.count;
  f.rho = WithinResidualAutocorrelation(run, f.b, f.ee);
  AppendPanelBoxText(recio::FormatLine("(35HEstd. Autocorrelation of e(i,t)   =,F15.6)", {f.rho}));
  if (run.robust != 0) AppendPanelBoxText("Robust cluster corrected covariance matrix used");
  AppendPanelBoxText("--------------------------------------------------");
  bool summary = true;
  if (run.white != 0) summary = ApplyWhiteCovariance(run, f);
  if (summary) WriteGroupSummary(run, f, yname);
}

// Regressors without within-group variation: coefficient 0, fixed in the table.
// (From the kept observations: no second walk over the data.)
void HoldRegressorsWithoutVariation(const PanelRun& run, OneWayCommand& cmd) {
  FixedEffectsFit& f = cmd.f;
  const int K = run.K;
  std::vector<int>& dropped = cmd.dropped;
  if (ModelCommandSwitches.Word(kNewSwitch) == 0) StoredWithinVariation(run, dropped);
  if (dropped.empty()) return;
  AppendPanelBoxText("**************************************************");
  AppendPanelBoxText(recio::FormatLine("('These ',I2,' variables have no within group variation.')",
                                       {static_cast<int>(dropped.size())}));
  std::string names;
  for (std::size_t i = 0; i < dropped.size() && i < 5; ++i) {
    EngineName name;
    GetVariableName(run.list[Z(dropped[i])], name);
    names += std::string(name.padded()) + " ";
  }
  if (dropped.size() >= 6) names += " more";
  AppendPanelBoxText(names);
  AppendPanelBoxText("They are  not included in the fixed effects model.");
  for (int j : dropped) {
    f.b[Z(j)] = 0.0;
    for (int i = 1; i <= K; ++i) {
      f.V[Z(j - 1) * Z(K) + Z(i)] = 0.0;
      f.V[Z(i - 1) * Z(K) + Z(j)] = 0.0;
    }
    f.V[Z(j - 1) * Z(K) + Z(j)] = -1.0;
  }
}

// ;Cls: the unrestricted fit's table first, then the linearly restricted model with its box
// and the F test of the constraints. kDone in an imputation run (the table is all it posts),
// kFailed after a reported error in the restrictions.
StageOutcome FitRestrictedModel(const PanelRun& run, OneWayCommand& cmd) {
  FixedEffectsFit& f = cmd.f;
  const int K = run.K;
  const double n = run.nreg;
  const int Nd = run.groups_with_data;
  const double sst = run.syy;
  int err = 0;
  EstimationResult unrestricted = FixedEffectsTable(run, f);
  unrestricted.door = TableDoor::kPlain;
  PublishTable(unrestricted);
  SetScalarByName(EngineName("S2E"), f.s2, err);
  if (IsImputationRunActive()) return StageOutcome::kDone;

  // The linearly restricted model.
  std::vector<double> Vp(Z(K) * Z(K) + 1, 0.0);
  for (int i = 1; i <= K * K; ++i) Vp[Z(i)] = f.A[Z(i)];
  PackSymmetricMatrix(Vp.data(), K);
  std::vector<int> vars(Z(K) + 1, 0);
  for (int i = 1; i <= K; ++i) vars[Z(i)] = std::abs(run.list[Z(i)]);
  RestrictionSystem sys;
  double delta = 0.0;
  int perr = 0;
  ParseRestrictionSpec(K, vars.data(), sys, f.b.data(), Vp.data(), delta, false, perr);
  if (perr != 0) {
    SetExitCode(ExitCode::kSettingUp);
    return StageOutcome::kFailed;
  }
  const int J = sys.J;
  UnpackSymmetricMatrix(Vp.data(), K);
  for (int i = 1; i <= K * K; ++i) f.V[Z(i)] = f.s2 * Vp[Z(i)];
  const double sse_r = f.ee + delta;
  cmd.r2_r = 1.0 - sse_r / sst;
  const double F = cmd.F = J > 0 ? delta / (J * f.s2) : 0.0;
  cmd.s_r = std::sqrt(sse_r / (f.df - J));
  const int count = Nd + K - J;
  const int m = std::min(static_cast<int>(std::lround(n)) - (count + J), 32767);
  double P = 1.0;
  if (F > 0.0 && m > 0) FTailProbability(F, J, m, P);
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Linearly Restricted Regression");
  OutputPageBuffer.count = 1;
  LeastSquaresBoxWordsRecord restricted_box;
  restricted_box.log_likelihood = -0.5 * n * (std::log(sse_r / n) + kLogTwoPiPlusOne);
  ModelVariableListRecord& L = ModelVariableList;
  L.weight_variable = -std::max(std::abs(L.weight_variable), 1);
  PrintLeastSquaresResultsBox(count, cmd.yname, run.ybar, cmd.sy, cmd.r2_r, cmd.s_r, n,
                              kOrdinaryLeastSquares, restricted_box);
  OutputPageBufferRecord& page = OutputPageBuffer;
  const std::string last = page.line[Z(page.count)];
  page.line[Z(page.count)] = OutputLine(
      "| " +
      recio::FormatLine("('F[',I2,',',I6,'] for constraint =',F10.4,', P =',F6.4)", {J, m, F, P}));
  PutPageLine(last);
  return StageOutcome::kGoOn;
}

// Posting with the partial-effects set-up, the effects (listed under ;Output=2 or 4) and the
// stored results; then the fit of the last model of the command.
void PublishFixedEffects(const PanelRun& run, const OneWayCommand& cmd) {
  const FixedEffectsFit& f = cmd.f;
  const int K = run.K;
  const int N = run.N;
  const double n = run.nreg;
  const bool cls = cmd.cls;
  int err = 0;
  EstimationResult r = FixedEffectsTable(run, f);
  PartialsSetup& p = r.partials;
  p.type = cls ? kPartialsLinearFunction : kPartialsFixedEffects;
  p.b.assign(Z(K) + 2, 0.0);
  double constant = run.ybar;
  for (int k = 1; k <= K; ++k) {
    p.b[Z(k)] = f.b[Z(k)];
    constant -= f.b[Z(k)] * run.mean[Z(k)];
  }
  p.b[Z(K) + 1] = constant;
  p.V = f.V;
  p.list = run.list;
  p.m1 = K;
  p.m2 = K;
  r.stored.b = f.b;
  r.stored.V = f.V;
  r.scalars = {{kScalarSsqrd, f.s2, ""},    {kScalarRsqrd, f.r2, ""},    {kScalarS, f.s, ""},
               {kScalarSumsqdev, f.ee, ""}, {kScalarRho, f.rho, ""},     {kScalarDegfrdm, f.df, ""},
               {kScalarSy, cmd.sy, ""},     {kScalarYbar, run.ybar, ""}, {kScalarKreg, f.kreg, ""},
               {kScalarNreg, n, ""},        {kScalarLogl, f.logl, ""}};
  r.labels.names.assign(Z(K) + 1, EngineName());
  for (int i = 1; i <= K; ++i) GetVariableName(run.list[Z(i)], r.labels.names[Z(i)]);
  r.labels.prefix1 = "b";
  r.table_entry.label = "FixdFcts";
  if (cls)
    r.table_entry.statistics = {{"Rsqrd(*)", cmd.r2_r}, {"s.d.(*)", cmd.s_r}, {"F-stat", cmd.F}};
  else
    r.table_entry.statistics = {{"Rsqrd", f.r2}, {"s.d.", f.s}, {"", 0.0}};
  // With the random-effects model to follow, a ;Test: is on its estimates.
  const int test_mode = RestrictionMode();
  const bool test_later = run.random && test_mode == kRestrictionModeTest;
  if (test_later) SetRestrictionMode(0);
  const bool published = PublishEstimates(r, [&] {
    if (cls) SetRestrictionMode(0);
    // The effects.
    const int level = run.output_level;
    const bool listed = OutputSwitches.OutputSuppressed == 0 && (level == 2 || level == 4);
    const bool standard_errors = listed || (N <= 20 && cmd.dropped.empty());
    const std::vector<double> a = ListFixedEffects(run, f, listed, standard_errors);
    const int stored = std::min(N, kStoredEffects);
    EngineName alpha("ALPHAFE");
    StoreNamedMatrix(std::span<const double>(a.data(), Z(stored)), alpha, stored, 1, err);
  });
  if (test_later) SetRestrictionMode(test_mode);
  if (!cls) SetScalarByName(EngineName("S2E"), f.s2, err);
  if (!published) return;
  SetScalarByName(EngineName("NGROUP"), run.groups_with_data, err);
  // The fit of the last model of the command (the random-effects and two-way models keep
  // their own).
  if (!run.random && run.layout.period_variable <= 1 && PanelPredictionsRequested())
    StoreFixedEffectsFit(run, f.b, false);
}

}  // namespace

void CheckPanelForFixedEffects(const int* list, int n, int periods_word, int& flag, int* failing,
                               int& nfailing) {
  const bool messages = flag == 1;
  nfailing = 0;
  if (ModelCommandSwitches.Word(kNewSwitch) != 0) {
    flag = 0;
    return;
  }
  const int nobs = DataAreaShape.SampleCount;
  auto fail = [&](const std::string& text) {
    if (messages) {
      int err = 0;
      ReportErrorText(816, text, err);
    }
    flag = 1;
  };
  if (periods_word > 0 && nobs % periods_word != 0) {
    fail(recio::FormatLine("('Error: N not a multiple of T. N=',I8,'. T=',I8,7X)",
                           {nobs, periods_word}));
    return;
  }
  std::vector<double> ss(Z(n) + 1, 0.0);
  std::vector<double> rows;  // the current group's complete observations, n values each
  int left = 0, group = 0;
  bool broken = false;
  auto close_group = [&] {
    const std::size_t c = rows.size() / Z(std::max(n, 1));
    if (c == 0) return;
    for (int i = 1; i <= n; ++i) {
      double m = 0.0;
      for (std::size_t r = 0; r < c; ++r) m += rows[r * Z(n) + Z(i) - 1];
      m /= static_cast<double>(c);
      for (std::size_t r = 0; r < c; ++r) {
        const double d = rows[r * Z(n) + Z(i) - 1] - m;
        ss[Z(i)] += d * d;
      }
    }
    rows.clear();
  };
  WalkSample(nobs, [&](int k) {
    const double* X = CurrentObservation.base();
    if (left == 0) {
      close_group();
      ++group;
      const int T =
          periods_word > 0 ? periods_word : static_cast<int>(std::trunc(X[-periods_word]));
      if (T <= 0) {
        fail(recio::FormatLine("('Counter <=0:',I6,'. Row=',I6,', group=',I6)", {T, k, group}));
        broken = true;
        return false;
      }
      left = T;
    }
    --left;
    bool complete = true;
    for (int i = 1; i <= n && complete; ++i) complete = !IsMissingValue(X[list[i]]);
    if (complete)
      for (int i = 1; i <= n; ++i) rows.push_back(X[list[i]]);
    return true;
  });
  if (broken) return;
  if (left != 0) {
    fail("Counter variable does not match the sample");
    return;
  }
  close_group();
  flag = 0;
  for (int i = 1; i <= n; ++i) {
    if (ss[Z(i)] >= kNoVariation) continue;
    if (messages) {
      EngineName name;
      GetVariableName(list[i], name);
      WriteOutputFormat("('Variable ',A8,' has no within group variation.')", {name.padded()});
    }
    flag = 1;
    failing[++nfailing] = i;
  }
  if (flag == 1 && nfailing > 0 && messages) {
    WriteOutputLine("It is not possible to fit the fixed effects model with");
    WriteOutputLine("this sample of data with this variable(s) in the model.");
  }
}

bool FitOneWayFixedEffects(PanelRun& run) {
  OneWayCommand cmd;
  FixedEffectsFit& f = cmd.f;
  FitWithinSlopes(run, f);
  if (run.fitted_only) {
    StoreFixedEffectsFit(run, f.b, true);
    return true;
  }
  if (!ComputeWithinFit(run, cmd)) return false;
  if (run.robust != 0) ClusterCorrectCovariance(run, cmd);
  WriteFixedEffectsBox(run, cmd);
  HoldRegressorsWithoutVariation(run, cmd);
  PutPageLine(cmd.bottom);
  run.fe_b = f.b;
  run.fe_V = f.V;
  run.fe_s2 = f.s2;
  run.fe_ee = f.ee;
  // Posting: with ;Cls: the unrestricted fit's table first, then the restricted model's
  // results.
  cmd.cls = run.restriction_mode == kRestrictionModeImpose;
  if (cmd.cls) {
    const StageOutcome restricted = FitRestrictedModel(run, cmd);
    if (restricted != StageOutcome::kGoOn) return restricted == StageOutcome::kDone;
  }
  PublishFixedEffects(run, cmd);
  return true;
}

}  // namespace tbk
