// The panel regression driver (see panel_regression.h): the entry checks, the panel
// specification and the group indicators, the row index, the weights, the lists, and the
// order of the passes.
#include "fsrc/linear/panel_regression.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/replication/draw_command.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/dynamic_panel_gmm.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kPanelSpecError = 725;
constexpr int kNoRoomError = 604;
constexpr int kLongestRun = 20000;       // observations of one contiguous group
constexpr int kGroupTableLimit = 20000;  // distinct ids of a noncontiguous panel
constexpr int kPanelRegressorLimit = 100;

int Fail(int code, const std::string& text) {
  int err = 0;
  if (code > 450)
    ReportErrorText(code, text, err);
  else
    ReportError(code, err);
  return 0;
}

void NotAvailableOnPanel(const std::string& form) {
  const char* verb = CurrentModelCode == kModelPanelTwoStageLeastSquares ? "2SLS;" : "REGRESS;";
  ReportFormNotAvailable(verb + form);
}

// Error 890 for a sub-command of the random-effects model by maximum likelihood given to
// another panel model.
void OnlyWithRandomMle(const char* name) {
  int err = 0;
  const char* verb = CurrentModelCode == kModelPanelTwoStageLeastSquares ? "2SLS;" : "REGRESS;";
  ReportErrorText(kNotAvailableError,
                  std::string(verb) + name + " is only available with ;Random;MLE.", err);
}

// The data variable of that name (reused when present), or a new column; 0 after error 604.
int FindOrCreateIndicator(const char* text) {
  const EngineName name(text);
  const int v = FindVariable(name);
  if (v > 1) return v;
  DataAreaShapeRecord& s = DataAreaShape;
  if (s.VariableCount + 1 > s.ColumnsPerRow) {
    Fail(kNoRoomError, "No room in data area to create needed group indicator");
    return 0;
  }
  const int slot = ++s.VariableCount + 1;
  SetVariableName(slot, name);
  const int rows = s.DataRowMark > 1 ? s.DataRowMark - 1 : 0;
  for (int r = 1; r <= rows; ++r) SetDataCellMissing(r, slot - 1);
  return slot;
}

void SetNamedScalar(const char* name, double value) {
  int err = 0;
  SetScalarByName(EngineName(name), value, err);
}

// The first form of the command this version cannot run on a panel; empty when none.
std::string UnbuiltPanelForm(const LinearOptionsRecord& keys, bool fitted_only) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  if (S.form(1) == 2 && CurrentModelCode == kModelPanelRegression) {
    const std::string other = FindUnbuiltSubcommand(
        {"LHS", "RHS", "INS", "PAN", "STR", "PDS", "NON", "REO", "RCM", "ALG",
         "ALL", "OUT", "LAB", "TES", "CLS", "KEE", "RES", "LIS", "TAB", "TIT"});
    return other.empty() ? std::string() : "RCM;" + other;
  }
  if (CurrentModelCode == kModelPanelTwoStageLeastSquares)
    return FindUnbuiltSubcommand({"LHS", "RHS", "INS", "PAN", "STR", "PDS", "NON", "REO", "ROB",
                                  "RAN", "FIX", "DIF", "MEA", "OUT", "TAB", "TIT"});
  // The dynamic panel estimator (;DPD) reads its own sub-commands.
  if (keys.dynamic_panel != 0)
    return FindUnbuiltSubcommand({"LHS", "RHS", "WTS", "PAN", "STR", "PDS", "NON",
                                  "REO", "DPD", "STA", "ZTY", "DAT", "KEE", "RES",
                                  "LIS", "OUT", "TIT", "MAX", "TLG", "TLF", "TLB"});
  // ;Means: the group-means regression alone, which reads only the panel, the weights and the
  // output options.
  if (keys.group_means != 0) {
    const std::string other = FindUnbuiltSubcommand(
        {"LHS", "RHS", "WTS", "PAN", "STR", "PDS", "NON", "REO", "MEA", "OUT", "TAB", "TIT"});
    return other.empty() ? std::string() : "Means;" + other;
  }
  // ;Keep is run in the fitted-values-only mode.
  std::string unbuilt =
      fitted_only ? FindUnbuiltSubcommand({"LHS", "RHS", "WTS", "PAN", "STR", "PDS", "ROB", "NON",
                                           "REO", "CLS", "FIX", "OUT", "TAB", "TIT", "MAX", "TLG",
                                           "TLF", "TLB", "ALG", "MLE", "NOR", "RAN", "VAR", "HET",
                                           "LAG", "HC",  "PER", "H&T", "OLS", "KEE", "HF1", "HF2",
                                           "TIM", "STA", "RST", "CML", "TES"})
                  : FindUnbuiltSubcommand({"LHS", "RHS", "WTS", "PAN", "STR", "PDS", "ROB", "NON",
                                           "REO", "CLS", "FIX", "OUT", "TAB", "TIT", "MAX", "TLG",
                                           "TLF", "TLB", "ALG", "MLE", "NOR", "RAN", "VAR", "HET",
                                           "LAG", "HC",  "PER", "H&T", "OLS", "KEE", "RES", "HF1",
                                           "HF2", "LIS", "TIM", "STA", "RST", "CML", "TES"});
  if (!unbuilt.empty()) return unbuilt;
  if (S.form(1) != 1 && FindShortSubcommand("VAR")) return "Var";
  if (S.form(1) > 1) return "RCM";
  if (S.form(1) == 1 && S.Word(kMlSwitch) != 0 &&
      (FindShortSubcommand("PER") || S.Word(kTimeVariable) > 1))
    return "Random;MLE;Period";
  if (S.form(3) != 0) return "AR1";
  return {};
}

// The panel specification and the group indicators. Fills stratum[k] (the group of the k-th
// observation, 1-based) and the layout P. false after a reported error.
bool BuildGroupIndicators(PanelLayoutRecord& P, std::vector<int>& stratum, bool noncontiguous,
                          bool drawn) {
  ModelVariableListRecord& L = ModelVariableList;
  const int nobs = DataAreaShape.SampleCount;
  stratum.assign(static_cast<std::size_t>(nobs) + 1, 0);
  const int T = P.periods_word;
  if (drawn) {
    // A drawn panel: each drawn group is a group of its own, numbered by its draw.
    SetVariableName(kDrawNumberSlot, EngineName("BootStrp"));
    P.stratum_variable = kDrawNumberSlot;
    P.group_size_variable = 0;
    int number = 0;
    double previous = 0.0;
    WalkSample(nobs, [&](int k) {
      const double d = CurrentObservation[static_cast<std::size_t>(kDrawNumberSlot)];
      if (k == 1 || d != previous) ++number;
      previous = d;
      stratum[static_cast<std::size_t>(k)] = number;
    });
    P.group_count = number;
    return true;
  }
  const int str_slot = FindOrCreateIndicator("_STRATUM");
  if (str_slot == 0) return false;
  P.stratum_variable = str_slot;
  if (T > 0) {
    if (nobs % T != 0) {
      SetMessage(
          recio::FormatLine("('PDS=',I6,' NOBS=',I9,'. Panel is not balanced.')", {T, nobs}));
      int err = 0;
      ReportError(603, err);
      return false;
    }
    for (int k = 1; k <= nobs; ++k) stratum[static_cast<std::size_t>(k)] = 1 + (k - 1) / T;
    P.group_count = nobs / T;
    const int size_slot = FindOrCreateIndicator("_GROUPTI");
    if (size_slot == 0) return false;
    P.group_size_variable = size_slot;
    WalkSample(nobs, [&](int k) {
      const int row = DataAreaShape.CurrentRow;
      StoreDataCell(row, str_slot - 1, stratum[static_cast<std::size_t>(k)]);
      StoreDataCell(row, size_slot - 1, T);
    });
    SetNamedScalar("NPERIOD", T);
    return true;
  }
  if (T < 0) {
    // A count variable: T(i) at the first observation of each group.
    const int count_variable = -T;
    P.group_size_variable = count_variable;
    int group = 0, left = 0;
    long long total = 0;
    bool missing = false;
    WalkSample(nobs, [&](int k) {
      if (left == 0) {
        const double c = CurrentObservation[static_cast<std::size_t>(count_variable)];
        if (IsMissingValue(c)) {
          missing = true;
          return false;
        }
        left = static_cast<int>(std::trunc(c));
        if (left < 1) left = 1;
        total += left;
        ++group;
      }
      stratum[static_cast<std::size_t>(k)] = group;
      StoreDataCell(DataAreaShape.CurrentRow, str_slot - 1, group);
      --left;
      return true;
    });
    if (missing) {
      Fail(605, ";PDS variable has missing values. Cannot continue.");
      return false;
    }
    if (left != 0 || total != nobs) {
      Fail(352, "");
      return false;
    }
    P.group_count = group;
    SetNamedScalar("NPERIOD", group > 0 ? static_cast<double>(total) / group : 0.0);
    return true;
  }
  // ;Str=variable.
  const int size_slot = FindOrCreateIndicator("_GROUPTI");
  if (size_slot == 0) return false;
  P.group_size_variable = size_slot;
  const int str = L.group_word;
  std::vector<double> id(static_cast<std::size_t>(nobs) + 1, 0.0);
  std::vector<int> rows(static_cast<std::size_t>(nobs) + 1, 0);
  bool missing = false;
  if (ObservationCopiesColumn(str)) {
    // Straight from the data rows.
    const RowColumns reader(&str, 1);
    int k = 0;
    WalkSampleRowBlocks(nobs, [&](const int* block, int n) {
      for (int i = 0; i < n && !missing; ++i) {
        double v = 0.0;
        reader.Copy(block[i], &v);
        missing = IsMissingValue(v);
        id[static_cast<std::size_t>(++k)] = std::trunc(v);
        rows[static_cast<std::size_t>(k)] = block[i];
      }
    });
  } else {
    WalkSample(nobs, [&](int k) {
      const double v = CurrentObservation[static_cast<std::size_t>(str)];
      if (IsMissingValue(v)) {
        missing = true;
        return false;
      }
      id[static_cast<std::size_t>(k)] = std::trunc(v);
      rows[static_cast<std::size_t>(k)] = DataAreaShape.CurrentRow;
      return true;
    });
  }
  if (missing) {
    Fail(605, ";STR variable has missing values. Cannot continue.");
    return false;
  }
  std::vector<int> size;  // size[g - 1]
  if (!noncontiguous) {
    int group = 0, run = 0, longest = 0;
    for (int k = 1; k <= nobs; ++k) {
      if (k == 1 || id[static_cast<std::size_t>(k)] != id[static_cast<std::size_t>(k) - 1]) {
        ++group;
        size.push_back(0);
        run = 0;
      }
      if (++run > kLongestRun) {
        SetMessage(
            recio::FormatLine("('Stratum',I6,' has > 20000 obs. Is this a panel?')", {group}));
        int err = 0;
        ReportError(606, err);
        return false;
      }
      ++size.back();
      longest = std::max(longest, run);
      stratum[static_cast<std::size_t>(k)] = group;
    }
    P.group_count = group;
    if (longest < 2) noncontiguous = true;  // every run a single observation
  }
  if (noncontiguous) {
    std::map<double, int> position;
    size.clear();
    for (int k = 1; k <= nobs; ++k) {
      const double v = id[static_cast<std::size_t>(k)];
      auto it = position.find(v);
      if (it == position.end()) {
        if (static_cast<int>(position.size()) + 1 >= kGroupTableLimit) {
          Fail(607, "Too many groups for noncontiguous panel data.");
          return false;
        }
        it = position.emplace(v, static_cast<int>(position.size()) + 1).first;
        size.push_back(0);
      }
      stratum[static_cast<std::size_t>(k)] = it->second;
      ++size[static_cast<std::size_t>(it->second) - 1];
    }
    P.group_count = static_cast<int>(position.size());
    P.contiguous = 0;
  }
  for (int k = 1; k <= nobs; ++k) {
    const int g = stratum[static_cast<std::size_t>(k)];
    StoreDataCell(rows[static_cast<std::size_t>(k)], str_slot - 1, g);
    StoreDataCell(rows[static_cast<std::size_t>(k)], size_slot - 1,
                  size[static_cast<std::size_t>(g) - 1]);
  }
  return true;
}

// ;Pds=T;REO: data stored by period (all individuals of period 1, then period 2 ...) become
// stored by individual, over the rows of the current sample only.
bool ReorderByIndividual(int T) {
  const int nobs = DataAreaShape.SampleCount;
  if (nobs % T != 0) return Fail(726, "Reordering can only be done for balanced panels") != 0;
  if (nobs > 100000) return Fail(727, "Can only reorder up to 100,000 observations") != 0;
  const int N = nobs / T;
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(nobs));
  WalkSample(nobs, [&](int) { rows.push_back(DataAreaShape.CurrentRow); });
  std::vector<double> value(static_cast<std::size_t>(nobs));
  for (int j = 1; j <= DataAreaShape.VariableCount; ++j) {
    for (int k = 0; k < nobs; ++k)
      value[static_cast<std::size_t>(k)] = FetchDataCell(rows[static_cast<std::size_t>(k)], j);
    for (int i = 1; i <= N; ++i)
      for (int t = 1; t <= T; ++t)
        StoreDataCell(rows[static_cast<std::size_t>((i - 1) * T + t - 1)], j,
                      value[static_cast<std::size_t>((t - 1) * N + i - 1)]);
  }
  ClearPageBuffer();
  for (const char* line : {"==================================================",
                           "= The entire data set has been reordered so that =",
                           "= the balanced panel is arranged by individual   =",
                           "= rather than by period.  Note that only the ob- =",
                           "= servations in the current sample have been     =",
                           "= affected by the rearrangement of the data set. =",
                           "==================================================", " "})
    PutPageLine(line);
  FlushPageBuffer();
  ClearPageBuffer();
  return true;
}

// The row index in the two scratch columns beyond the last variable.
void WriteRowIndex(const PanelLayoutRecord& P, const std::vector<int>& stratum, int N) {
  const int nobs = DataAreaShape.SampleCount;
  // The rows of the sample, found without loading the observations.
  std::vector<int> rows(static_cast<std::size_t>(nobs) + 1, 0);
  FindSampleRows(1, 0, rows.data() + 1, nobs);
  std::vector<int> size(static_cast<std::size_t>(N) + 1, 0);
  for (int k = 1; k <= nobs; ++k)
    ++size[static_cast<std::size_t>(stratum[static_cast<std::size_t>(k)])];
  std::vector<int> next(static_cast<std::size_t>(N) + 2, 0);
  int total = 0;
  for (int g = 1; g <= N; ++g) {
    next[static_cast<std::size_t>(g)] = total + 1;
    total += size[static_cast<std::size_t>(g)];
    StoreDataCell(g, P.group_end_column, total);
  }
  for (int k = 1; k <= nobs; ++k) {
    const int g = stratum[static_cast<std::size_t>(k)];
    StoreDataCell(next[static_cast<std::size_t>(g)]++, P.row_index_column,
                  rows[static_cast<std::size_t>(k)]);
  }
}

// The distinct period codes (integer parts) of the complete observations, ascending, and the
// period of every observation of the sample. false after error 610 or 248.
bool BuildPeriodTable(PanelRun& run, const std::vector<int>& rhs) {
  const int pv = run.layout.period_variable;
  const int capacity = run.K > 0 ? std::min(173000 / run.K, 20000) : 20000;
  std::map<double, int> codes;
  std::vector<double> value(static_cast<std::size_t>(run.nobs) + 1, 0.0);
  std::vector<char> complete(static_cast<std::size_t>(run.nobs) + 1, 0);
  int failure = 0;
  WalkSample(run.nobs, [&](int k) {
    int flag = 0;
    ObservationHasMissing(CurrentObservation.base(), run.y, rhs.data(),
                          static_cast<int>(rhs.size()) - 1, flag);
    if (flag != 0) return true;
    const double v = CurrentObservation[static_cast<std::size_t>(pv)];
    if (IsMissingValue(v)) {
      failure = 610;
      return false;
    }
    const double code = std::trunc(v);
    value[static_cast<std::size_t>(k)] = code;
    complete[static_cast<std::size_t>(k)] = 1;
    if (codes.emplace(code, 0).second && static_cast<int>(codes.size()) > capacity) {
      failure = 248;
      return false;
    }
    return true;
  });
  if (failure == 610) return Fail(610, "A valid observation has a missing PERIOD variable.") != 0;
  if (failure == 248) return Fail(248, "") != 0;
  // Each code's 1-based position among the codes in ascending order.
  int positions = 0;
  for (auto& [code, position] : codes) position = ++positions;
  run.layout.period_count = positions;
  if (positions < 2) return Fail(31, "") != 0;
  run.period_of_ordinal.assign(static_cast<std::size_t>(run.nobs) + 1, -1);
  for (int k = 1; k <= run.nobs; ++k)
    if (complete[static_cast<std::size_t>(k)] != 0)
      run.period_of_ordinal[static_cast<std::size_t>(k)] =
          codes[value[static_cast<std::size_t>(k)]] - 1;
  return true;
}

// No dependent variable and no regressors: the indicators were made, nothing is estimated.
void WriteNoVariablesBox(const PanelLayoutRecord& P, int nobs) {
  EngineName stratum, size;
  GetVariableName(P.stratum_variable, stratum);
  if (P.group_size_variable > 1) GetVariableName(P.group_size_variable, size);
  const std::string rule = "=====================================================";
  ClearPageBuffer();
  PutPageLine(rule);
  PutPageLine("| No variables specified. Stratification and count  |");
  PutPageLine(recio::FormatLine("('| ',A32,I9,9X,'|')",
                                {"variables were created. Ngroup =", P.group_count}));
  PutPageLine(
      recio::FormatLine("('| ',A32,I9,9X,'|')", {"Full sample with missing data  =", nobs}));
  PutPageLine(recio::FormatLine("('| ',A26,7X,A8,9X,'|')",
                                {"Stratification variable is", stratum.padded()}));
  PutPageLine(
      recio::FormatLine("('| ',A26,7X,A8,9X,'|')", {"Count variable for N(i) is", size.padded()}));
  PutPageLine(rule);
  if (!IsImputationRunActive()) FlushPageBuffer();
  ClearPageBuffer();
}

// The command's state beyond the run: the form of the panel, its groups and the lists as
// given.
struct PanelRequest {
  bool drawn = false;             // the groups of the last DRAW;PDS=
  bool noncontiguous = false;     // key NON
  bool reorder = false;           // key REO
  std::vector<int> stratum;       // the group of the k-th observation of the sample (1-based)
  int N = 0;                      // groups
  std::vector<int> rhs;           // the regressors (ONE leaves before the passes)
  std::vector<int> missing_list;  // the regressors as given, from element 1
  bool random = false;            // ;Random
  bool means = false;             // ;Means
};

// The switches the panel run takes over from the pre-scan (each cleared there).
void TakePanelSwitches(PanelRun& run) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  run.robust = S.Word(kRobustSwitch);
  S.Word(kRobustSwitch) = 0;
  // White and Newey-West requests (lags alone ask for White as well).
  run.white = run.keys.heteroscedasticity;
  run.keys.heteroscedasticity = 0;
  run.lags = S.lsdv_lag_count();
  S.lsdv_lag_count() = 0;
  run.hc_type = run.keys.hc_form;
  run.keys.hc_form = 0;
  if (run.lags >= 1 && run.lags <= 10 && run.white == 0) run.white = -1;
  // ;OLS matters only with a White or Newey-West request.
  run.ols_robust = S.Word(kOlsSwitch) != 0 && run.white != 0;
  S.Word(kOlsSwitch) = 0;
  run.layout.periods_word = L.periods_word;
  L.periods_word = 0;
}

// The panel's specification and the forms this version cannot run. false after a reported
// error.
bool CheckPanelRequest(PanelRun& run, PanelRequest& q) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  // Exactly one of ;Pds and ;Str.
  const bool has_str = L.group_word > 1;
  const bool has_pds = run.layout.periods_word != 0;
  if (has_str == has_pds)
    return Fail(kPanelSpecError, "You must specify ONE of ;PDS or ;STR for a panel.") != 0;
  q.drawn = DrawnSampleSwitch == 1 && DrawIndexSwitch == 1 && DrawnGroupCount > 1;
  if (q.drawn && has_str)
    return Fail(kPanelSpecError, "Bootstrap panel must be specified with ;PDS, not ;STR.") != 0;
  // The fitted-values-only mode: ;Output=5 with a ;Keep variable (;Output=5 alone is level 3).
  int& level = ModelCommandSwitchesRecord::output_level();
  if (level == 5 && KeepSlot(2) == 0) level = 3;
  run.fitted_only = level == 5;
  // Forms of other panel estimators.
  const std::string form = UnbuiltPanelForm(run.keys, run.fitted_only);
  if (!form.empty()) {
    NotAvailableOnPanel(form);
    return false;
  }
  if (FindShortSubcommand("H&T") && run.robust != 0) {
    NotAvailableOnPanel("H&T;Robust");
    return false;
  }
  // The noncontiguous switch (key NON) and the reorder request (key REO).
  if (S.form(4) >= 100) {
    S.form(4) -= 100;
    q.noncontiguous = true;
  }
  q.reorder = run.keys.reorder != 0;
  run.keys.reorder = 0;
  S.Word(kRosSwitch) = 0;
  return true;
}

// The groups: the reordering of a balanced panel stored by period, the group indicators (two
// groups at least) and the row index. false after a reported error.
bool BuildPanelGroups(PanelLayoutRecord& P, PanelRequest& q) {
  ModelVariableListRecord& L = ModelVariableList;
  // Reordering a balanced panel stored by period.
  if (q.reorder && P.periods_word > 0) {
    if (q.drawn)
      return Fail(kPanelSpecError, "Reordering cannot be done for bootstrapped data.") != 0;
    if (!ReorderByIndividual(P.periods_word)) return false;
  }
  // The group indicators; two groups at least.
  if (!BuildGroupIndicators(P, q.stratum, q.noncontiguous, q.drawn)) return false;
  const int N = q.N = P.group_count;
  if (N < 2) return Fail(31, "") != 0;
  L.group_word = P.stratum_variable;
  // The row index (the room for it checked first).
  DataAreaShapeRecord& shape = DataAreaShape;
  if (shape.VariableCount + 4 > shape.ColumnsPerRow)
    return Fail(kNoRoomError, "No room in data area to create needed group indicator") != 0;
  P.row_index_column = shape.VariableCount + 3;
  P.group_end_column = shape.VariableCount + 4;
  WriteRowIndex(P, q.stratum, N);
  return true;
}

// The note that the weights are rescaled.
void WriteWeightScalingNote() {
  ClearPageBuffer();
  for (const char* line : {"*****************************************************",
                           "* Weights are being rescaled to sum to the number  *",
                           "* of useable observations (no missing values). If  *",
                           "* you have specified NOSCALE, this is being over-  *",
                           "* ridden. The panel data estimators cannot be      *",
                           "* computed correctly without scaling the weights.  *",
                           "*****************************************************"})
    PutPageLine(line);
  FlushPageBuffer();
  ClearPageBuffer();
}

// The lists (y, the regressors as given), the weights, and the count of the complete
// observations with the sum of their weights. false after error 608 (a bad weight) or 728
// (too few complete observations).
bool CountCompleteObservations(PanelRun& run, PanelRequest& q) {
  ModelVariableListRecord& L = ModelVariableList;
  // The lists: y, the regressors without ONE, ONE last.
  run.y = L.Entry(1);
  const int lhs = std::max(L.lhs_count, 1);
  std::vector<int>& rhs = q.rhs;
  for (int i = 1; i <= L.rhs_count; ++i) rhs.push_back(L.Entry(lhs + i));
  // The weights.
  run.wv = std::max(std::abs(L.weight_variable), 1);
  if (run.wv > 1) WriteWeightScalingNote();
  run.nobs = DataAreaShape.SampleCount;
  q.missing_list.assign(rhs.size() + 1, 0);
  std::copy(rhs.begin(), rhs.end(), q.missing_list.begin() + 1);
  double nreg = 0.0, weight_sum = 0.0;
  int bad_weight = 0;
  // One observation: y, the weight and the regressors in v.
  auto count = [&](int k, const double* v) {
    if (run.y > 1 && IsMissingValue(v[0])) return true;
    for (std::size_t j = 0; j < rhs.size(); ++j)
      if (rhs[j] > 1 && IsMissingValue(v[j + 2])) return true;
    const double w = v[1];
    if (IsMissingValue(w) || !(w > 0.0)) {
      bad_weight = k;
      return false;
    }
    nreg += 1.0;
    weight_sum += w;
    return true;
  };
  std::vector<int> columns = {run.y, run.wv};
  columns.insert(columns.end(), rhs.begin(), rhs.end());
  const bool plain = std::all_of(columns.begin(), columns.end(),
                                 [](int v) { return v == 1 || ObservationCopiesColumn(v); });
  std::vector<double> values(columns.size());
  if (plain) {
    // Straight from the data rows, a block of rows at a time.
    const RowColumns reader(columns.data(), static_cast<int>(columns.size()));
    int k = 0;
    WalkSampleRowBlocks(run.nobs, [&](const int* rows, int n) {
      for (int i = 0; i < n && bad_weight == 0; ++i) {
        reader.Copy(rows[i], values.data());
        count(++k, values.data());
      }
    });
  } else {
    WalkSample(run.nobs, [&](int k) {
      for (std::size_t i = 0; i < columns.size(); ++i)
        values[i] = CurrentObservation[static_cast<std::size_t>(columns[i])];
      return count(k, values.data());
    });
  }
  if (bad_weight != 0)
    return Fail(608, recio::FormatLine("('Obs.',I6,' has useable Y and X() but a bad weight.')",
                                       {bad_weight})) != 0;
  if (static_cast<double>(rhs.size()) >= nreg)
    return Fail(728, recio::FormatLine("(F6.1,' is not enough complete observations to continue.')",
                                       {nreg})) != 0;
  run.nreg = nreg;
  run.layout.weight_scale = nreg / weight_sum;
  SetResultScalar(kScalarNreg, nreg);
  return true;
}

// With ;Random the ;Robust request serves the random-effects model only; ;Var=s2e,s2u gives
// the variance components.
void ReadRandomEffectsRequest(PanelRun& run) {
  run.random_robust = run.robust;
  run.robust = 0;
  // ;Var=s2e,s2u: the variance components given.
  std::string_view value;
  if (!FindSubcommandValue("VAR", value)) return;
  run.given_components = true;
  const std::string text(value);
  const std::size_t comma = text.find(',');
  char* end = nullptr;
  if (comma == std::string::npos) return;
  const std::string first = text.substr(0, comma), second = text.substr(comma + 1);
  run.given_ve = std::strtod(first.c_str(), &end);
  const bool ok1 = end != first.c_str() && *end == '\0';
  run.given_vu = std::strtod(second.c_str(), &end);
  const bool ok2 = end != second.c_str() && *end == '\0';
  if (!ok1 || !ok2) run.given_ve = run.given_vu = 0.0;
}

// The model-form words, the Hausman-Taylor specification, the estimation list and the period
// table of a two-way model. false when nothing is to be estimated (after a reported error, or
// the box of a command without variables).
bool SetUpPanelModel(PanelRun& run, PanelRequest& q) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  std::vector<int>& rhs = q.rhs;
  // The model-form words.
  SetExitCode(ExitCode::kFinished);
  run.restriction_mode = RestrictionMode();
  const bool random = q.random = S.form(1) == 1 && !run.fitted_only;
  run.random = random;
  if (random) ReadRandomEffectsRequest(run);
  // The Hausman-Taylor specification (ONE becomes the variable Constant).
  if (FindShortSubcommand("H&T") && !run.fitted_only && !SetUpHausmanTaylor(run, rhs)) return false;
  // ONE leaves the list (the constant term is the estimation list's last entry).
  rhs.erase(std::remove(rhs.begin(), rhs.end(), 1), rhs.end());
  run.K = static_cast<int>(rhs.size());
  if (run.K == 0 && run.y == 1) {
    WriteNoVariablesBox(run.layout, run.nobs);
    return false;
  }
  q.means = run.keys.group_means != 0;
  if (q.means && run.K == 0) {
    NotAvailableOnPanel("Means;Rhs=one");
    return false;
  }
  // The limits and the lists.
  SetExitCode(ExitCode::kSettingUp);
  int status = 0;
  CheckWorkspace(run.K, kPanelRegressorLimit, status);
  if (status != 0) return false;
  run.list.assign(static_cast<std::size_t>(run.K) + 2, 0);
  std::copy(rhs.begin(), rhs.end(), run.list.begin() + 1);
  run.list[static_cast<std::size_t>(run.K) + 1] = 1;
  ScalarTable.name[At(kScalarTheta)] = EngineName("SSQRDU");
  run.output_level = ModelCommandSwitchesRecord::output_level();
  run.N = q.N;
  // The period table of a two-way model: ;Period=, else ;Time=.
  int period_variable = S.Word(kTimeVariable) > 1 ? S.Word(kTimeVariable) : 0;
  if (FindShortSubcommand("PER") && S.limits_entries >= 1 && S.limit_variable[1] > 1)
    period_variable = S.limit_variable[1];
  if (period_variable > 1) {
    run.layout.period_variable = period_variable;
    if (!BuildPeriodTable(run, q.missing_list)) return false;
  }
  return true;
}

// The sub-commands that belong to one model only: fitted values need regressors; the
// heteroscedasticity functions, start values and restrictions belong to the random-effects
// model by maximum likelihood. false after error 890.
bool CheckModelSubcommands(const PanelRun& run, const PanelRequest& q) {
  if (run.K == 0 && PanelPredictionsRequested()) {
    NotAvailableOnPanel(KeepSlot(2) != 0 ? "Keep" : (KeepSlot(1) != 0 ? "Res" : "List"));
    return false;
  }
  // Heteroscedasticity functions belong to the random-effects model by maximum likelihood.
  for (const char* key : {"HF1", "HF2"})
    if (!run.mle && FindShortSubcommand(key)) {
      OnlyWithRandomMle(key[2] == '1' ? "Hf1" : "Hf2");
      return false;
    }
  // Start values and restrictions belong to the random-effects model by maximum likelihood.
  const bool ml_fit = run.mle && !run.ht.on && !run.ols_robust && !q.means;
  for (const auto& [key, name] : {std::pair{"STA", "Start"}, {"RST", "Rst"}, {"CML", "Cml"}})
    if (!ml_fit && FindShortSubcommand(key)) {
      OnlyWithRandomMle(name);
      return false;
    }
  return true;
}

// Without regressors: the analysis of variance, and with ;Random;MLE the components by
// maximum likelihood, started at the constant YBAR, Var[e] = between sum of squares / NREG and
// Var[u] = within sum of squares / NREG; the restricted model's residual sum of squares is the
// total one.
void FitWithoutRegressors(PanelRun& run) {
  if (!DescribePanelVariation(run) || !run.mle) return;
  run.re_b.assign(3, 0.0);
  run.re_b[1] = run.ybar;
  run.re_ve = run.byy / run.nreg;
  run.re_vu = run.wyy / run.nreg;
  run.pooled_ee = run.syy;
  FitRandomEffectsByMaximumLikelihood(run);
}

// The pooled regression, then the fixed- and random-effects models, one-way and two-way.
void FitPanelEffectsModels(PanelRun& run, const PanelRequest& q) {
  if (!FitPooledPanelRegression(run)) return;
  if (run.ols_robust) {
    // The pooled model with its robust covariance is the command's model.
    const int P = run.K + 1;
    StorePanelLinearPredictions(run, run.list.data(), P, run.pooled_b.data(), run.pooled_V.data(),
                                P, run.pooled_s2);
    return;
  }
  SetExitCode(ExitCode::kFinished);
  if (!FitOneWayFixedEffects(run)) return;
  const bool two_way = run.layout.period_variable > 1;
  // ;Var= of a two-way model gives its three components; the one-way model is then left out.
  if (q.random && !(two_way && run.given_components) && !FitOneWayRandomEffects(run)) return;
  if (run.mle) {
    FitRandomEffectsByMaximumLikelihood(run);
    return;
  }
  if (!two_way || !FitTwoWayFixedEffects(run)) return;
  if (q.random) FitTwoWayRandomEffects(run);
}

// The passes. The fitted-values-only mode fits the fixed-effects model alone and writes
// nothing but its note.
void RunPanelPasses(PanelRun& run, PanelRequest& q) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  run.stratum = std::move(q.stratum);
  std::optional<RestoreOnExit<int>> quiet;
  if (run.fitted_only) {
    S.form(1) = 0;
    S.form(2) = 1;
    KeepSlot(1) = 0;
    WriteOutputLine("Command requests fitted values only. Output is suppressed");
    quiet.emplace(OutputSwitches.OutputSuppressed, 1);
  }
  run.mle = q.random && S.Word(kMlSwitch) != 0;
  if (!CheckModelSubcommands(run, q)) return;
  if (!AccumulatePanelMoments(run)) return;
  if (run.mle && !ReadRandomEffectsHeteroscedasticity(run)) return;
  if (run.ht.on) {
    FitHausmanTaylor(run);
    return;
  }
  if (q.means) {
    FitGroupMeansRegression(run);
    return;
  }
  if (run.K == 0) {
    FitWithoutRegressors(run);
    return;
  }
  FitPanelEffectsModels(run, q);
}

// 2SLS;Panel at entry: the forms of REGRESS;Panel that do not apply are cleared, the lists
// and the variant are taken (ONE may stand in both) and more than 100 regressors and
// instruments are error 215. false after a reported error.
bool TakeTwoStageRequest(PanelIvRequest& iv, const LinearOptionsRecord& keys) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  S.Word(kTimeVariable) = 0;
  S.Word(kAr1Switch) = 0;
  S.form(3) = 0;
  S.Word(kMlSwitch) = 0;
  SetRestrictionMode(0);
  const int lhs = std::max(L.lhs_count, 1);
  iv.y = L.Entry(1);
  for (int i = 1; i <= L.rhs_count; ++i) iv.regressors.push_back(L.Entry(lhs + i));
  for (int i = 1; i <= L.instrument_count; ++i)
    iv.instruments.push_back(L.Entry(lhs + L.rhs_count + i));
  if (L.rhs_count + L.instrument_count > kPanelRegressorLimit) return Fail(215, "") != 0;
  iv.fixed = keys.panel_fixed != 0;
  iv.random = keys.panel_random != 0;
  iv.differences = keys.panel_first_difference != 0 || keys.differencing != 0;
  iv.between = S.Word(kMeaSwitch) != 0;
  iv.unrestricted = keys.refg != 0;
  return true;
}

}  // namespace

void PrintDummyVariableBox(const char* title, int K, const EngineName& yname, double ybar,
                           double sy, double r2, double s, double n, double logl) {
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine(title);
  OutputPageBuffer.count = 1;
  LeastSquaresBoxWordsRecord box;
  box.log_likelihood = logl;
  ModelVariableListRecord& L = ModelVariableList;
  L.weight_variable = -std::max(std::abs(L.weight_variable), 1);
  PrintLeastSquaresResultsBox(K, yname, ybar, sy, r2, s, n, kOrdinaryLeastSquares, box);
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count >= 3)
    page.line[3] = OutputLine("| LSDV         least squares with fixed effects .... |");
}

void AppendPanelBoxText(const std::string& text) {
  PutPageLine("| " + text);
}

void EstimatePanelRegression(ModelCommandRecord& command) {
  // The entry.
  const LinearOptionsRecord keys = command.family_options.Read<LinearOptionsRecord>();
  const bool two_stage = CurrentModelCode == kModelPanelTwoStageLeastSquares;
  PanelIvRequest iv;
  if (two_stage && !TakeTwoStageRequest(iv, keys)) return;
  KeepPanelPooledResults({});
  PanelRun run;
  // The layout stays readable after the command (the tests load its groups).
  struct KeepLayout {
    const PanelRun& run;
    ~KeepLayout() { KeepLastPanelLayout(run.layout); }
  } keep_layout{run};
  // The kept observations reuse the storage of the last run (no fresh pages for every run of
  // a large panel).
  static PanelRun storage;
  struct KeepStorage {
    PanelRun& run;
    ~KeepStorage() {
      storage.group.swap(run.group);
      storage.w.swap(run.w);
      storage.yv.swap(run.yv);
      storage.x.swap(run.x);
    }
  } keep{run};
  run.group.swap(storage.group);
  run.w.swap(storage.w);
  run.yv.swap(storage.yv);
  run.x.swap(storage.x);
  // The variable Constant goes at every way out (only when this run created it).
  struct RemoveConstant {
    const PanelRun& run;
    ~RemoveConstant() { RemoveHausmanTaylorConstant(run); }
  } remove_constant{run};
  run.keys = keys;
  TakePanelSwitches(run);
  PanelRequest q;
  if (!CheckPanelRequest(run, q) || !BuildPanelGroups(run.layout, q) ||
      !CountCompleteObservations(run, q))
    return;
  if (run.keys.dynamic_panel != 0) {
    SetExitCode(ExitCode::kSettingUp);
    return RunDynamicPanelGmm(run.layout, run.keys);
  }
  if (two_stage) {
    iv.cluster = run.robust != 0;
    return EstimatePanel2sls(iv, run.layout);
  }
  if (ModelCommandSwitches.form(1) == 2) return FitRandomCoefficientsModel(run.layout);
  if (!SetUpPanelModel(run, q)) return;
  RunPanelPasses(run, q);
}

}  // namespace tbk
