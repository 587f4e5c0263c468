// The pieces of the free-format record loop (text_data_reader.cpp) that the parallel reader
// of large files (parallel_text_reader.cpp) shares, so that both read, store and report
// records the same way. Not for use outside these two files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fsrc/datafiles/text_data_reader.h"

namespace tbk::text_reader_detail {

// A status of the record lines beside recio's: the line holds a NUL byte.
inline constexpr int kNulInLine = 100;

// The row buffer of one record and its label.
struct RecordBuffer {
  std::vector<double> value;  // value[i], i = 1 .. positions
  std::string label;
};

struct LoopShape {
  int records = 0;       // records to read
  int positions = 0;     // values per record
  int record_limit = 0;  // records that may be stored (rows to store without ;BYVARIABLES)
};

// The error code for a NUL byte in record `record` (the text left in MessageBuffer).
int NulByteInRecord(int record);
// The error code for a line longer than a data line may be (the text left in MessageBuffer).
int LineTooLong();
// "ENDDATA" (any case, blanks anywhere) in the first 80 characters.
bool IsEndDataLine(std::string_view line);
// A free-format line that needs no rewriting: not empty, no tab, blank or quote.
bool IsPlainLine(std::string_view line);
// A field that is not a number, at a record position: a tag, a recoded value or a missing
// value counted as converted.
void HandleTextValue(TextReaderStateRecord& st, int position, std::string_view field,
                     double& value);
// Stores record k (1-based) from the row buffer.
void StoreRecord(ReadRequestRecord& rq, int k, const RecordBuffer& rec);
// A delimited row that ended after `field` of the `needed` fields: the fields after it are
// missing values (the label field, when one of them, empty), and the short row is counted.
void FillShortRow(TextReaderStateRecord& st, RecordBuffer& rec, int field, int needed, int label);
// The end of the data before the last record, after n complete records: an error code, -1
// when already reported, or 0 (reading ends normally with n records).
int EndOfDataBeforeLastRecord(ReadRequestRecord& rq, int n);

}  // namespace tbk::text_reader_detail
