// READ, IMPORT, APPEND and MERGE: ReadDataCommand turns the sub-commands into one read
// request, decides the kind of the data file and the target (the data area or a named
// matrix), reshapes an empty data set to the file, reads the variable names, hands the records
// to the reader of the file kind (text and binary files: text_data_reader.h; worksheet and
// package files: wks_reader.h, xls_reader.h, dif_reader.h, stata_reader.h, eviews_reader.h),
// stores every value (APPEND and MERGE: append_merge.h) and finally tidies the names, the
// sample and the messages. Any error of these commands ends the run: the input mode becomes
// 2, so the command reader returns STOP at its next call. ROWS and CELL also come here and
// leave at once (rows_cell.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kMaxFileVariables = 899;
inline constexpr int kNamesFromFile = 899;  // file variable count: the names line decides
inline constexpr int kMaxMatrixValues = 50000;
inline constexpr int kAppendBufferSize = 225000;
inline constexpr int kMaxReadRows = 4050000;  // 30 flags x 135,000 sample-flag words
inline constexpr int kDataLineError = 514;    // a data line longer than 10,000 characters

enum class DataFileKind { kText, kBinary, kWks, kXls, kDif, kDta, kWf1 };

// The settings of one READ: the command makes the record and hands it to every step and
// reader.
struct ReadRequestRecord {
  int append_mode = 0;
  int merge_mode = 0;
  int buffered = 0;   // append mode or a matrix target: values go to matrix_buffer
  int read_mode = 1;  // not buffered: new columns are added to the data area
  int worksheet_append = 0;
  int matrix_target = 0;
  EngineName matrix_name;
  int import_switch = 0;
  DataFileKind kind = DataFileKind::kText;
  int csv = 0;
  int tsv = 0;
  int by_variable = 0;
  int name_lines = 0;
  int group = 0;
  int file_variable_count = 0;
  int record_count = 0;
  int rows_from_file = 0;
  int rows_available = 0;
  int columns_free = 0;
  int rows_to_store = 0;
  int columns_to_store = 0;
  double missing_code = -999.0;
  std::vector<EngineName> names;  // names[i - 1] is file variable i
  // The names as the file or the command gave them where they were longer than a name may
  // be: names_as_read[i - 1] for file variable i, empty when its name was not cut.
  std::vector<std::string> names_as_read;
  int semicolon_mode = 0;
  int converted_count = 0;
  std::vector<double> matrix_buffer;  // by rows: (r, c) at (r - 1) * columns + c - 1
  // The data source: the unit the records come from, the file name (blank: the command
  // stream) and whether the data come from the run's command stream.
  int data_unit = 0;
  std::string file_name;
  int from_command_stream = 0;
  int label_column = 0;     // the declared label column (;LABELS=j or IMPORT's column 1)
  int labels_declared = 0;  // 1 when ;LABELS was given or IMPORT found labels
  int nvar_given = 0;
  int nobs_given = 0;
  int empty_before = 0;      // VariableCount was 0 when the command started
  int variable_base = 0;     // VariableCount when the command started
  int end_of_file_seen = 0;  // reading ended at the end of the data
  int first_heading_empty = 0;
  // 1: the data set held only SKIP's indicator, which the command removed to read as into an
  // empty data set.
  int skip_indicator_set_aside = 0;
};

// The reader contract of the worksheet and package files (WKS, XLS, DIF, DTA, WF1): mode 0
// open, 1 dimensions, 2 names and data, 3 recode pass; status 0 or an error code. The command
// keeps the run's reader state (sheet_cells.h) across the modes; the open step clears it.
struct SheetReaderStateRecord;
using DataFileReader = void (*)(int mode, SheetReaderStateRecord& sheet, int& status);

// The READ command (and IMPORT, APPEND, MERGE, ROWS and CELL) on the text that the command
// reader left in CommandBuffer. The verb is recognised from CurrentCommandNumber (IMPORT also
// from the loop's ImportExportSwitch); APPEND and MERGE into an empty data set are READ.
void ReadDataCommand();

// A line of the command's report in the trace.
void TraceReadLine(const std::string& text);

// Notes the name of file variable i as the file or the command gave it (after the cleaning of
// its reader), when it is longer than a name may be and so was cut: READ lists such names with
// their kept names once its names are final.
void NoteNameAsRead(ReadRequestRecord& rq, int i, std::string_view text);

// The kind of a data file from the ;FILE= value (as the reader left it): the three
// characters that end one before the last character, compared with the kind table.
DataFileKind DataFileKindFromName(std::string_view file_value, int& csv, int& tsv);

}  // namespace tbk
