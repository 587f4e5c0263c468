// WRITE, LIST and EXPORT (see write_list.h). The flow of one command:
//   the list (variables, else matrices) -> the options -> the observations in sample order or
//   by the key -> the screen list, the output lines, or a data file (comma-separated, bracket
//   format, run-time format) -> the closing messages.
// Every record of a data file is written with a checked status, and the file is closed (with
// its status checked) before the command reports what it wrote: a write that fails reports
// error 663 and nothing else.
#include "fsrc/datafiles/write_list.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/name_packing.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/write_formats.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/sorting.h"
#include "fsrc/transform/dates_command.h"
#include "fsrc/transform/reject_include.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

constexpr int kFileNameError = 285;
constexpr int kKeyError = 661;
constexpr int kBracketError = 662;
constexpr int kWriteError = 663;
constexpr std::string_view kListFirst =
    "List of variables or matrices must appear first in command.";
constexpr std::string_view kBadList = "Error in LIST operation. Check list.";
constexpr std::string_view kNoIndexScalar = "Did not find index scalar";
constexpr std::string_view kIndexRange = "Index scalar for indexed filename must be in 0-9999";
constexpr std::string_view kWriteFailed = "Error in WRITE operation. Check list, format or file.";
constexpr std::string_view kNoKey = "Cannot locate KEY variable given in LIST/WRITE command.";
constexpr std::string_view kKeyInteractions =
    "WRITE and LIST cannot compute interactions when ;Key=...";
constexpr std::string_view kBadFormat = "Problem with format given for WRITE command. ";
constexpr std::string_view kDefaultFormat = "(5G14.6)";
constexpr std::size_t kFormatTextLimit = 160;
constexpr int kAskFromLines = 1001;
constexpr int kBannerEvery = 49;
constexpr int kStopPollEvery = 100;
constexpr int kScreenColumns = 5;
constexpr int kMatrixCellsPerLine = 5;
constexpr int kCellWidth = 12;
constexpr std::size_t kScreenPrefixWidth = 19;
constexpr double kIntegerTolerance = 1e-6;
constexpr double kFractionShown = 1e-4;
constexpr double kIndexLimit = 9999.9;

enum class Form { kDefault, kCommaSeparated, kBracket, kRuntime };

struct WriteRequest {
  bool screen = false;  // LIST without a file or a format
  bool comma_separated = false;
  char separator = ',';        // of the comma-separated form; a tab for EXPORT;FORMAT=TXT
  int list_end = 0;            // the ";" or "$" that ends the list
  std::vector<int> variables;  // variable numbers (ONE dropped)
  std::vector<int> matrices;   // matrix slots
  bool has_file = false;
  std::string file;
  Form form = Form::kDefault;
  std::string format = std::string(kDefaultFormat);
  bool name_record = false;
  int key = 0;  // the key variable's number, 0 without ;KEY
  bool descending = false;
};

std::string RightJustified(std::string_view text, std::size_t width) {
  std::string t(text.substr(0, width));
  return std::string(width - t.size(), ' ') + t;
}

EngineName VariableName(int v) {
  EngineName name;
  GetVariableName(v, name);
  return name;
}

// ---------------------------------------------------------------- the list and the options

// The entries of the list text (n characters from pos) in table(1..size); false when the
// parser fails or an entry lies outside the table. mode: the parser's call mode.
bool ParseListIn(int pos, int n, EngineName* table, int size, int mode, std::vector<int>& out) {
  DynamicTable<int> list(kVariableListLimit + 60, 0);
  int count = 0;
  int err = mode;
  ParseVariableList(pos, n, table, size, count, list, err);
  if (err != 0) return false;
  out.clear();
  for (int i = 1; i <= count; ++i) out.push_back(list[At(i)]);
  return true;
}

// Variables first (quietly, then as a long list with the parser's messages), else matrices.
bool ReadList(WriteRequest& r, int start) {
  const int n = r.list_end - start;
  const RestoreOnExit terms(VariableListSwitches.TermTableSwitch, 1);
  const int lags = LagTermCodes.count;
  EngineName* names = VariableNameTable.base();
  const int size = DataAreaShape.VariableCount + 1;
  std::vector<int> entries;
  bool variables = ParseListIn(start, n, names, size, kListModeQuiet, entries);
  if (!variables) {
    LagTermCodes.count = lags;
    {
      const RestoreOnExit no_terms(VariableListSwitches.TermTableSwitch, 0);
      if (ParseListIn(start, n, MatrixTable.name.base(), MatrixTable.count, kListModeQuiet,
                      r.matrices) &&
          !r.matrices.empty() && std::all_of(r.matrices.begin(), r.matrices.end(), [](int m) {
            return m >= 1 && m <= MatrixTable.count;
          }))
        return true;
    }
    r.matrices.clear();
    LagTermCodes.count = lags;
    variables = ParseListIn(start, n, names, size, kListModeLong, entries);
  }
  if (!variables) {
    ReportErrorText(kWriteError, kBadList);
    return false;
  }
  const EngineName one("ONE");
  for (int v : entries)
    if (v != 1 && VariableName(v) != one) r.variables.push_back(v);
  if (r.variables.empty()) {
    ReportErrorText(kWriteError, kBadList);
    return false;
  }
  return true;
}

// The sub-command key after the list: present, and its text after "=" (empty without one).
bool OptionText(const WriteRequest& r, std::string_view key, std::string& value) {
  int pos = 0, end = 0;
  FindSubcommandAfter(r.list_end, key, pos, end);
  if (pos == 0) return false;
  int eq = pos;
  while (eq < end && CommandBuffer[eq] != '=') ++eq;
  value = eq < end ? std::string(CommandBuffer.View(eq + 1, end - 1)) : std::string();
  return true;
}

bool ReadFormat(WriteRequest& r) {
  std::string value;
  if (!OptionText(r, "FORM", value)) return true;
  const std::string upper = UpperCased(value);
  if (upper == "CSV" || upper == "XLS") {
    r.comma_separated = true;
    return true;
  }
  // Written as without a format; EXPORT writes its fields separated by tabs.
  if (upper == "TXT") {
    if (CommandLoopState.ImportExportSwitch == 1) r.separator = '\t';
    return true;
  }
  if (value.size() < 2 || (value.front() != '(' && value.front() != '[') ||
      (value.back() != ')' && value.back() != ']')) {
    ReportErrorText(kKeyError, kBadFormat);
    return false;
  }
  r.format = value.substr(0, kFormatTextLimit);
  r.form = value.front() == '[' ? Form::kBracket : Form::kRuntime;
  return true;
}

bool ReadFile(WriteRequest& r) {
  int pos = 0, end = 0;
  FindSubcommandAfter(r.list_end, "FILE", pos, end);
  if (pos == 0) return true;
  r.has_file = true;
  if (CommandBuffer[pos + 4] != '=' || end <= pos + 5) {
    int err = 0;
    ReportError(kFileNameError, err);
    return false;
  }
  r.file = std::string(CommandBuffer.View(pos + 5, end - 1));
  return true;
}

bool ReadKey(WriteRequest& r) {
  std::string value;
  if (!OptionText(r, "KEY", value)) return true;
  r.key = value.empty() ? 0 : FindVariable(EngineName(value));
  if (r.key == 0) {
    ReportErrorText(kKeyError, kNoKey);
    return false;
  }
  if (std::any_of(r.variables.begin(), r.variables.end(),
                  [](int v) { return v >= kCommandTermFirstSlot; })) {
    ReportErrorText(kKeyError, kKeyInteractions);
    return false;
  }
  r.descending = OptionText(r, "DESC", value);
  return true;
}

// ---------------------------------------------------------------- the observations

// Visits the listed values of each observation of the sample, in sample order or by the
// key: visit(line, row, values) returns false to stop.
using ObservationVisit = std::function<bool(int, int, const std::vector<double>&)>;

void ForEachObservation(const WriteRequest& r, const ObservationVisit& visit) {
  const std::size_t nv = r.variables.size();
  std::vector<double> values(nv);
  auto load = [&]() {
    const double* X = CurrentObservation.base();
    for (std::size_t i = 0; i < nv; ++i) values[i] = X[r.variables[i]];
  };
  if (r.key == 0) {
    WalkSample(DataAreaShape.SampleCount, [&](int k) {
      load();
      return visit(k, DataAreaShape.CurrentRow, values);
    });
    return;
  }
  const double sign = r.descending ? -1.0 : 1.0;
  std::vector<double> keys(1), all;
  std::vector<int> rows(1), order(1);
  const int n = WalkSample(DataAreaShape.SampleCount, [&](int k) {
    load();
    keys.push_back(sign * CurrentObservation[At(r.key)]);
    rows.push_back(DataAreaShape.CurrentRow);
    order.push_back(k);
    all.insert(all.end(), values.begin(), values.end());
  });
  HeapSortDoublesWithIntegers(keys.data(), order.data(), n);
  // Equal keys keep the sample order.
  for (int i = 1; i <= n;) {
    int j = i;
    while (j < n && keys[At(j + 1)] == keys[At(i)]) ++j;
    std::sort(order.begin() + i, order.begin() + j + 1);
    i = j + 1;
  }
  for (int i = 1; i <= n; ++i) {
    const int k = order[At(i)];
    std::copy_n(all.begin() + static_cast<std::ptrdiff_t>((k - 1) * nv), nv, values.begin());
    if (!visit(i, rows[At(k)], values)) return;
  }
}

// The variable numbers of the observation tag variables (0 when absent).
std::vector<bool> TagFlags(const WriteRequest& r) {
  std::vector<int> tags;
  const ObservationTagTableRecord& t = ObservationTagTable;
  for (int s = 1; s <= 2; ++s) {
    if (s == 2 && t.second_set_switch != 1) break;
    const EngineName& name = t.set[At(s)].name;
    if (!name.blank()) tags.push_back(FindVariable(name));
  }
  std::vector<bool> flags;
  for (int v : r.variables)
    flags.push_back(v > 1 && std::find(tags.begin(), tags.end(), v) != tags.end());
  return flags;
}

bool LabelsInUse() {
  return ObservationLabelTable.mode == 1;
}

// ---------------------------------------------------------------- the screen list

// The 12-character cell of one value, right-justified.
std::string ScreenCell(double x, bool tag) {
  std::string cell;
  const double whole = std::trunc(x);
  const double fraction = std::fabs(x - whole);
  if (IsMissingValue(x))
    cell = "     Missing";
  else if (tag)
    cell = recio::FormatLine("(2X,A8,2X)", {UnpackNumberToName(x).padded()});
  else if (fraction <= kIntegerTolerance && std::fabs(whole) < 1e10)
    cell = recio::FormatLine("(1X,I11)", {static_cast<long long>(whole)});
  else if (fraction >= kFractionShown && x > -99999.999995 && x < 999999.999995)
    cell = recio::FormatLine("(F12.5)", {x});
  else
    cell = recio::FormatLine("(1X,G11.5)", {x});
  cell.resize(kCellWidth, ' ');
  SqueezeBlanksRight(cell);
  return cell;
}

// The label or line-and-period part of a screen line (19 characters).
std::string ScreenLinePrefix(int line, int row) {
  std::string prefix;
  if (LabelsInUse() && row >= 1 && row <= ObservationLabelTable.count) {
    prefix = std::string(ObservationLabelTable.label[At(row)].data(), kObservationLabelLength);
  } else {
    std::string period8, period16;
    FormatRowPeriodLabel(row, period8, period16);
    period8.resize(8, ' ');
    prefix = recio::FormatLine("(I4,6X,A8)", {line, RightJustified(RightTrimmedText(period8), 8)});
  }
  prefix.resize(kScreenPrefixWidth, ' ');
  return prefix;
}

bool ListOnScreen(const WriteRequest& r) {
  const int nv = static_cast<int>(r.variables.size());
  const int blocks = (nv - 1) / kScreenColumns + 1;
  const int lines = blocks * DataAreaShape.SampleCount;
  if (lines >= kAskFromLines) {
    char answer = 'N';
    AskYesNo(recio::FormatLine("('Are you sure? Screen list is over ',I6,' lines.')", {lines}),
             answer);
    if (answer == 'N') return true;
  }
  const std::vector<bool> tags = TagFlags(r);
  const std::string dashes12(12, '-'), dashes11(11, '-');
  for (int b = 0; b < blocks; ++b) {
    const int first = b * kScreenColumns;
    const int count = std::min(kScreenColumns, nv - first);
    std::vector<std::string> names;
    for (int i = first; i < first + count; ++i)
      names.push_back(RightJustified(VariableName(r.variables[Z(i)]).trimmed(), 12));
    std::vector<recio::FormatItem> name_items(names.begin(), names.end());
    std::vector<recio::FormatItem> more(Z(count - 1), recio::FormatItem(dashes12));
    std::vector<recio::FormatItem> under(Z(count), recio::FormatItem(dashes11));
    std::string head, rule;
    if (LabelsInUse()) {
      name_items.insert(name_items.begin(), ObservationLabelTable.variable_name.padded());
      head = recio::FormatLine("(A16,3X,A12,4A12)", name_items);
      rule = recio::FormatLine("(18('-'),2X,A11,4(1X,A11))", under);
    } else {
      head = recio::FormatLine("('Line   Observation ',5A12)", name_items);
      rule = recio::FormatLine("('----',3X,'----------- ',5(1X,A11))", under);
    }
    WriteResultsHeader(0);
    WriteOutputLine("");
    WriteOutputFormat("('Listing of current sample -----',4A12)", more);
    WriteOutputLine(head);
    WriteOutputLine(rule);
    bool stopped = false;
    ForEachObservation(r, [&](int line, int row, const std::vector<double>& values) {
      if (line % kStopPollEvery == 0 && StopFlag.load() == 1) {
        char answer = 'N';
        AskYesNo("Stop button pressed. Stop listing?", answer);
        if (answer == 'Y') {
          stopped = true;
          return false;
        }
        StopFlag.store(0);
      }
      if (line > 1 && (line - 1) % kBannerEvery == 0) {
        WriteResultsHeader(0);
        WriteLineToOutputFile(head);
      }
      std::string text = ScreenLinePrefix(line, row);
      for (int i = first; i < first + count; ++i) text += ScreenCell(values[Z(i)], tags[Z(i)]);
      WriteOutputLine(text);
      return true;
    });
    if (stopped) return true;
  }
  return true;
}

// ---------------------------------------------------------------- WRITE to the output

void WriteTooWide() {
  WriteOutputLine("There is an error in your format specification or you are");
  WriteOutputLine("writing too many variables. The output cannot exceed 80");
  WriteOutputLine("characters. If you did not supply the format, this means no");
  WriteOutputLine("more than 5 variables may appear in the WRITE list.");
}

// One observation's record(s) under the run-time format; false on a format fault.
bool RuntimeRecords(const std::string& format, const std::vector<double>& values,
                    std::vector<std::string>& records) {
  std::vector<recio::FormatItem> items(values.begin(), values.end());
  return recio::WriteRecords(format, items, records) == recio::kOk;
}

std::vector<bool> MissingFlags(const std::vector<double>& values) {
  std::vector<bool> missing;
  for (double v : values) missing.push_back(IsMissingValue(v));
  return missing;
}

bool ParseBracket(const WriteRequest& r, std::vector<BracketCode>& codes) {
  const std::string error =
      ParseBracketFormat(r.format, static_cast<int>(r.variables.size()), codes);
  if (error.empty()) return true;
  ReportErrorText(kBracketError, error);
  return false;
}

void WriteToOutput(const WriteRequest& r) {
  std::vector<BracketCode> codes;
  if (r.form == Form::kBracket && !ParseBracket(r, codes)) return;
  ForEachObservation(r, [&](int, int, const std::vector<double>& values) {
    std::vector<std::string> records;
    if (r.form == Form::kBracket) {
      records.push_back(BracketRecord(codes, values, MissingFlags(values)));
    } else if (!RuntimeRecords(r.format, values, records)) {
      ReportErrorText(kWriteError, kWriteFailed);
      return false;
    }
    if (records.size() != 1 ||
        records.front().size() > static_cast<std::size_t>(kOutputLineLength)) {
      WriteTooWide();
      return false;
    }
    WriteOutputLine(records.front());
    return true;
  });
}

// ---------------------------------------------------------------- data files

// The file name with an index scalar's value in place of "#name#" (four digits); false after
// error 663.
bool IndexedFileName(std::string& name) {
  const std::size_t first = name.find('#');
  const std::size_t second = first == std::string::npos ? first : name.find('#', first + 1);
  if (second == std::string::npos) return true;
  double value = 0.0;
  int notfound = 1;
  // The file name keeps the case it was typed in; scalar names are upper case.
  const std::string scalar = UpperCased(name.substr(first + 1, second - first - 1));
  if (!scalar.empty() && scalar.size() <= EngineName::kLength)
    GetScalarByName(EngineName(scalar), value, notfound);
  if (notfound != 0) {
    ReportErrorText(kWriteError, kNoIndexScalar);
    return false;
  }
  if (!(value >= 0.0 && value <= kIndexLimit)) {
    ReportErrorText(kWriteError, kIndexRange);
    return false;
  }
  const std::string digits = recio::FormatLine("(I4.4)", {static_cast<int>(value)});
  name.replace(first, second - first + 1, digits);
  return true;
}

// Ends a data file: closes it; a failed write or close reports 663.
bool FinishDataFile(bool written) {
  HideProgressBar();
  const bool closed = recio::CloseUnit(kDataOutputUnit) == recio::kOk;
  if (written && closed) return true;
  ReportErrorText(kWriteError, kWriteFailed);
  return false;
}

// A sink for the lines of a data file: false once a write has failed.
struct FileLines {
  bool ok = true;
  void Write(std::string_view line) {
    if (ok) ok = recio::WriteLine(kDataOutputUnit, line) == recio::kOk;
  }
};

std::string HeaderName(std::string_view name, bool first) {
  return first && UpperCased(name) == "ID" ? std::string("id") : std::string(name);
}

void WriteCommaSeparatedFile(const WriteRequest& r, const std::string& name) {
  const bool labels = LabelsInUse();
  const std::vector<bool> tags = TagFlags(r);
  FileLines out;
  std::vector<std::string> fields;
  if (labels) fields.push_back(HeaderName(ObservationLabelTable.variable_name.trimmed(), true));
  for (int v : r.variables) fields.push_back(HeaderName(VariableName(v).trimmed(), fields.empty()));
  auto joined = [&]() {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += r.separator;
      line += fields[i];
    }
    return line;
  };
  out.Write(joined());
  bool too_large = false;
  int written = 0;
  StartProgressBar(DataAreaShape.SampleCount);
  ForEachObservation(r, [&](int, int row, const std::vector<double>& values) {
    fields.clear();
    if (labels) fields.push_back(CommaSeparatedText(ObservationLabelTable.Label(row)));
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (IsMissingValue(values[i]))
        fields.emplace_back();
      else if (tags[i])
        fields.push_back(std::string(UnpackNumberToName(values[i]).trimmed()));
      else
        fields.push_back(CommaSeparatedNumber(values[i], too_large));
    }
    out.Write(joined());
    StepProgressBar();
    ++written;
    return out.ok;
  });
  if (!FinishDataFile(out.ok)) return;
  WriteOutputLine(r.separator == ',' ? "Data written in .CSV format."
                                     : "Data written in tab-separated text format.");
  if (labels) WriteOutputLine("Observation labels were included in the first column.");
  if (too_large) WriteOutputLine("Warning: Values > 10^15 were written as missing values.");
  WriteOutputLine("Wrote data file:");
  WriteOutputLine(name);
  WriteOutputFormat("('Data file contains',I7,' observations and',I4,' variables.')",
                    {written, static_cast<int>(r.variables.size())});
  if (labels)
    WriteOutputFormat("('First column contains observation labels in ',A8,'.')",
                      {ObservationLabelTable.variable_name.padded()});
}

void WriteFormattedFile(const WriteRequest& r, const std::vector<BracketCode>& codes) {
  FileLines out;
  if (r.name_record) {
    std::vector<recio::FormatItem> items;
    std::vector<std::string> names;
    for (int v : r.variables) names.emplace_back(VariableName(v).padded());
    for (std::size_t i = 0; i < names.size(); ++i) {
      items.emplace_back(names[i]);
      items.emplace_back(i + 1 < names.size() ? "," : " ");
    }
    std::vector<std::string> records;
    out.ok = recio::WriteRecords("((8(A8,A1)))", items, records) == recio::kOk;
    for (const std::string& record : records) out.Write(record);
  }
  int written = 0;
  StartProgressBar(DataAreaShape.SampleCount);
  ForEachObservation(r, [&](int, int, const std::vector<double>& values) {
    if (r.form == Form::kBracket) {
      out.Write(BracketRecord(codes, values, MissingFlags(values)));
    } else {
      std::vector<std::string> records;
      out.ok = out.ok && RuntimeRecords(r.format, values, records);
      for (const std::string& record : records) out.Write(record);
    }
    StepProgressBar();
    ++written;
    return out.ok;
  });
  if (!FinishDataFile(out.ok)) return;
  const std::string line =
      recio::FormatLine("('Written: Observations:',I6,'; Variables:',I3,';Format: Text')",
                        {written, static_cast<int>(r.variables.size())});
  WriteOutputLine(line);
  WriteTraceLine(line, static_cast<int>(line.size()), 2);
  const std::string format = WithoutBlanks(r.format);
  WriteTraceLine(format, static_cast<int>(format.size()), 2);
}

void WriteToFile(const WriteRequest& r) {
  std::string name = RightTrimmedText(r.file);
  name.erase(0, name.find_first_not_of(' '));
  if (r.comma_separated && r.separator == ',') name = CommaSeparatedFileName(name);
  std::vector<BracketCode> codes;
  if (!r.comma_separated && r.form == Form::kBracket && !ParseBracket(r, codes)) return;
  if (!IndexedFileName(name)) return;
  if (!OpenTextOutputFile(name)) return;
  if (r.comma_separated)
    WriteCommaSeparatedFile(r, name);
  else
    WriteFormattedFile(r, codes);
}

// ---------------------------------------------------------------- matrices

// The listing of the listed matrices, which reads back as MATRIX commands. Lines go to the
// data file (with ;FILE=), else to the output file when one is open, else to the output.
// The elements of matrix slot (by rows) and its shape; false when they cannot be had.
bool CopyMatrix(int slot, std::vector<double>& values, int& rows, int& columns) {
  const int size = MatrixTable.rows[At(slot)] * MatrixTable.columns[At(slot)];
  values.assign(static_cast<std::size_t>(std::max(size, 1)), 0.0);
  int limit = static_cast<int>(values.size());
  MoveNamedMatrix(MatrixTable.name[At(slot)], slot, values, rows, columns, limit);
  return limit == 0;
}

void ListMatrices(const WriteRequest& r) {
  FileLines file;
  std::string name;
  if (r.has_file) {
    name = RightTrimmedText(r.file);
    name.erase(0, name.find_first_not_of(' '));
    if (!IndexedFileName(name) || !OpenTextOutputFile(name)) return;
  }
  auto put = [&](const std::string& line) {
    if (r.has_file)
      file.Write(RightTrimmedText(line));
    else if (OutputFileState.open == 1)
      WriteLineToOutputFile(line);
    else
      WriteOutputLine(line);
  };
  const std::string title = "Unpartitioned Listing of Matrices";
  const std::string rule = "+" + std::string(title.size() + 2, '-') + "+";
  WriteOutputLine(rule);
  WriteOutputLine("| " + title + " |");
  WriteOutputLine(rule);
  WriteTraceLine(title, static_cast<int>(title.size()), 2);
  for (int slot : r.matrices) {
    const EngineName& mname = MatrixTable.name[At(slot)];
    std::vector<double> values;
    int rows = 0, columns = 0;
    if (!CopyMatrix(slot, values, rows, columns)) continue;
    put(recio::FormatLine("('[',I5,' by ',I5,'] Matrix ; ',A8,' =[')",
                          {rows, columns, mname.padded()}));
    std::string line;
    const int total = rows * columns;
    for (int k = 1; k <= total; ++k) {
      const char* after = k == total ? " " : (k % columns == 0 ? "/" : ",");
      std::string cell = WithoutBlanks(recio::FormatLine("(G15.7,A1)", {values[Z(k - 1)], after}));
      line += RightJustified(cell, 16);
      if (k % kMatrixCellsPerLine == 0 || k == total) {
        put(line);
        line.clear();
      }
    }
    put("]$");
    put("");
  }
  if (r.has_file && FinishDataFile(file.ok)) {
    WriteOutputLine("Wrote data file:");
    WriteOutputLine(name);
  }
}

// One matrix row's records under the request's format; false on a format fault.
bool MatrixRowRecords(const WriteRequest& r, const std::vector<BracketCode>& codes,
                      const std::vector<double>& row, std::vector<std::string>& records,
                      bool& too_large) {
  if (r.form == Form::kBracket && !r.comma_separated) {
    records.push_back(BracketRecord(codes, row, MissingFlags(row)));
    return true;
  }
  if (!r.comma_separated) return RuntimeRecords(r.format, row, records);
  std::string line;
  for (std::size_t j = 0; j < row.size(); ++j) {
    if (j > 0) line += r.separator;
    line += CommaSeparatedNumber(row[j], too_large);
  }
  records.push_back(line);
  return true;
}

// The records to the data file (with ;FILE=) or the output; false when a record is too wide
// for the output (the lines that say so written).
bool PutMatrixRecords(const WriteRequest& r, const std::vector<std::string>& records,
                      FileLines& file) {
  for (const std::string& record : records) {
    if (r.has_file) {
      file.Write(record);
      continue;
    }
    if (record.size() > static_cast<std::size_t>(kOutputLineLength)) {
      WriteTooWide();
      return false;
    }
    WriteOutputLine(record);
  }
  return true;
}

// The listed matrices under ;FORMAT=: each row of each matrix is one record, written as an
// observation's values would be (the run-time or bracket format, or comma-separated fields),
// to the data file with ;FILE=, else to the output. ;FORMAT=TXT keeps the listing.
void WriteMatricesWithFormat(WriteRequest& r) {
  if (!ReadFormat(r)) return;
  if (r.form == Form::kDefault && !r.comma_separated) {
    ListMatrices(r);
    return;
  }
  int widest = 0;
  for (int slot : r.matrices) widest = std::max(widest, MatrixTable.columns[At(slot)]);
  std::vector<BracketCode> codes;
  if (r.form == Form::kBracket) {
    const std::string error = ParseBracketFormat(r.format, widest, codes);
    if (!error.empty()) {
      ReportErrorText(kBracketError, error);
      return;
    }
  }
  std::string name;
  if (r.has_file) {
    name = RightTrimmedText(r.file);
    name.erase(0, name.find_first_not_of(' '));
    if (r.comma_separated && r.separator == ',') name = CommaSeparatedFileName(name);
    if (!IndexedFileName(name) || !OpenTextOutputFile(name)) return;
  } else if (r.comma_separated) {
    int err = 0;
    ReportError(kFileNameError, err);
    return;
  }
  FileLines file;
  bool too_large = false;
  int written = 0;
  for (int slot : r.matrices) {
    std::vector<double> values;
    int rows = 0, columns = 0;
    if (!CopyMatrix(slot, values, rows, columns)) continue;
    for (int i = 0; i < rows; ++i) {
      const std::vector<double> row(values.begin() + i * columns,
                                    values.begin() + (i + 1) * columns);
      std::vector<std::string> records;
      if (!MatrixRowRecords(r, codes, row, records, too_large)) {
        if (r.has_file) FinishDataFile(false);
        ReportErrorText(kWriteError, kWriteFailed);
        return;
      }
      if (!PutMatrixRecords(r, records, file)) return;
      ++written;
    }
  }
  if (!r.has_file) return;
  if (!FinishDataFile(file.ok)) return;
  if (too_large) WriteOutputLine("Warning: Values > 10^15 were written as missing values.");
  WriteOutputLine("Wrote data file:");
  WriteOutputLine(name);
  WriteOutputFormat("('Data file contains',I7,' matrix rows of',I4,' matrices.')",
                    {written, static_cast<int>(r.matrices.size())});
}

// ---------------------------------------------------------------- LIST;[*]

// The names of the first two namelists that hold element (blank when fewer), and "..." when a
// third does.
std::vector<std::string> NamelistsUsing(int element) {
  std::vector<std::string> names;
  const NamelistTableRecord& t = NamelistTable;
  for (int l = 1; l <= t.count; ++l) {
    const Table<int, kNamelistMembers>& members = t.member[At(l)];
    const int size = t.size[At(l)];
    if (std::find(members.begin(), members.begin() + size, element) != members.begin() + size)
      names.emplace_back(t.name[At(l)].padded());
  }
  const std::string more = names.size() > 2 ? "..." : "";
  names.resize(2, std::string(8, ' '));
  names.push_back(more);
  return names;
}

std::string SelectionKindText(int element) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  if (h.kind == 0 || std::find(h.variable.begin(), h.variable.end(), element) == h.variable.end())
    return {};
  switch (h.kind) {
    case 2:
      return "Logit";
    case 88:
      return "Poisson";
    case 99:
      return "LinearRg";
    default:
      return "Probit";
  }
}

void ListConstructedVariables() {
  WriteOutputLine("");
  WriteOutputFormat("('Constructed Variables Specified in Namelists ','and in Selection Equation')",
                    {});
  WriteOutputFormat("('Variable  Variable   Variable ^ Power  Used by ','Namelist      Selection')",
                    {});
  WriteOutputFormat("(70('-'))", {});
  const auto& t = NamelistTermTable;
  for (int i = 1; i <= kNamelistTermSlots; ++i) {
    const int base = t.base[At(i)];
    if (base == 1) continue;
    const int operand = t.operand[At(i)];
    const int code = t.code[At(i)];
    const int power = code % 100;
    const bool single = operand == 1;
    const bool log_term = single && power == 0;
    const int element = kNamelistTermFirstSlot - 1 + i;
    const std::string first = log_term ? "  Log..." : std::string(VariableName(base).padded());
    const std::string op = single ? " " : (code / 100 == 1 ? "/" : "*");
    const std::string second = log_term ? std::string(VariableName(base).padded())
                               : single ? std::string(8, ' ')
                                        : std::string(VariableName(operand).padded());
    const std::string powered = power == 0 ? "   " : recio::FormatLine("(F3.1)", {power / 10.0});
    const std::vector<std::string> lists = NamelistsUsing(element);
    WriteOutputFormat("(A8,2X,A8,1X,A1,1X,A8,5X,A3,2X,A8,1X,A8,1X,A3,1X,A8)",
                      {VariableName(element).padded(), first, op, second, powered, lists[0],
                       lists[1], lists[2], SelectionKindText(element)});
  }
  WriteOutputLine("");
}

}  // namespace

void ExecuteWriteOrList() {
  WriteRequest r;
  const std::string_view head = CommandBuffer.View(1, 7);
  if (head.substr(0, 3) == "[*]") {
    ListConstructedVariables();
    return;
  }
  if (head == "FORMAT=" || head.substr(0, 5) == "FILE=") {
    ReportErrorText(kWriteError, kListFirst);
    return;
  }
  const int start = head.substr(0, 2) == "V=" ? 3 : 1;
  r.list_end = start;
  while (CommandBuffer[r.list_end] != ';' && CommandBuffer[r.list_end] != '$' &&
         r.list_end < kCommandBufferLength)
    ++r.list_end;
  if (!ReadList(r, start) || !ReadFile(r)) return;
  std::string value;
  if (!r.matrices.empty()) {
    if (OptionText(r, "FORM", value))
      WriteMatricesWithFormat(r);
    else
      ListMatrices(r);
    return;
  }
  if (!ReadFormat(r) || !ReadKey(r)) return;
  r.name_record = OptionText(r, "NAME", value);
  // EXPORT writes comma-separated values unless its ;FORMAT= gives a record format.
  if (CommandLoopState.ImportExportSwitch == 1 && r.form == Form::kDefault)
    r.comma_separated = true;
  r.screen = CurrentCommandNumber == kVerbList && !r.has_file && !r.comma_separated &&
             r.form == Form::kDefault && !OptionText(r, "FORM", value);
  if (r.screen) {
    ListOnScreen(r);
  } else if (r.has_file) {
    WriteToFile(r);
  } else if (r.comma_separated) {
    int err = 0;
    ReportError(kFileNameError, err);
  } else {
    WriteToOutput(r);
  }
}

}  // namespace tbk
