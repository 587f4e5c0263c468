// READ of Lotus worksheets (.WKS, .WK1): the records of the published worksheet format, each
// a 2-byte opcode, a 2-byte length and its body. The range record gives the sheet's block;
// its first row holds the names and each further row is one observation. INTEGER and NUMBER
// cells are numbers; a LABEL cell names its column in the names row, is the observation label
// in the ;LABELS column, and is otherwise a text (missing, counted as converted, or recoded).
#pragma once

#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

struct SheetReaderStateRecord;  // sheet_cells.h: the state of one reader run

// The reader contract of read_command.h: mode 0 open, 1 dimensions, 2 names and data, 3
// recode pass; status 0, 4 (no range or an inverted one), 9 (missing file or read failure),
// 277 (no BOF first) or 278 (a number in the names row).
void ReadWksFile(int mode, SheetReaderStateRecord& st, int& status);

}  // namespace tbk
