// What the worksheet and package readers (WKS, XLS, DIF, DTA, WF1) share: the state each
// keeps between its calls for one READ, the opening of the file, the clearing of an empty data
// set before the dimensions, and the way a cell of the file becomes a name, a number, an
// observation label or a recoded text. A cell is addressed by its file row r (0 the names row,
// then the observations) and file column c (from 1); the placement itself is READ's
// (PlaceReaderCell, append_merge.h). A cell outside the block READ sized for the file, or
// outside the data area or the matrix, is not stored, and the first one of a command is
// reported (continuing errors 552 and 553).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

struct RecodeVariable;     // text_data_reader.h
struct ReadRequestRecord;  // read_command.h

// The state of one reader run, which the READ command keeps across the reader's modes and
// passes to each; its open step (mode 0) clears it.
struct SheetReaderStateRecord {
  int first_row = 0;  // the sheet's first row and column (0-based, as the file counts them)
  int first_column = 0;
  int outside_reported = 0;  // a cell outside the area or the matrix was reported
  // XLS: where the records of the sheet continue (after the BOF, then after the dimensions),
  // whether the file is BIFF8, and the shared strings (at most 255 characters each kept).
  std::size_t resume_offset = 0;
  int biff8 = 0;
  std::vector<std::string> shared_strings;
  // DIF: the vectors and tuples of the header, as the file counts them.
  int vectors = 0;
  int tuples = 0;
  // DTA: the format (113 or 114) and the byte order of the file's numbers.
  int stata_format = 0;
  int high_byte_first = 0;
  // The recode pass: the command's ;RECODE variables (its text reader state).
  const std::vector<RecodeVariable>* recodes = nullptr;
  // The request of the READ the reader serves (the command's own record).
  ReadRequestRecord* request = nullptr;
};

inline constexpr int kReaderReadFailure = 9;
inline constexpr int kReaderUnexpectedFormat = 277;
inline constexpr int kReaderNumberInNames = 278;
inline constexpr int kHeadingLength = 20;  // characters of a heading that name cleaning reads

// Mode 0: the state cleared and the file named in the request opened on the data unit, a byte
// stream (text for DIF). A file that does not exist sends missing_line and the file's name to
// the output window; that and a failed open give status 9. Returns the status.
int OpenReaderFile(SheetReaderStateRecord& st, std::string_view missing_line, bool text_file);

// The start of mode 1: when the data set is empty and the target is not a matrix, every cell
// becomes the missing code and every row is in the sample, with FullSampleSwitch 1,
// DataRowMark 1, RowCount := ActiveRowCount and no namelists.
void ClearEmptyDataSet(const ReadRequestRecord& rq);

// Mode 2 of a sheet whose blank cells the file does not hold: the block the cells go to is set
// to the missing code first (the new columns of read mode, the appended rows of a worksheet
// append), so that no value of an earlier data set shows through a blank cell.
void ClearSheetBlock(const ReadRequestRecord& rq);

// A heading as a variable name: at most 20 characters, upper case, every character other than
// A to Z, 0 to 9 and "_" dropped, the first 8 of the rest. CleanHeadingText is the name before
// that cut.
std::string CleanHeadingText(std::string_view text);
EngineName CleanHeading(std::string_view text);

// A text as ;RECODE compares it: upper case, blanks removed, the first 16 characters.
std::string RecodeKey(std::string_view text);

// The sheet's block as the request counts it: rows records of columns variables from the
// 0-based first row and column, the two exchanged under ;BYVARIABLES.
void SetSheetBlock(SheetReaderStateRecord& st, int rows, int columns, int first_row,
                   int first_column);

// The file row and column of a sheet cell at 0-based (row, column), with the two exchanged
// under ;BYVARIABLES: r = row - first row, c = column + 1 - first column.
void MapSheetCell(const SheetReaderStateRecord& st, int row, int column, int& r, int& c);

// The heading of column c from the names row (cleaned), when c is one of the file's columns;
// a heading that cleans to nothing leaves the column its default name.
void PlaceSheetHeading(ReadRequestRecord& rq, int c, std::string_view text);

// A number of the file: beyond 1e100 in magnitude, within 1e-100 of zero but not zero, or not
// finite, it becomes the missing code; then it is placed. cell_word names the cell in the 552
// text ("WKS cell", "DIF cell" or "Cell").
void StoreSheetNumber(SheetReaderStateRecord& st, int r, int c, double value,
                      std::string_view cell_word);

// A value placed as it stands (a missing cell, a recoded text, a Stata value).
void StoreSheetValue(SheetReaderStateRecord& st, int r, int c, double value,
                     std::string_view cell_word);

// True when c is the declared label column (;LABELS=c).
bool IsLabelColumn(const ReadRequestRecord& rq, int c);

// The observation label of data row r (rows past the capacity get none); the label count
// becomes at least r.
void SetSheetLabel(int r, std::string_view text);

// The recode pass: when column c is a ;RECODE variable and text matches one of its texts,
// value := the text's number.
bool RecodeSheetText(const SheetReaderStateRecord& st, int c, std::string_view text, double& value);

// What every reader does with a text cell first: in the names row (r 0) the column's heading
// (placed in mode 2); in the recode pass (mode 3) the cell's recoded value, when the text has
// one. True when that is all there is to do with the cell.
bool PlaceSheetHeadingOrRecode(SheetReaderStateRecord& st, int r, int c, std::string_view text,
                               int mode, std::string_view cell_word);

// A text cell of a data row (names and data): the observation label (its first 16
// characters) in the label column; the cell becomes the missing code, counted as converted.
void StoreSheetTextAsMissing(SheetReaderStateRecord& st, int r, int c, std::string_view text,
                             std::string_view cell_word);

// The first characters of a text cell that an observation label keeps.
inline constexpr std::size_t kSheetLabelLength = 16;

// The progress bar of the names and data: one step per cell of the file's block.
void StartSheetProgress(const ReadRequestRecord& rq);

// The end of every reader call: the names of the list and of the name table in upper case;
// after the names and data (mode 2) with a label column declared, the column's name becomes
// label 0 and the labels are in use; after modes 2 and 3 the progress bar is hidden.
void FinishReaderCall(ReadRequestRecord& rq, int mode);

}  // namespace tbk
