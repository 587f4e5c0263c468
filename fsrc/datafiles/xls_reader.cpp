// The Excel workbook reader (see xls_reader.h). Mode 0 finds the first BOF record (BIFF2,
// BIFF4 or BIFF8 form) in the workbook stream; mode 1 reads on from there to the first
// DIMENSIONS record, reading the shared-string table on the way; modes 2 and 3 read the cells
// that follow up to the sheet's EOF (or a WINDOW1 record).
#include "fsrc/datafiles/xls_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/datafiles/byte_reader.h"
#include "fsrc/datafiles/compound_document.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/sheet_cells.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Record identifiers.
constexpr unsigned kFormula = 6;
constexpr unsigned kEof = 10;
constexpr unsigned kContinue = 60;
constexpr unsigned kWindow1 = 61;
constexpr unsigned kMulRk = 189;
constexpr unsigned kSst = 252;
constexpr unsigned kLabelSst = 253;
constexpr unsigned kDimensions = 512;
constexpr unsigned kNumber = 515;
constexpr unsigned kLabel = 516;
constexpr unsigned kRk = 638;
constexpr unsigned kFormulaBiff4 = 1030;
constexpr unsigned kNonsenseIdentifier = 32768;

constexpr std::size_t kDimensionsLength = 10;
constexpr std::size_t kDimensionsLengthBiff8 = 14;
constexpr unsigned kMaxRowField = 65536;
constexpr std::size_t kSharedStringLimit = 65536;
constexpr std::size_t kSharedStringLength = 255;  // characters kept of a shared string
constexpr std::string_view kCellWord = "Cell";

// The three BOF forms: identifier and length as they stand in the file.
constexpr std::array<std::array<unsigned char, 4>, 3> kBofForms = {{
    {0x09, 0x00, 0x04, 0x00},  // BIFF2
    {0x09, 0x04, 0x06, 0x00},  // BIFF4
    {0x09, 0x08, 0x10, 0x00},  // BIFF8
}};

// String option bits of BIFF8: 16-bit characters, an extension block, formatting runs.
constexpr unsigned kWideCharacters = 0x01;
constexpr unsigned kExtension = 0x04;
constexpr unsigned kRichText = 0x08;

// A record that cannot be read by its length: error 459 and the read failure.
int Unreadable() {
  int err = 0;
  ReportRegisteredError(459, err);
  return kReaderReadFailure;
}

int NotAsciiText() {
  int err = 0;
  ReportRegisteredError(554, err);
  return kReaderReadFailure;
}

// The workbook stream of the file on the data unit: out of its container, or the file itself.
int LoadWorkbook(std::vector<unsigned char>& stream) {
  std::vector<unsigned char> file;
  if (LoadUnitBytes(kDataInputUnit, file) != 0) return kReaderReadFailure;
  if (!IsCompoundDocument(file)) {
    stream = std::move(file);
    return 0;
  }
  return ExtractWorkbookStream(file, stream) ? 0 : kReaderReadFailure;
}

// Mode 0: the first BOF, byte by byte; its body skipped.
int FindBof(SheetReaderStateRecord& st, std::span<const unsigned char> stream) {
  for (std::size_t p = 0; p + 4 <= stream.size(); ++p) {
    for (std::size_t form = 0; form < kBofForms.size(); ++form) {
      if (std::memcmp(stream.data() + p, kBofForms[form].data(), 4) != 0) continue;
      const std::size_t length = stream[p + 2] | (static_cast<std::size_t>(stream[p + 3]) << 8);
      if (p + 4 + length > stream.size()) return kReaderReadFailure;
      st.resume_offset = p + 4 + length;
      st.biff8 = form == 2 ? 1 : 0;
      return 0;
    }
  }
  return kReaderReadFailure;
}

// A BIFF8 string after its character count: the option byte, the run and extension counts
// it announces, the characters, and the runs and extension skipped. false when it passes the
// end of the body; wide := the characters are 16-bit.
bool ReadBiff8String(ByteReader& body, unsigned count, std::string& text, bool& wide) {
  unsigned options = 0;
  if (!body.U8(options)) return false;
  wide = (options & kWideCharacters) != 0;
  if (wide) return true;
  unsigned runs = 0;
  std::uint32_t extension = 0;
  if ((options & kRichText) && !body.U16(runs)) return false;
  if ((options & kExtension) && !body.U32(extension)) return false;
  return body.Text(count, text) && body.Skip(4 * static_cast<std::size_t>(runs)) &&
         body.Skip(extension);
}

// The shared-string table: its counts, then the strings one after another. A string that
// passes the end of the record continues in a CONTINUE record, which is not read: status 277.
int ReadSharedStrings(SheetReaderStateRecord& st, ByteReader& body) {
  std::uint32_t total = 0;
  std::uint32_t unique = 0;
  if (!body.U32(total) || !body.U32(unique)) return kReaderUnexpectedFormat;
  st.shared_strings.clear();
  while (!body.AtEnd()) {
    unsigned count = 0;
    std::string text;
    bool wide = false;
    if (!body.U16(count)) return kReaderUnexpectedFormat;
    if (!ReadBiff8String(body, count, text, wide)) return kReaderUnexpectedFormat;
    if (wide) return NotAsciiText();
    if (st.shared_strings.size() < kSharedStringLimit)
      st.shared_strings.push_back(text.substr(0, kSharedStringLength));
  }
  return 0;
}

// The identifier of the next record, the position left where it was.
unsigned PeekIdentifier(ByteReader& stream) {
  const std::size_t at = stream.position();
  unsigned id = 0;
  if (!stream.U16(id)) id = 0;
  stream.Seek(at);
  return id;
}

// The DIMENSIONS body: the sheet's block.
int ReadDimensionsRecord(SheetReaderStateRecord& st, ByteReader& body) {
  std::uint32_t first_row = 0;
  std::uint32_t end_row = 0;  // last row + 1
  unsigned first_column = 0;
  unsigned end_column = 0;
  if (body.size() == kDimensionsLengthBiff8) {
    body.U32(first_row);
    body.U32(end_row);
    if (first_row > kMaxRowField || end_row > kMaxRowField) {
      int err = 0;
      ReportRegisteredError(555, err);
      return kReaderUnexpectedFormat;
    }
  } else {
    unsigned a = 0;
    unsigned b = 0;
    body.U16(a);
    body.U16(b);
    first_row = a;
    end_row = b;
  }
  body.U16(first_column);
  body.U16(end_column);
  SetSheetBlock(st, static_cast<int>(end_row) - static_cast<int>(first_row),
                static_cast<int>(end_column) - static_cast<int>(first_column),
                static_cast<int>(first_row), static_cast<int>(first_column));
  return 0;
}

// Mode 1: the shared strings and the first DIMENSIONS record.
int ReadDimensions(SheetReaderStateRecord& st, ByteReader& stream) {
  if (!stream.Seek(st.resume_offset)) return kReaderReadFailure;
  for (;;) {
    unsigned id = 0;
    unsigned length = 0;
    ByteReader body;
    if (!stream.U16(id) || !stream.U16(length) || !stream.Take(length, body))
      return kReaderReadFailure;
    if (id == kSst && st.biff8) {
      if (const int code = ReadSharedStrings(st, body); code != 0) return code;
      if (PeekIdentifier(stream) == kContinue) return kReaderUnexpectedFormat;
    } else if (id == kDimensions &&
               (length == kDimensionsLength || length == kDimensionsLengthBiff8)) {
      const int code = ReadDimensionsRecord(st, body);
      st.resume_offset = stream.position();
      return code;
    }
  }
}

// A number cell (the names row takes none).
int NumberCell(SheetReaderStateRecord& st, unsigned row, unsigned column, double value, int mode) {
  if (mode == 3) return 0;
  int r = 0;
  int c = 0;
  MapSheetCell(st, static_cast<int>(row), static_cast<int>(column), r, c);
  if (r == 0) return kReaderNumberInNames;
  StoreSheetNumber(st, r, c, value, kCellWord);
  return 0;
}

// A text cell: a heading, an observation label (the cell itself missing), a text counted as
// converted, or (mode 3) a recoded value.
void TextCell(SheetReaderStateRecord& st, unsigned row, unsigned column, std::string_view text,
              int mode) {
  int r = 0;
  int c = 0;
  MapSheetCell(st, static_cast<int>(row), static_cast<int>(column), r, c);
  if (PlaceSheetHeadingOrRecode(st, r, c, text, mode, kCellWord)) return;
  if (IsLabelColumn(*st.request, c)) {
    SetSheetLabel(r, text.substr(0, std::min(text.size(), kSheetLabelLength)));
    StoreSheetValue(st, r, c, st.request->missing_code, kCellWord);
    return;
  }
  ++st.request->converted_count;
}

int MulRkCells(SheetReaderStateRecord& st, ByteReader& body, unsigned row, unsigned first_column,
               int mode) {
  const std::size_t values = body.remaining() >= 2 ? (body.remaining() - 2) / 6 : 0;
  for (std::size_t k = 0; k < values; ++k) {
    std::uint32_t rk = 0;
    if (!body.Skip(2) || !body.U32(rk)) return Unreadable();
    const int code =
        NumberCell(st, row, first_column + static_cast<unsigned>(k), DecodeRkNumber(rk), mode);
    if (code != 0) return code;
  }
  return 0;
}

int LabelCell(SheetReaderStateRecord& st, ByteReader& body, unsigned row, unsigned column,
              int mode) {
  unsigned count = 0;
  std::string text;
  bool wide = false;
  if (!body.U16(count)) return Unreadable();
  if (st.biff8) {
    if (!ReadBiff8String(body, count, text, wide)) return Unreadable();
    if (wide) return NotAsciiText();
  } else if (!body.Text(count, text)) {
    return Unreadable();
  }
  TextCell(st, row, column, text, mode);
  return 0;
}

// A FORMULA cell's cached result: a number unless its last two bytes are FF FF (a text, a
// truth value or an error, which count as a text without characters).
int FormulaCell(SheetReaderStateRecord& st, ByteReader& body, unsigned row, unsigned column,
                int mode) {
  std::span<const unsigned char> result;
  if (!body.Bytes(8, result)) return Unreadable();
  if (result[6] != 0xFF || result[7] != 0xFF) {
    double value = 0.0;
    ByteReader(result).F64(value);
    return NumberCell(st, row, column, value, mode);
  }
  int r = 0;
  int c = 0;
  MapSheetCell(st, static_cast<int>(row), static_cast<int>(column), r, c);
  if (r >= 1 && mode == 2) ++st.request->converted_count;
  return 0;
}

// One record of the sheet; every record other than the cells is skipped.
int SheetRecord(SheetReaderStateRecord& st, unsigned id, ByteReader& body, int mode) {
  const bool cell = id == kNumber || id == kRk || id == kMulRk || id == kLabel || id == kLabelSst ||
                    id == kFormula || id == kFormulaBiff4;
  if (!cell) return 0;
  unsigned row = 0;
  unsigned column = 0;
  if (!body.U16(row) || !body.U16(column)) return Unreadable();
  if (id == kMulRk) return MulRkCells(st, body, row, column, mode);
  if (!body.Skip(2)) return Unreadable();  // the format index
  switch (id) {
    case kNumber: {
      double value = 0.0;
      if (!body.F64(value)) return Unreadable();
      return NumberCell(st, row, column, value, mode);
    }
    case kRk: {
      std::uint32_t rk = 0;
      if (!body.U32(rk)) return Unreadable();
      return NumberCell(st, row, column, DecodeRkNumber(rk), mode);
    }
    case kLabel:
      return LabelCell(st, body, row, column, mode);
    case kLabelSst: {
      std::uint32_t index = 0;
      if (!body.U32(index)) return Unreadable();
      const std::vector<std::string>& strings = st.shared_strings;
      TextCell(st, row, column, index < strings.size() ? std::string_view(strings[index]) : "",
               mode);
      return 0;
    }
    default:
      return FormulaCell(st, body, row, column, mode);
  }
}

// Modes 2 and 3: the sheet's records from the dimensions on.
int ReadCells(SheetReaderStateRecord& st, ByteReader& stream, int mode) {
  if (!stream.Seek(st.resume_offset)) return kReaderReadFailure;
  StartSheetProgress(*st.request);
  for (;;) {
    unsigned id = 0;
    unsigned length = 0;
    ByteReader body;
    if (!stream.U16(id) || !stream.U16(length)) return Unreadable();
    if (id >= kNonsenseIdentifier) {
      int err = 0;
      ReportErrorText(
          459,
          recio::FormatLine("('Record Type=',I7,'(',I3,')',' is nonsense. Unreadable XLS file.')",
                            {id, length}),
          err);
      return kReaderReadFailure;
    }
    if (!stream.Take(length, body)) return Unreadable();
    if (id == kWindow1 || id == kEof) return 0;
    if (const int code = SheetRecord(st, id, body, mode); code != 0) return code;
  }
}

}  // namespace

double DecodeRkNumber(std::uint32_t rk) {
  double value = 0.0;
  if (rk & 2u) {
    value = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    const std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&value, &bits, sizeof value);
  }
  if (rk & 1u) value /= 100.0;
  return value;
}

void ReadXlsFile(int mode, SheetReaderStateRecord& st, int& status) {
  status = 0;
  if (mode == 0) status = OpenReaderFile(st, "Could not locate the XLS File listed below", false);
  if (mode == 2) ClearSheetBlock(*st.request);
  if (mode == 1) ClearEmptyDataSet(*st.request);
  std::vector<unsigned char> workbook;
  if (status == 0) status = LoadWorkbook(workbook);
  ByteReader stream(workbook);
  if (status == 0) {
    if (mode == 0)
      status = FindBof(st, workbook);
    else if (mode == 1)
      status = ReadDimensions(st, stream);
    else
      status = ReadCells(st, stream, mode);
  }
  FinishReaderCall(*st.request, mode);
}

}  // namespace tbk
