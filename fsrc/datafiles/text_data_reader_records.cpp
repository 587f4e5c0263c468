// READ and IMPORT, reading stage: the data lines and the record loops (free format,
// formatted, blank-delimited columns and binary) that store the records.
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
#include "fsrc/datafiles/text_data_reader_internal.h"
#include "fsrc/datafiles/text_reader_internals.h"
#include "fsrc/transform/reject_include.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

constexpr int kPartialBinaryRecordError = 864;
constexpr int kShortRowsWarning = 1161;
constexpr int kInStreamEndWarning = 1164;
using text_reader_detail::kNulInLine;

}  // namespace

namespace text_data_reader_internal {

// One line of the data unit. Returns recio's status; a line longer than 10,000 characters
// is refused with its own error. In-stream data end at the bridge's own closing line (no run
// text is left after it): that line is given back to the command reader, and a warning says
// that the data ran into the end of the input without ENDDATA.
int ReadDataLine(TextReaderStateRecord& ts, std::string& line) {
  if (!ts.request->from_command_stream) return recio::ReadLine(ts.request->data_unit, line);
  int done = 0;
  const int status = ReadCommandStreamLine(ts.request->data_unit, line, done);
  if (status != recio::kOk || done != 1) return status;
  UnreadCommandStreamLine(ts.request->data_unit);
  line.clear();
  if (!ts.run_text_ended) {
    ts.run_text_ended = 1;
    int err = 0;
    ReportErrorText(kInStreamEndWarning,
                    "READ: in-stream data reached the end of input (no ENDDATA).", err);
  }
  return recio::kEndOfFile;
}

}  // namespace text_data_reader_internal

namespace {

using namespace text_reader_detail;
using text_data_reader_internal::ReadDataLine;

// A line of records: as ReadDataLine, and a NUL byte (a binary or UTF-16 file read as text)
// gives kNulInLine.
int ReadRecordLine(TextReaderStateRecord& ts, std::string& line) {
  const int status = ReadDataLine(ts, line);
  if (status == recio::kOk && line.find('\0') != std::string::npos) return kNulInLine;
  return status;
}

// ---------------------------------------------------------------- record loops

LoopShape ShapeOfLoop(const ReadRequestRecord& rq) {
  LoopShape s;
  s.records = rq.by_variable ? rq.file_variable_count : rq.record_count;
  s.positions = rq.by_variable ? rq.record_count : rq.file_variable_count;
  s.record_limit = rq.by_variable ? s.records : std::min(s.records, rq.rows_to_store);
  return s;
}

// Free-format records: fields separated by commas (after normalising), records running over
// as many lines as they need.
int ReadFreeFormatRecords(TextReaderStateRecord& st, const LoopShape& shape, RecordBuffer& rec,
                          int& done) {
  ReadRequestRecord& rq = *st.request;
  // A large file is split into lines and parsed on several threads, with the same outcome.
  if (ParallelTextReadApplies(rq)) return ReadFreeFormatRecordsInParallel(st, shape, rec, done);
  const int label = rq.label_column;
  const int fields_needed = shape.positions + (label > 0 ? 1 : 0);
  std::string line;
  int field = 0;  // fields of the current record taken so far
  int blank_run = 0;
  while (done < shape.record_limit) {
    const int status = ReadRecordLine(st, line);
    if (status == recio::kEndOfFile) return EndOfDataBeforeLastRecord(rq, done);
    if (status == recio::kLineTooLong) return LineTooLong();
    if (status == kNulInLine) return NulByteInRecord(done + 1);
    if (status != recio::kOk) return 9;
    if (IsEndDataLine(line)) return EndOfDataBeforeLastRecord(rq, done);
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
      if (++blank_run >= 2) return EndOfDataBeforeLastRecord(rq, done);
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
        if (!ParseDataLiteral(text, v)) HandleTextValue(st, position, text, v);
      }
      if (field == fields_needed) {
        ++done;
        StoreRecord(rq, done, rec);
        StepProgressBar();
        field = 0;
        break;  // the rest of the line is dropped
      }
      if (q == end) break;
      p = q + 1;
    }
    if (delimited && field > 0) {
      FillShortRow(st, rec, field, fields_needed, label);
      ++done;
      StoreRecord(rq, done, rec);
      StepProgressBar();
      field = 0;
    }
  }
  return 0;
}

// Formatted records: one formatted read of the record's values, over as many lines as the
// format takes.
int ReadFormattedRecords(TextReaderStateRecord& st, const LoopShape& shape, RecordBuffer& rec,
                         int& done) {
  std::vector<recio::ReadTarget> targets;
  targets.reserve(static_cast<std::size_t>(shape.positions));
  for (int i = 1; i <= shape.positions; ++i)
    targets.emplace_back(&rec.value[static_cast<std::size_t>(i)]);
  std::vector<std::string> lines;
  while (done < shape.record_limit) {
    lines.clear();
    for (;;) {
      lines.emplace_back();
      const int status = ReadRecordLine(st, lines.back());
      if (status == recio::kEndOfFile) return EndOfDataBeforeLastRecord(*st.request, done);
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
      v = st.request->missing_code;
      ++st.request->converted_count;
    }
    ++done;
    StoreRecord(*st.request, done, rec);
    StepProgressBar();
  }
  return 0;
}

// The value of one ;BLANKS field: trailing blanks of a non-blank field become zeros, then
// the blanks go; no point and d > 0 divides by 10^d. All blank or "." is missing.
double BlanksFieldValue(ReadRequestRecord& rq, std::string_view chars, int decimals) {
  const double missing = rq.missing_code;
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
    ++rq.converted_count;
    return missing;
  }
  if (!point && decimals > 0) v /= std::pow(10.0, decimals);
  return v;
}

int ReadBlanksRecords(TextReaderStateRecord& st, const LoopShape& shape, RecordBuffer& rec,
                      int& done) {
  std::string line;
  auto skip = [&](int n) {
    for (int i = 0; i < n; ++i) {
      const int status = ReadDataLine(st, line);
      if (status != recio::kOk && status != recio::kLineTooLong) return status;
    }
    return static_cast<int>(recio::kOk);
  };
  while (done < shape.record_limit) {
    int status = skip(st.skip_before);
    if (status == recio::kEndOfFile) return EndOfDataBeforeLastRecord(*st.request, done);
    int position = 0;
    std::size_t entry = 0;
    for (int l = 1; l <= st.blanks_lines; ++l) {
      status = ReadRecordLine(st, line);
      if (status == recio::kEndOfFile) return EndOfDataBeforeLastRecord(*st.request, done);
      if (status == kNulInLine) return NulByteInRecord(done + 1);
      if (status != recio::kOk && status != recio::kLineTooLong) return 9;
      if (line.size() > static_cast<std::size_t>(kBlanksLineLength)) line.resize(kBlanksLineLength);
      line.resize(kBlanksLineLength, ' ');
      for (; entry < st.blanks_map.size() && st.blanks_map[entry].line == l; ++entry) {
        const BlanksField& f = st.blanks_map[entry];
        ++position;
        if (position > shape.positions) continue;
        rec.value[static_cast<std::size_t>(position)] =
            BlanksFieldValue(*st.request,
                             std::string_view(line).substr(static_cast<std::size_t>(f.start - 1),
                                                           static_cast<std::size_t>(f.width)),
                             f.decimals);
      }
    }
    for (int i = position + 1; i <= shape.positions; ++i)
      rec.value[static_cast<std::size_t>(i)] = st.request->missing_code;
    ++done;
    StoreRecord(*st.request, done, rec);
    StepProgressBar();
    status = skip(st.skip_after);
    if (status == recio::kEndOfFile && done < shape.record_limit)
      return EndOfDataBeforeLastRecord(*st.request, done);
  }
  return 0;
}

int ReadBinaryRecords(TextReaderStateRecord& st, const LoopShape& shape, RecordBuffer& rec,
                      int& done) {
  const int per_record = st.binary_size > 0 ? st.binary_size : shape.positions;
  const std::size_t width = st.binary_double ? 8 : 4;
  std::vector<unsigned char> bytes(static_cast<std::size_t>(per_record) * width);
  while (done < shape.record_limit) {
    const int status = recio::ReadBytes(st.request->data_unit, bytes.data(), bytes.size());
    if (status == recio::kEndOfFile) return EndOfDataBeforeLastRecord(*st.request, done);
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
        v = st.request->missing_code;
        ++st.request->converted_count;
      }
      rec.value[static_cast<std::size_t>(i)] = v;
    }
    ++done;
    StoreRecord(*st.request, done, rec);
    StepProgressBar();
  }
  return 0;
}

// The records left in the data file after reading stopped at the data area's rows: the
// non-blank lines of a free-format file (up to ENDDATA), the whole records of a binary file;
// 0 for formatted files.
int CountRecordsLeft(TextReaderStateRecord& st, int positions) {
  const ReadRequestRecord& rq = *st.request;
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

int ReadDataRecords(TextReaderStateRecord& st) {
  ReadRequestRecord& rq = *st.request;
  const LoopShape shape = ShapeOfLoop(rq);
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
    code = ReadBinaryRecords(st, shape, rec, done);
  else if (st.blanks)
    code = ReadBlanksRecords(st, shape, rec, done);
  else if (!st.format_text.empty())
    code = ReadFormattedRecords(st, shape, rec, done);
  else
    code = ReadFreeFormatRecords(st, shape, rec, done);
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
      rq.record_count = done + CountRecordsLeft(st, shape.positions);
  }
  return code;
}

}  // namespace tbk
