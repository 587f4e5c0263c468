// Life tables, product-limit listings and the tests across strata (see
// nonparametric_survival.h).
#include "fsrc/duration/nonparametric_survival.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/gompertz_fit.h"
#include "fsrc/duration/parametric_survival.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/duration/survival_plots.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kObservationLimit = 60000;
constexpr int kStratumLimit = 9;
constexpr int kGompertzForm = 5;
constexpr int kBoxWidth = 51;

// u' A^- u for a symmetric S x S matrix A (row-major, 0-based), the generalized inverse
// formed by sweeping with the pivots that fall to 1e-10 of their starting size dropped.
double GeneralizedQuadraticForm(std::vector<double> A, const std::vector<double>& u, int S) {
  auto at = [&A, S](int i, int j) -> double& {
    return A[static_cast<std::size_t>(i) * static_cast<std::size_t>(S) +
             static_cast<std::size_t>(j)];
  };
  std::vector<double> scale(static_cast<std::size_t>(S));
  for (int k = 0; k < S; ++k) scale[static_cast<std::size_t>(k)] = std::fabs(at(k, k));
  for (int k = 0; k < S; ++k) {
    const double d = at(k, k);
    if (!(std::fabs(d) > 1e-10 * std::max(scale[static_cast<std::size_t>(k)], 1e-300))) {
      for (int j = 0; j < S; ++j) at(k, j) = at(j, k) = 0.0;
      continue;
    }
    for (int j = 0; j < S; ++j) at(k, j) /= d;
    for (int i = 0; i < S; ++i) {
      if (i == k) continue;
      const double c = at(i, k);
      for (int j = 0; j < S; ++j) at(i, j) -= at(k, j) * c;
      at(i, k) = -c / d;
    }
    at(k, k) = 1.0 / d;
  }
  double q = 0.0;
  for (int i = 0; i < S; ++i)
    for (int j = 0; j < S; ++j)
      q += u[static_cast<std::size_t>(i)] * at(i, j) * u[static_cast<std::size_t>(j)];
  return q;
}

void PutBoxRow(std::string text) {
  AddBoxedTableRow(text);
}

// The observations in duration order, failures first among ties, the sample order kept
// otherwise.
std::vector<std::size_t> DurationOrder(const std::vector<double>& t,
                                       const std::vector<bool>& failed) {
  std::vector<std::size_t> order(t.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (t[a] != t[b]) return t[a] < t[b];
    return failed[a] && !failed[b];
  });
  return order;
}

}  // namespace

std::vector<LifeTableRow> ComputeLifeTable(const std::vector<double>& t,
                                           const std::vector<bool>& failed, int L) {
  std::vector<LifeTableRow> rows;
  if (t.empty() || L < 1) return rows;
  const double tmax = *std::max_element(t.begin(), t.end());
  const double w = tmax / L;
  if (!(w > 0.0)) return rows;
  rows.resize(static_cast<std::size_t>(L));
  for (std::size_t i = 0; i < t.size(); ++i) {
    int j = static_cast<int>(t[i] / w) + 1;
    j = std::clamp(j, 1, L);
    LifeTableRow& r = rows[static_cast<std::size_t>(j - 1)];
    (failed[i] ? r.exits : r.censored) += 1;
  }
  int n = static_cast<int>(t.size());
  double S = 1.0, greenwood = 0.0;
  for (int j = 1; j <= L; ++j) {
    LifeTableRow& r = rows[static_cast<std::size_t>(j - 1)];
    r.lower = (j - 1) * w;
    r.upper = j * w;
    r.enter = n;
    r.at_risk = n - r.censored / 2.0;
    const double q = r.at_risk >= 1.0 ? r.exits / r.at_risk : 0.0;
    const double p = 1.0 - q;
    r.survival = S;
    r.survival_se = greenwood > 0.0 ? S * std::sqrt(greenwood) : 0.0;
    r.hazard = std::fabs(w * (1.0 + p)) > 1e-6 ? 2.0 * q / (w * (1.0 + p)) : 0.0;
    const double hw = r.hazard * w / 2.0;
    r.hazard_se = std::fabs(r.at_risk * q) > 1e-6
                      ? r.hazard * std::sqrt(std::max(0.0, 1.0 - hw * hw) / (r.at_risk * q))
                      : 0.0;
    // A last interval that empties the risk set (p = 0) ends the Greenwood sum.
    if (q > 0.0 && p > 0.0) greenwood += q / (r.at_risk * p);
    S *= p;
    n -= r.exits + r.censored;
  }
  return rows;
}

std::vector<ProductLimitStep> ComputeProductLimit(const std::vector<bool>& failed_sorted) {
  const int n = static_cast<int>(failed_sorted.size());
  std::vector<ProductLimitStep> steps(failed_sorted.size());
  double S = 1.0, sum = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double r = n - i + 1;
    if (failed_sorted[static_cast<std::size_t>(i - 1)]) {
      S *= (r - 1.0) / r;
      // The last one at risk: S falls to 0 and the Greenwood term is skipped.
      if (r > 1.0) sum += 1.0 / (r * (r - 1.0));
    }
    steps[static_cast<std::size_t>(i - 1)] = {S, S * std::sqrt(sum)};
  }
  return steps;
}

void ComputeHomogeneityTests(const std::vector<double>& t, const std::vector<bool>& failed,
                             const std::vector<int>& stratum, int S, double& logrank,
                             double& wilcoxon) {
  const std::size_t n = t.size();
  const std::vector<std::size_t> order = DurationOrder(t, failed);
  const auto s_count = static_cast<std::size_t>(S);
  std::vector<double> at_risk(s_count, 0.0), U(s_count, 0.0), W(s_count, 0.0),
      V(s_count * s_count, 0.0), VW(s_count * s_count, 0.0), O(s_count), C(s_count);
  for (std::size_t i = 0; i < n; ++i) at_risk[static_cast<std::size_t>(stratum[i] - 1)] += 1.0;
  double N = static_cast<double>(n);
  std::size_t i = 0;
  while (i < n) {
    std::fill(O.begin(), O.end(), 0.0);
    std::fill(C.begin(), C.end(), 0.0);
    const double t0 = t[order[i]];
    double d = 0.0;
    while (i < n && std::fabs(t[order[i]] - t0) <= 1e-6) {
      const std::size_t k = order[i];
      const auto s = static_cast<std::size_t>(stratum[k] - 1);
      if (failed[k]) {
        O[s] += 1.0;
        d += 1.0;
      } else {
        C[s] += 1.0;
      }
      ++i;
    }
    if (d > 0.0) {
      const double f = N > 1.0 ? (N - d) / (N - 1.0) : 1.0;
      for (std::size_t s = 0; s < s_count; ++s) {
        U[s] += O[s] - d * at_risk[s] / N;
        W[s] += N * O[s] - at_risk[s] * d;
        for (std::size_t r = 0; r < s_count; ++r) {
          const double term = d * (at_risk[s] / N) * ((s == r ? 1.0 : 0.0) - at_risk[r] / N) * f;
          V[s * s_count + r] += term;
          VW[s * s_count + r] += term * N * N;
        }
      }
    }
    for (std::size_t s = 0; s < s_count; ++s) {
      at_risk[s] -= O[s] + C[s];
      N -= O[s] + C[s];
    }
  }
  logrank = std::max(0.0, GeneralizedQuadraticForm(V, U, S));
  wilcoxon = std::max(0.0, GeneralizedQuadraticForm(VW, W, S));
}

namespace {

// One run of the survival tables: the request, the sample by stratum and the kept variables.
struct SurvivalTablesRun {
  int err = 0;
  int t_var = 0;  // the duration
  int d_var = 0;  // the status (1: all failed)
  int s_var = 0;  // the stratum (1: one stratum)
  int L = 10;     // the life table's intervals
  bool list = false;
  std::vector<double> t;
  std::vector<bool> failed;
  std::vector<int> stratum;
  std::vector<int> row;    // each observation's data row
  int S = 0;               // the number of strata
  std::vector<int> count;  // [1..S] observations by stratum
  bool fill = false;
  int res_var = 0, keep_var = 0;
  int exit_rows = 0;  // the rows of durations with exits so far
  // ;Model=Gompertz: the two-parameter fit of each stratum, their joint log likelihood.
  bool gompertz = false;
  double joint_logl = 0.0;
  // ;Plot (one stratum): each distinct duration with its hazard and survival.
  bool plot = false;
  std::vector<float> plot_t, plot_hazard, plot_survival;
};

// One stratum's observations in duration order: their sample positions, durations and
// statuses.
struct StratumSample {
  std::vector<std::size_t> members;
  std::vector<double> ts;
  std::vector<bool> fs;
};

// The forms the tables do not build, and a model form they cannot take, answer before
// anything is done (false then).
bool AcceptRequest() {
  if (IsImputationRunActive()) return false;
  // The life tables store no set-up for PARTIALS: an earlier model's does not outlive them.
  PartialsModelSetup.type = 0;
  SetExitCode(ExitCode::kSettingUp);
  const std::string unbuilt =
      FindUnbuiltSubcommand({"LHS", "RHS", "STR", "INT", "LIS", "MOD", "KEE", "RES", "FIL", "PLO"});
  if (!unbuilt.empty()) {
    SurvivalFormNotAvailable(unbuilt);
    return false;
  }
  // Survival curves at given regressor vectors belong to the Cox model.
  if (!SurvivalPlotMatrixName().empty()) {
    SurvivalFormNotAvailable("Plot=matrix without regressors");
    return false;
  }
  return true;
}

// The variables of the lists, ;Intervals= (10 to 120) and ;List.
void ReadRequest(SurvivalTablesRun& run) {
  const ModelVariableListRecord& M = ModelVariableList;
  run.t_var = M.entry[At(1)];
  run.d_var = M.lhs_count >= 2 ? M.entry[At(2)] : 1;
  run.s_var = M.group_word > 1 ? M.group_word : 1;
  run.L = 10;
  {
    std::string_view value;
    int pos = 0;
    if (FindSubcommandValue("INT", value, &pos) && pos > 0) {
      double v = 0.0;
      int iv = 0, e = 0;
      ParseNumericValue(pos, v, iv, 1, e);
      if (e == 0) run.L = std::clamp(iv, 10, 120);
    }
  }
  run.list = SubcommandGiven("LIS");
  run.gompertz = ModelCommandSwitches.form(3) == kGompertzForm;
  run.plot = SurvivalPlotRequested();
}

// The sample's durations, statuses and strata, and the count in each stratum (false after an
// error).
bool LoadSample(SurvivalTablesRun& run) {
  if (DataAreaShape.SampleCount > kObservationLimit) {
    ReportError(261, run.err);
    return false;
  }
  if (!CheckSurvivalData(run.t_var, run.d_var, true)) return false;
  bool bad_stratum = false;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    const double sv = X[run.s_var];
    const int s = static_cast<int>(sv);
    if (s < 1 || s > kStratumLimit) {
      bad_stratum = true;
      return false;
    }
    run.t.push_back(X[run.t_var]);
    run.failed.push_back(X[run.d_var] > 0.5);
    run.stratum.push_back(s);
    run.row.push_back(DataAreaShape.CurrentRow);
    return true;
  });
  if (bad_stratum) {
    ReportError(262, run.err);
    return false;
  }
  const std::vector<int>& stratum = run.stratum;
  run.S = stratum.empty() ? 0 : *std::max_element(stratum.begin(), stratum.end());
  run.count.assign(static_cast<std::size_t>(run.S) + 1, 0);
  for (int s : stratum) ++run.count[static_cast<std::size_t>(s)];
  return true;
}

// The description box; false (after the error) when a stratum has no observations.
bool WriteDescription(SurvivalTablesRun& run) {
  const int S = run.S;
  DrawBoxFrame(0, kBoxWidth);
  PutBoxRow("Estimated Survival Function");
  PutBoxRow(SurvivalNameRow("Duration variable is", run.t_var));
  PutBoxRow(SurvivalNameRow("Status is given by variable", run.d_var));
  if (run.s_var > 1) PutBoxRow(SurvivalNameRow("Stratification variable is", run.s_var));
  if (S > 1) {
    PutBoxRow(recio::FormatLine("('Number of strata is',8X,I2)", {S}));
    PutBoxRow("Counts are:    Stratum      Count");
    for (int s = 1; s <= S; ++s)
      PutBoxRow(recio::FormatLine("(I18,I14)", {s, run.count[static_cast<std::size_t>(s)]}));
  }
  CloseBoxedTable();
  FlushPageBuffer();
  for (int s = 1; s <= S; ++s)
    if (run.count[static_cast<std::size_t>(s)] == 0) {
      ReportErrorText(664, recio::FormatLine("('No observations in stratum',I2,'.')", {s}),
                      run.err);
      return false;
    }
  return true;
}

// ;Res= and ;Keep= name variables (found or created) that receive, row after row, -ln S and
// the hazard at each duration with exits; ;Fill writes those durations into the duration
// variable.
void SetUpKeptVariables(SurvivalTablesRun& run) {
  run.fill = SubcommandGiven("FIL");
  if (KeepSlot(1) != 0 || KeepSlot(2) != 0) {
    std::vector<int> keep_list(static_cast<std::size_t>(ModelVariableList.rhs_count) + 2, 0);
    const std::vector<double> none(2, 0.0);
    const RestoreOnExit kind(ModelVariableList.instrument_count, static_cast<int>(kPredictNone));
    ComputePredictionsAndResiduals(keep_list.data(), none.data(), nullptr);
    run.res_var = KeepSlot(1);
    run.keep_var = KeepSlot(2);
  }
}

// Stratum s's observations, taken in the order given.
StratumSample StratumOf(const SurvivalTablesRun& run, const std::vector<std::size_t>& order,
                        int s) {
  StratumSample g;
  for (std::size_t k : order)
    if (run.stratum[k] == s) g.members.push_back(k);
  for (std::size_t k : g.members) {
    g.ts.push_back(run.t[k]);
    g.fs.push_back(run.failed[k]);
  }
  return g;
}

// The stratum's counts and life table (false after the error of a table that cannot be
// formed).
bool WriteLifeTable(SurvivalTablesRun& run, const StratumSample& g,
                    std::vector<LifeTableRow>& table) {
  table = ComputeLifeTable(g.ts, g.fs, run.L);
  if (table.empty()) {
    ReportError(283, run.err);
    return false;
  }
  const int n = static_cast<int>(g.ts.size());
  const int exits = static_cast<int>(std::count(g.fs.begin(), g.fs.end(), true));
  WriteOutputFormat("(A23,A12,I8)", {"Number of observations", "in stratum =", n});
  WriteOutputFormat("(A23,A12,I8)", {"", "exiting    =", exits});
  WriteOutputFormat("(A23,A12,I8)", {"", "censored   =", n - exits});
  WriteOutputFormat("(A38,A40)", {"    Survival   Enter  Cnsrd  At Risk  ",
                                  "  Exited   Survival Rate     Hazard Rate"});
  for (const LifeTableRow& r : table)
    WriteOutputFormat("(F6.1,'-',F6.1,2I7,I9,I8,F8.4,' (',F5.3,')',F8.4,' (',F5.3,')')",
                      {r.lower, r.upper, r.enter, r.censored, static_cast<int>(r.at_risk), r.exits,
                       r.survival, r.survival_se, r.hazard, r.hazard_se});
  return true;
}

// ;Model=Gompertz: the hazard lambda exp(gamma t) fitted to the stratum from the least-squares
// line of the log life-table hazards; its box, the percentiles and the results (B and VARB of
// (lambda, gamma), LOGL, S = 1/lambda, LMDA = gamma). false after an error.
bool FitGompertzStratum(SurvivalTablesRun& run, const StratumSample& g,
                        const std::vector<LifeTableRow>& table) {
  std::vector<double> midpoint, hazard;
  for (const LifeTableRow& r : table) {
    midpoint.push_back((r.lower + r.upper) / 2.0);
    hazard.push_back(r.hazard);
  }
  double lambda = 0.0, gamma = 0.0;
  if (!GompertzStartValues(midpoint, hazard, lambda, gamma)) {
    ReportError(335, run.err);
    return false;
  }
  GompertzFitSample sample;
  sample.t = g.ts;
  for (bool f : g.fs) sample.d.push_back(f ? 1.0 : 0.0);
  for (std::size_t k : g.members) sample.row.push_back(run.row[k]);
  GompertzFit fit;
  if (!FitGompertzHazard(sample, lambda, gamma, fit)) return false;
  run.joint_logl += fit.logl;
  SetResultScalar(kScalarLogl, fit.logl);
  SetResultScalar(kScalarS, 1.0 / fit.lambda);
  SetResultScalar(kScalarLmda, fit.gamma);
  const double b[3] = {0.0, fit.lambda, fit.gamma};
  const double V[5] = {0.0, fit.V[0], fit.V[1], fit.V[2], fit.V[3]};
  StoreEstimationVectors(b, V, nullptr, 2, 0);
  EngineName labels[3] = {EngineName(""), EngineName("LAMBDA"), EngineName("P")};
  const int list[3] = {0, 0, 0};
  BuildParameterLabels(list, 2, labels, "", "", 0);
  DrawBoxFrame(0, 60);
  PutBoxRow("Two parameter GOMPERTZ distribution estimated by MLE");
  PutBoxRow("Parameter   Estimate   Std. Error");
  PutBoxRow(recio::FormatLine("(A6,F14.5,F13.5)", {"LAMBDA", fit.lambda, std::sqrt(fit.V[0])}));
  PutBoxRow(recio::FormatLine("(A6,F14.5,F13.5)", {"P     ", fit.gamma, std::sqrt(fit.V[3])}));
  // A falling hazard (gamma < 0) leaves the share exp(lambda/gamma) that never fails; with
  // half or more of them the survival never reaches .5 and there is no median.
  if (std::isinf(fit.median))
    PutBoxRow(recio::FormatLine("(A6,A14)", {"MEDIAN", "never"}));
  else
    PutBoxRow(recio::FormatLine("(A6,F14.5,F13.5)", {"MEDIAN", fit.median, fit.median_se}));
  if (fit.gamma < 0.0)
    PutBoxRow(recio::FormatLine("('Share never failing, exp(LAMBDA/P) =',F10.5)",
                                {GompertzNeverFailingShare(fit.lambda, fit.gamma)}));
  PutBoxRow(recio::FormatLine("('Log likelihood function',G16.7)", {fit.logl}));
  CloseBoxedTable();
  FlushPageBuffer();
  const double parameters[3] = {fit.lambda, fit.gamma, 0.0};
  ListSurvivalPercentiles(parameters, kGompertzForm, false, false);
  return true;
}

// ;List: one row per observation, then the heading of the rows by distinct duration.
void ListIndividualSurvival(const StratumSample& g, const std::vector<ProductLimitStep>& pl) {
  const int n = static_cast<int>(g.ts.size());
  WriteOutputLine("Individual Survival Data");
  WriteOutputFormat("(A49,A27)", {"Observation  Survival   Status   Srv.rate (S.E.)",
                                  "Exited  Censored  # at risk"});
  int ex = 0, ce = 0;
  for (int i = 0; i < n; ++i) {
    const auto u = static_cast<std::size_t>(i);
    (g.fs[u] ? ex : ce) += 1;
    WriteOutputFormat(
        "(I8,F13.3,3X,A8,F8.4,1X,'(',F5.4,')',I7,I10,I11)",
        {static_cast<int>(g.members[u]) + 1, g.ts[u], g.fs[u] ? "Exited  " : "Censored",
         pl[u].survival, pl[u].se, ex, ce, n - i - 1});
  }
  WriteOutputLine("Summary of Duration Data");
  WriteOutputFormat("(A49,A27)", {"Observation  Survival   Hazard   Srv.rate (S.E.)",
                                  "Exited  Censored  # at risk"});
}

// One row per distinct duration: the kept values at the durations with exits, and the
// listing's row under ;List.
void KeepDistinctDurations(SurvivalTablesRun& run, const StratumSample& g,
                           const std::vector<ProductLimitStep>& pl) {
  const std::vector<double>& ts = g.ts;
  const int n = static_cast<int>(ts.size());
  int ex = 0, ce = 0, row = 0;
  for (int i = 0; i < n;) {
    const int first = i;
    int d = 0, c = 0;
    while (i < n && std::fabs(ts[static_cast<std::size_t>(i)] -
                              ts[static_cast<std::size_t>(first)]) <= 0.005) {
      (g.fs[static_cast<std::size_t>(i)] ? d : c) += 1;
      ++i;
    }
    ex += d;
    ce += c;
    const int at_risk = n - first;
    const ProductLimitStep& last = pl[static_cast<std::size_t>(i - 1)];
    if (run.plot && run.S == 1) {
      run.plot_t.push_back(static_cast<float>(ts[static_cast<std::size_t>(first)]));
      run.plot_hazard.push_back(static_cast<float>(static_cast<double>(d) / at_risk));
      run.plot_survival.push_back(static_cast<float>(last.survival));
    }
    if (d > 0) {
      ++run.exit_rows;
      if (run.res_var >= 2 && last.survival > 0.0)
        StoreDataCell(run.exit_rows, run.res_var - 1, -std::log(last.survival));
      if (run.keep_var >= 2)
        StoreDataCell(run.exit_rows, run.keep_var - 1, static_cast<double>(d) / at_risk);
      if (run.fill)
        StoreDataCell(run.exit_rows, run.t_var - 1, ts[static_cast<std::size_t>(first)]);
    }
    if (run.list)
      WriteOutputFormat("(I8,F13.3,3X,F8.4,F8.4,1X,'(',F5.4,')',I7,I10,I11)",
                        {++row, ts[static_cast<std::size_t>(first)],
                         static_cast<double>(d) / at_risk, last.survival, last.se, ex, ce, n - i});
  }
}

// The life table and product-limit listings of each stratum (false after an error).
bool ReportStrata(SurvivalTablesRun& run) {
  // Each stratum's observations in duration order.
  const std::vector<std::size_t> order = DurationOrder(run.t, run.failed);
  for (int s = 1; s <= run.S; ++s) {
    const StratumSample g = StratumOf(run, order, s);
    if (run.S > 1) {
      WriteOutputLine("");
      WriteOutputFormat("('Estimation results for stratum ',A8,' =',I2)",
                        {PaddedVariableName(run.s_var), s});
    }
    std::vector<LifeTableRow> table;
    if (!WriteLifeTable(run, g, table)) return false;
    if (run.gompertz && !FitGompertzStratum(run, g, table)) return false;
    // The product-limit listings: one row per observation, then one per distinct duration.
    const std::vector<ProductLimitStep> pl = ComputeProductLimit(g.fs);
    if (run.list) ListIndividualSurvival(g, pl);
    KeepDistinctDurations(run, g, pl);
  }
  return true;
}

// The tests of equal survival across the strata.
void TestHomogeneity(SurvivalTablesRun& run) {
  const int S = run.S;
  double logrank = 0.0, wilcoxon = 0.0;
  ComputeHomogeneityTests(run.t, run.failed, run.stratum, S, logrank, wilcoxon);
  double p1 = 1.0, p2 = 1.0;
  if (logrank > 0.0) ChiSquaredProbability(S - 1, logrank, p1);
  if (wilcoxon > 0.0) ChiSquaredProbability(S - 1, wilcoxon, p2);
  // The joint log likelihood of the Gompertz fits needs a wider box.
  DrawBoxFrame(0, run.gompertz ? 60 : kBoxWidth);
  PutBoxRow(recio::FormatLine("(A38,I4)", {"Homogeneity tests: Degrees of freedom=", S - 1}));
  PutBoxRow(recio::FormatLine("(A15,G15.5,',  Prob.',F9.5)", {"Log-Rank (LM) =", logrank, p1}));
  PutBoxRow(recio::FormatLine("(A15,G15.5,',  Prob.',F9.5)", {"Gen. Wilcoxon =", wilcoxon, p2}));
  if (run.gompertz)
    PutBoxRow(recio::FormatLine("(A40,G16.7)",
                                {"Joint Log-likelihood for Gompertz model:", run.joint_logl}));
  CloseBoxedTable();
  FlushPageBuffer();
  SetScalarByName(EngineName("LOGRANK"), logrank, run.err);
  SetScalarByName(EngineName("WILCOXON"), wilcoxon, run.err);
  run.err = 0;
}

}  // namespace

void EstimateNonparametricSurvival(const PlotRequestBlockRecord& plot_texts) {
  if (!AcceptRequest()) return;
  SurvivalTablesRun run;
  ReadRequest(run);
  if (!LoadSample(run)) return;
  if (!WriteDescription(run)) return;
  SetUpKeptVariables(run);
  if (!ReportStrata(run)) return;
  if (run.S > 1) TestHomogeneity(run);
  // The plots of a single stratum: the hazard, then the survival function.
  if (run.plot && run.S == 1) {
    SendSurvivalCurves(plot_texts, run.plot_t, {run.plot_hazard}, "Kaplan-Meier Hazard", run.t_var,
                       "HazardFn", {"HazardFn"}, false);
    SendSurvivalCurves(plot_texts, run.plot_t, {run.plot_survival}, "Estimated Survival", run.t_var,
                       "Survival", {"Survival"}, true);
  } else if (run.plot) {
    WriteOutputLine("Plots of the hazard and survival functions are drawn for one stratum only:");
    WriteOutputLine("with several strata ;Plot draws no plot.");
  }
  SetScalarByName(EngineName("NUMEXIT"), run.exit_rows, run.err);
  SetExitCode(ExitCode::kFinished);
}

}  // namespace tbk
