// SAVE (see project_file.h): the hidden matrices are made, every record of the layout is
// written to unit 14 in order, and the matrix table is put back as it was, so that after a
// SAVE the workspace is exactly what it was before (the overflow scalars too).
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/define_data.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/project_file.h"
#include "fsrc/datafiles/project_image.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

static_assert(std::endian::native == std::endian::little,
              "the project file is written as the machine holds its numbers");

namespace {

constexpr int kSentinelRowError = 709;

// Items into unit 14 through a buffer; the first failed write sticks and ends the writing.
class ProjectWriter {
 public:
  explicit ProjectWriter(int unit)
      : unit_(unit), buffer_(std::make_unique<unsigned char[]>(kBufferSize)) {}

  void Int(std::int32_t v) { Put(&v, sizeof v); }
  void Double(double v) { Put(&v, sizeof v); }
  void Real4(float v) { Put(&v, sizeof v); }
  void Name(const EngineName& name) { Put(name.padded().data(), EngineName::kLength); }
  void Text(std::string_view text) { Put(text.data(), text.size()); }
  void Put(const void* data, std::size_t n) {
    if (failed_) return;
    const auto* p = static_cast<const unsigned char*>(data);
    if (used_ + n > kBufferSize) Flush();
    if (n >= kBufferSize) {
      Write(p, n);
      return;
    }
    std::memcpy(buffer_.get() + used_, p, n);
    used_ += n;
  }
  void Flush() {
    if (used_ != 0) Write(buffer_.get(), used_);
    used_ = 0;
  }
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kBufferSize = 1 << 20;
  // A large project goes on its way to the disk while the rest is written, so that the sync
  // before the rename has less left to wait for.
  static constexpr std::size_t kWritebackEvery = 8 << 20;

  void Write(const unsigned char* p, std::size_t n) {
    if (failed_) return;
    const int status = ProjectFileWriter != nullptr ? ProjectFileWriter(unit_, p, n)
                                                    : recio::WriteBytes(unit_, p, n);
    if (status != recio::kOk) {
      failed_ = true;
      return;
    }
    unsent_ += n;
    if (unsent_ >= kWritebackEvery) {
      unsent_ = 0;
      if (recio::StartUnitWriteback(unit_) != recio::kOk) failed_ = true;
    }
  }

  int unit_;
  bool failed_ = false;
  std::size_t unsent_ = 0;  // bytes written since the last push towards the disk
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;  // bytes waiting in buffer_
};

// The last row that holds data: counting down from max(DataRowMark, ActiveRowCount) to row 2,
// the first row with a value that is not missing in variables 1 to v; 1 when there is none.
int LastRowWithData() {
  const DataAreaShapeRecord& shape = DataAreaShape;
  const int v = shape.VariableCount;
  for (int r = std::max(shape.DataRowMark, shape.ActiveRowCount); r >= 2; --r)
    for (int j = 1; j <= v; ++j)
      if (IsNotMissingValue(FetchDataCell(r, j))) return r;
  return 1;
}

// A first value in the label marker's window would end the rows there when the file is
// loaded again: SAVE refuses it, naming the row.
bool RowsAreWritable(int last, int& err) {
  if (DataAreaShape.VariableCount < 1) return true;
  for (int r = 1; r <= last; ++r) {
    if (!IsLabelSentinel(FetchDataCell(r, 1))) continue;
    const std::string name(VariableNameTable[At(2)].padded());
    ReportErrorText(
        kSentinelRowError,
        recio::FormatLine("('SAVE: row',I8,' of ',A8,' holds the label marker.')", {r, name}), err);
    ReportErrorDetail(
        "The value -98765432.1 ends the data rows of a project file. Change it and SAVE again.");
    return false;
  }
  return true;
}

// The matrix table and the work area up to the end of the last matrix, taken before the
// hidden matrices are made and put back after the file is written.
struct MatrixSnapshot {
  MatrixTableRecord table;
  std::vector<double> values;  // elements 1 .. end

  void Take() {
    table = MatrixTable;
    const int c = MatrixTable.count;
    const std::int64_t end =
        MatrixTable.start[At(c)] +
        static_cast<std::int64_t>(MatrixTable.rows[At(c)]) * MatrixTable.columns[At(c)] - 1;
    values.assign(
        MatrixWorkArea.base() + 1,
        MatrixWorkArea.base() + 1 + std::clamp<std::int64_t>(end, 0, kMatrixWorkAreaSize));
  }
  void Put() const {
    MatrixTable = table;
    std::copy(values.begin(), values.end(), MatrixWorkArea.base() + 1);
  }
};

// The hidden matrices in file order, and "scalars_" with the scalars beyond the 50th.
// Returns false when one of them found no room (the error is reported).
bool MakeHiddenMatrices() {
  const int errors = ReportCounts.errors;
  PackDefinitionsMatrix(0);
  StoreCodebookMatrix();
  if (ProjectFileHooks.store_defaults != nullptr) ProjectFileHooks.store_defaults();
  if (ProjectFileHooks.product_table != nullptr) ProjectFileHooks.product_table(0);
  if (ProjectFileHooks.stored_model_setup != nullptr) ProjectFileHooks.stored_model_setup(0);
  if (ProjectFileHooks.imputation_table != nullptr) ProjectFileHooks.imputation_table(0);
  PackObservationTagsMatrix(0);
  const int t = ScalarTable.count;
  if (t > kProjectSavedScalarLimit) {
    std::vector<double> values;
    for (int k = kProjectSavedScalarLimit + 1; k <= t; ++k)
      values.push_back(ScalarTable.value[At(k)]);
    int err = 0;
    StoreNamedMatrix(values, EngineName(kOverflowScalarMatrixName), t - kProjectSavedScalarLimit, 1,
                     err);
  }
  return ReportCounts.errors == errors;
}

// The switch block as written: with more than 50 scalars, the names of scalars 51 and up
// from byte 81 on and their count in word 121.
ProjectSwitchBlockRecord SwitchBlockToWrite() {
  ProjectSwitchBlockRecord block = ProjectSwitchBlock;
  const int t = ScalarTable.count;
  if (t <= kProjectSavedScalarLimit) return block;
  int byte = kSwitchOverflowNameByte;
  for (int k = kProjectSavedScalarLimit + 1; k <= t; ++k)
    for (char c : ScalarTable.name[At(k)].padded())
      block.SetByte(byte++, static_cast<unsigned char>(CodeFromCharacter(c)));
  block.word[At(kSwitchScalarCountWord)] = t;
  return block;
}

std::int64_t Elements(int k) {
  return static_cast<std::int64_t>(MatrixTable.rows[At(k)]) * MatrixTable.columns[At(k)];
}

void WriteMatrixValues(ProjectWriter& w, std::int64_t first, std::int64_t count) {
  if (count <= 0) return;
  w.Put(MatrixWorkArea.base() + first, static_cast<std::size_t>(count) * sizeof(double));
}

void WriteScalarsAndMatrices(ProjectWriter& w) {
  const int s = std::min(ScalarTable.count, kProjectSavedScalarLimit);
  w.Int(s);
  w.Double(ProjectCarriedItems.scalar_header_value);
  for (int k = 1; k <= s; ++k) {
    w.Name(ScalarTable.name[At(k)]);
    w.Double(ScalarTable.value[At(k)]);
  }
  const int m = MatrixTable.count;
  w.Int(-m);
  for (int k = 1; k <= m; ++k) {
    w.Int(k == 1 ? -1 : MatrixTable.start[At(k)]);
    w.Int(MatrixTable.rows[At(k)]);
    w.Int(MatrixTable.columns[At(k)]);
  }
  for (int k = 1; k <= 3; ++k) WriteMatrixValues(w, MatrixTable.start[At(k)], Elements(k));
  const std::int64_t first = MatrixTable.start[At(kFixedMatrixSlots)];
  WriteMatrixValues(w, first, MatrixTable.start[At(m)] + Elements(m) - first);
  for (int k = 3; k <= kMatrixSlots; ++k) w.Name(MatrixTable.name[At(k)]);
}

// The held equation: its kind; then the first word, k and the k (coefficient, variable)
// pairs with the last variable negated, and the packed covariance in single precision
// followed by k zero items (k + k(k+1)/2 items of 4 bytes).
// The two index equations of the partial-observability probit (kind -2) are written as one
// list: the first word is K1, the K1 + K2 + 1 pairs are the coefficients with their variables
// and, last, the correlation with the observed outcome; the covariance is that of all of them.
void WriteHeldEquation(ProjectWriter& w) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  w.Int(h.kind);
  if (h.kind == 0) return;
  const bool two = h.kind == -2;
  const int k = two ? static_cast<int>(h.coefficient.size()) : std::max(h.count, 0);
  w.Int(h.first_word);
  w.Int(k);
  for (int i = 0; i < k; ++i) {
    const auto at = static_cast<std::size_t>(i);
    w.Double(at < h.coefficient.size() ? h.coefficient[at] : 0.0);
    int variable = at < h.variable.size() ? h.variable[at] : 0;
    if (two && i == k - 1) variable = h.selection_variable1;
    w.Int(i == k - 1 ? -variable : variable);
  }
  const std::size_t packed = static_cast<std::size_t>(k) * (k + 1) / 2;
  for (std::size_t i = 0; i < packed; ++i)
    w.Real4(i < h.covariance.size() ? static_cast<float>(h.covariance[i]) : 0.0f);
  for (int i = 0; i < k; ++i) w.Real4(0.0f);
}

int ProcedureCount() {
  return std::clamp(ProcedureBuffer.next_slot - 1, 0, kProcedureCommandSlots);
}

int ProcedureTextEnd(const Table<int, kProcedureCommandSlots>& end, int count) {
  return count >= 1 ? std::clamp(end[At(count)], 0, kProcedureTextLength) : 0;
}

// The current procedure's command triples and its text up to the end of the last command.
void WriteCurrentProcedure(ProjectWriter& w, int c) {
  const ProcedureBufferRecord& pb = ProcedureBuffer;
  for (int i = 1; i <= c; ++i) {
    w.Int(pb.start[At(i)]);
    w.Int(pb.end[At(i)]);
    w.Int(pb.line_number[At(i)]);
  }
  const int e = ProcedureTextEnd(pb.end, c);
  w.Text(std::string_view(pb.text).substr(0, static_cast<std::size_t>(e)));
}

int LibraryLines(const ProcedureLibraryEntry& entry) {
  return std::clamp(entry.slots - 1, 0, kProcedureCommandSlots);
}

int LibraryTextEnd(const ProcedureLibraryEntry& entry) {
  return std::min(ProcedureTextEnd(entry.end, LibraryLines(entry)),
                  static_cast<int>(entry.text.size()));
}

void WriteLibraryEntry(ProjectWriter& w, const ProcedureLibraryEntry& entry) {
  const int lines = LibraryLines(entry);
  w.Int(lines);
  w.Name(entry.name);
  for (int i = 1; i <= lines; ++i) {
    w.Int(entry.start[At(i)]);
    w.Int(entry.end[At(i)]);
    w.Int(entry.line_number[At(i)]);
  }
  const int e = ProcedureTextEnd(entry.end, lines);
  std::string text = entry.text.substr(0, static_cast<std::size_t>(e));
  text.resize(static_cast<std::size_t>(e), ' ');
  w.Text(text);
  const int u = std::clamp(entry.parameter_count, 0, kProcedureParameterLimit);
  w.Int(u);
  for (int i = 1; i <= u; ++i) w.Name(entry.parameter[At(i)]);
}

void WriteExecutionState(ProjectWriter& w) {
  const ProcedureRunStateRecord& run = ProcedureRunState;
  for (int j = 1; j <= kExitCriteria; ++j) w.Double(run.threshold[At(j)]);
  for (int j = 1; j <= kExitCriteria; ++j) w.Double(run.current_value[At(j)]);
  w.Double(run.loop_step);
  w.Int(ProcedureBuffer.current_command);
  w.Int(run.remaining_repetitions);
  w.Int(run.repetition_mode);
  for (int j = 1; j <= kExitCriteria; ++j) w.Int(run.exit_switch[At(j)]);
  w.Int(run.loop_index_scalar);
}

void WriteNamelists(ProjectWriter& w) {
  const NamelistTableRecord& t = NamelistTable;
  const int n = std::clamp(t.count, 0, kNamelistSlots);
  w.Int(n);
  for (int j = 1; j <= n; ++j) {
    const int z = std::clamp(t.size[At(j)], 0, kNamelistMembers);
    w.Name(t.name[At(j)]);
    w.Int(z);
    for (int i = 1; i <= z; ++i) w.Int(t.member[At(j)][At(i)]);
  }
}

void WriteDataSet(ProjectWriter& w, int last) {
  const DataAreaShapeRecord& shape = DataAreaShape;
  const int v = shape.VariableCount;
  w.Int(shape.RowCount);
  w.Int(v);
  w.Int(shape.SampleCount);
  w.Int(v);
  w.Int(shape.ColumnsPerRow);
  w.Int(ProjectCarriedItems.shape_word);
  w.Int(shape.FullSampleSwitch);
  w.Int(shape.ColumnsPerRow);
  w.Int(ProjectCarriedItems.settings_word);
  w.Put(ProjectCarriedItems.work_area.data(), ProjectCarriedItems.work_area.size());
  w.Int(kProjectCellWidthWord);
  w.Int(ProjectFileHooks.nonlinear_model_type != nullptr ? *ProjectFileHooks.nonlinear_model_type
                                                         : 0);
  for (int k = 2; k <= v + 1; ++k) w.Name(VariableNameTable[At(k)]);
  w.Int(kSampleFlagWords);
  const int words = std::max(shape.RowCount, 0) / kSampleFlagsPerWord + 2;
  for (int i = 1; i <= words; ++i) w.Int(i <= kSampleFlagWords ? SampleFlags[At(i)] : 0);
  if (v < 1) return;
  std::vector<double> row(static_cast<std::size_t>(v));
  for (int r = 1; r <= last && !w.failed(); ++r) {
    if (const double* cells = DataRowCells(r); cells != nullptr) {
      w.Put(cells + 1, row.size() * sizeof(double));
      continue;
    }
    for (int j = 1; j <= v; ++j) row[static_cast<std::size_t>(j - 1)] = FetchDataCell(r, j);
    w.Put(row.data(), row.size() * sizeof(double));
  }
}

void WriteLabelText(ProjectWriter& w, const ObservationLabelText& text) {
  w.Put(text.data(), text.size());
}

// The label sentinel row and the label records. Without labels they are written only when a
// deferred block follows the rows (a reader finds the block after the sentinel; without it
// the block would be read as further rows), with a label count of 0.
void WriteLabels(ProjectWriter& w, bool deferred_follows) {
  const ObservationLabelTableRecord& t = ObservationLabelTable;
  const int v = DataAreaShape.VariableCount;
  const bool present = t.count >= 1 && t.label_switch == 1;
  if (v < 1 || (!present && !deferred_follows)) return;
  std::vector<double> sentinel(static_cast<std::size_t>(v), 0.0);
  sentinel[0] = kLabelSentinel;
  w.Put(sentinel.data(), sentinel.size() * sizeof(double));
  const int a = present ? std::min(t.count, t.capacity) : 0;
  const auto& group = ProjectCarriedItems.group_labels;
  const int g = present ? static_cast<int>(group.size()) : 0;
  w.Int(a);
  w.Int(present ? t.label_switch : 0);
  w.Int(t.mode);
  w.Int(g);
  w.Name(t.variable_name);
  w.Text("        ");
  for (int i = 0; i < g; ++i) WriteLabelText(w, group[static_cast<std::size_t>(i)]);
  for (int k = 1; k <= a; ++k) WriteLabelText(w, t.label[At(k)]);
}

// Every record in file order. library_failed := the failure happened in the library records.
void WriteRecords(ProjectWriter& w, bool& library_failed) {
  const DataAreaShapeRecord& shape = DataAreaShape;
  const int last = LastRowWithData();
  w.Int(kProjectVersionWord);
  w.Int(shape.ActiveRowCount);
  w.Int(shape.ColumnsPerRow);
  w.Int(static_cast<std::int32_t>(std::min<std::int64_t>(shape.CellCount, INT32_MAX)));
  w.Int(shape.DataRowMark);
  WriteScalarsAndMatrices(w);
  WriteHeldEquation(w);

  const int c = ProcedureCount();
  const bool defer_procedure =
      c >= 1 && ProcedureTextEnd(ProcedureBuffer.end, c) > kProjectDeferredTextEnd;
  w.Int(defer_procedure ? -c : c);
  if (!defer_procedure) WriteCurrentProcedure(w, c);
  WriteExecutionState(w);

  const ProcedureLibraryRecord& library = ProcedureLibrary;
  const int p = std::clamp(library.count, 0, kProcedureLibrarySize);
  bool defer_library = false;
  for (int q = 1; q <= p; ++q)
    if (LibraryTextEnd(library.procedure[At(q)]) > kProjectDeferredTextEnd) defer_library = true;
  w.Int(defer_library ? -p : p);
  w.Flush();
  const bool before_library = w.failed();
  if (!defer_library)
    for (int q = 1; q <= p; ++q) WriteLibraryEntry(w, library.procedure[At(q)]);
  w.Flush();
  library_failed = !before_library && w.failed();

  WriteNamelists(w);
  const ProjectSwitchBlockRecord block = SwitchBlockToWrite();
  for (std::int32_t word : block.word) w.Int(word);
  WriteDataSet(w, last);
  WriteLabels(w, defer_procedure || (defer_library && p >= 1));
  if (defer_procedure) WriteCurrentProcedure(w, c);
  if (defer_library) {
    w.Flush();
    const bool before = w.failed();
    for (int q = 1; q <= p; ++q) WriteLibraryEntry(w, library.procedure[At(q)]);
    w.Flush();
    if (!before && w.failed()) library_failed = true;
  }
  w.Flush();
}

void SaveProject(int& err) {
  err = kProjectDone;
  BoundedValueFlag = 0;
  if (!RowsAreWritable(LastRowWithData(), err)) {
    err = kProjectReported;
    return;
  }
  MatrixSnapshot snapshot;
  snapshot.Take();
  if (!MakeHiddenMatrices()) {
    snapshot.Put();
    err = kProjectReported;
    return;
  }
  ProjectWriter w(kProjectFileUnit);
  bool library_failed = false;
  WriteRecords(w, library_failed);
  snapshot.Put();
  if (w.failed()) {
    err = library_failed ? kProjectEndOfFile : kProjectIoFailure;
    return;
  }
  const std::string_view done = "Session has been saved.";
  WriteTraceLine(done, static_cast<int>(done.size()), 3);
  WarnBoundedData();
}

}  // namespace

void SaveOrLoadProject(std::string_view operation, int& err) {
  if (operation == "SAVE") {
    SaveProject(err);
    return;
  }
  LoadProjectLayout(&ReadCurrentLayout, err);
}

}  // namespace tbk
