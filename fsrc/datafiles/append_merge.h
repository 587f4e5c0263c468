// APPEND and MERGE, the two ways READ extends a data set that already has variables, and the
// placement of the values that every reader follows.
//
// APPEND of a text or binary file reads its records into the request's matrix buffer and
// then stores them below the rows that hold data, matching the file's variables to the data
// set's by name (StoreAppendBuffer). A worksheet or package file is appended by column
// position instead: its reader places each cell through PlaceReaderCell and READ ends with
// FinishWorksheetAppend.
//
// MERGE reads one record per group of existing rows and spreads it over the group's rows as
// new variables. SetUpMergeGroups reads ;GROUP, forms the groups (fixed size, a count
// variable or an identifier variable) and checks them against ;NOBS; the text reader and
// the worksheet readers then place record g on the rows of group g.
#pragma once

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kMergeGroupLimit = 250000;

// The groups of the running MERGE: group g holds rows start[g] + 1 to start[g] + rows[g].
// They live for one command.
struct ReadRequestRecord;  // read_command.h

struct MergeGroupTablesRecord {
  int count = 0;
  DynamicTable<int> rows;
  DynamicTable<int> start;
};
extern MergeGroupTablesRecord MergeGroupTables;

// The grouping step of READ: MERGE must give ;GROUP, which is refused with a matrix target,
// an empty data set, ;BYVARIABLES and APPEND; then the groups are formed and their number
// checked against ;NOBS. Sets the request's group setting. Returns 0 or the code of the error
// exit (the text left in MessageBuffer).
int SetUpMergeGroups(ReadRequestRecord& rq);

// APPEND's storing of the matrix buffer: each file variable goes to the lowest existing
// variable of its name, or to a new variable (continuing errors 537 and 538); its records
// go to the rows from DataRowMark on; DataRowMark advances. Nothing is changed when the
// rows or the new variables do not fit (236, 237). Returns 0 or the code of the error exit.
int StoreAppendBuffer(ReadRequestRecord& rq);

// Where a reader stores the value of file row r (from the first data row) and file column c:
// in read mode data row r, column VariableCount + c; in a worksheet append data row
// DataRowMark + r - 1, column c; with groups every row of group r, column VariableCount + c;
// for a matrix target, and for the APPEND of a package file, element (r, c) of the buffer.
// Returns false, storing nothing, when the place lies outside the data area's rows and columns
// (or the buffer).
bool PlaceReaderCell(ReadRequestRecord& rq, int r, int c, double value);

// The heading of file column c from a reader's names row: entry c of the request's name list
// and the name of the column the values go to (in a worksheet append, data column c
// is renamed when it exists; a matrix target and an APPEND keep only the list).
void PlaceReaderName(ReadRequestRecord& rq, int c, const EngineName& name);

// The end of a worksheet append: DataRowMark advances by the rows stored and the sample
// becomes every row that holds data. No variable is added.
void FinishWorksheetAppend(const ReadRequestRecord& rq);

}  // namespace tbk
