// The readers of text and binary data files for READ and IMPORT (read_command.h): where the
// variable names come from (;NAMES, names lines at the head of the file, IMPORT's check for
// a missing names line and for a label column), the format of formatted text (in the command
// or in the file's first lines), free-format records separated by commas, tabs, semicolons
// (with decimal commas) or blanks, data in the command stream up to ENDDATA, fixed columns
// with blank fields missing (;BLANKS), binary files of doubles or singles, and the text
// values of a record: observation labels, tags (;TAGS) and recodes (;RECODE).
//
// A data field is a number only when it is a numeric literal; any other text (NA, N, PI, a
// scalar's name) is a text value. Every routine returns 0 or the error code that ends the
// command; for codes above 450 the text is left in MessageBuffer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tbk {

inline constexpr int kDataLineLength = 10000;
inline constexpr int kFormatLineLength = 125;
inline constexpr int kMaxNameLines = 80;
inline constexpr int kRowBufferValues = 2000;
inline constexpr int kBlanksLineLength = 1024;
inline constexpr int kBlanksMaxColumn = 500;
inline constexpr int kBlanksMaxLines = 10;
inline constexpr int kBlanksMaxEntries = 200;
inline constexpr int kRecodeVariables = 10;
inline constexpr int kRecodePairs = 10;
inline constexpr int kTagTextLength = 8;

// One field of the ;BLANKS map.
struct ReadRequestRecord;  // read_command.h

struct BlanksField {
  int line = 1;   // line of the record, from 1
  int start = 1;  // first column
  int width = 0;
  int decimals = 0;  // 0 to 9
};

struct RecodeVariable {
  int position = 0;  // among the file's variables
  std::vector<std::string> text;
  std::vector<double> value;
};

// What the text and binary readers keep for one READ: the command makes it and passes it to
// each of its stages.
struct TextReaderStateRecord {
  std::string format_text;  // blanks removed; empty: free format
  int format_switch = 0;    // 0 none, 1 in the command or found in the file, -k in k lines
  int blanks = 0;           // ;BLANKS
  std::vector<BlanksField> blanks_map;
  int blanks_lines = 1;  // lines per record
  int skip_before = 0;
  int skip_after = 0;
  int binary_double = 0;
  int binary_size = 0;              // values per binary record (0: the file variable count)
  std::vector<int> binary_columns;  // file column of each variable (1-based)
  std::vector<RecodeVariable> recodes;
  int tag_position = 0;  // the tag variable among the file's variables (0: none)
  int tags_read = 0;
  int space_delimited = 0;
  int blank_line = 0;
  int short_rows = 0;      // delimited rows with fewer values than the record, filled missing
  int run_text_ended = 0;  // in-stream data met the end of the run's text
  // The request of the READ the readers serve (the command's own record).
  ReadRequestRecord* request = nullptr;
};
// True when text (blanks around it allowed) is a numeric literal: [+|-] digits with at most
// one point [(E|D) [+|-] digits]; value := the number. A numeral beyond the range of a double
// (1e309, an integer of 400 digits) reads as the largest double of its sign, which a data
// cell bounds at +/-1e18 with its warning; one too small for a double (1e-400) reads as 0.
bool ParseDataLiteral(std::string_view text, double& value);

// Rewrites a free-format line as comma-separated fields ended by "$" (see the .cpp for the
// steps). blank := 1 when the line holds nothing; space_delimited := 1 when it had no comma
// and its values were separated by blanks.
void NormalizeDataLine(std::string& line, int csv, int& blank, int& space_delimited);

// In semicolon mode: every "," becomes "." and then every ";" becomes ",".
void ConvertSemicolonLine(std::string& line, int semicolon_mode);

// The names text of the head of a file, cleaned as the names reader does (quotes removed,
// blanks to "," or, in a comma-separated file, "_", letters upper-cased) and split into
// names of 8 characters; semicolon_mode is turned on when the text holds more than one ";".
// first_empty := 1 when the first heading was empty. whole, when given, receives the names
// uncut.
std::vector<std::string> SplitNamesText(std::string_view text, int csv, int& semicolon_mode,
                                        int& first_empty,
                                        std::vector<std::string>* whole = nullptr);

// ;FORMAT=(...), ;FORMAT=k, ;FORMAT=BIN... and ;BLANKS (the ;BLANKS field map). value is the
// text after "FORMAT=" up to its ";" or "$" (empty when no ;FORMAT was given).
int SetUpFormat(TextReaderStateRecord& st, std::string_view value, bool has_format, bool has_equals,
                bool blanks);
// Parses a ;BLANKS format "(...)" into the field map.
int ParseBlanksFormat(TextReaderStateRecord& st, std::string_view format);

// ;SIZE=n and ;COLS=list of a binary file.
int SetUpBinaryColumns(TextReaderStateRecord& st);

// Step "names" of READ for text and binary files: ;NAMES, names lines, default names.
int ReadVariableNames(TextReaderStateRecord& st);
// IMPORT's checks on the first lines: a names line that held data, and a label column.
int CheckImportLines(TextReaderStateRecord& st);
// The format probe of a text file without a format.
int ProbeFormat(TextReaderStateRecord& st);
// ;TAGS and ;RECODE set-up.
int SetUpTagsAndRecode(TextReaderStateRecord& st);
// The records of a text or binary file into the data area (or the matrix buffer).
int ReadDataRecords(TextReaderStateRecord& st);
// The lines of the data file after its head (format and names lines), counted in one scan;
// -1 when the file cannot be read.
long long CountRemainingLines(const std::string& path, int head_lines);
// The lines of in-stream data that follow in the run's command file, up to ENDDATA, two blank
// lines or the end of the file; -1 when the file cannot be read.
long long CountInStreamLines();

}  // namespace tbk
