// READ, IMPORT, APPEND and MERGE (see read_command.h). ReadDataCommand runs the steps in
// order: modes, sub-commands, the file kind, room in the data area, the counts of variables
// and records with MERGE's groups, the file, the names, the shape of an empty data set, the
// capacity checks, the records, and the tidying of names, sample and messages (APPEND's
// values stored there). A step that fails goes to the error exit, which reports the code and
// ends the run (input mode 2).
#include "fsrc/datafiles/read_command.h"

#include <sys/stat.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/append_merge.h"
#include "fsrc/datafiles/dif_reader.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/eviews_reader.h"
#include "fsrc/datafiles/observation_labels.h"
#include "fsrc/datafiles/parallel_text_reader.h"
#include "fsrc/datafiles/rows_cell.h"
#include "fsrc/datafiles/sheet_cells.h"
#include "fsrc/datafiles/stata_reader.h"
#include "fsrc/datafiles/text_data_reader.h"
#include "fsrc/datafiles/wks_reader.h"
#include "fsrc/datafiles/xls_reader.h"
#include "fsrc/transform/delete_command.h"
#include "fsrc/transform/sample_command.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

constexpr int kAlreadyReported = -1;
constexpr int kRowsAfterFileWarning = 1230;
constexpr int kNamesCutWarning = 1244;
constexpr int kMaxWorksheetVariables = 800;

// The kind table of file names: the first of each pair matches a quoted name, the second an
// unquoted one.
struct KindEntry {
  std::string_view quoted;
  std::string_view unquoted;
  DataFileKind kind;
};
constexpr KindEntry kKindTable[] = {
    {"WKS ", ".WK ", DataFileKind::kWks},  {"XLS ", ".XL ", DataFileKind::kXls},
    {"DIF ", ".DI ", DataFileKind::kDif},  {"DTA ", ".DT ", DataFileKind::kDta},
    {"WF1 ", ".WF ", DataFileKind::kWf1},  {"CSV ", ".CS ", DataFileKind::kText},
    {"TSV ", ".TS ", DataFileKind::kText},
};

// ;FORMAT= values that name a file kind (two letters after FORMAT=).
struct FormatKindEntry {
  std::string_view letters;
  DataFileKind kind;
  int csv;
  int tsv;
};
constexpr FormatKindEntry kFormatKinds[] = {
    {"CS", DataFileKind::kText, 1, 0}, {"TS", DataFileKind::kText, 0, 1},
    {"WK", DataFileKind::kWks, 0, 0},  {"XL", DataFileKind::kXls, 0, 0},
    {"DI", DataFileKind::kDif, 0, 0},  {"ST", DataFileKind::kDta, 0, 0},
    {"EV", DataFileKind::kWf1, 0, 0},
};

// A count given in the command (NVAR, NOBS, ...): the value rounded to the nearest integer.
// found := the key is there; returns false when it cannot be read.
bool ReadCount(std::string_view key4, bool& found, int& n) {
  std::string_view value;
  int value_pos = 0;
  found = FindSubcommandValue(key4, value, &value_pos);
  if (!found) return true;
  if (value_pos == 0) return false;
  double v = 0.0;
  int iv = 0;
  int err = 0;
  ParseNumericValue(value_pos, v, iv, 0, err);
  if (err != 0 || !(std::fabs(v) < 2.0e9)) return false;
  n = static_cast<int>(std::lround(v));
  return true;
}

// The readers of the worksheet and package files, by file kind.
DataFileReader ReaderOfKind(DataFileKind kind) {
  switch (kind) {
    case DataFileKind::kWks:
      return &ReadWksFile;
    case DataFileKind::kXls:
      return &ReadXlsFile;
    case DataFileKind::kDif:
      return &ReadDifFile;
    case DataFileKind::kDta:
      return &ReadStataFile;
    case DataFileKind::kWf1:
      return &ReadEviewsFile;
    default:
      return nullptr;
  }
}

bool IsWorksheetKind(DataFileKind kind) {
  return kind != DataFileKind::kText && kind != DataFileKind::kBinary;
}

// The sheets with a names row, appended by column position (DTA and WF1 files name their
// variables and are appended by name).
bool IsSheetKind(DataFileKind kind) {
  return kind == DataFileKind::kWks || kind == DataFileKind::kXls || kind == DataFileKind::kDif;
}

// The default shape of the data area: rows of 900 slots.
void RestoreDefaultShape() {
  DataAreaShapeRecord& shape = DataAreaShape;
  shape.ColumnsPerRow = kDefaultColumnsPerRow;
  shape.ActiveRowCount = static_cast<int>(shape.CellCount / kDefaultColumnsPerRow);
  shape.RowCount = shape.ActiveRowCount;
}

// The error exit: the code is reported (unless already reported) and the run ends.
void ErrorExit(const ReadRequestRecord& rq, int code) {
  int err = 0;
  // Codes above 450 print the text the step left in MessageBuffer.
  if (code > 0) ReportError(code, err);
  if (rq.data_unit == kDataInputUnit && recio::IsUnitOpen(kDataInputUnit))
    CloseEngineFile(kDataInputUnit);
  if (OutputSwitches.InputMode == 0) {
    TraceReadLine("No data. Unable to continue.");
    return;
  }
  OutputSwitches.InputMode = 2;
  if (rq.from_command_stream) ReportError(327, err);
}

class ReadSteps {
 public:
  explicit ReadSteps(ReadRequestRecord& request) : rq_(request) {
    text_.request = &request;
    sheet_.request = &request;
  }

  // Runs the command; returns 0 or the code for the error exit.
  int Run();

 private:
  int Modes();
  int Options();
  int Counts();
  int OpenFile();
  int Names();
  int Shape();
  int Capacity();
  int Read();
  void ClearRowsAfterFile();
  int Finish();
  void WarnRowsAfterFile();
  bool EarlierDataAfterRow(int row) const;
  void CheckNewNames();
  void WarnCutNames();
  void MoveTagsAndLabels();

  ReadRequestRecord& rq_;
  TextReaderStateRecord text_;    // the text and binary readers' state across the steps
  SheetReaderStateRecord sheet_;  // the worksheet reader's state across its modes
  bool done_early_ = false;       // ;NKMAX on an empty data set: nothing is read
};

int ReadSteps::Run() {
  for (auto step :
       {&ReadSteps::Modes, &ReadSteps::Options, &ReadSteps::Counts, &ReadSteps::OpenFile,
        &ReadSteps::Names, &ReadSteps::Shape, &ReadSteps::Capacity, &ReadSteps::Read}) {
    if (const int code = (this->*step)(); code != 0) return code;
    if (done_early_) return 0;
  }
  return Finish();
}

// The modes: IMPORT, APPEND or MERGE by the verb (into a data set that has variables;
// otherwise the command is READ), buffered or direct reading.
int ReadSteps::Modes() {
  const int verb = CurrentCommandNumber;
  // SKIP given before any data made its indicator over every row of the area. That column is
  // no data: it goes, the file is read as into an empty data set (the area shaped for it, the
  // sample its rows), and the closing SAMPLE makes the indicator again over the rows read.
  if (DataAreaShape.VariableCount == 1 && CommandReaderState.skip_switch == 1 &&
      VariableNameTable[At(2)] == EngineName(kSkipIndicatorName)) {
    const RestoreOnExit command(CommandBuffer);
    CommandBuffer.Assign(std::string(kSkipIndicatorName) + "$");
    CleanUpAfterDataChange(0);
    rq_.skip_indicator_set_aside = DataAreaShape.VariableCount == 0 ? 1 : 0;
  }
  const int variables = DataAreaShape.VariableCount;
  rq_.import_switch = (verb == kVerbImport || CommandLoopState.ImportExportSwitch == 1) ? 1 : 0;
  rq_.append_mode = (verb == kVerbAppend && variables > 0) ? 1 : 0;
  rq_.merge_mode = (verb == kVerbMerge && variables > 0) ? 1 : 0;
  rq_.buffered = rq_.append_mode;
  rq_.read_mode = rq_.buffered ? 0 : 1;
  rq_.missing_code = MissingValueCode;
  rq_.variable_base = variables;
  rq_.empty_before = variables == 0 ? 1 : 0;
  if (variables == 0) DataAreaShape.DataRowMark = 1;
  return 0;
}

// The sub-commands that set up the read: ;MISSINGVALUE=, ;MATRIX=, ;LABELS=, ;NKMAX,
// ;BYVARIABLE and the file kind.
int ReadSteps::Options() {
  int pos = 0;
  int end = 0;
  FindSubcommand("MISS", pos, end);
  if (pos > 0 && CommandBuffer.View(pos, pos + 12) == "MISSINGVALUE=") {
    double v = 0.0;
    int iv = 0;
    int err = 0;
    ParseNumericValue(pos + 13, v, iv, 0, err);
    if (err == 0) {
      ReportMissingValueChange(v, 1);
      rq_.missing_code = v;
    }
  }
  std::string_view value;
  if (FindSubcommandValue("MATR", value)) {
    rq_.matrix_target = 1;
    rq_.matrix_name = EngineName(value.substr(0, std::min<std::size_t>(value.size(), 8)));
    rq_.buffered = 1;
    rq_.read_mode = 0;
    int conflict = 0;
    int err = 0;
    CheckNameValidity(rq_.matrix_name, kMatrixKind, conflict, err);
    if (err != 0) return kAlreadyReported;
    if (SubcommandGiven("NAME")) {
      SetMessage("Read into a matrix does not allow NAMES=...");
      return 520;
    }
  }
  int value_pos = 0;
  if (FindSubcommandValue("LABE", value, &value_pos)) {
    if (rq_.buffered) {
      SetMessage(";Labels cannot be installed by APPEND.");
      return 520;
    }
    double j = 0.0;
    int iv = 0;
    int err = value_pos == 0 ? 1 : 0;
    if (err == 0) ParseNumericValue(value_pos, j, iv, 1, err);
    if (err != 0 || iv < 1 || iv > kMaxFileVariables + 1) {
      SetMessage("Error in ;LABELS=column. Cannot continue.");
      return 520;
    }
    rq_.label_column = iv;
    rq_.labels_declared = 1;
    PrepareLabelColumn(iv);
  }
  if (SubcommandGiven("NKMA")) {
    if (rq_.empty_before) {
      ShowInfoMessage("Use Tools:Options/Projects to set nkmax, then Exit&Restart");
      done_early_ = true;
      return 0;
    }
  }
  if (SubcommandGiven("BYVA")) {
    rq_.by_variable = 1;
    if (rq_.matrix_target) {
      SetMessage("Use matrix transpose to rearrange matrix after READ");
      return 521;
    }
  }
  // The file kind, from ;FORMAT= when it names one, else from the file name.
  std::string_view file;
  const bool has_file = FindSubcommandValue("FILE", file);
  std::string_view format;
  bool kind_from_format = false;
  if (FindSubcommandValue("FORM", format)) {
    for (const FormatKindEntry& e : kFormatKinds) {
      if (format.substr(0, 2) == e.letters) {
        rq_.kind = e.kind;
        rq_.csv = e.csv;
        rq_.tsv = e.tsv;
        kind_from_format = true;
      }
    }
    if (format.substr(0, 3) == "BIN") {
      rq_.kind = DataFileKind::kBinary;
      kind_from_format = true;
    }
  }
  if (!kind_from_format && has_file) rq_.kind = DataFileKindFromName(file, rq_.csv, rq_.tsv);
  // A worksheet append is served with APPEND.
  if (rq_.append_mode && IsSheetKind(rq_.kind)) {
    rq_.append_mode = 0;
    rq_.buffered = 0;
    rq_.read_mode = 1;
    rq_.worksheet_append = 1;
  }
  // READ;...;APPEND of a package file is its APPEND: by the names the file gives.
  if (IsWorksheetKind(rq_.kind) && !IsSheetKind(rq_.kind) && !rq_.append_mode &&
      !rq_.matrix_target && rq_.variable_base > 0 && SubcommandGiven("APPE")) {
    if (rq_.labels_declared) {
      SetMessage(";Labels cannot be installed by APPEND.");
      return 520;
    }
    rq_.append_mode = 1;
    rq_.buffered = 1;
    rq_.read_mode = 0;
  }
  return 0;
}

// The room left, the counts of variables and records, and the format of a text or binary
// file.
int ReadSteps::Counts() {
  DataAreaShapeRecord& shape = DataAreaShape;
  rq_.rows_available =
      rq_.read_mode ? shape.ActiveRowCount : shape.ActiveRowCount + 1 - shape.DataRowMark;
  rq_.columns_free = shape.ColumnsPerRow - shape.VariableCount;
  if (rq_.matrix_target) {
    rq_.rows_available = kMaxMatrixValues;
    rq_.columns_free = kMaxMatrixValues;
  }
  if (rq_.append_mode && rq_.rows_available <= 0) return 236;
  const bool file_gives_variables = rq_.kind == DataFileKind::kXls ||
                                    rq_.kind == DataFileKind::kDta ||
                                    rq_.kind == DataFileKind::kWf1;
  if (rq_.kind == DataFileKind::kWks || rq_.kind == DataFileKind::kDif) return 0;
  if (!file_gives_variables) {
    bool found = false;
    int n = 0;
    if (!ReadCount("NVAR", found, n)) return 5;
    if (!found && rq_.matrix_target && !ReadCount("COLS", found, n)) return 5;
    if (found) {
      if (n <= 0 || n > kMaxFileVariables) return 5;
      rq_.file_variable_count = n;
      rq_.nvar_given = 1;
    } else {
      if (SubcommandGiven("NOBS") || SubcommandGiven("NREC") || SubcommandGiven("NAME")) return 5;
      // A binary file has no names line to decide the count.
      if (rq_.kind == DataFileKind::kBinary) return 5;
      rq_.file_variable_count = kNamesFromFile;
    }
  }
  bool found = false;
  int n = 0;
  if (!ReadCount("NOBS", found, n)) return 4;
  if (!found && rq_.matrix_target && !ReadCount("ROWS", found, n)) return 4;
  if (!found && !ReadCount("NREC", found, n)) return 4;
  if (found) {
    if (n <= 0) return 4;
    rq_.record_count = n;
    rq_.nobs_given = 1;
  } else {
    // A package file gives its own record count.
    if ((rq_.append_mode && !file_gives_variables) || rq_.by_variable) return 4;
    rq_.record_count = shape.ActiveRowCount;
    if (rq_.empty_before) {
      rq_.record_count = rq_.rows_available;
      rq_.rows_from_file = 1;
    }
  }
  const long long product =
      static_cast<long long>(rq_.file_variable_count) * static_cast<long long>(rq_.record_count);
  if (!rq_.matrix_target && rq_.nvar_given && !rq_.rows_from_file && product > shape.CellCount) {
    SetMessage(recio::FormatLine("('READ needs',I8,' cells. NKMAX=',I8,'. Use Project menu.')",
                                 {product, shape.CellCount}));
    return 522;
  }
  if (rq_.matrix_target) {
    if (rq_.rows_from_file) {
      SetMessage("You must provide ;NOBS=value to read into matrix");
      return 598;
    }
    if (product > kMaxMatrixValues) {
      SetMessage(recio::FormatLine("('Nobs*Nvar > maximum matrix size of',I7,' cells.')",
                                   {kMaxMatrixValues}));
      return 599;
    }
  }
  if (const int code = SetUpMergeGroups(rq_); code != 0) return code;
  if (rq_.kind == DataFileKind::kText || rq_.kind == DataFileKind::kBinary) {
    std::string_view format;
    bool has_equals = false;
    bool has_format = FindSubcommandValue("FORM", format);
    // ;FORMAT=CSV and the other file kinds are not formats.
    for (const FormatKindEntry& e : kFormatKinds)
      if (format.substr(0, 2) == e.letters) has_format = false;
    if (has_format) {
      int pos = 0;
      int end = 0;
      FindSubcommand("FORM", pos, end);
      has_equals = CommandBuffer.View(pos, pos + 6) == "FORMAT=";
    }
    if (const int code =
            SetUpFormat(text_, format, has_format, has_equals, SubcommandGiven("BLAN"));
        code != 0)
      return code;
    text_.binary_double = SubcommandGiven("DOUB") && !SubcommandGiven("SING") ? 1 : 0;
  }
  return 0;
}

// The file: the command stream, a worksheet or package file through its reader, or a text
// or binary file opened on the data unit.
int ReadSteps::OpenFile() {
  rq_.data_unit = InputUnits.base;
  rq_.file_name.clear();
  std::string_view file;
  if (FindSubcommandValue("FILE", file)) {
    rq_.file_name = TrimmedFileName(file);
    if (rq_.file_name.size() > static_cast<std::size_t>(kFileNameLength)) {
      SetMessage(FileNameTooLongText(kFileNameLength));
      return kFileNameTooLongError;
    }
    rq_.data_unit = kDataInputUnit;
  }
  if (rq_.file_name.empty()) {
    if (OutputSwitches.InputMode >= 2) return 285;
    rq_.from_command_stream = 1;
  } else if (IsWorksheetKind(rq_.kind)) {
    DataFileReader reader = ReaderOfKind(rq_.kind);
    if (reader == nullptr) {
      static constexpr std::string_view kKindNames[] = {"", "", "WKS", "XLS", "DIF", "DTA", "WF1"};
      SetMessage(std::string("READ of ") + std::string(kKindNames[static_cast<int>(rq_.kind)]) +
                 " files is not available in this version.");
      return kNotAvailableError;
    }
    if (SubcommandGiven("APPE") && rq_.variable_base > 0 && IsSheetKind(rq_.kind)) {
      if (rq_.labels_declared) {
        SetMessage(";Labels cannot be installed by APPEND.");
        return 520;
      }
      rq_.worksheet_append = 1;
    }
    int status = 0;
    reader(0, sheet_, status);
    if (status != 0) return status;
  } else {
    std::string name = rq_.file_name;
    int err = 0;
    {
      const RestoreOnExit command_number(CurrentCommandNumber, rq_.kind == DataFileKind::kBinary
                                                                   ? kOpenBinaryInputLow
                                                                   : kOpenTextInput);
      OpenEngineFile(name, err);
    }
    if (err != 0 || !recio::IsUnitOpen(kDataInputUnit)) {
      if (err == 0) return 19;
      return kAlreadyReported;
    }
  }
  if (rq_.kind == DataFileKind::kBinary) {
    if (rq_.matrix_target) {
      SetMessage("Cannot rearrange a binary file into a matrix.");
      return 525;
    }
    if (const int code = SetUpBinaryColumns(text_); code != 0) return code;
  }
  if (IsWorksheetKind(rq_.kind)) {
    int status = 0;
    ReaderOfKind(rq_.kind)(1, sheet_, status);
    if (status != 0) return status;
    const bool sheet = rq_.kind == DataFileKind::kWks || rq_.kind == DataFileKind::kXls;
    if (rq_.file_variable_count >= kMaxWorksheetVariables || rq_.file_variable_count <= 0 ||
        rq_.record_count <= 0 || (sheet && rq_.record_count >= 65537)) {
      int err = 0;
      ReportErrorText(527, "Problem with worksheet file. Nonsense dimensions.", err);
      ReportErrorText(528,
                      recio::FormatLine("('Found NREC=',I8,', NVAR=',I8)",
                                        {rq_.record_count, rq_.file_variable_count}),
                      err);
      return 4;
    }
  }
  if (rq_.label_column > 0 && rq_.kind == DataFileKind::kText &&
      (rq_.by_variable || text_.format_switch != 0 || text_.blanks)) {
    int err = 0;
    ReportErrorText(527, "ByVar,;FORMAT and ;Blanks not supported with Labels=j", err);
    return 4;
  }
  if (rq_.kind == DataFileKind::kText) PrepareParallelTextRead(rq_);
  return 0;
}

// The names: X1, X2, ... at first, then ;NAMES or the file's names lines (text and binary
// files) with IMPORT's checks on the first lines.
int ReadSteps::Names() {
  rq_.names.assign(static_cast<std::size_t>(rq_.file_variable_count), EngineName());
  for (int i = 1; i <= rq_.file_variable_count; ++i) {
    rq_.names[static_cast<std::size_t>(i - 1)] =
        EngineName("X" + std::to_string(rq_.variable_base + i));
    if (rq_.read_mode && rq_.variable_base + i + 1 <= kVariableNameSlots)
      SetVariableName(rq_.variable_base + i + 1, rq_.names[static_cast<std::size_t>(i - 1)]);
  }
  if (rq_.kind == DataFileKind::kText || rq_.kind == DataFileKind::kBinary) {
    if (const int code = ReadVariableNames(text_); code != 0) return code;
    if (const int code = CheckImportLines(text_); code != 0) return code;
  } else {
    rq_.name_lines = 1;
    // The names row of a sheet is no record.
    if (IsSheetKind(rq_.kind)) --rq_.record_count;
  }
  SetVariableName(1, EngineName("ONE"));
  return 0;
}

// The shape of an empty data set, from the file's records counted in one scan.
int ReadSteps::Shape() {
  DataAreaShapeRecord& shape = DataAreaShape;
  const bool empty = rq_.empty_before && !rq_.matrix_target;
  const bool counted_csv = rq_.csv && rq_.name_lines == 1;
  const bool in_stream = rq_.from_command_stream && rq_.data_unit == kCommandFileUnit;
  const bool text_or_binary = !IsWorksheetKind(rq_.kind);
  if (empty && text_or_binary &&
      ((!rq_.file_name.empty() && (rq_.rows_from_file || counted_csv)) ||
       (in_stream && rq_.rows_from_file))) {
    long long records = -1;
    const int head = rq_.name_lines + std::max(0, -text_.format_switch);
    if (in_stream) {
      const long long lines = CountInStreamLines();
      if (lines >= 0) records = lines + 1;
    } else if (rq_.kind == DataFileKind::kText) {
      const long long lines = CountRemainingLines(rq_.file_name, head);
      if (lines >= 0) records = lines + 1;
    } else if (rq_.kind == DataFileKind::kBinary) {
      struct stat st {};
      if (::stat(rq_.file_name.c_str(), &st) == 0) {
        const int per_record = text_.binary_size > 0 ? text_.binary_size : rq_.file_variable_count;
        const long long bytes = static_cast<long long>(per_record) * (text_.binary_double ? 8 : 4);
        records = st.st_size / std::max(1LL, bytes) + 1;
      }
    }
    if (records > 0) {
      if (rq_.nobs_given) records = std::min<long long>(records, rq_.record_count);
      if (records > kMaxReadRows + (rq_.rows_from_file ? 1 : 0)) return 332;
      records = std::min<long long>(records, kMaxReadRows);
      rq_.record_count = static_cast<int>(records);
      if (!(shape.ActiveRowCount >= records && shape.ColumnsPerRow >= rq_.file_variable_count)) {
        shape.ActiveRowCount = static_cast<int>(records);
        shape.ColumnsPerRow =
            static_cast<int>(std::min<long long>(kDefaultColumnsPerRow, shape.CellCount / records));
      }
      rq_.rows_available = shape.ActiveRowCount;
    }
  } else if (empty && rq_.rows_available < rq_.record_count) {
    if (rq_.record_count > kMaxReadRows) return 332;
    shape.ActiveRowCount = rq_.record_count;
    rq_.rows_available = rq_.record_count;
    shape.ColumnsPerRow = static_cast<int>(
        std::min<long long>(kDefaultColumnsPerRow, shape.CellCount / rq_.record_count));
  }
  if (!rq_.matrix_target) rq_.columns_free = shape.ColumnsPerRow - shape.VariableCount;
  rq_.rows_to_store = std::min(rq_.record_count, rq_.rows_available);
  rq_.columns_to_store = rq_.file_variable_count;
  if (rq_.read_mode) rq_.columns_to_store = std::min(rq_.columns_to_store, rq_.columns_free);
  return 0;
}

// Capacity, the last check that applies being reported.
int ReadSteps::Capacity() {
  const DataAreaShapeRecord& shape = DataAreaShape;
  const long long records = rq_.record_count;
  int code = 0;
  if (rq_.read_mode && !rq_.worksheet_append && rq_.columns_free < rq_.file_variable_count)
    code = 8;
  // APPEND names its own shortage of rows.
  if (rq_.rows_available < rq_.record_count) code = rq_.append_mode ? 236 : 245;
  if (rq_.read_mode && !rq_.worksheet_append &&
      static_cast<long long>(rq_.file_variable_count + shape.VariableCount) * records >
          shape.CellCount)
    code = 7;
  if (rq_.worksheet_append &&
      static_cast<long long>(shape.DataRowMark + records) * shape.VariableCount > shape.CellCount)
    code = 7;
  if (rq_.append_mode &&
      static_cast<long long>(rq_.file_variable_count) * records > kAppendBufferSize)
    code = 7;
  if (rq_.matrix_target &&
      static_cast<long long>(rq_.file_variable_count) * records > kMaxMatrixValues)
    code = 7;
  if (code == 8) {
    // The columns are never cut in silence: the error says how many there was room for.
    int err = 0;
    ReportError(code, err);
    ReportErrorDetail(recio::FormatLine(
        "('The file has',I4,' variables; there is room for',I4,' (rows of',I4,' slots).')",
        {rq_.file_variable_count, std::max(rq_.columns_free, 0), shape.ColumnsPerRow}));
    code = kAlreadyReported;
  }
  if (code != 0 && rq_.empty_before) RestoreDefaultShape();
  return code;
}

// The records, into the data area or the buffer (a worksheet through its reader).
int ReadSteps::Read() {
  rq_.converted_count = 0;
  if (rq_.buffered) {
    rq_.matrix_buffer.assign(static_cast<std::size_t>(rq_.file_variable_count) *
                                 static_cast<std::size_t>(rq_.record_count),
                             rq_.missing_code);
  }
  if (rq_.kind == DataFileKind::kText) {
    if (const int code = ProbeFormat(text_); code != 0) return code;
  }
  if (IsWorksheetKind(rq_.kind)) {
    // The file's names are known once its names and data are read.
    int status = 0;
    ReaderOfKind(rq_.kind)(2, sheet_, status);
    if (status != 0) return status;
    if (const int code = SetUpTagsAndRecode(text_); code != 0) return code;
    if (!text_.recodes.empty()) {
      sheet_.recodes = &text_.recodes;
      ReaderOfKind(rq_.kind)(3, sheet_, status);
      if (status != 0) return status;
    }
    ClearRowsAfterFile();
    return 0;
  }
  if (const int code = SetUpTagsAndRecode(text_); code != 0) return code;
  const int code = ReadDataRecords(text_);
  if (code == 0) ClearRowsAfterFile();
  return code;
}

// The new columns' rows past the file's last are missing, whatever those cells held before
// (a data set read earlier, a deleted variable): SAMPLE;ALL keeps the rows that the variables
// already there fill, and the new variables must not show old values in them.
void ReadSteps::ClearRowsAfterFile() {
  if (!rq_.read_mode || rq_.worksheet_append || rq_.group != 0) return;
  const int last = DataAreaShape.ActiveRowCount;
  for (int c = rq_.variable_base + 1; c <= rq_.variable_base + rq_.columns_to_store; ++c)
    for (int r = rq_.rows_to_store + 1; r <= last; ++r) StoreDataCell(r, c, rq_.missing_code);
}

// The tidying after the records: the file closed, the fit warnings, the new names checked,
// APPEND's values stored, the matrix stored or the sample reset, the names cleaned, tags and
// labels placed. Returns 0 or the code of the error exit.
int ReadSteps::Finish() {
  DataAreaShapeRecord& shape = DataAreaShape;
  int err = 0;
  if (rq_.data_unit == kDataInputUnit) CloseEngineFile(kDataInputUnit);
  if (text_.space_delimited) WriteOutputLine("Reading data file as space delimited format.");
  if (rq_.worksheet_append) {
    FinishWorksheetAppend(rq_);
    WarnCutNames();
    return 0;
  }
  if (rq_.read_mode) shape.DataRowMark = std::max(shape.DataRowMark, rq_.rows_to_store + 1);
  if (rq_.rows_to_store < rq_.record_count && !rq_.end_of_file_seen) {
    ReportErrorText(533,
                    recio::FormatLine("('Warning:',I7,' observations would not fit.',16X)",
                                      {rq_.record_count - rq_.rows_to_store}),
                    err);
  }
  if (rq_.read_mode && rq_.columns_to_store < rq_.file_variable_count) {
    ReportErrorText(534,
                    recio::FormatLine("('The last',I3,' variables specified would not fit',14X)",
                                      {rq_.file_variable_count - rq_.columns_to_store}),
                    err);
  }
  if (rq_.read_mode) CheckNewNames();
  if (rq_.append_mode) {
    if (const int code = StoreAppendBuffer(rq_); code != 0) return code;
  }
  if (rq_.matrix_target) {
    StoreNamedMatrix(rq_.matrix_buffer, rq_.matrix_name, rq_.record_count, rq_.file_variable_count,
                     err);
    if (err == 0)
      TraceReadLine(recio::FormatLine(
          "('Matrix ',A8,' created with',I5,' rows and',I5,' columns.')",
          {std::string(rq_.matrix_name.padded()), rq_.record_count, rq_.file_variable_count}));
    WarnBoundedData();
    return 0;
  }
  shape.RowCount = shape.ActiveRowCount;
  const int rows_read = shape.DataRowMark - 1;
  if (DrawnSampleList.SavedSampleCount < rows_read) DrawnSampleList.SavedSampleCount = rows_read;
  if (rq_.empty_before) {
    shape.SampleCount = rows_read;
    SetSampleToFirstRows(shape.SampleCount);
    shape.FullSampleSwitch = shape.RowCount == shape.SampleCount ? 1 : 0;
    TraceReadLine(
        recio::FormatLine("('SAMPLE set to observations 1 to',I8,40X)", {shape.SampleCount}));
  } else {
    TraceReadLine(recio::FormatLine("('Sample was not reset.',58X)"));
  }
  if (rq_.converted_count > 0)
    TraceReadLine(recio::FormatLine("(I10,' missing values converted to ',D16.10)",
                                    {rq_.converted_count, MissingValueCode}));
  if (rq_.append_mode) {
    // APPEND has added its own variables and leaves the sample as it was.
    WarnCutNames();
    WarnBoundedData();
    return 0;
  }
  shape.VariableCount += rq_.columns_to_store;
  TraceReadLine(recio::FormatLine("('There are',I4,' variables in the data work area.',33X)",
                                  {shape.VariableCount}));
  // Names are upper-cased and cleaned, except the engine's own SKIP indicator, which keeps its
  // lower-case name so that it never meets a user's SAMPLE.
  const EngineName indicator(kSkipIndicatorName);
  for (int k = 2; k <= kMaxFileVariables + 1; ++k) {
    if (VariableNameTable[static_cast<std::size_t>(k)] == indicator) continue;
    EngineName name = VariableNameTable[static_cast<std::size_t>(k)].upper();
    VariableNameTable[static_cast<std::size_t>(k)] = name;
  }
  CommandBuffer.Assign("A$");
  RunSampleCommand();
  WarnRowsAfterFile();
  for (int k = 2; k <= shape.VariableCount + 1 && k <= kVariableNameSlots; ++k) {
    const EngineName& name = VariableNameTable[static_cast<std::size_t>(k)];
    if (name[0] == '[' || name == indicator) continue;
    std::string kept;
    for (char c : name.padded())
      if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_') kept.push_back(c);
    VariableNameTable[static_cast<std::size_t>(k)] = EngineName(kept);
  }
  WarnCutNames();
  MoveTagsAndLabels();
  WarnBoundedData();
  return 0;
}

// One warning for the names longer than a name may be, then each such name as read and as
// kept (cut to 8 characters, or the X name of its column when the cut name was refused or
// taken).
void ReadSteps::WarnCutNames() {
  if (rq_.matrix_target) return;
  std::vector<std::string> lines;
  const int count = std::min(static_cast<int>(rq_.names_as_read.size()), rq_.file_variable_count);
  for (int i = 1; i <= count; ++i) {
    const std::string& whole = rq_.names_as_read[static_cast<std::size_t>(i - 1)];
    if (whole.empty()) continue;
    // APPEND matches the name as cut; in read mode the variable's slot holds the final name.
    EngineName kept = rq_.names[static_cast<std::size_t>(i - 1)];
    if (rq_.read_mode && !rq_.worksheet_append) {
      const int slot = rq_.variable_base + i + 1;
      if (i > rq_.columns_to_store || slot > kVariableNameSlots) continue;  // not read
      kept = VariableNameTable[static_cast<std::size_t>(slot)];
    }
    lines.push_back(whole + " -> " + std::string(kept.trimmed()));
  }
  if (lines.empty()) return;
  int err = 0;
  ReportRegisteredError(kNamesCutWarning, err);
  for (const std::string& line : lines) ReportErrorDetail(line);
}

// True when a variable that was there before the command (the SKIP indicator, which is the
// engine's own, aside) holds a value in a sample row after `row`.
bool ReadSteps::EarlierDataAfterRow(int row) const {
  const EngineName indicator(kSkipIndicatorName);
  const int last = DataAreaShape.SampleCount;
  for (int c = 1; c <= rq_.variable_base; ++c) {
    if (VariableNameTable[static_cast<std::size_t>(c + 1)] == indicator) continue;
    for (int r = last; r > row; --r)
      if (!IsMissingValue(FetchDataCell(r, c))) return true;
  }
  return false;
}

// SAMPLE;ALL keeps every row that the variables already there fill: when the file ended
// before them, the rows after its last stay in the sample with the new variables missing.
void ReadSteps::WarnRowsAfterFile() {
  if (rq_.empty_before || !rq_.read_mode || rq_.worksheet_append || rq_.group != 0) return;
  const int last = DataAreaShape.SampleCount;
  if (last <= rq_.rows_to_store || !EarlierDataAfterRow(rq_.rows_to_store)) return;
  int err = 0;
  ReportRegisteredError(kRowsAfterFileWarning, err);
  ReportErrorDetail("Rows " + std::to_string(rq_.rows_to_store + 1) + " to " +
                    std::to_string(last) +
                    " stay in the sample; the new variables are missing there.");
}

// A new name that the checks refuse, or that an earlier slot holds, becomes X and its column
// number.
void ReadSteps::CheckNewNames() {
  const int first = rq_.variable_base + 2;
  const int last = std::min(rq_.variable_base + rq_.columns_to_store + 1, kVariableNameSlots);
  for (int k = first; k <= last; ++k) {
    EngineName name = VariableNameTable[static_cast<std::size_t>(k)];
    if (text_.tags_read && name[0] == '[') continue;
    int err = -99;
    CheckNameSyntax(name, err);
    std::string_view why;
    if (err == 0) {
      int conflict = 0;
      CheckNameValidity(name, kVariableKind, conflict, err);
    }
    if (err != 0) {
      why = "is invalid";
    } else if (FindNameInSlots(name, VariableNameTable.base(), k - 1) >= 2) {
      why = "was in use";
    }
    if (why.empty()) continue;
    const EngineName replacement("X" + std::to_string(k - 1));
    int report = 0;
    ReportErrorText(why == "is invalid" ? 536 : 535,
                    recio::FormatLine("('Warning: Name ',A8,1X,A10,'. Replaced with ',A8,2X)",
                                      {std::string(name.padded()), std::string(why),
                                       std::string(replacement.padded())}),
                    report);
    VariableNameTable[static_cast<std::size_t>(k)] = replacement;
    if (k - rq_.variable_base - 1 <= static_cast<int>(rq_.names.size()))
      rq_.names[static_cast<std::size_t>(k - rq_.variable_base - 2)] = replacement;
  }
}

// The tag variable to the first column with GROUPSET beside the data; the label bookkeeping.
void ReadSteps::MoveTagsAndLabels() {
  DataAreaShapeRecord& shape = DataAreaShape;
  const TextReaderStateRecord& st = text_;
  if (st.tags_read && st.tag_position > 0) {
    const int column = rq_.variable_base + st.tag_position;
    const int target = rq_.variable_base + 1;
    if (column != target && column <= shape.VariableCount) {
      for (int r = 1; r <= shape.RowCount; ++r) {
        const double a = FetchDataCell(r, column);
        StoreDataCell(r, column, FetchDataCell(r, target));
        StoreDataCell(r, target, a);
      }
      std::swap(VariableNameTable[static_cast<std::size_t>(column + 1)],
                VariableNameTable[static_cast<std::size_t>(target + 1)]);
    }
    // GROUPSET: a variable of ones over the sample just read (as CREATE;GROUPSET=1$ makes
    // it); the rows beyond the data stay empty, so SAMPLE;ALL still ends at the last row read.
    int slot = FindVariable(EngineName("GROUPSET"));
    if (slot == 0 && shape.VariableCount < shape.ColumnsPerRow) {
      ++shape.VariableCount;
      slot = shape.VariableCount + 1;
      SetVariableName(slot, EngineName("GROUPSET"));
    }
    if (slot >= 2)
      WalkSample(shape.SampleCount,
                 [slot](int) { StoreDataCell(DataAreaShape.CurrentRow, slot - 1, 1.0); });
  }
  if (rq_.labels_declared && rq_.kind == DataFileKind::kText) FinishTextFileLabels();
  // A label column of a worksheet or package file was read as a variable: it goes.
  if (rq_.labels_declared && IsWorksheetKind(rq_.kind)) {
    const int slot = rq_.variable_base + rq_.label_column + 1;
    FinishPackageFileLabels(rq_.label_column <= rq_.columns_to_store ? slot : 0);
  }
}

}  // namespace

void TraceReadLine(const std::string& text) {
  WriteTraceLine(text, static_cast<int>(text.size()), 3);
}

void NoteNameAsRead(ReadRequestRecord& rq, int i, std::string_view text) {
  if (i < 1 || text.size() <= static_cast<std::size_t>(EngineName::kLength)) return;
  if (rq.names_as_read.size() < static_cast<std::size_t>(i))
    rq.names_as_read.resize(static_cast<std::size_t>(i));
  rq.names_as_read[static_cast<std::size_t>(i - 1)] = std::string(text);
}

DataFileKind DataFileKindFromName(std::string_view file_value, int& csv, int& tsv) {
  csv = 0;
  tsv = 0;
  std::string v(file_value);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  if (v.size() < 4) return DataFileKind::kText;
  std::string three = v.substr(v.size() - 4, 3) + " ";
  for (char& c : three) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const KindEntry& e : kKindTable) {
    if (three != e.quoted && three != e.unquoted) continue;
    if (e.quoted == "CSV ") csv = 1;
    if (e.quoted == "TSV ") tsv = 1;
    return e.kind;
  }
  return DataFileKind::kText;
}

void ReadDataCommand() {
  // ROWS and CELL read no file and end without READ's error exit.
  if (CurrentCommandNumber == kVerbRows) {
    RunRowsCommand();
    return;
  }
  if (CurrentCommandNumber == kVerbCell) {
    RunCellCommand();
    return;
  }
  ReadRequestRecord rq;
  MergeGroupTables = MergeGroupTablesRecord{};
  ReadSteps steps(rq);
  const int code = steps.Run();
  // A read that stored no variables (a failure, a matrix target, ;NKMAX) gives SKIP its
  // indicator back.
  if (rq.skip_indicator_set_aside == 1 && DataAreaShape.VariableCount == 0) ResetSampleVariable();
  if (code != 0) ErrorExit(rq, code);
}

}  // namespace tbk
