// The DIF reader (see dif_reader.h). Mode 1 checks TABLE and its pair 0,1 and reads the counts
// of VECTORS and TUPLES; modes 2 and 3 pass the header up to DATA and its two lines, then read
// the tuples the header counts.
#include "fsrc/datafiles/dif_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/sheet_cells.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

constexpr std::string_view kCellWord = "DIF cell";
constexpr std::size_t kItemWidth = 8;  // header and marker lines are compared on 8 characters
constexpr double kLargestCount = 2.0e9;

bool NextLine(std::string& line) {
  return recio::ReadLine(kDataInputUnit, line) == recio::kOk;
}

// The first 8 characters of line, blank-padded, against an item name.
bool IsItem(std::string_view line, std::string_view item) {
  std::string first(line.substr(0, std::min(line.size(), kItemWidth)));
  first.resize(kItemWidth, ' ');
  std::string wanted(item);
  wanted.resize(kItemWidth, ' ');
  return first == wanted;
}

bool NextPair(int& type, double& value) {
  std::string line;
  return NextLine(line) && ParseDifPair(line, type, value);
}

// An item line followed by the pair 0,n with a count n of at least 1.
bool ReadCountItem(std::string_view item, int& count) {
  std::string line;
  int type = 0;
  double value = 0.0;
  if (!NextLine(line) || !IsItem(line, item) || !NextPair(type, value) || type != 0) return false;
  if (!(value >= 1.0 && value < kLargestCount)) return false;
  count = static_cast<int>(std::lround(value));
  return true;
}

// The text of a string line: between its quotes (a doubled quote standing for one), or the
// line itself without surrounding blanks when it is not quoted.
std::string DifString(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  if (line[first] != '"') {
    const std::size_t last = line.find_last_not_of(' ');
    return std::string(line.substr(first, last + 1 - first));
  }
  std::string text;
  for (std::size_t p = first + 1; p < line.size(); ++p) {
    if (line[p] == '"') {
      if (p + 1 < line.size() && line[p + 1] == '"') {
        text.push_back('"');
        ++p;
        continue;
      }
      break;
    }
    text.push_back(line[p]);
  }
  return text;
}

// Mode 1: TABLE, its pair 0,1 and title, then VECTORS and TUPLES with their counts.
int ReadHeader(SheetReaderStateRecord& st) {
  std::string line;
  int type = 0;
  double value = 0.0;
  if (!NextLine(line) || !IsItem(line, "TABLE")) return kReaderUnexpectedFormat;
  if (!NextPair(type, value) || type != 0 || value != 1.0) return kReaderUnexpectedFormat;
  if (!NextLine(line) || !ReadCountItem("VECTORS", st.vectors) || !NextLine(line) ||
      !ReadCountItem("TUPLES", st.tuples))
    return kReaderReadFailure;
  ReadRequestRecord& rq = *st.request;
  rq.file_variable_count = st.vectors;
  rq.record_count = st.tuples;
  if (rq.by_variable) std::swap(rq.record_count, rq.file_variable_count);
  StartProgressBar(rq.record_count);
  return 0;
}

// The header passed: up to DATA, its pair and string lines, and the first -1,0 and BOT.
bool SkipHeader() {
  std::string line;
  do {
    if (!NextLine(line)) return false;
  } while (!IsItem(line, "DATA"));
  int type = 0;
  double value = 0.0;
  return NextLine(line) && NextLine(line) && NextPair(type, value) && type == -1 && value == 0.0 &&
         NextLine(line) && IsItem(line, "BOT");
}

int NumberValue(SheetReaderStateRecord& st, int r, int c, double value, std::string_view indicator,
                int mode) {
  if (mode == 3) return 0;
  if (r == 0) return kReaderNumberInNames;
  // NA (not available) and ERROR values hold no number.
  if (IsItem(indicator, "NA") || IsItem(indicator, "ERROR")) {
    StoreSheetValue(st, r, c, st.request->missing_code, kCellWord);
    ++st.request->converted_count;
    return 0;
  }
  StoreSheetNumber(st, r, c, value, kCellWord);
  return 0;
}

// One value of tuple t, vector v: its pair and its second line.
int ReadValue(SheetReaderStateRecord& st, int t, int v, int mode) {
  int type = 0;
  double value = 0.0;
  std::string line;
  if (!NextPair(type, value) || (type != 0 && type != 1) || !NextLine(line))
    return kReaderReadFailure;
  int r = 0;
  int c = 0;
  MapSheetCell(st, t, v - 1, r, c);
  if (type == 0) return NumberValue(st, r, c, value, line, mode);
  const std::string text = DifString(line);
  if (!PlaceSheetHeadingOrRecode(st, r, c, text, mode, kCellWord))
    StoreSheetTextAsMissing(st, r, c, text, kCellWord);
  return 0;
}

// Modes 2 and 3: the tuples, each closed by -1,0 and BOT (or EOD after the last).
int ReadTuples(SheetReaderStateRecord& st, int mode) {
  if (recio::RewindUnit(kDataInputUnit) != recio::kOk) return kReaderReadFailure;
  StartSheetProgress(*st.request);
  if (!SkipHeader()) return kReaderReadFailure;
  for (int t = 0; t < st.tuples; ++t) {
    StepProgressBar();
    for (int v = 1; v <= st.vectors; ++v)
      if (const int code = ReadValue(st, t, v, mode); code != 0) return code;
    int type = 0;
    double value = 0.0;
    std::string line;
    if (!NextPair(type, value) || type != -1 || value != 0.0 || !NextLine(line) ||
        !(IsItem(line, "BOT") || IsItem(line, "EOD")))
      return kReaderReadFailure;
  }
  return 0;
}

}  // namespace

bool ParseDifPair(std::string_view line, int& type, double& value) {
  std::size_t p = 0;
  auto skip_blanks = [&] {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  };
  skip_blanks();
  if (p < line.size() && line[p] == '+') ++p;
  const auto [after_type, type_error] =
      std::from_chars(line.data() + p, line.data() + line.size(), type);
  if (type_error != std::errc()) return false;
  p = static_cast<std::size_t>(after_type - line.data());
  skip_blanks();
  if (p < line.size() && line[p] == ',') ++p;
  skip_blanks();
  if (p < line.size() && line[p] == '+') ++p;
  const auto [after_value, value_error] =
      std::from_chars(line.data() + p, line.data() + line.size(), value);
  if (value_error != std::errc() || !std::isfinite(value)) return false;
  p = static_cast<std::size_t>(after_value - line.data());
  skip_blanks();
  return p == line.size();
}

void ReadDifFile(int mode, SheetReaderStateRecord& st, int& status) {
  status = 0;
  if (mode == 0) {
    status = OpenReaderFile(st, "Could not open the DIF File listed below", true);
  } else if (mode == 1) {
    ClearEmptyDataSet(*st.request);
    if (recio::RewindUnit(kDataInputUnit) != recio::kOk) status = kReaderReadFailure;
    if (status == 0) status = ReadHeader(st);
    recio::RewindUnit(kDataInputUnit);
  } else {
    if (mode == 2) ClearSheetBlock(*st.request);
    status = ReadTuples(st, mode);
  }
  FinishReaderCall(*st.request, mode);
}

}  // namespace tbk
