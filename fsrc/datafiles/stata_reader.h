// READ of Stata data files (.DTA) of the published formats 114 and 113 (first byte "r" or
// "q"): the header (byte order, nvar, nobs), the descriptors (type list, variable names, sort
// list, formats, value-label names), the variable labels and expansion fields, then nobs
// records of the nvar values. The byte-order byte is honoured: files written high byte first
// are read as correctly as those written low byte first. Names come from the variable list,
// never from a names row; string variables are texts (missing, counted as converted, the
// observation labels of the ;LABELS column, or recoded). Value labels, formats, variable
// labels and the sort order are not imported.
#pragma once

#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

struct SheetReaderStateRecord;  // sheet_cells.h: the state of one reader run

// The reader contract of read_command.h: mode 0 open (format and byte order checked), 1 the
// header, 2 the descriptors, names and values, 3 the recode pass over the string variables;
// status 0 or 9 (after its line in the output window where the failure has one).
void ReadStataFile(int mode, SheetReaderStateRecord& st, int& status);

}  // namespace tbk
