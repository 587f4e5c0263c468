// READ of EViews workfiles (.WF1): the kind is recognised and the file opened, but none of
// its bytes is interpreted. The dimensions are those of the request; the data step visits
// every cell of that block, stores the missing code and counts the cell as converted.
#pragma once

#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

struct SheetReaderStateRecord;  // sheet_cells.h: the state of one reader run

// The reader contract of read_command.h: mode 0 open (status 19 when the file cannot be
// opened), 1 dimensions from the request, 2 missing values, 3 nothing to recode; status 0
// otherwise.
void ReadEviewsFile(int mode, SheetReaderStateRecord& st, int& status);

}  // namespace tbk
