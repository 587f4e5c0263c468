// The Lotus worksheet reader (see wks_reader.h). Records: BOF (opcode 0, a 2-byte version),
// EOF (1), RANGE (6: start column, start row, end column, end row), INTEGER (13), NUMBER (14)
// and LABEL (15), the cells holding a format byte, the column and the row before their value.
// Every other record is skipped by its length.
#include "fsrc/datafiles/wks_reader.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/datafiles/byte_reader.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/sheet_cells.h"

namespace tbk {

namespace {

constexpr unsigned kBof = 0;
constexpr unsigned kEof = 1;
constexpr unsigned kRange = 6;
constexpr unsigned kInteger = 13;
constexpr unsigned kNumber = 14;
constexpr unsigned kLabel = 15;
constexpr std::size_t kRangeLength = 8;
constexpr int kNoRange = 4;
constexpr std::string_view kCellWord = "WKS cell";
// The characters that open a label and say how it is aligned; they are no part of its text.
constexpr std::string_view kLabelPrefixes = "'\"^\\|";

struct Record {
  unsigned opcode = 0;
  ByteReader body;
};

// The next record; false when its header or body passes the end of the file.
bool NextRecord(ByteReader& file, Record& record) {
  unsigned length = 0;
  return file.U16(record.opcode) && file.U16(length) && file.Take(length, record.body);
}

// The text of a LABEL body after its format, column and row: up to the first zero byte,
// without the alignment prefix.
std::string LabelText(ByteReader& body) {
  std::string text;
  body.Text(body.remaining(), text);
  text = text.substr(0, text.find('\0'));
  if (!text.empty() && kLabelPrefixes.find(text.front()) != std::string_view::npos)
    text.erase(text.begin());
  return text;
}

// Mode 1: the BOF first, then the first RANGE record gives the block.
int ReadDimensions(SheetReaderStateRecord& st, ByteReader& file) {
  Record record;
  if (!NextRecord(file, record) || record.opcode != kBof || record.body.size() != 2)
    return kReaderUnexpectedFormat;
  for (;;) {
    if (!NextRecord(file, record)) return kReaderReadFailure;
    if (record.opcode == kEof) return kNoRange;
    if (record.opcode != kRange || record.body.size() != kRangeLength) continue;
    unsigned start_column = 0;
    unsigned start_row = 0;
    unsigned end_column = 0;
    unsigned end_row = 0;
    record.body.U16(start_column);
    record.body.U16(start_row);
    record.body.U16(end_column);
    record.body.U16(end_row);
    if (end_column < start_column || end_row < start_row) return kNoRange;
    SetSheetBlock(st, static_cast<int>(end_row + 1 - start_row),
                  static_cast<int>(end_column + 1 - start_column), static_cast<int>(start_row),
                  static_cast<int>(start_column));
    return 0;
  }
}

// A LABEL cell: a heading, an observation label, a text counted as converted, or (mode 3) a
// recoded value.
void LabelCell(SheetReaderStateRecord& st, int r, int c, const std::string& text, int mode) {
  if (PlaceSheetHeadingOrRecode(st, r, c, text, mode, kCellWord)) return;
  if (IsLabelColumn(*st.request, c)) {
    SetSheetLabel(r, text);
    return;
  }
  ++st.request->converted_count;
}

// Modes 2 and 3: the cells, up to the EOF record.
int ReadCells(SheetReaderStateRecord& st, ByteReader& file, int mode) {
  StartSheetProgress(*st.request);
  for (;;) {
    Record record;
    if (!NextRecord(file, record)) return kReaderReadFailure;
    if (record.opcode == kEof) return 0;
    if (record.opcode != kInteger && record.opcode != kNumber && record.opcode != kLabel) continue;
    ByteReader& body = record.body;
    unsigned format = 0;
    unsigned column = 0;
    unsigned row = 0;
    if (!body.U8(format) || !body.U16(column) || !body.U16(row)) return kReaderReadFailure;
    int r = 0;
    int c = 0;
    MapSheetCell(st, static_cast<int>(row), static_cast<int>(column), r, c);
    if (record.opcode == kLabel) {
      LabelCell(st, r, c, LabelText(body), mode);
      continue;
    }
    if (mode == 3) continue;
    double value = 0.0;
    if (record.opcode == kInteger) {
      int i = 0;
      if (!body.I16(i)) return kReaderReadFailure;
      value = i;
    } else if (!body.F64(value)) {
      return kReaderReadFailure;
    }
    if (r == 0) return kReaderNumberInNames;
    StoreSheetNumber(st, r, c, value, kCellWord);
  }
}

}  // namespace

void ReadWksFile(int mode, SheetReaderStateRecord& st, int& status) {
  status = 0;
  if (mode == 0) {
    status = OpenReaderFile(st, "Could not open the WKS File listed below", false);
  } else {
    if (mode == 1) ClearEmptyDataSet(*st.request);
    if (mode == 2) ClearSheetBlock(*st.request);
    std::vector<unsigned char> bytes;
    status = LoadUnitBytes(kDataInputUnit, bytes);
    ByteReader file(bytes);
    if (status == 0) status = mode == 1 ? ReadDimensions(st, file) : ReadCells(st, file, mode);
  }
  FinishReaderCall(*st.request, mode);
}

}  // namespace tbk
