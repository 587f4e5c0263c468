// Text and binary data files for READ (see text_data_reader.h). The record loop reads a line
// into a reused buffer, normalises it (a plain line of numbers and commas needs no rewriting),
// splits it at commas and parses each field with std::from_chars straight into the row
// buffer; nothing is allocated per field or per record.
// This file holds the value and line parsing the stages share and the line counts; the set-up
// is in text_data_reader_setup.cpp, the record loops in text_data_reader_records.cpp.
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

namespace {

using namespace text_reader_detail;

// An exponent beyond any double's: larger ones read as this (the value is out of range
// either way).
constexpr int kExponentCeiling = 100000;
// The numbers a double holds exactly: integers of up to 15 digits, and powers of ten up to 22.
constexpr int kExactDigits = 15;
constexpr int kExactPowers = 22;
constexpr double kPowersOfTen[kExactPowers + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kNulByteError = 863;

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

void HandleTextValue(TextReaderStateRecord& st, int position, std::string_view field,
                     double& value) {
  value = st.request->missing_code;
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
  ++st.request->converted_count;
}

void FillShortRow(TextReaderStateRecord& st, RecordBuffer& rec, int field, int needed, int label) {
  for (int f = field + 1; f <= needed; ++f) {
    if (f == label) {
      rec.label.clear();
      continue;
    }
    rec.value[static_cast<std::size_t>(label > 0 && f > label ? f - 1 : f)] =
        st.request->missing_code;
  }
  ++st.short_rows;
}

// Stores record k (1-based) from the row buffer.
void StoreRecord(ReadRequestRecord& rq, int k, const RecordBuffer& rec) {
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
    for (int i = 1; i <= rq.columns_to_store; ++i) PlaceReaderCell(rq, k, i, v[i]);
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
int EndOfDataBeforeLastRecord(ReadRequestRecord& rq, int n) {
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

// ---------------------------------------------------------------- public routines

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