// READ of DIF files (the published Data Interchange Format): header items TABLE, VECTORS,
// TUPLES and DATA, each a name line, a "type,value" pair line and a string line, then the
// tuples, each opened by the pair -1,0 and the line BOT, the file closed by -1,0 and EOD.
// Each value is a pair line and a second line: type 0 a number (the second line its value
// indicator), type 1 a string. The first tuple holds the variable names, each further tuple
// one observation, each vector one variable. The file is read as text, line by line, each
// line bounded by the record I/O layer.
#pragma once

#include <string_view>
#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

struct SheetReaderStateRecord;  // sheet_cells.h: the state of one reader run

// The reader contract of read_command.h: mode 0 open, 1 header, 2 names and data, 3 recode
// pass; status 0, 9 (missing file, a malformed header item after TABLE, a read failure, a
// tuple not closed), 277 (no TABLE and 0,1 first) or 278 (a number in the names tuple).
void ReadDifFile(int mode, SheetReaderStateRecord& st, int& status);

// A "type,value" pair line as list-directed input reads it: an integer, a comma or blanks, a
// number. false when the line does not hold one.
bool ParseDifPair(std::string_view line, int& type, double& value);

}  // namespace tbk
