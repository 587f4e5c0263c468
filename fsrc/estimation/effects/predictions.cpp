// Predictions and residuals after a model (see predictions.h): the keep variables, the listing
// under "Predicted Values" and the values stored per observation. The formulas of the kinds
// are in prediction_kinds.cpp.
#include "fsrc/estimation/effects/predictions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/transform/dates_command.h"
#include "platform/recio/format.h"

namespace tbk {

Table<double, kPredictionParameters> PredictionParameters;
PredictionModelWordsRecord PredictionModelWords;
PredictionHooksRecord PredictionHooks;

static_assert(kSavedGroupPosition - kResWord + 1 == kKeepSlots,
              "the keep slots are the twelve result-name words of the model switches");

int& KeepSlot(int k) {
  return ModelCommandSwitches.Word(kResWord + k - 1);
}

void ResetPredictionRecords() {
  PredictionParameters.fill(0.0);
  PredictionModelWords = PredictionModelWordsRecord{};
}

bool CheckObservationMissing(const double* X, int i1, int i2, int mode, const int* list, int n,
                             double& out1, double& out2, int& flag) {
  auto missing = [&](int v) {
    v = std::abs(v);
    return v >= 1 && v <= kObservationSlots && IsMissingValue(X[v]);
  };
  bool any = false;
  for (int j = 1; j <= n && !any; ++j) any = missing(list[j]);
  if (!any && mode >= 1) any = missing(i1);
  if (!any && mode >= 2) any = missing(i2);
  flag = any ? 1 : 0;
  if (any) {
    out1 = MissingValueCode;
    out2 = MissingValueCode;
  }
  return any;
}

namespace {

constexpr std::array<int, 8> kNamedSlots = {1, 2, 3, 4, 5, 6, 11, 12};
constexpr int kNameScanLimit = 60;
constexpr int kBadKeepName = 403;
constexpr int kNoRoomForKeep = 264;
constexpr int kLinesPerPage = 53;

constexpr std::string_view kHeads[] = {
    "   x(i)b    Prob[Y=1]", "95% Forecast Interval", "   x(i)b   Pr[Nonlim]",
    "   x(i)b   Pr[Nonlim]", "  X(i)b   Mills Ratio", "  x(1)b(1)   x(2)b(2)",
    "   Hazard    Survival", "    x(i)b    Pr[Y*=y]", "    x(i)b    Pr[Y*=y]",
    "    x(i)b   Prob[Y>a]", "    x(i)b  y(i)-x(i)b", "  a(I)    a(I) - a(1)",
    "   x(i)b   Pr[Nonlim]", " SumP(i)   Prob[Y*=y]", "    x(i)b     Pr[Y=1]",
    " MaxPr(i)  Prob[Y*=y]", "  Lambda-A   Lambda-B", "Actual y1   Actual y2",
    "      x(i)b    Lambda", " Prob[Y=0] Prob[Y=1] ", "  Sum i*Pi P(actualY)",
    "      x(i)b    Trials", "      x(i)b   Pr[Y=0]"};

// The 21-character head of the two extra columns of a kind.
std::string_view ExtraHead(int kind) {
  const ModelVariableListRecord& L = ModelVariableList;
  int head = kind;
  if (kind == kPredictBinaryChoice && L.periods_word > 0) head = 20;
  if (kind == kPredictUserFunction || kind == kPredictSuppliedValues || kind == kPredictBoxCox)
    head = 2;
  if (kind == kPredictSuppliedValues && PredictionModelWords.supplied_index_columns != 0)
    head = kPredictCount;
  if (kind == kPredictCountForms) {
    head = 19;
    if (ModelCommandSwitches.form(3) == 7)
      head = PredictionModelWords.zero_inflation_list.empty() ? 22 : 23;
  }
  if (kind == kPredictCountRatio) head = 17;
  if (kind == kPredictOrderedChoice) head = 21;
  return head >= 1 && head <= 23 ? kHeads[head - 1] : kHeads[0];
}

std::string ColumnHeading(int kind) {
  std::string_view text = "Observed Y   Predicted Y   Residual          ";
  if (kind == kPredictBivariateBinary) text = "Predctd. Y1  Predctd. Y2  Pr[y1,y2|x]        ";
  if (kind == kPredictDuration) text = "Obsrvd.Time  exp(bx)=prdT  Intg.Hazard       ";
  if (kind == kPredictOrderedChoice) text = "Observed Y   Predicted Y   Pr(pred. Y)       ";
  return recio::FormatLine("('Observation        ',A38,2X,A21)",
                           {std::string(text.substr(0, 38)), std::string(ExtraHead(kind))});
}

// One value in 13 characters, the format chosen by its magnitude.
std::string Cell(double x, bool fixed7) {
  if (fixed7) return recio::FormatLine("(1X,F12.7)", {x});
  const double v = std::fabs(x);
  const char* format = "(1X,D12.4)";
  if (v < 1e-20)
    format = "(1X,F12.6)";
  else if (v >= 9.999e-5 && v < 10.0)
    format = "(1X,F12.7)";
  else if (v >= 10.0 && v < 100.0)
    format = "(1X,F12.6)";
  else if (v >= 100.0 && v < 1000.0)
    format = "(1X,F12.5)";
  else if (v >= 1000.0 && v < 10000.0)
    format = "(1X,F12.4)";
  else if (v >= 10000.0 && v < 100000.0)
    format = "(1X,F12.3)";
  else if (v >= 100000.0 && v < 1000000.0)
    format = "(1X,F12.1)";
  return recio::FormatLine(format, {x});
}

// The 65 characters of a listing line after the row's label.
std::string ListingCells(int kind, const ObservationPrediction& o) {
  std::string text;
  if (o.flag == 1) {
    text = "Missing data; no computations done.";
  } else if (o.flag == 2) {
    text = "Observation was not in selected sample.";
  } else {
    const bool fixed7 = kind == kPredictBivariateBinary;
    for (double v : {o.y, o.fitted, o.residual, o.c4, o.c5}) text += Cell(v, fixed7);
    if (o.y_missing) {
      const std::string no_data = "  No data    ";
      text.replace(0, 13, no_data);
      text.replace(26, 13, " " + no_data.substr(0, 11) + " ");
      if (kind == kPredictSuppliedValues) text.replace(38, 24, std::string(24, ' '));
    }
  }
  text.resize(65, ' ');
  return text;
}

// The row's label: its observation label when labels are in use, else its period label.
std::string ListingLine(int row, bool outside, const std::string& cells) {
  const std::string mark = outside ? "*" : " ";
  if (ObservationLabelTable.label_switch == 1 && ObservationLabelTable.mode == 1) {
    std::string label(ObservationLabelTable.Label(row));
    label.resize(14, ' ');
    return recio::FormatLine("(A1,A14,A65)", {mark, label, cells});
  }
  std::string label8, label16;
  FormatRowPeriodLabel(row, label8, label16);
  label8.resize(7, ' ');
  return recio::FormatLine("(A1,1X,A7,6X,A65)", {mark, label8, cells});
}

// The name given at a keep slot's position: an existing variable (not ONE, and not one the
// predictions read), or a new name that is a valid variable name. false after error 403.
bool KeepName(int pos, const int* list, EngineName& name) {
  const std::string_view text = CommandBuffer.View(pos, pos + kNameScanLimit - 1);
  const std::size_t end = std::min(text.find_first_of(";$,"), text.size());
  const int n = static_cast<int>(end);
  const int vars = DataAreaShape.VariableCount + 1;
  int index = 0, err = 1;
  if (n > 0) FindNameInTable(pos, n, VariableNameTable.base(), vars, index, err);
  auto read_by_model = [&](int v) {
    const ModelVariableListRecord& L = ModelVariableList;
    if (v == L.lhs_count) return true;
    for (int k = 1; k <= L.rhs_count; ++k)
      if (std::abs(list[k]) == v) return true;
    return false;
  };
  if (err == 0 && index >= 2) {
    if (read_by_model(index)) return false;
    name = VariableNameTable[static_cast<std::size_t>(index)];
    return true;
  }
  int last = 0, status = 1;
  if (n > 0) ReadNameFromCommand(pos, name, last, status);
  if (status != 0 || name.blank()) return false;
  int conflict = 0, bad = 0;
  CheckNameValidity(name, kVariableKind, conflict, bad);
  return bad == 0;
}

// The keep variables of slots 1..6, 11, 12: each set slot named and its variable found or
// reserved; afterwards the slot holds the variable (0 when it has none). Returns the number of
// new variables that the variable count takes (those of slots 1..3, and 4 for kind 18).
int PrepareKeepVariables(const int* list, int kind) {
  std::array<EngineName, kKeepSlots + 1> names;
  for (int k : kNamedSlots) {
    const int pos = KeepSlot(k);
    if (pos == 0) continue;
    EngineName name(k == 1 ? "RESID" : (k == 2 ? "YFIT" : ""));
    if (pos != 1) {
      EngineName given;
      if (KeepName(pos, list, given)) {
        name = given;
      } else {
        int err = 0;
        ReportError(kBadKeepName, err);
      }
    }
    names[static_cast<std::size_t>(k)] = name;
    KeepSlot(k) = 1;
  }
  DataAreaShapeRecord& shape = DataAreaShape;
  const int nvar = shape.VariableCount;
  std::array<int, kKeepSlots + 1> variable{};
  std::array<bool, kKeepSlots + 1> fresh{};
  int m = 0;
  for (int k : kNamedSlots) {
    const EngineName& name = names[static_cast<std::size_t>(k)];
    if (KeepSlot(k) == 0 || name.blank()) continue;
    int v = FindNameInSlots(name, VariableNameTable.base(), nvar + 1);
    if (v < 2) {
      // A name that an earlier slot of this call reserved takes the same variable.
      for (int j : kNamedSlots)
        if (j < k && fresh[static_cast<std::size_t>(j)] &&
            names[static_cast<std::size_t>(j)] == name)
          v = variable[static_cast<std::size_t>(j)];
    }
    if (v < 2) {
      v = nvar + ++m + 1;
      fresh[static_cast<std::size_t>(k)] = true;
    }
    variable[static_cast<std::size_t>(k)] = v;
  }
  if (nvar + m > shape.ColumnsPerRow || nvar + m + 1 > kVariableNameSlots) {
    int err = 0;
    ReportError(kNoRoomForKeep, err);
    for (int k : kNamedSlots) KeepSlot(k) = 0;
    return 0;
  }
  int counted = 0;
  for (int k : kNamedSlots) {
    const int v = variable[static_cast<std::size_t>(k)];
    KeepSlot(k) = v;
    if (v == 0) continue;
    SetVariableName(v, names[static_cast<std::size_t>(k)]);
    const bool counts = k <= 3 || (k == 4 && kind == kPredictBivariateBinary);
    if (fresh[static_cast<std::size_t>(k)] && counts) ++counted;
  }
  return counted;
}

// Every kept variable set to missing: in every row, or only in the current sample.
void ClearKeepVariables() {
  std::array<int, kNamedSlots.size()> vars{};
  int n = 0;
  for (int k : kNamedSlots)
    if (KeepSlot(k) >= 2) vars[static_cast<std::size_t>(n++)] = KeepSlot(k);
  if (n == 0) return;
  auto clear_row = [&](int row) {
    for (int j = 0; j < n; ++j) SetDataCellMissing(row, vars[static_cast<std::size_t>(j)] - 1);
  };
  if (PredictionModelWords.sample_only != 0) {
    WalkSample(DataAreaShape.SampleCount, [&](int) { clear_row(DataAreaShape.CurrentRow); });
    return;
  }
  const int rows = std::max(DataAreaShape.DataRowMark - 1, DataAreaShape.ActiveRowCount);
  for (int row = 1; row <= rows; ++row) clear_row(row);
}

// The values of one observation into the kept variables of slots 1..4.
void StoreObservation(int kind, int row, const ObservationPrediction& o) {
  if (o.flag != 0) return;
  const bool bivariate = kind == kPredictBivariateBinary;
  const double values[] = {bivariate ? o.y : o.residual, kind == kPredictDuration ? o.c4 : o.fitted,
                           bivariate ? o.residual : o.c5, o.density};
  for (int k = 1; k <= 4; ++k) {
    const int v = KeepSlot(k);
    if (v < 2 || (k == 4 && !bivariate)) continue;
    StoreDataCell(row, v - 1, values[k - 1]);
  }
}

}  // namespace

void ComputePredictionsAndResiduals(const int* list, const double* b, const double* aux,
                                    const PredictionLimits* limits) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  if (IsImputationRunActive() || PredictionModelWords.no_predictions == 1) return;
  if (OutputSwitches.OutputSuppressed != 0) S.Word(kListSwitch) = 0;
  if (KeepSlot(11) == KeepSlot(3)) KeepSlot(11) = 0;
  const bool listing = S.Word(kListSwitch) != 0;
  const bool any_slot =
      std::any_of(kNamedSlots.begin(), kNamedSlots.end(), [](int k) { return KeepSlot(k) != 0; });
  if (!listing && !any_slot) return;

  const int kind = ModelVariableList.instrument_count;
  int counted = 0;
  if (any_slot) {
    counted = PrepareKeepVariables(list, kind);
    ClearKeepVariables();
  }
  struct CountGrowth {
    int& fill;
    int add;
    ~CountGrowth() {
      DataAreaShape.VariableCount += add;
      fill = 0;
    }
  } growth{S.fill_switch(), counted};
  if (kind == kPredictNone) return;

  const bool all_rows = S.fill_switch() != 0 && kind != kPredictSuppliedValues;
  const std::string heading = ColumnHeading(kind);
  if (listing) {
    WriteResultsHeader(0);
    WriteOutputLine("Predicted Values          (* => observation was not in estimating sample.)");
    WriteOutputLine(heading);
  }
  const bool full_sample = DataAreaShape.FullSampleSwitch == 1;
  const RestoreOnExit every_row(EveryRowSwitch, all_rows ? 2 : EveryRowSwitch);
  // Every row: the rows that hold data.
  const int data_rows = std::min(DataAreaShape.ActiveRowCount, DataAreaShape.DataRowMark - 1);
  const int count = all_rows ? data_rows : DataAreaShape.SampleCount;
  ObservationPredictor predictor(list, b, aux, limits);
  ObservationPrediction o;
  WalkSample(count, [&](int ordinal) {
    const int row = DataAreaShape.CurrentRow;
    const bool outside = all_rows && !full_sample && !IsRowFlagged(row);
    predictor.Predict(ordinal, o);
    if (o.skipped) return;
    if (listing) {
      if (OutputFileState.open != 0 && OutputFileState.lines_written >= kLinesPerPage) {
        WriteResultsHeader(0);
        WriteLineToOutputFile(heading);
      }
      WriteOutputLine(ListingLine(row, outside, ListingCells(kind, o)));
    }
    StoreObservation(kind, row, o);
  });
  WarnBoundedData();
}

}  // namespace tbk
