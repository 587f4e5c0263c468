// The Stata reader (see stata_reader.h). The data start is found by reading the parts before
// it in order (in format 113 the formats are 12 bytes a variable, in 114 49), so a file that
// holds value labels after its data is read from the right place; a file shorter than its
// records gives status 9 before any value is stored.
#include "fsrc/datafiles/stata_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/append_merge.h"
#include "fsrc/datafiles/byte_reader.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/sheet_cells.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

constexpr unsigned kFormat114 = 'r';
constexpr unsigned kFormat113 = 'q';
constexpr unsigned kHighByteFirst = 1;
constexpr unsigned kLowByteFirst = 2;
constexpr std::size_t kHeaderBytes = 109;  // format to time stamp
constexpr std::size_t kLabelAndStampBytes = 99;
constexpr std::size_t kNameField = 33;
constexpr std::size_t kFormatField114 = 49;
constexpr std::size_t kFormatField113 = 12;
constexpr std::size_t kVariableLabelField = 81;
constexpr int kVariableLimit = 851;
constexpr std::string_view kCellWord = "Cell";

// Type codes: strings of 1 to 244 characters, then byte, int, long, float and double.
constexpr unsigned kLongestString = 244;
constexpr unsigned kByte = 251;
constexpr unsigned kInt = 252;
constexpr unsigned kLong = 253;
constexpr unsigned kFloat = 254;
constexpr unsigned kDouble = 255;

// The limits beyond which a value is one of the missing codes.
constexpr int kByteLow = -127;
constexpr int kByteHigh = 100;
constexpr int kIntLow = -32767;
constexpr int kIntHigh = 32740;
constexpr std::int32_t kLongHigh = 2147483620;
constexpr std::uint32_t kFloatLimitBits = 0x7EFFF023;
constexpr double kDoubleLow = -1.798e300;
constexpr double kDoubleHigh = 8.988e300;

void SendFileLines(const ReadRequestRecord& rq, std::string_view line) {
  SendLineToOutputWindow(line);
  SendLineToOutputWindow(rq.file_name);
}

std::size_t Width(unsigned type) {
  if (type >= 1 && type <= kLongestString) return type;
  switch (type) {
    case kByte:
      return 1;
    case kInt:
      return 2;
    case kLong:
    case kFloat:
      return 4;
    case kDouble:
      return 8;
    default:
      return 0;  // 0 and 245 to 250 are no type of these formats
  }
}

float FloatLimit() {
  float limit = 0.0f;
  std::memcpy(&limit, &kFloatLimitBits, sizeof limit);
  return limit;
}

// Mode 0: the format byte ("r" or "q") and the byte-order byte (1 or 2).
int OpenStataFile(SheetReaderStateRecord& st) {
  if (const int status =
          OpenReaderFile(st, "Could not locate the Stata Data File listed below", false);
      status != 0)
    return status;
  unsigned char head[2] = {0, 0};
  if (recio::RewindUnit(kDataInputUnit) != recio::kOk ||
      recio::ReadBytes(kDataInputUnit, head, sizeof head) != recio::kOk)
    return kReaderReadFailure;
  const bool format_known = head[0] == kFormat114 || head[0] == kFormat113;
  if (!format_known || (head[1] != kHighByteFirst && head[1] != kLowByteFirst)) {
    SendFileLines(*st.request, "Indicated DTA file is not a Stata 114 format data file");
    return kReaderReadFailure;
  }
  st.stata_format = head[0] == kFormat114 ? 114 : 113;
  st.high_byte_first = head[1] == kHighByteFirst ? 1 : 0;
  return 0;
}

// The header from its start: nvar and nobs, the data label and time stamp passed.
bool ReadHeader(ByteReader& file, unsigned& nvar, std::uint32_t& nobs) {
  return file.Skip(4) && file.U16(nvar) && file.U32(nobs) && file.Skip(kLabelAndStampBytes);
}

// Mode 1: the counts.
int ReadDimensions(SheetReaderStateRecord& st) {
  unsigned char bytes[kHeaderBytes];
  if (recio::RewindUnit(kDataInputUnit) != recio::kOk ||
      recio::ReadBytes(kDataInputUnit, bytes, sizeof bytes) != recio::kOk)
    return kReaderReadFailure;
  ByteReader file(bytes, st.high_byte_first != 0);
  unsigned nvar = 0;
  std::uint32_t nobs = 0;
  if (!ReadHeader(file, nvar, nobs)) return kReaderReadFailure;
  if (static_cast<int>(nvar) + DataAreaShape.VariableCount >= kVariableLimit) {
    SendFileLines(*st.request, "There are too many variables in this DTA file.");
    return kReaderReadFailure;
  }
  ReadRequestRecord& rq = *st.request;
  rq.file_variable_count = static_cast<int>(nvar);
  rq.record_count = static_cast<int>(std::min<std::uint32_t>(nobs, INT_MAX));
  return 0;
}

// The descriptors, variable labels and expansion fields: the types (with the record width)
// and the names; the file left at the first record.
int ReadDescriptors(const SheetReaderStateRecord& st, ByteReader& file, unsigned nvar,
                    std::vector<unsigned>& types, std::size_t& width) {
  types.assign(nvar, 0);
  width = 0;
  for (unsigned i = 0; i < nvar; ++i) {
    if (!file.U8(types[i])) return kReaderReadFailure;
    if (Width(types[i]) == 0) {
      WriteOutputLine("Unknown data type in Stata data file. Check creation " +
                      st.request->file_name);
      return kReaderReadFailure;
    }
    width += Width(types[i]);
  }
  for (unsigned i = 1; i <= nvar; ++i) {
    std::string field;
    if (!file.Text(kNameField, field)) return kReaderReadFailure;
    field = field.substr(0, field.find('\0'));
    PlaceReaderName(*st.request, static_cast<int>(i), EngineName(field));
    NoteNameAsRead(*st.request, static_cast<int>(i), field);
  }
  const std::size_t format_field = st.stata_format == 114 ? kFormatField114 : kFormatField113;
  const std::size_t n = nvar;
  if (!file.Skip(2 * (n + 1)) || !file.Skip(format_field * n) || !file.Skip(kNameField * n) ||
      !file.Skip(kVariableLabelField * n))
    return kReaderReadFailure;
  for (;;) {
    unsigned type = 0;
    std::uint32_t length = 0;
    if (!file.U8(type) || !file.U32(length)) return kReaderReadFailure;
    if (type == 0 && length == 0) return 0;
    if (!file.Skip(length)) return kReaderReadFailure;
  }
}

// One numeric value by its type, the missing codes made missing.
double NumericValue(const ReadRequestRecord& rq, ByteReader& file, unsigned type) {
  const double missing = rq.missing_code;
  switch (type) {
    case kByte: {
      int v = 0;
      file.I8(v);
      return v < kByteLow || v > kByteHigh ? missing : v;
    }
    case kInt: {
      int v = 0;
      file.I16(v);
      return v < kIntLow || v > kIntHigh ? missing : v;
    }
    case kLong: {
      std::int32_t v = 0;
      file.I32(v);
      return v == INT32_MIN || v > kLongHigh ? missing : v;
    }
    case kFloat: {
      float v = 0.0f;
      file.F32(v);
      return !std::isfinite(v) || std::fabs(v) > FloatLimit() ? missing : v;
    }
    default: {
      double v = 0.0;
      file.F64(v);
      return !std::isfinite(v) || v < kDoubleLow || v > kDoubleHigh ? missing : v;
    }
  }
}

// Modes 2 and 3: the descriptors again, then every record.
int ReadValues(SheetReaderStateRecord& st, int mode) {
  std::vector<unsigned char> bytes;
  if (LoadUnitBytes(kDataInputUnit, bytes) != 0) return kReaderReadFailure;
  ByteReader file(bytes, st.high_byte_first != 0);
  unsigned nvar = 0;
  std::uint32_t nobs = 0;
  if (!ReadHeader(file, nvar, nobs)) return kReaderReadFailure;
  if (static_cast<int>(nvar) != st.request->file_variable_count) return kReaderReadFailure;
  std::vector<unsigned> types;
  std::size_t width = 0;
  if (const int code = ReadDescriptors(st, file, nvar, types, width); code != 0) return code;
  if (!FitsInRemaining(file, nobs, width)) return kReaderReadFailure;
  if (mode == 2) StartSheetProgress(*st.request);
  const int rows = static_cast<int>(std::min<std::uint32_t>(nobs, INT_MAX));
  for (int r = 1; r <= rows; ++r) {
    for (unsigned i = 0; i < nvar; ++i) {
      const int c = static_cast<int>(i) + 1;
      const unsigned type = types[i];
      if (type <= kLongestString) {
        std::string text;
        file.Text(type, text);
        // A string is missing, counted as converted, the label in the label column; in the
        // recode pass its recoded value.
        const std::string_view value = std::string_view(text).substr(0, text.find('\0'));
        if (!PlaceSheetHeadingOrRecode(st, r, c, value, mode, kCellWord))
          StoreSheetTextAsMissing(st, r, c, value, kCellWord);
      } else if (mode == 3) {
        file.Skip(Width(type));
      } else {
        StoreSheetValue(st, r, c, NumericValue(*st.request, file, type), kCellWord);
      }
    }
  }
  return 0;
}

}  // namespace

void ReadStataFile(int mode, SheetReaderStateRecord& st, int& status) {
  if (mode == 0) {
    status = OpenStataFile(st);
  } else if (mode == 1) {
    ClearEmptyDataSet(*st.request);
    status = ReadDimensions(st);
  } else {
    status = ReadValues(st, mode);
  }
  FinishReaderCall(*st.request, mode);
}

}  // namespace tbk
