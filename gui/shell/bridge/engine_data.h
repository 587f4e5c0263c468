// How the windows see what the engine holds: names, counts and values of the engine's tables
// (variables, matrices, scalars, namelists, procedures, label lists, imputation equations,
// stored models, result tables, strings, the sample and a few switches), read directly
// without command text, and the few direct writes the windows are allowed.
//
// CEngineData is a base of CEngineBridge, so every window calls these on the application's
// one bridge; the data area itself is the bridge's CDataArea (bridge.data_area()).
//
// The one rule: call these only on the GUI thread and only while the bridge is idle
// (!IsBusy()); while a run is busy the engine's worker owns every record read here. Each
// accessor asserts it in debug builds; a writer that is documented to return false refuses
// instead. The accessors do not check their indices: pass indices within the counts the
// same accessors return. Indices are 1-based as in the engine. Names come back without their
// trailing blanks.
#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace tbk {

// ---- text conversions between the engine's blank-padded fields and terminated strings

// Copies src[0..n-1] without its trailing blanks (only ' ' counts) to dst and terminates it;
// a source whose first character is NUL gives "". dst holds n + 1 characters.
void PaddedToTerminatedText(const char* src, int n, char* dst);
// Copies at most n characters of the terminated src to dst and fills the rest of the n
// characters with blanks; writes no terminator.
void TerminatedToPaddedText(const char* src, char* dst, int n);

// ---- the exception of the data import

class Error {
 public:
  explicit Error(QString message) : message_(std::move(message)) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// ---- a 1-based two-level array (index 0 of both levels unused)

template <typename T = std::int32_t>
class CPointerMatrix {
 public:
  // first + 1 rows of second + 1 elements each, value-initialised.
  void Allocate(int first, int second) {
    first_ = first > 0 ? first : 0;
    second_ = second > 0 ? second : 0;
    rows_.assign(static_cast<std::size_t>(first_) + 1, {});
    for (int i = 1; i <= first_; ++i) rows_[i].assign(static_cast<std::size_t>(second_) + 1, T{});
  }
  void Free() {
    rows_.clear();
    first_ = second_ = 0;
  }
  // 1 <= i <= first, 1 <= j <= second.
  T& operator()(int i, int j) { return rows_[i][j]; }
  const T& operator()(int i, int j) const { return rows_[i][j]; }
  int first_extent() const { return first_; }
  int second_extent() const { return second_; }

 private:
  std::vector<std::vector<T>> rows_;
  int first_ = 0;
  int second_ = 0;
};

// ---- the engine's tables

class CEngineData {
 public:
  virtual ~CEngineData() = default;

  // True while a run is busy (the bridge's answer).
  virtual bool IsBusy() const = 0;

  // The label of row r by the DATES setting ("1985", "1985.2", "1985.MAR"; undated the row
  // number or the row's observation label), trailing blanks removed.
  QString GetObservationLabel(int r) const;

  // The sample and the DATES setting.
  int GetSampleSize() const;
  int GetDataType() const;  // 0 undated, 1 yearly, 2 quarterly, 3 monthly
  int GetFirstYear() const;
  int GetFirstMonth() const;  // the first period: month or quarter (one word serves both)
  int GetFirstQuarter() const;

  // Scalars: slots 1..15 are the last model's result scalars.
  int GetScalarCount() const;
  int GetMaxScalars() const { return 100; }
  QString GetScalarName(int i) const;
  double GetScalarValue(int i) const;
  // Above 15, and 5 (which the user may set and delete).
  bool IsUserScalar(int i) const;

  // Procedures.
  int GetProcedureCount() const;
  int GetMaxProcedures() const { return 10; }
  QString GetProcedureName(int i) const;
  int GetProcedureParameterCount(int i) const;
  // Parameter a of procedure b.
  QString GetProcedureParameterName(int a, int b) const;
  int GetProcedureLineCount(int i) const;
  // The first procedure whose name equals name ignoring case, or -1.
  int FindProcedure(const QString& name) const;
  // The body, lines ended by "\r\n".
  QString GetProcedureText(int i) const;

  // Namelists.
  int GetNamelistCount() const;
  int GetMaxNamelists() const { return 25; }
  QString GetNamelistName(int j) const;
  int GetNamelistSize(int j) const;
  // The name of the variable that is member i of namelist j.
  QString GetNamelistMember(int j, int i) const;

  // Stored models (SMODEL).
  int GetModelCount() const;
  QString GetModelName(int i) const;

  // Imputation equations (IMPUTE).
  int GetMaxImputationEquations() const { return 30; }
  int GetImputationEquationCount() const;
  QString GetImputationEquationName(int i) const;

  // Label lists (LABELS).
  int GetMaxLabelLists() const { return 25; }
  int GetLabelListCount() const;
  QString GetLabelListName(int i) const;

  // The STRING command's stored text k (0, 1 or 2: the slots st0..st2): its 1000
  // characters, blanks kept.
  QString GetStringText(int k) const;

  // Matrices. The caller's index i is the engine's slot i up to 3 (B, VARB, SIGMA) and slot
  // i + 1 above: the engine's reserved fourth slot is never shown.
  int GetMatrixCount() const;
  int GetMaxMatrices() const { return 100; }
  QString GetMatrixName(int i) const;
  int GetMatrixRows(int i) const;
  int GetMatrixColumns(int i) const;
  // The caller's index of the matrix named exactly name (case counts), or -1.
  int FindMatrix(const QString& name) const;
  bool IsUserMatrix(int i) const { return i > 3; }
  // Copies the matrix name (by rows) to dest, at most 50,000 elements. Returns 0 when
  // copied, 1 when not (the engine has reported why: 585 for a matrix over the limit, which
  // copies nothing).
  int ReadMatrix(const QString& name, double* dest) const;
  // Defines or replaces the matrix name with rows x cols values by rows. Returns 0, or 1
  // when the engine refused (error 153 or 233, reported by the engine). Writes.
  int WriteMatrix(const QString& name, const double* values, int rows, int cols);

  // Result tables (;TABLE=name): coefficient i and statistic i of table k.
  int GetResultTableCount() const;
  QString GetResultTableName(int k) const;
  QString GetResultTableType(int k) const;
  int GetResultTableCoefficientCount(int k) const;
  QString GetResultTableCoefficientName(int i, int k) const;
  double GetResultTableCoefficient(int i, int k) const;
  double GetResultTableStandardError(int i, int k) const;
  int GetResultTableStatisticCount(int k) const;
  QString GetResultTableStatisticName(int i, int k) const;
  double GetResultTableStatistic(int i, int k) const;

  // Switches. The output switch is the model timer (TIME / NOTIME).
  bool IsSkipOn() const;
  // The replications the next simulated model will use (DEFAULTS sets them).
  int GetSimulationReplications() const;
  // Whether the selection equation kept by ;Hold selects on two variables Z1, Z2 (the two
  // equations of a bivariate or a partial-observability probit); false for a one-equation hold
  // and when nothing is held.
  bool IsHeldSelectionOnTwoVariables() const;
  bool GetOutputSwitch() const;
  void SetOutputSwitch(int on);
  bool IsOutputSuppressed() const;
  void SetOutputSuppressed(int on);
  bool GetOutputOptionA() const { return false; }
  bool GetOutputOptionB() const { return false; }
  bool GetOutputOptionC() const { return false; }
  void SetOutputOptionA(int) {}
  void SetOutputOptionB(int) {}
  void SetOutputOptionC(int) {}

  // The engine's current data path (trailing blanks removed; "No path set yet" at first).
  QString GetCurrentDataPath() const;
  // Writes path (the command editor gives it in double quotes), blank-padded to 255
  // characters and cut there. Only while idle: returns false and writes nothing while a run
  // is busy.
  bool SetCurrentDataPath(const QString& path);

 protected:
  // Asserts (debug builds) that no run is busy.
  void CheckIdle() const;
};

}  // namespace tbk
