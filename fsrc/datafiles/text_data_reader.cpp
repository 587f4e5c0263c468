// Text and binary data files for READ (see text_data_reader.h). The record loop reads a line
// into a reused buffer, normalises it (a plain line of numbers and commas needs no rewriting),
// splits it at commas and parses each field with std::from_chars straight into the row
// buffer; nothing is allocated per field or per record.
#include "fsrc/datafiles/text_data_reader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/name_packing.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/append_merge.h"
#include "fsrc/datafiles/observation_labels.h"
#include "fsrc/datafiles/parallel_text_reader.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/text_reader_internals.h"
#include "fsrc/transform/reject_include.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

TextReaderStateRecord TextReaderState;

namespace {

// An exponent beyond any double's: larger ones read as this (the value is out of range
// either way).
constexpr int kExponentCeiling = 100000;
// The numbers a double holds exactly: integers of up to 15 digits, and powers of ten up to 22.
constexpr int kExactDigits = 15;
constexpr int kExactPowers = 22;
constexpr double kPowersOfTen[kExactPowers + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMissingNamesError = 12;
constexpr int kTooManyVariablesError = 8;
constexpr int kAlreadyReported = -1;
constexpr int kNulByteError = 863;
constexpr int kPartialBinaryRecordError = 864;
constexpr int kShortRowsWarning = 1161;
constexpr int kInStreamEndWarning = 1164;
using text_reader_detail::kNulInLine;

// One line of the data unit. Returns recio's status; a line longer than 10,000 characters
// is refused with its own error. In-stream data end at the bridge's own closing line (no run
// text is left after it): that line is given back to the command reader, and a warning says
// that the data ran into the end of the input without ENDDATA.
int ReadDataLine(std::string& line) {
  if (!ReadRequest.from_command_stream) return recio::ReadLine(ReadRequest.data_unit, line);
  int done = 0;
  const int status = ReadCommandStreamLine(ReadRequest.data_unit, line, done);
  if (status != recio::kOk || done != 1) return status;
  UnreadCommandStreamLine(ReadRequest.data_unit);
  line.clear();
  if (!TextReaderState.run_text_ended) {
    TextReaderState.run_text_ended = 1;
    int err = 0;
    ReportErrorText(kInStreamEndWarning,
                    "READ: in-stream data reached the end of input (no ENDDATA).", err);
  }
  return recio::kEndOfFile;
}

// A line of records: as ReadDataLine, and a NUL byte (a binary or UTF-16 file read as text)
// gives kNulInLine.
int ReadRecordLine(std::string& line) {
  const int status = ReadDataLine(line);
  if (status == recio::kOk && line.find('\0') != std::string::npos) return kNulInLine;
  return status;
}

}  // namespace

// ---------------------------------------------------------------- shared with the parallel reader

namespace text_reader_detail {

int NulByteInRecord(int record) {
  SetMessage(
      recio::FormatLine("('READ - a NUL byte in record ',I0,'. Is this a text file?')", {record}));
  return kNulByteError;
}

int LineTooLong() {
  SetMessage("READ - a data line is longer than 10,000 characters.");
  return kDataLineError;
}

// "ENDDATA" (any case, blanks anywhere) in the first 80 characters ends in-stream data.
bool IsEndDataLine(std::string_view line) {
  static constexpr std::string_view kEnd = "ENDDATA";
  std::size_t k = 0;
  for (std::size_t i = 0; i < line.size() && i < 80 && k < kEnd.size(); ++i) {
    if (line[i] == ' ') continue;
    if (UpperChar(line[i]) != kEnd[k]) return false;
    ++k;
  }
  return k == kEnd.size();
}

// Free-format lines that need no rewriting: no tab, blank or quote.
bool IsPlainLine(std::string_view line) {
  if (line.empty()) return false;
  for (char c : {'\t', ' ', '"'})
    if (std::memchr(line.data(), c, line.size()) != nullptr) return false;
  return true;
}

// ---------------------------------------------------------------- storing

void HandleTextValue(int position, std::string_view field, double& value) {
  TextReaderStateRecord& st = TextReaderState;
  value = ReadRequest.missing_code;
  if (position == st.tag_position && st.tag_position > 0) {
    std::string tag;
    for (char c : field) {
      if (c == ' ') continue;
      if (tag.size() == kTagTextLength) break;
      tag.push_back(UpperChar(c));
    }
    value = PackNameToNumber(EngineName(tag));
    st.tags_read = 1;
    ObservationTagTableRecord& table = ObservationTagTable;
    if (table.count < table.capacity)
      table.set[1].tag[static_cast<std::size_t>(++table.count)] = EngineName(tag);
    return;
  }
  for (const RecodeVariable& r : st.recodes) {
    if (r.position != position) continue;
    std::string text;
    for (char c : field) {
      if (text.size() == 16) break;
      text.push_back(UpperChar(c));
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    while (!text.empty() && text.front() == ' ') text.erase(text.begin());
    for (std::size_t k = 0; k < r.text.size(); ++k) {
      if (r.text[k] == text) {
        value = r.value[k];
        return;
      }
    }
    break;
  }
  ++ReadRequest.converted_count;
}

// Stores record k (1-based) from the row buffer.
void StoreRecord(int k, const RecordBuffer& rec) {
  ReadRequestRecord& rq = ReadRequest;
  const double* v = rec.value.data();
  if (rq.buffered) {
    // A matrix keeps large values as they are; a numeral beyond a double's range (read as the
    // largest double) is bounded at +/-1e18 as it would be in a data cell.
    const std::size_t base = static_cast<std::size_t>(k - 1) * rq.file_variable_count;
    for (int i = 1; i <= rq.file_variable_count && base + i <= rq.matrix_buffer.size(); ++i) {
      double value = v[i];
      if (std::fabs(value) >= std::numeric_limits<double>::max()) {
        value = std::copysign(kDataValueBound, value);
        BoundedValueFlag = 1;
      }
      rq.matrix_buffer[base + i - 1] = value;
    }
    return;
  }
  if (rq.group != 0) {
    for (int i = 1; i <= rq.columns_to_store; ++i) PlaceReaderCell(k, i, v[i]);
  } else if (rq.by_variable) {
    if (k > rq.columns_to_store) return;
    for (int i = 1; i <= rq.rows_to_store; ++i) StoreDataCell(i, rq.variable_base + k, v[i]);
  } else {
    for (int i = 1; i <= rq.columns_to_store; ++i) StoreDataCell(k, rq.variable_base + i, v[i]);
  }
  if (rq.label_column > 0) AppendObservationLabel(rec.label);
}

// ---------------------------------------------------------------- end of the data

// The end of the data before the last record, after n complete records. Returns an error
// code or 0 (reading ends normally with n records).
int EndOfDataBeforeLastRecord(int n) {
  ReadRequestRecord& rq = ReadRequest;
  rq.end_of_file_seen = 1;
  if (n == 0) return 9;
  const std::string text =
      recio::FormatLine("('Last observation read from data file was',I8)", {n});
  if (rq.rows_from_file == 0 && OutputSwitches.InputMode == 0) {
    SetMessage(text);
    int err = 0;
    ReportError(0, err);
    return -1;  // the error exit, already reported
  }
  WriteOutputLine(text);
  if (rq.from_command_stream) WriteOutputLine("End of data listing in edit window was reached");
  if (rq.by_variable) return 9;
  rq.rows_to_store = n;
  if (rq.rows_from_file) rq.record_count = n;
  return 0;
}

}  // namespace text_reader_detail

namespace {

using namespace text_reader_detail;

// Moves the data unit back one line (the line is read again).
void UnreadDataLine() {
  if (ReadRequest.from_command_stream)
    UnreadCommandStreamLine(ReadRequest.data_unit);
  else
    recio::BackspaceUnit(ReadRequest.data_unit);
}

// ---------------------------------------------------------------- record loops

LoopShape ShapeOfLoop() {
  const ReadRequestRecord& rq = ReadRequest;
  LoopShape s;
  s.records = rq.by_variable ? rq.file_variable_count : rq.record_count;
  s.positions = rq.by_variable ? rq.record_count : rq.file_variable_count;
  s.record_limit = rq.by_variable ? s.records : std::min(s.records, rq.rows_to_store);
  return s;
}

// Free-format records: fields separated by commas (after normalising), records running over
// as many lines as they need.
int ReadFreeFormatRecords(const LoopShape& shape, RecordBuffer& rec, int& done) {
  ReadRequestRecord& rq = ReadRequest;
  TextReaderStateRecord& st = TextReaderState;
  // A large file is split into lines and parsed on several threads, with the same outcome.
  if (ParallelTextReadApplies()) return ReadFreeFormatRecordsInParallel(shape, rec, done);
  const int label = rq.label_column;
  const int fields_needed = shape.positions + (label > 0 ? 1 : 0);
  std::string line;
  int field = 0;  // fields of the current record taken so far
  int blank_run = 0;
  while (done < shape.record_limit) {
    const int status = ReadRecordLine(line);
    if (status == recio::kEndOfFile) return EndOfDataBeforeLastRecord(done);
    if (status == recio::kLineTooLong) return LineTooLong();
    if (status == kNulInLine) return NulByteInRecord(done + 1);
    if (status != recio::kOk) return 9;
    if (IsEndDataLine(line)) return EndOfDataBeforeLastRecord(done);
    // A line with commas or tabs (or any line of a comma-, tab- or semicolon-separated file)
    // is one record; a line of values separated by blanks may continue on the next line.
    const bool delimited =
        rq.csv || rq.tsv || rq.semicolon_mode || line.find_first_of(",\t") != std::string::npos;
    int blank = 0;
    if (IsPlainLine(line)) {
      line.push_back('$');
    } else {
      NormalizeDataLine(line, rq.csv, blank, st.space_delimited);
    }
    if (blank) {
      if (++blank_run >= 2) return EndOfDataBeforeLastRecord(done);
      continue;
    }
    blank_run = 0;
    ConvertSemicolonLine(line, rq.semicolon_mode);
    const char* p = line.data();
    const char* end = p + line.size() - 1;  // the "$"
    for (;;) {
      const char* q =
          static_cast<const char*>(std::memchr(p, ',', static_cast<std::size_t>(end - p)));
      if (q == nullptr) q = end;
      const std::string_view text(p, static_cast<std::size_t>(q - p));
      ++field;
      if (field == label) {
        rec.label.assign(text.substr(0, kObservationLabelLength));
      } else {
        const int position = label > 0 && field > label ? field - 1 : field;
        double& v = rec.value[static_cast<std::size_t>(position)];
        if (!ParseDataLiteral(text, v)) HandleTextValue(position, text, v);
      }
      if (field == fields_needed) {
        ++done;
        StoreRecord(done, rec);
        StepProgressBar();
        field = 0;
        break;  // the rest of the line is dropped
      }
      if (q == end) break;
      p = q + 1;
    }
    if (delimited && field > 0) {
      // A short row: its missing fields are missing values, and it is counted.
      for (int f = field + 1; f <= fields_needed; ++f) {
        if (f == label) {
          rec.label.clear();
          continue;
        }
        rec.value[static_cast<std::size_t>(label > 0 && f > label ? f - 1 : f)] = rq.missing_code;
      }
      ++st.short_rows;
      ++done;
      StoreRecord(done, rec);
      StepProgressBar();
      field = 0;
    }
  }
  return 0;
}

// Formatted records: one formatted read of the record's values, over as many lines as the
// format takes.
int ReadFormattedRecords(const LoopShape& shape, RecordBuffer& rec, int& done) {
  TextReaderStateRecord& st = TextReaderState;
  std::vector<recio::ReadTarget> targets;
  targets.reserve(static_cast<std::size_t>(shape.positions));
  for (int i = 1; i <= shape.positions; ++i)
    targets.emplace_back(&rec.value[static_cast<std::size_t>(i)]);
  std::vector<std::string> lines;
  while (done < shape.record_limit) {
    lines.clear();
    for (;;) {
      lines.emplace_back();
      const int status = ReadRecordLine(lines.back());
      if (status == recio::kEndOfFile) return EndOfDataBeforeLastRecord(done);
      if (status == recio::kLineTooLong) return LineTooLong();
      if (status == kNulInLine) return NulByteInRecord(done + 1);
      if (status != recio::kOk) return 9;
      const int read = recio::ReadRecords(st.format_text, lines, targets);
      if (read == recio::kOutOfRecords) continue;
      if (read != recio::kOk) {
        SetMessage(
            recio::FormatLine("('Unreadable data encountered at record',I7,15X)", {done + 1}));
        return 532;
      }
      break;
    }
    // A field that overflowed (1e400) is bounded as a data value is; one that spelled a NaN
    // is no value: missing, and counted as any text that is not a number.
    for (int i = 1; i <= shape.positions; ++i) {
      double& v = rec.value[static_cast<std::size_t>(i)];
      if (std::isfinite(v)) continue;
      if (std::isinf(v)) {
        v = std::copysign(std::numeric_limits<double>::max(), v);
        continue;
      }
      v = ReadRequest.missing_code;
      ++ReadRequest.converted_count;
    }
    ++done;
    StoreRecord(done, rec);
    StepProgressBar();
  }
  return 0;
}

// The value of one ;BLANKS field: trailing blanks of a non-blank field become zeros, then
// the blanks go; no point and d > 0 divides by 10^d. All blank or "." is missing.
double BlanksFieldValue(std::string_view chars, int decimals) {
  const double missing = ReadRequest.missing_code;
  std::size_t last = chars.find_last_not_of(' ');
  if (last == std::string_view::npos) return missing;
  if (chars[last] == '.' && chars.find_first_not_of(' ') == last) return missing;  // a lone "."
  std::array<char, kBlanksMaxColumn + 1> text{};
  std::size_t n = 0;
  bool point = false;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    char c = chars[i];
    if (i > last) c = '0';
    if (c == ' ') continue;
    if (c == '.') point = true;
    text[n++] = c;
  }
  const std::string_view field(text.data(), n);
  double v = 0.0;
  if (!ParseDataLiteral(field, v)) {
    ++ReadRequest.converted_count;
    return missing;
  }
  if (!point && decimals > 0) v /= std::pow(10.0, decimals);
  return v;
}

int ReadBlanksRecords(const LoopShape& shape, RecordBuffer& rec, int& done) {
  TextReaderStateRecord& st = TextReaderState;
  std::string line;
  auto skip = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const int status = ReadDataLine(line);
      if (status != recio::kOk && status != recio::kLineTooLong) return status;
    }
    return static_cast<int>(recio::kOk);
  };
  while (done < shape.record_limit) {
    int status = skip(st.skip_before);
    if (status == recio::kEndOfFile) return EndOfDataBeforeLastRecord(done);
    int position = 0;
    std::size_t entry = 0;
    for (int l = 1; l <= st.blanks_lines; ++l) {
      status = ReadRecordLine(line);
      if (status == recio::kEndOfFile) return EndOfDataBeforeLastRecord(done);
      if (status == kNulInLine) return NulByteInRecord(done + 1);
      if (status != recio::kOk && status != recio::kLineTooLong) return 9;
      if (line.size() > static_cast<std::size_t>(kBlanksLineLength)) line.resize(kBlanksLineLength);
      line.resize(kBlanksLineLength, ' ');
      for (; entry < st.blanks_map.size() && st.blanks_map[entry].line == l; ++entry) {
        const BlanksField& f = st.blanks_map[entry];
        ++position;
        if (position > shape.positions) continue;
        rec.value[static_cast<std::size_t>(position)] =
            BlanksFieldValue(std::string_view(line).substr(static_cast<std::size_t>(f.start - 1),
                                                           static_cast<std::size_t>(f.width)),
                             f.decimals);
      }
    }
    for (int i = position + 1; i <= shape.positions; ++i)
      rec.value[static_cast<std::size_t>(i)] = ReadRequest.missing_code;
    ++done;
    StoreRecord(done, rec);
    StepProgressBar();
    status = skip(st.skip_after);
    if (status == recio::kEndOfFile && done < shape.record_limit)
      return EndOfDataBeforeLastRecord(done);
  }
  return 0;
}

int ReadBinaryRecords(const LoopShape& shape, RecordBuffer& rec, int& done) {
  TextReaderStateRecord& st = TextReaderState;
  const int per_record = st.binary_size > 0 ? st.binary_size : shape.positions;
  const std::size_t width = st.binary_double ? 8 : 4;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(per_record) * width);
  while (done < shape.record_limit) {
    const int status = recio::ReadBytes(ReadRequest.data_unit, bytes.data(), bytes.size());
    if (status == recio::kEndOfFile) return EndOfDataBeforeLastRecord(done);
    if (status == recio::kPartialRecord) {
      // The file's length is no whole number of records: its layout is not the one asked for.
      SetMessage(
          recio::FormatLine("('READ - the binary file ends inside record ',I0,'.')", {done + 1}));
      return kPartialBinaryRecordError;
    }
    if (status != recio::kOk) {
      SetMessage(recio::FormatLine("('Unreadable data encountered at record',I7,15X)", {done + 1}));
      return 532;
    }
    for (int i = 1; i <= shape.positions; ++i) {
      int column = i;
      if (!st.binary_columns.empty() && i <= static_cast<int>(st.binary_columns.size()))
        column = st.binary_columns[static_cast<std::size_t>(i - 1)];
      if (column > per_record) column = per_record;
      const unsigned char* at = bytes.data() + static_cast<std::size_t>(column - 1) * width;
      double v = 0.0;
      if (st.binary_double) {
        std::memcpy(&v, at, 8);
      } else {
        float f = 0.0F;
        std::memcpy(&f, at, 4);
        v = f;
      }
      if (!std::isfinite(v)) {  // a NaN or an infinity is no value: missing, and counted
        v = ReadRequest.missing_code;
        ++ReadRequest.converted_count;
      }
      rec.value[static_cast<std::size_t>(i)] = v;
    }
    ++done;
    StoreRecord(done, rec);
    StepProgressBar();
  }
  return 0;
}

// ---------------------------------------------------------------- names

// Cleans a names text (see SplitNamesText) in place: quotes go, blanks become "," (or "_"
// in a comma-separated file), "$" and characters outside the name set become ",", letters
// are upper-cased.
std::string CleanNamesText(std::string_view raw, int csv) {
  std::size_t last = raw.find_last_not_of(' ');
  std::string out;
  if (last == std::string_view::npos) return out;
  out.reserve(last + 1);
  for (std::size_t i = 0; i <= last; ++i) {
    char c = raw[i];
    if (c == '"' || c == '\'') continue;
    if (c == ' ') {
      c = csv ? '_' : ',';
    } else if (c == '$' || c == '`' || static_cast<unsigned char>(c) < 32 ||
               static_cast<unsigned char>(c) > 126) {
      c = ',';
    }
    out.push_back(UpperChar(c));
  }
  return out;
}

// Names from the command: ;NAMES=list or ;NAMES(Xj=name,...).
int NamesFromCommand(std::string_view value, int paren_pos) {
  ReadRequestRecord& rq = ReadRequest;
  if (paren_pos > 0) {
    // (Xj=name, ...): each item renames default variable j.
    int p = paren_pos + 1;
    while (p <= kCommandBufferLength && CommandBuffer[p] != '$' && CommandBuffer[p] != ';') {
      if (CommandBuffer[p] == ',' || CommandBuffer[p] == ')') {
        ++p;
        continue;
      }
      if (CommandBuffer[p] != 'X') return 22;
      int j = 0;
      int digits = 0;
      ++p;
      while (IsDigitChar(CommandBuffer[p]) && digits < 3) {
        j = j * 10 + (CommandBuffer[p] - '0');
        ++p;
        ++digits;
      }
      if (digits == 0 || CommandBuffer[p] != '=' || j < 1 || j > rq.file_variable_count) return 22;
      ++p;
      std::string name;
      while (p <= kCommandBufferLength &&
             std::string_view(",;$)").find(CommandBuffer[p]) == std::string_view::npos) {
        name.push_back(CommandBuffer[p]);
        ++p;
      }
      rq.names[static_cast<std::size_t>(j - 1)] = EngineName(name.substr(0, 8));
      NoteNameAsRead(j, name);
    }
    return 0;
  }
  std::vector<std::string> items;
  std::size_t start = 0;
  const std::size_t stop = std::min(value.find(')'), value.size());
  while (start <= stop) {
    std::size_t comma = value.find(',', start);
    if (comma == std::string_view::npos || comma > stop) comma = stop;
    items.emplace_back(value.substr(start, comma - start));
    start = comma + 1;
  }
  const int needed = rq.file_variable_count + (rq.label_column > 0 ? 1 : 0);
  if (static_cast<int>(items.size()) < needed) return kMissingNamesError;
  int i = 0;
  for (int k = 1; k <= needed; ++k) {
    const std::string& item = items[static_cast<std::size_t>(k - 1)];
    if (k == rq.label_column) {
      ObservationLabelTable.variable_name = EngineName(item.substr(0, 8));
      continue;
    }
    rq.names[static_cast<std::size_t>(i++)] = EngineName(item.substr(0, 8));
    NoteNameAsRead(i, item);
  }
  return 0;
}

// Writes the name list into VariableNameTable in read mode.
void PublishNames() {
  const ReadRequestRecord& rq = ReadRequest;
  if (!rq.read_mode) return;
  for (int i = 1; i <= rq.file_variable_count; ++i) {
    const int slot = rq.variable_base + i + 1;
    if (slot > kVariableNameSlots) break;
    SetVariableName(slot, rq.names[static_cast<std::size_t>(i - 1)]);
  }
}

// The number of fields of a normalised line (commas + 1).
int CountFields(const std::string& normalized) {
  return static_cast<int>(std::count(normalized.begin(), normalized.end(), ',')) + 1;
}

// The records left in the data file after reading stopped at the data area's rows: the
// non-blank lines of a free-format file (up to ENDDATA), the whole records of a binary file;
// 0 for formatted files.
int CountRecordsLeft(int positions) {
  const ReadRequestRecord& rq = ReadRequest;
  const TextReaderStateRecord& st = TextReaderState;
  long long left = 0;
  if (rq.kind == DataFileKind::kBinary) {
    const int per_record = st.binary_size > 0 ? st.binary_size : positions;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(per_record) *
                                     (st.binary_double ? 8 : 4));
    while (recio::ReadBytes(rq.data_unit, bytes.data(), bytes.size()) == recio::kOk) ++left;
  } else if (!st.blanks && st.format_text.empty()) {
    std::string line;
    for (int status; (status = recio::ReadLine(rq.data_unit, line)) == recio::kOk ||
                     status == recio::kLineTooLong;) {
      if (IsEndDataLine(line)) break;
      if (line.find_first_not_of(" \t\r") != std::string::npos) ++left;
    }
  }
  return static_cast<int>(std::min<long long>(left, 2000000000LL));
}

}  // namespace

// ---------------------------------------------------------------- public routines

void ResetTextReaderState() {
  TextReaderState = TextReaderStateRecord{};
}

// literal -> [+|-] digits-and-one-point [(E|D) [+|-] 1..3 digits]
bool ParseDataLiteral(std::string_view text, double& value) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  if (b == e) return false;
  const char* s = text.data() + b;
  const std::size_t n = e - b;
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') i = 1;
  // The digits before and after the point, as one integer (exact while there are at most 15;
  // a second point is no number: it stands where only an exponent may).
  std::uint64_t mantissa = 0;
  const std::size_t integer_from = i;
  for (; i < n && IsDigitChar(s[i]); ++i)
    mantissa = mantissa * 10 + static_cast<unsigned>(s[i] - '0');
  int digits = static_cast<int>(i - integer_from);
  int fraction_digits = 0;
  if (i < n && s[i] == '.') {
    const std::size_t fraction_from = ++i;
    for (; i < n && IsDigitChar(s[i]); ++i)
      mantissa = mantissa * 10 + static_cast<unsigned>(s[i] - '0');
    fraction_digits = static_cast<int>(i - fraction_from);
    digits += fraction_digits;
  }
  if (digits == 0) return false;
  std::size_t exponent_at = n;
  int exponent = 0;
  if (i < n) {
    const char c = s[i];
    if (c != 'E' && c != 'e' && c != 'D' && c != 'd') return false;
    exponent_at = i++;
    const bool negative = i < n && s[i] == '-';
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    int exponent_digits = 0;
    for (; i < n && IsDigitChar(s[i]); ++i) {
      ++exponent_digits;
      exponent = std::min(exponent * 10 + (s[i] - '0'), kExponentCeiling);
    }
    if (i != n || exponent_digits == 0) return false;
    if (negative) exponent = -exponent;
  }
  // At most 15 digits and a power of ten within 22: the digits and the power are exact
  // doubles and one multiplication or division rounds their value correctly, which is the
  // value from_chars gives.
  if (digits <= kExactDigits) {
    const int power = exponent - fraction_digits;
    if (power >= -kExactPowers && power <= kExactPowers) {
      const double m = static_cast<double>(mantissa);
      const double v = power >= 0 ? m * kPowersOfTen[power] : m / kPowersOfTen[-power];
      value = s[0] == '-' ? -v : v;
      return true;
    }
  }
  const char* first = s[0] == '+' ? s + 1 : s;
  const char* last = s + n;
  std::from_chars_result r{};
  if (exponent_at < n && (s[exponent_at] == 'D' || s[exponent_at] == 'd')) {
    std::string copy(first, last);
    copy[exponent_at - static_cast<std::size_t>(first - s)] = 'E';
    r = std::from_chars(copy.data(), copy.data() + copy.size(), value);
    if (r.ec == std::errc() && r.ptr != copy.data() + copy.size()) return false;
  } else {
    r = std::from_chars(first, last, value);
    if (r.ec == std::errc() && r.ptr != last) return false;
  }
  if (r.ec == std::errc() && std::isfinite(value)) return true;
  if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) return false;
  // Beyond a double's range: the decimal exponent of the first significant digit tells an
  // overflow from an underflow.
  int leading = 0;  // the place of the first significant digit: 1 for units, 0 for tenths
  bool significant = false;
  int place = static_cast<int>(digits - fraction_digits);
  for (std::size_t k = integer_from; k < exponent_at && !significant; ++k) {
    if (s[k] == '.') continue;
    if (s[k] != '0') {
      significant = true;
      leading = place;
    }
    --place;
  }
  const bool negative = s[0] == '-';
  if (significant && leading + exponent > 0)
    value = negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
  else
    value = 0.0;
  return true;
}

// NormalizeDataLine, on the line:
// 1. tabs become ","; 2. a first " ," or ". " / ".," becomes "*", a final "," gets "*" after
// it, every "." between blanks or commas becomes "*"; 3. the line ends at its last non-blank
// and gets "$"; 4. a field of blanks between commas gets "*"; 5. a blank after a character
// other than blank and "," becomes "^", then blanks go; 6. double quotes and the commas
// between them go, two commas in a row get "*" between them; 7. "^" becomes "," (or " " when
// the line has no comma, and always in a comma-separated file); 8. a line without commas
// whose values are separated by blanks gets commas there (space delimited).
void NormalizeDataLine(std::string& line, int csv, int& blank, int& space_delimited) {
  blank = 0;
  for (char& c : line)
    if (c == '\t') c = ',';
  auto at = [&](std::size_t i) { return i < line.size() ? line[i] : ' '; };
  const std::size_t last = line.find_last_not_of(' ');
  if (last == std::string::npos) {
    blank = 1;
    return;
  }
  line.resize(last + 1);
  if (line[0] == ' ' && at(1) == ',') line[0] = '*';
  if (line[0] == '.' && (at(1) == ' ' || at(1) == ',')) line[0] = '*';
  if (line.back() == ',') line.push_back('*');
  for (std::size_t i = 1; i + 1 <= line.size(); ++i) {
    if (line[i] != '.') continue;
    const char l = line[i - 1];
    const char r = at(i + 1);
    if ((l == ' ' || l == ',') && (r == ' ' || r == ',')) line[i] = '*';
  }
  // A field of blanks only between commas gets "*".
  std::size_t field_start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] != ',') continue;
    if (i < line.size() && i > field_start) {
      bool only_blanks = true;
      for (std::size_t k = field_start; k < i; ++k) only_blanks = only_blanks && line[k] == ' ';
      if (only_blanks) line[field_start] = '*';
    }
    field_start = i + 1;
  }
  // A blank after a character other than blank and "," becomes "^", then the blanks go.
  std::string out;
  out.reserve(line.size() + 8);
  char previous = ' ';
  for (char c : line) {
    if (c == ' ') {
      if (previous != ' ' && previous != ',') out.push_back('^');
    } else {
      out.push_back(c);
    }
    previous = c;
  }
  // Double quotes and the commas between them go; two commas in a row get "*" between them.
  line.clear();
  bool in_quotes = false;
  for (char c : out) {
    if (c == '"') {
      in_quotes = !in_quotes;
      continue;
    }
    if (c == ',' && in_quotes) continue;
    if (c == ',' && !line.empty() && line.back() == ',') line.push_back('*');
    line.push_back(c);
  }
  // A "^" before a comma or at the end marks blanks that padded a field, not a token's end:
  // it goes, so that "1 ,2" keeps its two fields.
  {
    std::size_t k = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '^' && (i + 1 == line.size() || line[i + 1] == ',' || line[i + 1] == '^'))
        continue;
      line[k++] = line[i];
    }
    line.resize(k);
  }
  if (line.empty()) {
    blank = 1;
    return;
  }
  const bool has_comma = line.find(',') != std::string::npos;
  const char caret = (!csv && has_comma) ? ',' : ' ';
  for (char& c : line)
    if (c == '^') c = caret;
  if (!has_comma && line.find(' ') != std::string::npos) {
    for (char& c : line)
      if (c == ' ') c = ',';
    space_delimited = 1;
  }
  line.push_back('$');
}

void ConvertSemicolonLine(std::string& line, int semicolon_mode) {
  if (!semicolon_mode) return;
  for (char& c : line) {
    if (c == ',')
      c = '.';
    else if (c == ';')
      c = ',';
  }
}

std::vector<std::string> SplitNamesText(std::string_view text, int csv, int& semicolon_mode,
                                        int& first_empty, std::vector<std::string>* whole) {
  std::string clean = CleanNamesText(text, csv);
  if (std::count(clean.begin(), clean.end(), ';') > 1) {
    semicolon_mode = 1;
    ConvertSemicolonLine(clean, 1);
  }
  first_empty = !clean.empty() && clean.front() == ',' ? 1 : 0;
  std::vector<std::string> names;
  if (whole != nullptr) whole->clear();
  std::size_t start = 0;
  while (start <= clean.size()) {
    std::size_t comma = clean.find(',', start);
    if (comma == std::string::npos) comma = clean.size();
    if (comma > start) {
      names.emplace_back(clean.substr(start, std::min<std::size_t>(comma - start, 8)));
      if (whole != nullptr) whole->emplace_back(clean.substr(start, comma - start));
    }
    start = comma + 1;
  }
  return names;
}

// ---------------------------------------------------------------- formats

namespace {

// Each item of a group (items separated by commas) through add_item, in order: the first
// nonzero code it returns, or 0.
template <typename AddItem>
int AddGroupItems(std::string_view group, AddItem& add_item) {
  std::size_t g = 0;
  while (g <= group.size()) {
    std::size_t comma = group.find(',', g);
    if (comma == std::string_view::npos) comma = group.size();
    if (const int code = add_item(group.substr(g, comma - g)); code != 0) return code;
    g = comma + 1;
  }
  return 0;
}

}  // namespace

// item-list -> item {"," item | "/" item}; item -> [r]Fw.d | nX | N(item-list)
int ParseBlanksFormat(std::string_view format) {
  TextReaderStateRecord& st = TextReaderState;
  st.blanks_map.clear();
  if (format.empty() || format.front() != '(') return 6;
  const std::size_t close = format.rfind(')');
  if (close == std::string_view::npos || close == 0) return 6;
  std::string_view body = format.substr(1, close - 1);
  while (!body.empty() && body.front() == '/') {
    ++st.skip_before;
    body.remove_prefix(1);
  }
  while (!body.empty() && body.back() == '/') {
    ++st.skip_after;
    body.remove_suffix(1);
  }
  int line = 1;
  int column = 1;
  // One plain item (no group): adds its fields r times.
  auto add_item = [&](std::string_view item) -> int {
    if (item.empty()) return 0;
    const char last = UpperChar(item.back());
    if (last == 'X') {
      int n = 0;
      const auto r = std::from_chars(item.data(), item.data() + item.size() - 1, n);
      if (r.ec != std::errc() || r.ptr != item.data() + item.size() - 1 || n <= 0) return 6;
      column += n;
      return column - 1 > kBlanksMaxColumn ? 18 : 0;
    }
    std::size_t f = 0;
    while (f < item.size() && UpperChar(item[f]) != 'F') ++f;
    if (f == item.size()) return 6;
    int repeat = 1;
    if (f > 0) {
      const auto r = std::from_chars(item.data(), item.data() + f, repeat);
      if (r.ec != std::errc() || r.ptr != item.data() + f || repeat <= 0) {
        SetMessage("FORMAT in READ;BLANKS. Repetition N(...). Error reading N.");
        return 330;
      }
    }
    const std::string_view wd = item.substr(f + 1);
    double w_d = 0.0;
    if (!ParseDataLiteral(wd, w_d) || w_d <= 0.9) return 6;
    if (w_d > kBlanksMaxColumn + 1.0) return 18;  // wider than a line may be
    const int width = static_cast<int>(w_d);
    const std::size_t point = wd.find('.');
    const int decimals =
        point != std::string_view::npos && point + 1 < wd.size() && IsDigitChar(wd[point + 1])
            ? wd[point + 1] - '0'
            : 0;
    for (int k = 0; k < repeat; ++k) {
      if (static_cast<int>(st.blanks_map.size()) >= kBlanksMaxEntries) return 6;
      st.blanks_map.push_back({line, column, width, decimals});
      column += width;
      if (column - 1 > kBlanksMaxColumn) return 18;
    }
    return 0;
  };
  std::size_t p = 0;
  std::size_t item_start = 0;
  char previous = ',';
  while (p <= body.size()) {
    const char c = p < body.size() ? body[p] : ',';
    if (c == '(') {
      // N(group): N before the "(", the group up to its ")".
      int n = 0;
      const auto r = std::from_chars(body.data() + item_start, body.data() + p, n);
      if (r.ec != std::errc() || r.ptr != body.data() + p || n <= 0) {
        SetMessage("FORMAT in READ;BLANKS. Repetition N(...). Error reading N.");
        return 330;
      }
      const std::size_t end = body.find(')', p + 1);
      if (end == std::string_view::npos) return 6;
      const std::string_view group = body.substr(p + 1, end - p - 1);
      if (group.find('(') != std::string_view::npos) {
        SetMessage("FORMAT in READ;BLANKS.Parens may not be nested to 3 levels.");
        return 329;
      }
      if (group.find('/') != std::string_view::npos) {
        SetMessage("FORMAT in READ;BLANKS.Slash format may not be inside parens");
        return 328;
      }
      for (int k = 0; k < n; ++k)
        if (const int code = AddGroupItems(group, add_item); code != 0) return code;
      p = end + 1;
      item_start = p;
      previous = ')';
      continue;
    }
    if (c == ',' || c == '/') {
      if (previous != ')') {
        if (const int code = add_item(body.substr(item_start, p - item_start)); code != 0)
          return code;
      }
      if (c == '/') {
        ++line;
        column = 1;
        if (line > kBlanksMaxLines) return 6;
      }
      previous = c;
      ++p;
      item_start = p;
      continue;
    }
    previous = c;
    ++p;
  }
  if (st.blanks_map.empty()) return 6;
  st.blanks_lines = line;
  return 0;
}

int SetUpFormat(std::string_view value, bool has_format, bool has_equals, bool blanks) {
  TextReaderStateRecord& st = TextReaderState;
  const ReadRequestRecord& rq = ReadRequest;
  if (blanks) {
    if (!has_format || value.empty()) return 11;
    st.blanks = 1;
    if (const int code = ParseBlanksFormat(value); code != 0) return code;
    st.format_text = "(BLANKS CONVERTED)";
    st.format_switch = 1;
    return 0;
  }
  if (!has_format || rq.kind != DataFileKind::kText) return 0;
  if (!has_equals) return 6;
  if (!value.empty() && value.front() == '(' && value.back() == ')') {
    st.format_text = WithoutBlanks(value);
    st.format_switch = 1;
    return 0;
  }
  if (value.size() == 1 && value.back() >= '1' && value.back() <= '5') {
    st.format_switch = -(value.back() - '0');
    return 0;
  }
  return 6;
}

// item -> a | a-b, separated by ","
int SetUpBinaryColumns() {
  TextReaderStateRecord& st = TextReaderState;
  const ReadRequestRecord& rq = ReadRequest;
  std::string_view size_text;
  if (!FindSubcommandValue("SIZE", size_text)) return 0;
  double size = 0.0;
  if (!ParseDataLiteral(size_text, size) || size < 1 || size > kRowBufferValues) return 526;
  st.binary_size = static_cast<int>(std::lround(size));
  std::string_view list;
  const bool cols_found = FindSubcommandValue("COLS", list);
  std::vector<int> columns;
  bool valid = cols_found;
  std::size_t p = 0;
  while (valid && p <= list.size()) {
    std::size_t comma = list.find(',', p);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view item = list.substr(p, comma - p);
    const std::size_t dash = item.find('-');
    int a = 0;
    int b = 0;
    const auto ra = std::from_chars(item.data(), item.data() + std::min(dash, item.size()), a);
    valid = ra.ec == std::errc() && ra.ptr == item.data() + std::min(dash, item.size());
    b = a;
    if (valid && dash != std::string_view::npos) {
      const auto rb = std::from_chars(item.data() + dash + 1, item.data() + item.size(), b);
      valid = rb.ec == std::errc() && rb.ptr == item.data() + item.size() && a < b;
    }
    for (int c = a; valid && c <= b; ++c) {
      valid = c >= 1 && c <= st.binary_size && (columns.empty() || c > columns.back());
      columns.push_back(c);
    }
    p = comma + 1;
  }
  valid = valid && static_cast<int>(columns.size()) == rq.file_variable_count;
  if (valid) {
    st.binary_columns = std::move(columns);
    return 0;
  }
  if (st.binary_size > rq.file_variable_count) {
    SetMessage("Extract from binary file. You must give COLS=...");
    return 526;
  }
  return 0;
}

int ReadVariableNames() {
  ReadRequestRecord& rq = ReadRequest;
  TextReaderStateRecord& st = TextReaderState;
  std::string line;
  // A format in the first k lines of the file comes before the names.
  if (st.format_switch < 0) {
    std::string format;
    for (int k = 0; k < -st.format_switch; ++k) {
      const int status = ReadDataLine(line);
      if (status == recio::kLineTooLong) return LineTooLong();
      if (status != recio::kOk) return 10;
      format += line.substr(0, kFormatLineLength);
    }
    st.format_text = WithoutBlanks(format);
  }
  std::string_view value;
  int value_pos = 0;
  const bool found = FindSubcommandValue("NAME", value, &value_pos);
  const bool has_equals = value_pos > 0;
  int paren_pos = 0;
  if (found) {
    // NAMES(Xj=name,...): the "(" directly after the key's word.
    int pos = 0;
    int end = 0;
    FindSubcommand("NAME", pos, end);
    int p = pos + 4;
    if (CommandBuffer[p] == 'S') ++p;
    if (CommandBuffer[p] == '(') paren_pos = p;
    if (paren_pos == 0 && !has_equals) return kMissingNamesError;
  }
  int name_lines = 0;
  if (found && paren_pos == 0 && !value.empty() && IsDigitChar(value.front())) {
    double n = 0.0;
    if (!ParseDataLiteral(value, n)) return 22;
    if (n >= kMaxNameLines + 1) return 326;
    name_lines = static_cast<int>(std::lround(n));
    if (name_lines >= kMaxNameLines + 1) return 326;
    if (name_lines == 0) return 0;
  } else if (found) {
    if (const int code = NamesFromCommand(value, paren_pos); code != 0) return code;
    PublishNames();
    return 0;
  } else if (rq.nvar_given || rq.kind == DataFileKind::kBinary) {
    return 0;  // the default names stay
  } else {
    name_lines = 1;
  }
  if (rq.kind == DataFileKind::kBinary) return 0;
  rq.name_lines = name_lines;
  std::string text;
  for (int k = 0; k < name_lines; ++k) {
    const int status = ReadDataLine(line);
    if (status == recio::kLineTooLong) return LineTooLong();
    if (status != recio::kOk) return 10;
    if (k > 0) text.push_back(',');
    text += line;
  }
  int first_empty = 0;
  std::vector<std::string> whole;
  std::vector<std::string> names =
      SplitNamesText(text, rq.csv, rq.semicolon_mode, first_empty, &whole);
  rq.first_heading_empty = first_empty;
  if (!names.empty())
    ObservationLabelTable.variable_name = first_empty ? EngineName() : EngineName(names.front());
  if (rq.label_column > 0 && rq.label_column <= static_cast<int>(names.size()) && !first_empty) {
    names.erase(names.begin() + (rq.label_column - 1));
    whole.erase(whole.begin() + (rq.label_column - 1));
  }
  const int count = static_cast<int>(names.size());
  if (name_lines == 1 && !rq.nvar_given) {
    if (count == 0) return kMissingNamesError;
    if (count > kMaxFileVariables) {  // never cut in silence
      int err = 0;
      ReportError(kTooManyVariablesError, err);
      ReportErrorDetail(
          recio::FormatLine("('The file has',I6,' variables; the data area holds at most',I4,'.')",
                            {count, kMaxFileVariables}));
      return kAlreadyReported;
    }
    rq.file_variable_count = count;
    rq.names.assign(static_cast<std::size_t>(rq.file_variable_count), EngineName());
  } else if (count < rq.file_variable_count) {
    return kMissingNamesError;
  }
  for (int i = 1; i <= rq.file_variable_count; ++i) {
    rq.names[static_cast<std::size_t>(i - 1)] = EngineName(names[static_cast<std::size_t>(i - 1)]);
    NoteNameAsRead(i, whole[static_cast<std::size_t>(i - 1)]);
  }
  PublishNames();
  return 0;
}

int CheckImportLines() {
  ReadRequestRecord& rq = ReadRequest;
  if (rq.kind != DataFileKind::kText) return 0;
  const bool import = rq.import_switch != 0;
  // READ takes only the unmistakable label column: an empty first heading over rows with one
  // field more than there are names (a comma-separated file written with row names). Read as
  // values, the row names would fill the first variable, every name would sit one column off
  // and the last column would be dropped.
  if (!import &&
      (rq.name_lines != 1 || !rq.first_heading_empty || rq.label_column > 0 || rq.nvar_given))
    return 0;
  std::string line;
  int lines_read = 0;
  // A names line that held data: its second name (the first when it is the only one) starts
  // with ".", "+", "-" or a digit.
  if (import && rq.name_lines == 1 && !rq.names.empty()) {
    const EngineName& probe = rq.names[rq.names.size() > 1 ? 1 : 0];
    const char c = probe[0];
    if (c == '.' || c == '+' || c == '-' || IsDigitChar(c)) {
      for (int i = 1; i <= rq.file_variable_count; ++i)
        rq.names[static_cast<std::size_t>(i - 1)] =
            EngineName("X" + std::to_string(rq.variable_base + i));
      rq.names_as_read.clear();
      ObservationLabelTable.variable_name = EngineName();
      rq.first_heading_empty = 0;
      UnreadDataLine();
      rq.name_lines = 0;
      PublishNames();
    }
  }
  if (rq.label_column > 0) return 0;
  // The first data line: a label column when it starts with a letter (A to Z, a to f) or "_".
  const int status = ReadDataLine(line);
  if (status == recio::kLineTooLong) return LineTooLong();
  if (status != recio::kOk) return 0;
  ++lines_read;
  int blank = 0;
  int spaces = 0;
  NormalizeDataLine(line, rq.csv, blank, spaces);
  ConvertSemicolonLine(line, rq.semicolon_mode);
  for (int k = 0; k < lines_read; ++k) UnreadDataLine();
  if (blank) return 0;
  const char c = line.front();
  const bool text_first = import && (c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'f'));
  const int fields = CountFields(line);
  const int names = rq.file_variable_count;
  const bool from_names_line = rq.name_lines > 0;
  // The names name the values only when the row has one more field than there are names, or
  // when the names line's first heading was empty (the label column's own heading).
  const bool extra_field = from_names_line && fields == names + 1;
  const bool label_heading_empty = from_names_line && rq.first_heading_empty;
  if (!(text_first && names > 1) && !(label_heading_empty && extra_field)) return 0;
  rq.label_column = 1;
  rq.labels_declared = 1;
  PrepareLabelColumn(1);
  if (from_names_line && !extra_field && !label_heading_empty) {
    // The first name heads the label column: the names move one place to the left.
    rq.names.erase(rq.names.begin());
    rq.names.push_back(EngineName());
    if (!rq.names_as_read.empty()) rq.names_as_read.erase(rq.names_as_read.begin());
  }
  if (!from_names_line || !extra_field) rq.file_variable_count = std::max(names - 1, 0);
  if (label_heading_empty) ObservationLabelTable.variable_name = EngineName();
  if (!from_names_line) {
    for (int i = 1; i <= rq.file_variable_count; ++i)
      rq.names[static_cast<std::size_t>(i - 1)] =
          EngineName("X" + std::to_string(rq.variable_base + i));
    rq.names_as_read.clear();
  }
  PublishNames();
  return 0;
}

int ProbeFormat() {
  ReadRequestRecord& rq = ReadRequest;
  TextReaderStateRecord& st = TextReaderState;
  if (rq.kind != DataFileKind::kText || st.blanks || st.format_switch != 0) return 0;
  // Comma- and tab-separated files hold no format.
  if (rq.csv || rq.tsv) return 0;
  std::string line;
  const int status = ReadDataLine(line);
  if (status != recio::kOk) {
    if (status == recio::kEndOfFile) return 0;  // the record loop reports the empty file
    return status == recio::kLineTooLong ? LineTooLong() : 10;
  }
  std::string text = line.substr(0, kFormatLineLength);
  if (text.find('(') == std::string::npos) {
    UnreadDataLine();
    return 0;
  }
  auto balance = [](const std::string& t) {
    return std::count(t.begin(), t.end(), '(') - std::count(t.begin(), t.end(), ')');
  };
  for (int k = 1; balance(text) != 0; ++k) {
    if (k >= 6) return 333;
    const int more = ReadDataLine(line);
    if (more != recio::kOk) return 10;
    text += line.substr(0, kFormatLineLength);
  }
  st.format_text = WithoutBlanks(text);
  st.format_switch = 1;
  return 0;
}

int SetUpTagsAndRecode() {
  ReadRequestRecord& rq = ReadRequest;
  TextReaderStateRecord& st = TextReaderState;
  auto find_position = [&](const EngineName& name) {
    for (int i = 1; i <= rq.file_variable_count; ++i)
      if (rq.names[static_cast<std::size_t>(i - 1)] == name) return i;
    return 0;
  };
  std::string_view tag;
  if (FindSubcommandValue("TAGS", tag)) {
    const std::string full(tag);
    const int position = find_position(EngineName(full.substr(0, 8)));
    if (position == 0) {
      SetMessage("Did not find tags name among variables in READ.");
      return 529;
    }
    st.tag_position = position;
    const std::string bracketed = "[" + full.substr(0, std::min<std::size_t>(full.size(), 6)) + "]";
    const EngineName tag_name(bracketed);
    rq.names[static_cast<std::size_t>(position - 1)] = tag_name;
    if (rq.read_mode) SetVariableName(rq.variable_base + position + 1, tag_name);
    ObservationTagTable.set[1].name = tag_name;
    ObservationTagTable.count = 0;
    if (full.size() > 6) {
      int err = 0;
      ReportContinuingText(529,
                           recio::FormatLine("('Tags name was too long. Truncated to ',A8)",
                                             {std::string(tag_name.padded())}),
                           err);
    }
  }
  int pos = 0;
  int end = 0;
  FindSubcommand("RECO", pos, end);
  if (pos == 0) return 0;
  int p = pos;
  while (p < end && CommandBuffer[p] != '(') ++p;
  ++p;  // the first variable's name starts here
  while (st.recodes.size() < kRecodeVariables && p < end) {
    int open = p;
    while (open < end && open - p <= 8 && CommandBuffer[open] != '(') ++open;
    if (CommandBuffer[open] != '(' || open == p) {
      SetMessage("RECODE must begin with NAME(...=...,...))");
      return 529;
    }
    RecodeVariable r;
    r.position = find_position(EngineName(CommandBuffer.View(p, open - 1)));
    if (r.position == 0) {
      SetMessage("Variable specified for recode is not in NAMES=...");
      return 714;
    }
    int close = open + 1;
    while (close < end && CommandBuffer[close] != ')') ++close;
    if (CommandBuffer[close] != ')') {
      SetMessage("Closing parenthesis not found where expected.");
      return 531;
    }
    int q = open + 1;
    int pair = 0;
    while (q < close) {
      int comma = q;
      while (comma < close && CommandBuffer[comma] != ',') ++comma;
      const std::string_view item = CommandBuffer.View(q, comma - 1);
      const std::size_t eq = item.find('=');
      ++pair;
      if (eq == std::string_view::npos) {
        SetMessage("Expected to find STRING=value in recode. No =");
        return pair == 1 ? 531 : 530;
      }
      double v = 0.0;
      int iv = 0;
      int err = 0;
      ParseNumericValue(q + static_cast<int>(eq) + 1, v, iv, 0, err);
      if (err != 0) {
        SetMessage("Invalid number given for recode. Unable to recode");
        return 530;
      }
      if (static_cast<int>(r.text.size()) < kRecodePairs) {
        r.text.emplace_back(item.substr(0, std::min<std::size_t>(eq, 16)));
        r.value.push_back(v);
      }
      q = comma + 1;
    }
    st.recodes.push_back(std::move(r));
    p = close + 1;
    if (CommandBuffer[p] == '/') {
      ++p;
      continue;
    }
    break;
  }
  return 0;
}

int ReadDataRecords() {
  ReadRequestRecord& rq = ReadRequest;
  const TextReaderStateRecord& st = TextReaderState;
  const LoopShape shape = ShapeOfLoop();
  if (shape.positions > kRowBufferValues) {
    SetMessage("READ - a record holds more than 2,000 values.");
    return 532;
  }
  RecordBuffer rec;
  rec.value.assign(static_cast<std::size_t>(shape.positions) + 2, rq.missing_code);
  rec.label.reserve(kObservationLabelLength);
  StartProgressBar(shape.record_limit);
  int done = 0;
  int code = 0;
  if (rq.kind == DataFileKind::kBinary)
    code = ReadBinaryRecords(shape, rec, done);
  else if (st.blanks)
    code = ReadBlanksRecords(shape, rec, done);
  else if (!st.format_text.empty())
    code = ReadFormattedRecords(shape, rec, done);
  else
    code = ReadFreeFormatRecords(shape, rec, done);
  HideProgressBar();
  if (st.short_rows > 0) {
    int err = 0;
    ReportErrorText(
        kShortRowsWarning,
        st.short_rows == 1
            ? std::string("1 row had too few values; missing values fill it.")
            : recio::FormatLine("(I0,' rows had too few values; missing values fill them.')",
                                {st.short_rows}),
        err);
  }
  if (code == 0 && !rq.end_of_file_seen && !rq.by_variable) {
    rq.rows_to_store = done;
    // The record count came from the data area's rows, not from the command: records left
    // in the file are counted, so that the warning says how many would not fit.
    if (!rq.nobs_given && !rq.from_command_stream)
      rq.record_count = done + CountRecordsLeft(shape.positions);
  }
  return code;
}

long long CountInStreamLines() {
  const CommandReaderStateRecord& reader = CommandReaderState;
  const auto k = static_cast<std::size_t>(reader.command_lines_read);
  if (k >= reader.command_line_starts.size()) return 0;
  std::FILE* f = std::fopen(CommandFileName.c_str(), "rb");
  if (f == nullptr) return -1;
  std::fseek(f, static_cast<long>(reader.command_line_starts[k] - 1), SEEK_SET);
  long long lines = 0;
  int blank_run = 0;
  std::string line;
  for (int c = std::fgetc(f);; c = std::fgetc(f)) {
    if (c != EOF && c != '\n') {
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (c == EOF && line.empty()) break;
    if (IsEndDataLine(line)) break;
    const bool blank = line.find_first_not_of(" \r") == std::string::npos;
    blank_run = blank ? blank_run + 1 : 0;
    if (blank_run >= 2) break;
    ++lines;
    line.clear();
    if (c == EOF) break;
  }
  std::fclose(f);
  return lines;
}

long long CountRemainingLines(const std::string& path, int head_lines) {
  // A large file is counted on several threads (the same count).
  if (const long long lines = CountFileLinesInParallel(path); lines >= 0)
    return std::max(0LL, lines - head_lines);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return -1;
  std::vector<char> buffer(1 << 20);
  long long newlines = 0;
  char last = '\n';
  bool any = false;
  // Where the current line began, counted from the file's start: the count stops at a line
  // longer than a data line may be (the reading reports it), so that a device such as
  // /dev/zero is not counted for ever.
  long long line_start = 0;
  long long offset = 0;
  for (bool runaway = false; !runaway;) {
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), f);
    if (n == 0) break;
    any = true;
    const char* p = buffer.data();
    const char* end = p + n;
    while ((p = static_cast<const char*>(
                std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr) {
      ++newlines;
      ++p;
      line_start = offset + (p - buffer.data());
    }
    offset += static_cast<long long>(n);
    last = buffer[n - 1];
    runaway = offset - line_start > kDataLineLength + 1;
  }
  std::fclose(f);
  const long long lines = newlines + (any && last != '\n' ? 1 : 0);
  return std::max(0LL, lines - head_lines);
}

}  // namespace tbk
