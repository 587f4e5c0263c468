// The engine data accessors: each reads (or, for the few writers, writes) one engine record
// directly, after asserting that no run is busy.

#include <algorithm>
#include <cassert>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "fsrc/core/command_loop.h"
// The procedure library has a field named "slots": the shell builds with Qt's keyword macros
// off (QT_NO_KEYWORDS), so the name reaches the compiler as it stands.
#include "fsrc/core/command_reader.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/current_data_path.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/label_lists.h"
#include "fsrc/core/records/model_results_store.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/records/string_table.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/imputation/imputation.h"
#include "fsrc/estimation/prescan/defaults_command.h"
#include "fsrc/transform/dates_command.h"
#include "gui/shell/bridge/engine_data.h"

namespace tbk {

namespace {

constexpr int kStringTextLength = 1000;
// The most elements ReadMatrix copies (MoveNamedMatrix's limit mode 3).
constexpr int kReadMatrixLimit = 50000;
constexpr int kReadMatrixLimitMode = 3;
constexpr int kLastFixedMatrix = 3;  // B, VARB, SIGMA; the engine's slot 4 is reserved

std::size_t Slot(int i) {
  return static_cast<std::size_t>(i);
}

// A padded engine field as shown: trailing blanks removed.
QString FieldText(std::string_view padded) {
  std::string dst(padded.size() + 1, '\0');
  PaddedToTerminatedText(padded.data(), static_cast<int>(padded.size()), dst.data());
  return QString::fromLatin1(dst.c_str());
}

QString NameText(const EngineName& name) {
  return FieldText(name.padded());
}

// The engine's matrix slot of the caller's index (the reserved slot 4 skipped).
std::size_t MatrixSlot(int i) {
  return Slot(i <= kLastFixedMatrix ? i : i + 1);
}

const StoredModel& ResultTable(int k) {
  return ModelResultsStore.model[Slot(k)];
}

}  // namespace

void PaddedToTerminatedText(const char* src, int n, char* dst) {
  int len = 0;
  if (n > 0 && src[0] != '\0') {
    len = n;
    while (len > 0 && src[len - 1] == ' ') --len;
    std::memcpy(dst, src, static_cast<std::size_t>(len));
  }
  dst[len] = '\0';
}

void TerminatedToPaddedText(const char* src, char* dst, int n) {
  int i = 0;
  for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = ' ';
}

void CEngineData::CheckIdle() const {
  assert(!IsBusy() && "engine data read or written while a run is busy");
}

// ---- sample and dates

QString CEngineData::GetObservationLabel(int r) const {
  CheckIdle();
  std::string label8;
  std::string label16;
  FormatRowPeriodLabel(r, label8, label16);
  // An undated row with a label read with the data shows the whole label; every other row
  // its period label or its number.
  const bool tagged =
      DateScheme.frequency == kUndated && !FieldText(ObservationLabelTable.Label(r)).isEmpty();
  return FieldText(tagged ? label16 : label8);
}

int CEngineData::GetSampleSize() const {
  CheckIdle();
  return DataAreaShape.SampleCount;
}

int CEngineData::GetDataType() const {
  CheckIdle();
  return DateScheme.frequency;
}

int CEngineData::GetFirstYear() const {
  CheckIdle();
  return DateScheme.first_year;
}

int CEngineData::GetFirstMonth() const {
  CheckIdle();
  return DateScheme.first_period;
}

int CEngineData::GetFirstQuarter() const {
  return GetFirstMonth();
}

// ---- scalars

int CEngineData::GetScalarCount() const {
  CheckIdle();
  return ScalarTable.count;
}

QString CEngineData::GetScalarName(int i) const {
  CheckIdle();
  return NameText(ScalarTable.name[Slot(i)]);
}

double CEngineData::GetScalarValue(int i) const {
  CheckIdle();
  return ScalarTable.value[Slot(i)];
}

bool CEngineData::IsUserScalar(int i) const {
  return i > kResultScalarCount || i == 5;
}

// ---- procedures

int CEngineData::GetProcedureCount() const {
  CheckIdle();
  return ProcedureLibrary.count;
}

QString CEngineData::GetProcedureName(int i) const {
  CheckIdle();
  return NameText(ProcedureLibrary.procedure[Slot(i)].name);
}

int CEngineData::GetProcedureParameterCount(int i) const {
  CheckIdle();
  return ProcedureLibrary.procedure[Slot(i)].parameter_count;
}

QString CEngineData::GetProcedureParameterName(int a, int b) const {
  CheckIdle();
  return NameText(ProcedureLibrary.procedure[Slot(b)].parameter[Slot(a)]);
}

int CEngineData::GetProcedureLineCount(int i) const {
  CheckIdle();
  // The library keeps one line per command, the closing STOP$ included.
  return ProcedureLibrary.procedure[Slot(i)].slots - 1;
}

int CEngineData::FindProcedure(const QString& name) const {
  CheckIdle();
  for (int i = 1; i <= ProcedureLibrary.count; ++i)
    if (GetProcedureName(i).compare(name, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QString CEngineData::GetProcedureText(int i) const {
  CheckIdle();
  const ProcedureLibraryEntry& p = ProcedureLibrary.procedure[Slot(i)];
  const int lines = p.slots - 1;
  if (lines < 1) return {};
  // Every line but the closing "STOP$", each ended by CR LF.
  const int length = std::min(p.end[Slot(lines)] - 5, static_cast<int>(p.text.size()));
  std::string text;
  int next = 1;
  for (int pos = 1; pos <= length; ++pos) {
    text += p.text[static_cast<std::size_t>(pos - 1)];
    if (next <= lines && pos == p.end[Slot(next)]) {
      text += "\r\n";
      ++next;
    }
  }
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// ---- namelists

int CEngineData::GetNamelistCount() const {
  CheckIdle();
  return NamelistTable.count;
}

QString CEngineData::GetNamelistName(int j) const {
  CheckIdle();
  return NameText(NamelistTable.name[Slot(j)]);
}

int CEngineData::GetNamelistSize(int j) const {
  CheckIdle();
  return NamelistTable.size[Slot(j)];
}

QString CEngineData::GetNamelistMember(int j, int i) const {
  CheckIdle();
  EngineName name;
  GetVariableName(NamelistTable.member[Slot(j)][Slot(i)], name);
  return NameText(name);
}

// ---- stored models, imputation equations, label lists, strings

int CEngineData::GetModelCount() const {
  CheckIdle();
  return 0;  // this engine keeps no SMODEL table: no stored model to list
}

QString CEngineData::GetModelName(int /*i*/) const {
  CheckIdle();
  return {};
}

int CEngineData::GetImputationEquationCount() const {
  CheckIdle();
  return ImputationEquationTable.count;
}

QString CEngineData::GetImputationEquationName(int i) const {
  CheckIdle();
  return NameText(ImputationEquationTable.equation[Slot(i)].name);
}

int CEngineData::GetLabelListCount() const {
  CheckIdle();
  return LabelListTable.count;
}

QString CEngineData::GetLabelListName(int i) const {
  CheckIdle();
  return NameText(LabelListTable.list[Slot(i)].name);
}

QString CEngineData::GetStringText(int k) const {
  CheckIdle();
  assert(k >= 0 && k < static_cast<int>(StringTable.text.size()));
  std::string text = StringTable.text[Slot(k)].substr(0, kStringTextLength);
  text.resize(kStringTextLength, ' ');
  return QString::fromLatin1(text.data(), kStringTextLength);
}

// ---- matrices

int CEngineData::GetMatrixCount() const {
  CheckIdle();
  return MatrixTable.count > kLastFixedMatrix ? MatrixTable.count - 1 : MatrixTable.count;
}

QString CEngineData::GetMatrixName(int i) const {
  CheckIdle();
  return NameText(MatrixTable.name[MatrixSlot(i)]);
}

int CEngineData::GetMatrixRows(int i) const {
  CheckIdle();
  return MatrixTable.rows[MatrixSlot(i)];
}

int CEngineData::GetMatrixColumns(int i) const {
  CheckIdle();
  return MatrixTable.columns[MatrixSlot(i)];
}

int CEngineData::FindMatrix(const QString& name) const {
  CheckIdle();
  for (int s = 1; s <= MatrixTable.count; ++s) {
    if (s == kLastFixedMatrix + 1) continue;  // the reserved slot is never shown
    if (NameText(MatrixTable.name[Slot(s)]) == name) return s <= kLastFixedMatrix ? s : s - 1;
  }
  return -1;
}

int CEngineData::ReadMatrix(const QString& name, double* dest) const {
  CheckIdle();
  int rows = 0;
  int columns = 0;
  int limit = kReadMatrixLimitMode;
  // The engine copies rows x columns elements, and only when they are within the limit.
  MoveNamedMatrix(EngineName(name.toStdString()), 0,
                  std::span<double>(dest, static_cast<std::size_t>(kReadMatrixLimit)), rows,
                  columns, limit);
  return limit;
}

int CEngineData::WriteMatrix(const QString& name, const double* values, int rows, int cols) {
  CheckIdle();
  if (IsBusy()) return 1;
  const std::size_t n =
      rows > 0 && cols > 0 ? static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols) : 0;
  int err = 0;
  StoreNamedMatrix(std::span<const double>(values, n), EngineName(name.toStdString()), rows, cols,
                   err);
  return err;
}

// ---- result tables

int CEngineData::GetResultTableCount() const {
  CheckIdle();
  return ModelResultsStore.count;
}

QString CEngineData::GetResultTableName(int k) const {
  CheckIdle();
  return NameText(ResultTable(k).name);
}

QString CEngineData::GetResultTableType(int k) const {
  CheckIdle();
  return NameText(ResultTable(k).label);
}

int CEngineData::GetResultTableCoefficientCount(int k) const {
  CheckIdle();
  return ResultTable(k).parameter_count;
}

QString CEngineData::GetResultTableCoefficientName(int i, int k) const {
  CheckIdle();
  return NameText(ResultTable(k).parameter_name[Slot(i)]);
}

double CEngineData::GetResultTableCoefficient(int i, int k) const {
  CheckIdle();
  return ResultTable(k).estimate[Slot(i)];
}

double CEngineData::GetResultTableStandardError(int i, int k) const {
  CheckIdle();
  return ResultTable(k).standard_error[Slot(i)];
}

int CEngineData::GetResultTableStatisticCount(int k) const {
  CheckIdle();
  return ResultTable(k).statistic_count;
}

QString CEngineData::GetResultTableStatisticName(int i, int k) const {
  CheckIdle();
  return NameText(ResultTable(k).statistic_name[Slot(i)]);
}

double CEngineData::GetResultTableStatistic(int i, int k) const {
  CheckIdle();
  return ResultTable(k).statistic_value[Slot(i)];
}

// ---- switches

// DEFAULTS keeps the number in the estimation defaults, which every model command copies into
// the optimiser's settings as it starts: the number the next simulated model will use.
int CEngineData::GetSimulationReplications() const {
  CheckIdle();
  return EstimationDefaults.simulation_draws;
}

// Kinds -1 and -2 are the two-equation holds; their two selection variables are the rule's Z1
// and Z2.
bool CEngineData::IsHeldSelectionOnTwoVariables() const {
  CheckIdle();
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  return (h.kind == -1 || h.kind == -2) && h.selection_variable1 > 0 && h.selection_variable2 > 0;
}

bool CEngineData::IsSkipOn() const {
  CheckIdle();
  return CommandReaderState.skip_switch != 0;
}

bool CEngineData::GetOutputSwitch() const {
  CheckIdle();
  return CommandLoopState.ModelTimerSwitch != 0;
}

void CEngineData::SetOutputSwitch(int on) {
  CheckIdle();
  if (!IsBusy()) CommandLoopState.ModelTimerSwitch = on != 0 ? 1 : 0;
}

bool CEngineData::IsOutputSuppressed() const {
  CheckIdle();
  return OutputSwitches.OutputSuppressed != 0;
}

void CEngineData::SetOutputSuppressed(int on) {
  CheckIdle();
  if (!IsBusy()) OutputSwitches.OutputSuppressed = on != 0 ? 1 : 0;
}

// ---- the current data path

QString CEngineData::GetCurrentDataPath() const {
  CheckIdle();
  return FieldText(CurrentDataPath.text);
}

bool CEngineData::SetCurrentDataPath(const QString& path) {
  if (IsBusy()) return false;
  const QByteArray bytes = path.toLocal8Bit();
  std::string text(kCurrentDataPathLength, ' ');
  TerminatedToPaddedText(bytes.constData(), text.data(), kCurrentDataPathLength);
  CurrentDataPath.text = text;
  return true;
}

}  // namespace tbk
