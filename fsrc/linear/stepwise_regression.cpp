// REGRESS;Alg=ST (see stepwise_regression.h). The flow: the candidates (;Rhs then ;Rh2,
// ONE removed; the ;Rh2 ones forced in), the checks (215, 130), the centred moments and the
// full regression (131, 128, 223), the first entry by the simple regressions' F (313), then
// the steps: each fit is reported (results box, Mallows' Cp, the analysis of variance, the
// variables that moved) and posted, the user is asked whether to go on, and the deletion
// and entry tests choose the next equation.
#include "fsrc/linear/stepwise_regression.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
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
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kCandidateLimit = 80;
constexpr int kStepLimit = 50;

double Critical(int n, int k) {
  const int m = std::min(std::max(n - k - 1, 1), 32767);
  double x = 0.0;
  InverseCdfBySearch(1, m, 3, x, 0.95);
  return x;
}

// The inverse of the centred cross products of the variables in set (full, by rows,
// 0-based); false when singular.
bool InvertSubset(const std::vector<double>& sxx, int p, const std::vector<int>& set,
                  std::vector<double>& inv) {
  const int k = static_cast<int>(set.size());
  std::vector<double> A(Z(k * (k + 1) / 2 + k * k + 1), 0.0), work(Z(k + 1), 0.0);
  for (int r = 1; r <= k; ++r)
    for (int c = 1; c <= r; ++c)
      A[Z(PackedIndex(r, c))] = sxx[Z(set[Z(r - 1)] * p + set[Z(c - 1)])];
  double logdet = 0.0;
  int status = 0;
  if (k > 0) InvertPackedSymmetricMatrix(logdet, k, A.data(), work.data(), 1, 0, status);
  if (status != 0) return false;
  inv.assign(Z(k * k), 0.0);
  for (int r = 0; r < k; ++r)
    for (int c = 0; c < k; ++c) inv[Z(r * k + c)] = A[Z(r * k + c + 1)];
  return true;
}

std::string NameOf(int v) {
  if (v == 0) return "";
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.trimmed());
}

// The state of one stepwise run: the candidates (positions in cand; the first f forced in),
// their centred moments, the full regression's s2 and the equation the steps move through.
struct StepwiseRun {
  int y = 0;
  std::vector<int> cand;
  int p = 0;
  int f = 0;
  int n = 0;
  double sum_w = 0.0;
  std::vector<double> mean;
  double sst = 0.0;
  std::vector<double> sxy, sxx;
  EngineName yname;
  std::vector<double> inv;
  double s2_full = 0.0;
  std::vector<int> included;  // positions in cand
  int entered = -1, deleted = -1;
};

// One step's fit of the included variables.
struct StepFit {
  int k = 0;
  std::vector<double> b;
  double ssr = 0.0, sse = 0.0, r2 = 0.0, msr = 0.0, mse = 0.0, F = 0.0, cp = 0.0;
  bool final_step = false;
};

// The candidates: ;Rh2 (forced in), then the other ;Rhs variables, ONE left out and each
// variable once. false (error reported) for an
// unknown ;Rh2 name or too many candidates.
bool ReadStepwiseCandidates(StepwiseRun& run) {
  ModelVariableListRecord& L = ModelVariableList;
  int err = 0;
  const int lhs = std::max(L.lhs_count, 1);
  std::vector<int> free_vars, forced;
  for (int i = 1; i <= L.rhs_count; ++i)
    if (L.Entry(lhs + i) != 1) free_vars.push_back(L.Entry(lhs + i));
  std::string_view rh2;
  if (FindSubcommandValue("RH2", rh2)) {
    std::size_t from = 0;
    while (from <= rh2.size()) {
      std::size_t comma = rh2.find(',', from);
      if (comma == std::string_view::npos) comma = rh2.size();
      const std::string_view name = rh2.substr(from, comma - from);
      from = comma + 1;
      if (name.empty() || name == "ONE") continue;
      const int v = name.size() <= EngineName::kLength ? FindVariable(EngineName(name)) : 0;
      if (v == 0) {
        ReportError(82, err);
        return false;
      }
      if (std::find(forced.begin(), forced.end(), v) == forced.end()) forced.push_back(v);
    }
  }
  // A forced variable that ;Rhs also lists is one candidate (twice, the moments are singular).
  run.cand = forced;
  for (int v : free_vars)
    if (std::find(run.cand.begin(), run.cand.end(), v) == run.cand.end()) run.cand.push_back(v);
  run.p = static_cast<int>(run.cand.size());
  run.f = static_cast<int>(forced.size());
  if (run.p > kCandidateLimit) {
    ReportError(215, err);
    return false;
  }
  return true;
}

// The data, then the weighted means and the centred cross-products of y and the candidates.
// false (error reported) when there are too few observations.
bool LoadStepwiseMoments(StepwiseRun& run, int wv) {
  const ModelVariableListRecord& L = ModelVariableList;
  int err = 0;
  const int p = run.p;
  std::vector<double> data, weight;
  int n = 0;
  double sum_w = 0.0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    data.push_back(CurrentObservation[At(run.y)]);
    for (int v : run.cand) data.push_back(CurrentObservation[At(v)]);
    weight.push_back(wv > 1 ? CurrentObservation[At(wv)] * L.weight_scale : 1.0);
    sum_w += weight.back();
    ++n;
  });
  run.n = n;
  run.sum_w = sum_w;
  if (n - p - 1 < 1 || p < 1) {
    ReportError(130, err);
    return false;
  }
  const int w = p + 1;
  run.mean.assign(Z(w), 0.0);
  std::vector<double>& mean = run.mean;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < w; ++j) mean[Z(j)] += weight[Z(i)] * data[Z(i * w + j)] / sum_w;
  double sst = 0.0;
  run.sxy.assign(Z(p), 0.0);
  run.sxx.assign(Z(p * p), 0.0);
  for (int i = 0; i < n; ++i) {
    const double wi = weight[Z(i)];
    const double dy = data[Z(i * w)] - mean[0];
    sst += wi * dy * dy;
    for (int a = 0; a < p; ++a) {
      const double da = wi * (data[Z(i * w + a + 1)] - mean[Z(a + 1)]);
      run.sxy[Z(a)] += da * dy;
      for (int b = 0; b < p; ++b)
        run.sxx[Z(a * p + b)] += da * (data[Z(i * w + b + 1)] - mean[Z(b + 1)]);
    }
  }
  run.sst = sst;
  return true;
}

// The lines naming the dependent variable, the sizes and the candidates.
void PrintStepwiseHeader(StepwiseRun& run) {
  const int n = run.n;
  const int p = run.p;
  GetVariableName(run.y, run.yname);
  WriteOutputFormat("('Dependent variable     =',1X,A)", {std::string(run.yname.trimmed())});
  WriteOutputFormat("('Number of observations =',I6)", {n});
  WriteOutputFormat("('Number of regressors   =',I6)", {p});
  WriteOutputFormat("('Degrees of freedom     =',I6)", {n - p - 1});
  WriteOutputLine("Predictor variables are:");
  for (int i = 0; i < p; i += 8) {
    std::string line;
    for (int j = i; j < std::min(p, i + 8); ++j) {
      EngineName name;
      GetVariableName(run.cand[Z(j)], name);
      line += std::string(name.padded()) + " ";
    }
    WriteOutputLine(line);
  }
}

// The regression on every candidate, whose s2 scales Mallows' Cp. false (error reported) when
// it is singular, y does not vary or the fit is perfect.
bool FitFullEquation(StepwiseRun& run) {
  int err = 0;
  const int p = run.p;
  const int n = run.n;
  const double sst = run.sst;
  std::vector<int> all(Z(p));
  for (int a = 0; a < p; ++a) all[Z(a)] = a;
  SetExitCode(ExitCode::kSingularMatrix);
  if (!InvertSubset(run.sxx, p, all, run.inv)) {
    ReportError(131, err);
    return false;
  }
  SetExitCode(ExitCode::kSettingUp);
  if (sst / (n - p - 1) < 1e-6) {
    ReportError(128, err);
    return false;
  }
  double bxy = 0.0;
  for (int a = 0; a < p; ++a)
    for (int b = 0; b < p; ++b) bxy += run.sxy[Z(a)] * run.inv[Z(a * p + b)] * run.sxy[Z(b)];
  const double sse_full = sst - bxy;
  if (sse_full / sst < 1e-6) {
    ReportError(223, err);
    return false;
  }
  run.s2_full = sse_full / (n - p - 1);
  return true;
}

// The first equation: the forced variables and the best simple regression. false when no
// variable enters and none is forced in (error reported).
bool ChooseFirstEquation(StepwiseRun& run) {
  int err = 0;
  const int f = run.f;
  const int p = run.p;
  const int n = run.n;
  for (int a = 0; a < f; ++a) run.included.push_back(a);
  run.entered = -1;
  run.deleted = -1;
  int best = -1;
  double best_f = -1.0;
  for (int a = f; a < p; ++a) {
    const double r2 = run.sxy[Z(a)] * run.sxy[Z(a)] / (run.sxx[Z(a * p + a)] * run.sst);
    const double F = (n - 2) * r2 / (1.0 - r2);
    if (F > best_f) {
      best_f = F;
      best = a;
    }
  }
  if (best >= 0 && best_f >= Critical(n, p)) {
    run.included.push_back(best);
    run.entered = best;
  } else {
    ReportError(313, err);
    if (f == 0) return false;
  }
  return true;
}

// The regression of the step's equation. false (error reported) when it is singular.
bool FitStep(StepwiseRun& run, int step, StepFit& fit) {
  int err = 0;
  const std::vector<int>& included = run.included;
  const int n = run.n;
  const double sst = run.sst;
  fit.k = static_cast<int>(included.size());
  const int k = fit.k;
  SetExitCode(ExitCode::kSingularMatrix);
  if (!InvertSubset(run.sxx, run.p, included, run.inv)) {
    ReportError(131, err);
    return false;
  }
  fit.b.assign(Z(k), 0.0);
  double ssr = 0.0;
  for (int r = 0; r < k; ++r) {
    for (int c = 0; c < k; ++c) fit.b[Z(r)] += run.inv[Z(r * k + c)] * run.sxy[Z(included[Z(c)])];
    ssr += fit.b[Z(r)] * run.sxy[Z(included[Z(r)])];
  }
  fit.ssr = ssr;
  fit.sse = sst - ssr;
  fit.r2 = 1.0 - fit.sse / sst;
  fit.msr = ssr / k;
  fit.mse = fit.sse / (n - k - 1);
  fit.F = fit.msr / fit.mse;
  fit.cp = fit.sse / run.s2_full + 2.0 * k - n;
  fit.final_step = run.entered == run.deleted || step == kStepLimit || k == run.p;
  return true;
}

// The report: the box and the lines below it go out with the coefficient table.
void ReportStep(const StepwiseRun& run, int step, const StepFit& fit) {
  ModelVariableListRecord& L = ModelVariableList;
  const int k = fit.k;
  const int n = run.n;
  const double sst = run.sst;
  WriteOutputFormat("('Step',I3,' of ','Stepwise Regression')", {step});
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Stepwise Regression");
  OutputPageBuffer.count = 1;
  {
    // The analysis-of-variance form of the box also for a weighted fit: the lines below
    // belong to it.
    const RestoreOnExit unweighted_box(L.weight_variable, 1);
    PrintLeastSquaresResultsBox(k + 1, run.yname, run.mean[0], std::sqrt(sst / (n - 1)), fit.r2,
                                std::sqrt(fit.mse), n, kOrdinaryLeastSquares,
                                LeastSquaresBoxWordsRecord{});
  }
  PutPageBufferLine(recio::FormatLine("('Mallows Cp statistic',14X,'=',F15.3)", {fit.cp}));
  PutPageBufferLine("| Analysis of Variance for the Current Regression");
  PutPageBufferLine("| Source       Deg.Fr.      Sum of squares      Mean Square      F |");
  PutPageBufferLine(
      recio::FormatLine("('| Regression',I10,F21.5,F16.5,F9.2)", {k, fit.ssr, fit.msr, fit.F}));
  PutPageBufferLine(
      recio::FormatLine("('| Residual  ',I10,F21.5,F16.5)", {n - k - 1, fit.sse, fit.mse}));
  PutPageBufferLine(
      recio::FormatLine("('| Total     ',I10,F21.5,F16.5)", {n - 1, sst, sst / (n - 1)}));
  PutPageBufferLine(
      "| Variable entered this step = " + NameOf(run.entered >= 0 ? run.cand[Z(run.entered)] : 0) +
      ", Deleted = " + NameOf(run.deleted >= 0 ? run.cand[Z(run.deleted)] : 0));
  if (run.f > 0)
    PutPageBufferLine(
        recio::FormatLine("('| Note: First',I3,' variables are forced in.')", {run.f}));
  if (fit.final_step) PutPageBufferLine("| **********> This is the final equation <**********");
  // The table drops the page's last line (a box's closing border).
  PutPageBufferLine("");
}

// The coefficients with the constant first: the table of an ordinary run; the stored results
// are the step's own estimates.
void PublishStep(const StepwiseRun& run, const StepFit& fit) {
  const int k = fit.k;
  const int n = run.n;
  const double mse = fit.mse;
  const std::vector<double>& mean = run.mean;
  const std::vector<double>& inv = run.inv;
  const std::vector<int>& included = run.included;
  const std::vector<double>& b = fit.b;
  const int K = k + 1;
  std::vector<double> bb(Z(K + 1), 0.0), V(Z(K * K + 1), 0.0), means(Z(K + 1), 0.0);
  std::vector<int> codes(Z(K + 1), 0);
  double intercept = mean[0], var0 = mse / run.sum_w;
  for (int r = 0; r < k; ++r) intercept -= b[Z(r)] * mean[Z(included[Z(r)] + 1)];
  for (int r = 0; r < k; ++r)
    for (int c = 0; c < k; ++c)
      var0 += mean[Z(included[Z(r)] + 1)] * mse * inv[Z(r * k + c)] * mean[Z(included[Z(c)] + 1)];
  bb[1] = intercept;
  codes[1] = 1;
  means[1] = 1.0;
  V[1] = var0;
  for (int r = 0; r < k; ++r) {
    bb[Z(r + 2)] = b[Z(r)];
    codes[Z(r + 2)] = run.cand[Z(included[Z(r)])];
    means[Z(r + 2)] = mean[Z(included[Z(r)] + 1)];
    double cov0 = 0.0;
    for (int c = 0; c < k; ++c) cov0 -= mse * inv[Z(r * k + c)] * mean[Z(included[Z(c)] + 1)];
    V[Z(r + 2)] = cov0;
    V[Z((r + 1) * K + 1)] = cov0;
    for (int c = 0; c < k; ++c) V[Z((r + 1) * K + c + 2)] = mse * inv[Z(r * k + c)];
  }
  // The table of an ordinary run; the stored results are the step's own estimates.
  EstimationResult r;
  r.b = bb;
  r.V = V;
  r.codes = codes;
  r.aux = means;
  r.least_squares = true;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  r.stored.b = bb;
  r.stored.V = V;
  r.table_entry.label = "Stepwise";
  r.table_entry.statistics = {{"Rsqrd", fit.r2}, {"s.d.(e)", std::sqrt(mse)}};
  r.scalars = {{kScalarSsqrd, mse, ""},
               {kScalarRsqrd, fit.r2, ""},
               {kScalarS, std::sqrt(mse), ""},
               {kScalarSumsqdev, fit.sse, ""},
               {kScalarDegfrdm, static_cast<double>(n - K), ""},
               {kScalarSy, std::sqrt(run.sst / (n - 1)), ""},
               {kScalarYbar, mean[0], ""},
               {kScalarKreg, static_cast<double>(K), ""},
               {kScalarNreg, static_cast<double>(n), ""},
               {kScalarFStat, fit.F, ""}};
  PublishEstimates(r);
}

// The deletion test among the free variables included.
void DeleteWeakestVariable(StepwiseRun& run, const StepFit& fit) {
  const int k = fit.k;
  std::vector<int>& included = run.included;
  const double crit = Critical(run.n, k);
  run.entered = run.deleted = -1;
  int drop = -1;
  double smallest = 1e10;
  for (int r = 0; r < k; ++r) {
    if (included[Z(r)] < run.f) continue;
    const double Fj = fit.b[Z(r)] * fit.b[Z(r)] / (fit.mse * run.inv[Z(r * k + r)]);
    if (Fj < smallest) {
      smallest = Fj;
      drop = r;
    }
  }
  if (drop >= 0 && smallest <= crit) {
    run.deleted = included[Z(drop)];
    included.erase(included.begin() + drop);
  }
}

// The entry test on the (reduced) set. false (error reported) when the reduced set is singular.
bool EnterStrongestVariable(StepwiseRun& run) {
  int err = 0;
  const int p = run.p;
  const int n = run.n;
  const std::vector<double>& sxx = run.sxx;
  const std::vector<double>& sxy = run.sxy;
  std::vector<int>& included = run.included;
  const int kr = static_cast<int>(included.size());
  std::vector<double> inv_r;
  if (kr > 0 && !InvertSubset(sxx, p, included, inv_r)) {
    ReportError(131, err);
    return false;
  }
  double sse_r = run.sst;
  for (int r = 0; r < kr; ++r)
    for (int c = 0; c < kr; ++c)
      sse_r -= sxy[Z(included[Z(r)])] * inv_r[Z(r * kr + c)] * sxy[Z(included[Z(c)])];
  int best = -1;
  double best_ratio = -1.0, best_c = 0.0, best_d = 0.0;
  for (int j = run.f; j < p; ++j) {
    if (std::find(included.begin(), included.end(), j) != included.end()) continue;
    double c = sxy[Z(j)], d = sxx[Z(j * p + j)];
    for (int r = 0; r < kr; ++r)
      for (int s = 0; s < kr; ++s) {
        const double v = inv_r[Z(r * kr + s)];
        c -= sxx[Z(j * p + included[Z(r)])] * v * sxy[Z(included[Z(s)])];
        d -= sxx[Z(j * p + included[Z(r)])] * v * sxx[Z(included[Z(s)] * p + j)];
      }
    if (d <= 0.0) continue;
    if (c * c / d > best_ratio) {
      best_ratio = c * c / d;
      best = j;
      best_c = c;
      best_d = d;
    }
  }
  if (best >= 0) {
    const double f_enter = best_c * best_c * (n - kr - 2) / (best_d * sse_r - best_c * best_c);
    if (f_enter > Critical(n, kr)) {
      included.push_back(best);
      run.entered = best;
    }
  }
  return true;
}

// Whether the user wants another step (always, when the output is not interactive).
bool AnotherStepWanted() {
  if (ModelCommandSwitchesRecord::output_level() != 5 && OutputSwitches.OutputSuppressed == 0) {
    char answer = 'N';
    AskYesNo("Should the estimator take another step?", answer);
    if (answer != 'Y' && answer != 'y') return false;
  }
  return true;
}

}  // namespace

void RunStepwiseRegression() {
  if (IsImputationRunActive()) return;
  ModelVariableListRecord& L = ModelVariableList;
  SetExitCode(ExitCode::kSettingUp);
  if (RefuseUnbuiltSubcommand("REGRESS;Alg=ST;", {"LHS", "RHS", "RH2", "WTS", "ALG", "OUT", "TIT",
                                                  "TAB", "MAX", "TLG", "TLF", "TLB"}))
    return;
  // ;Wts: the means and the centred cross-products weight each observation by w.
  const int wv = std::max(std::abs(L.weight_variable), 1);
  StepwiseRun run;
  run.y = L.Entry(1);
  if (!ReadStepwiseCandidates(run) || !LoadStepwiseMoments(run, wv)) return;
  PrintStepwiseHeader(run);
  if (!FitFullEquation(run) || !ChooseFirstEquation(run)) return;
  for (int step = 1;; ++step) {
    StepFit fit;
    if (!FitStep(run, step, fit)) return;
    ReportStep(run, step, fit);
    PublishStep(run, fit);
    if (fit.final_step || !AnotherStepWanted()) return;
    DeleteWeakestVariable(run, fit);
    if (!EnterStrongestVariable(run)) return;
  }
}

}  // namespace tbk
