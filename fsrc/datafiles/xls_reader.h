// READ of Excel workbooks (.XLS): the first sheet of a BIFF4 or BIFF8 workbook stream (the
// published BIFF record format: a 2-byte identifier, a 2-byte length and its body), taken out
// of its compound-document container when the file has one. The sheet's DIMENSIONS record
// gives its block; its first row holds the names and each further row is one observation.
// NUMBER, RK, MULRK and the numeric result of a FORMULA are numbers; LABEL and LABELSST (an
// index into the shared-string table) are texts: a heading in the names row, the observation
// label in the ;LABELS column, otherwise missing and counted as converted, or recoded.
#pragma once

#include <cstdint>
#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

struct SheetReaderStateRecord;  // sheet_cells.h: the state of one reader run

// The reader contract of read_command.h: mode 0 open (the first BOF found), 1 dimensions and
// shared strings, 2 names and data, 3 recode pass; status 0, 9 (missing file, no BOF, a
// broken container or a read failure), 277 (unexpected format) or 278 (a number in the
// names row).
void ReadXlsFile(int mode, SheetReaderStateRecord& st, int& status);

// The published RK encoding: with bit 1 set the value is the signed integer in bits 2 to 31,
// otherwise the double whose high 32 bits are the value with bits 0 and 1 cleared; with bit 0
// set the result is divided by 100.
double DecodeRkNumber(std::uint32_t rk);

}  // namespace tbk
