// What the worksheet and package readers share (see sheet_cells.h).
#include "fsrc/datafiles/sheet_cells.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/append_merge.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/text_data_reader.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

constexpr double kLargestNumber = 1e100;
constexpr double kSmallestNumber = 1e-100;
constexpr std::size_t kRecodeTextLength = 16;

char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The first cell of the command that could not be placed.
void ReportOutsideCell(SheetReaderStateRecord& st, int r, int c, std::string_view cell_word) {
  if (st.outside_reported) return;
  st.outside_reported = 1;
  const ReadRequestRecord& rq = *st.request;
  const DataAreaShapeRecord& shape = DataAreaShape;
  int err = 0;
  if (rq.matrix_target) {
    ReportErrorText(553,
                    recio::FormatLine("('Matrix is',I7,' by',I4,'. Cell is (',I7,',',I4,')!',4X)",
                                      {rq.record_count, rq.file_variable_count, r, c}),
                    err);
    return;
  }
  const int row = rq.worksheet_append ? shape.DataRowMark + r - 1 : r;
  const int column = rq.worksheet_append ? c : rq.variable_base + c;
  const std::string format =
      "('Data area is',I7,' by',I4,'. " + std::string(cell_word) + " is (',I7,',',I4,')!',4X)";
  ReportErrorText(
      552, recio::FormatLine(format, {shape.ActiveRowCount, shape.ColumnsPerRow, row, column}),
      err);
}

}  // namespace

int OpenReaderFile(SheetReaderStateRecord& st, std::string_view missing_line, bool text_file) {
  ReadRequestRecord& rq = *st.request;
  st = SheetReaderStateRecord{};
  st.request = &rq;
  std::string name = rq.file_name;
  if (!recio::FileExists(name)) {
    SendLineToOutputWindow(missing_line);
    SendLineToOutputWindow(name);
    return kReaderReadFailure;
  }
  int err = 0;
  {
    const RestoreOnExit command_number(CurrentCommandNumber,
                                       text_file ? kOpenTextInput : kOpenBinaryInputLow);
    OpenEngineFile(name, err);
  }
  if (err != 0 || !recio::IsUnitOpen(kDataInputUnit)) return kReaderReadFailure;
  return 0;
}

void ClearEmptyDataSet(const ReadRequestRecord& rq) {
  DataAreaShapeRecord& shape = DataAreaShape;
  if (shape.VariableCount != 0 || rq.matrix_target) return;
  StoreDataCell(0, 0, rq.missing_code);
  std::int32_t all_in = kAllFlagsSet;
  AccessSampleFlagWord(0, all_in, 2);
  shape.FullSampleSwitch = 1;
  shape.DataRowMark = 1;
  shape.RowCount = shape.ActiveRowCount;
  NamelistTable.count = 0;
}

void ClearSheetBlock(const ReadRequestRecord& rq) {
  const DataAreaShapeRecord& shape = DataAreaShape;
  if (rq.matrix_target || rq.buffered) return;
  if (rq.worksheet_append) {
    const int last_row = std::min(shape.ActiveRowCount, shape.DataRowMark + rq.record_count - 1);
    const int columns = std::min(rq.file_variable_count, shape.ColumnsPerRow);
    for (int row = shape.DataRowMark; row <= last_row; ++row)
      for (int c = 1; c <= columns; ++c) StoreDataCell(row, c, rq.missing_code);
    return;
  }
  // An empty data set was cleared whole before the dimensions were read.
  if (rq.empty_before) return;
  for (int row = 1; row <= shape.ActiveRowCount; ++row)
    for (int c = 1; c <= rq.columns_to_store; ++c)
      StoreDataCell(row, rq.variable_base + c, rq.missing_code);
}

std::string CleanHeadingText(std::string_view text) {
  std::string kept;
  for (std::size_t i = 0; i < text.size() && i < static_cast<std::size_t>(kHeadingLength); ++i) {
    const char u = Upper(text[i]);
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_') kept.push_back(u);
  }
  return kept;
}

EngineName CleanHeading(std::string_view text) {
  return EngineName(CleanHeadingText(text));
}

std::string RecodeKey(std::string_view text) {
  std::string key;
  for (char ch : text) {
    if (ch == ' ') continue;
    if (key.size() == kRecodeTextLength) break;
    key.push_back(Upper(ch));
  }
  return key;
}

void SetSheetBlock(SheetReaderStateRecord& st, int rows, int columns, int first_row,
                   int first_column) {
  ReadRequestRecord& rq = *st.request;
  rq.record_count = rows;
  rq.file_variable_count = columns;
  st.first_row = first_row;
  st.first_column = first_column;
  if (rq.by_variable) {
    std::swap(rq.record_count, rq.file_variable_count);
    std::swap(st.first_row, st.first_column);
  }
}

void MapSheetCell(const SheetReaderStateRecord& st, int row, int column, int& r, int& c) {
  if (st.request->by_variable) std::swap(row, column);
  r = row - st.first_row;
  c = column + 1 - st.first_column;
}

void PlaceSheetHeading(ReadRequestRecord& rq, int c, std::string_view text) {
  if (c < 1 || c > rq.file_variable_count) return;
  // A heading with nothing left of it (an empty cell of the names row) keeps the default name.
  const std::string clean = CleanHeadingText(text);
  const EngineName name(clean);
  if (name.blank()) return;
  PlaceReaderName(rq, c, name);
  NoteNameAsRead(rq, c, clean);
}

void StoreSheetValue(SheetReaderStateRecord& st, int r, int c, double value,
                     std::string_view cell_word) {
  ReadRequestRecord& rq = *st.request;
  const bool in_file = r >= 1 && c >= 1 && r <= rq.record_count && c <= rq.file_variable_count;
  if (in_file && PlaceReaderCell(rq, r, c, value)) {
    StepProgressBar();
    return;
  }
  ReportOutsideCell(st, r, c, cell_word);
}

void StoreSheetNumber(SheetReaderStateRecord& st, int r, int c, double value,
                      std::string_view cell_word) {
  const double size = std::fabs(value);
  if (!std::isfinite(value) || size > kLargestNumber || (value != 0.0 && size <= kSmallestNumber))
    value = st.request->missing_code;
  StoreSheetValue(st, r, c, value, cell_word);
}

bool IsLabelColumn(const ReadRequestRecord& rq, int c) {
  return rq.labels_declared && rq.label_column > 0 && c == rq.label_column;
}

void SetSheetLabel(int r, std::string_view text) {
  ObservationLabelTableRecord& t = ObservationLabelTable;
  if (r < 1 || r > t.capacity) return;
  t.SetLabel(r, text);
  t.count = std::max(t.count, r);
}

bool RecodeSheetText(const SheetReaderStateRecord& st, int c, std::string_view text,
                     double& value) {
  if (st.recodes == nullptr) return false;
  for (const RecodeVariable& v : *st.recodes) {
    if (v.position != c) continue;
    const std::string key = RecodeKey(text);
    for (std::size_t k = 0; k < v.text.size() && k < v.value.size(); ++k) {
      if (v.text[k] == key) {
        value = v.value[k];
        return true;
      }
    }
    return false;
  }
  return false;
}

bool PlaceSheetHeadingOrRecode(SheetReaderStateRecord& st, int r, int c, std::string_view text,
                               int mode, std::string_view cell_word) {
  if (r == 0) {
    if (mode == 2) PlaceSheetHeading(*st.request, c, text);
    return true;
  }
  if (mode != 3) return false;
  double value = 0.0;
  if (RecodeSheetText(st, c, text, value)) StoreSheetValue(st, r, c, value, cell_word);
  return true;
}

void StoreSheetTextAsMissing(SheetReaderStateRecord& st, int r, int c, std::string_view text,
                             std::string_view cell_word) {
  if (IsLabelColumn(*st.request, c))
    SetSheetLabel(r, text.substr(0, std::min(text.size(), kSheetLabelLength)));
  StoreSheetValue(st, r, c, st.request->missing_code, cell_word);
  ++st.request->converted_count;
}

void StartSheetProgress(const ReadRequestRecord& rq) {
  const long long cells =
      static_cast<long long>(std::max(rq.record_count, 0)) * std::max(rq.file_variable_count, 0);
  StartProgressBar(static_cast<int>(std::min<long long>(cells, INT_MAX)));
}

void FinishReaderCall(ReadRequestRecord& rq, int mode) {
  for (EngineName& name : rq.names) name = name.upper();
  for (int k = 2; k <= kMaxFileVariables + 1; ++k)
    VariableNameTable[static_cast<std::size_t>(k)] =
        VariableNameTable[static_cast<std::size_t>(k)].upper();
  if (mode == 2 && rq.labels_declared && rq.label_column > 0) {
    ObservationLabelTableRecord& t = ObservationLabelTable;
    const std::size_t j = static_cast<std::size_t>(rq.label_column);
    const EngineName name = j <= rq.names.size() ? rq.names[j - 1] : EngineName();
    t.current = MakeObservationLabel(name.trimmed());
    t.mode = 1;
    t.label_switch = 1;
  }
  if (mode >= 2) HideProgressBar();
}

}  // namespace tbk
