// The output writer: every line the engine writes passes through here. An output line is 80
// characters; WriteOutputLine sends it to the output file (when one is open) and to the
// output window through the engine bridge. Result tables are assembled in OutputPageBuffer
// (50 lines), usually inside a ruled box, and flushed. WriteResultsHeader writes the banner
// that opens a set of estimation results to the output file, and WriteTraceLine keeps the
// execution trace, the numbered listing of the commands run. Layouts are edit-descriptor
// formats used through platform/recio.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "fsrc/core/table.h"
#include "platform/recio/format.h"

namespace tbk {

inline constexpr int kOutputLineLength = 80;
inline constexpr int kPageBufferLines = 50;
inline constexpr int kTitleLength = 72;
inline constexpr int kSampleStatusTextLength = 56;
inline constexpr int kOutputFileUnit = 9;
inline constexpr int kStandardOutputUnit = 6;

// Styles of window lines.
inline constexpr int kStylePlain = 0;
inline constexpr int kStyleBold = 1;
inline constexpr int kStyleError = 2;
inline constexpr int kStyleHighlight = 3;
inline constexpr int kStyleEcho = 4;

struct OutputSwitchesRecord {
  int OutputSuppressed = 0;  // 1: nothing is written to the file or the window
  int DebugMode = 0;         // 1: DEBUG on
  int ErrorBoxesOff = 0;     // 1: ReportError shows no message box
  int InputMode = 2;  // 0 other, 1 a command stream is the input, 2 none (reader returns STOP);
                      // lines reach the window only while it is not 0
};
extern OutputSwitchesRecord OutputSwitches;

struct OutputFileStateRecord {
  int unit = 0;           // 0 none; 6 after CLOSE
  int open = 0;           // 1 while an output file is open
  int lines_written = 0;  // since the last results banner
  int results_page = 0;   // raised by every results banner
};
extern OutputFileStateRecord OutputFileState;

// The style sent with each window line (kStyle...).
extern int OutputStyleWord;

// The 80-character work line shared by the writers.
extern std::string OutputWorkLine;

// 50 lines of 80 characters; lines 1..count are in use; boxed tables keep their closing
// rule in line 50.
struct OutputPageBufferRecord {
  Table<std::string, kPageBufferLines> line;
  int count = 0;
};
extern OutputPageBufferRecord OutputPageBuffer;

struct TraceStateRecord {
  int trace_switch = 0;    // on after the first trace line; TRACE / NOTRACE switch it
  int header_written = 0;  // the trace header is written once after start-up
  int page_counter = 0;
  int line_counter = 0;
  int run_log_line = 0;        // number of the last numbered trace line
  int repetition_counter = 0;  // procedure runs done so far (kept by the procedure-run control)
};
extern TraceStateRecord TraceState;

// The pending sample-reset notes of the next results banner, set by SAMPLE: a flag (blank =
// nothing pending) and a 56-character text each.
struct SampleStatusNote {
  char flag = ' ';
  std::string text = std::string(kSampleStatusTextLength, ' ');
};
struct SampleStatusLinesRecord {
  Table<SampleStatusNote, 2> note;
};
extern SampleStatusLinesRecord SampleStatusLines;

// The 72-character title (TITLE), centred under the results banner; blank: no title.
extern std::string TitleText;

// Restores the records of this header to their start-up state (no file, InputMode 2,
// nothing suppressed, trace counters 0, title blank, page buffer empty).
// Pushes the output file's lines to the disk, and closes it when close is true (CLOSE). A
// write or close that failed (a full disk, an unwritable file) is reported as error 281
// followed by the file's name and the system's reason, and the file is closed, so that the
// run's output goes on reaching the window. Returns false after such a failure.
bool SettleOutputFile(bool close = false);

void ResetOutputRecords();

// A line padded or cut to 80 characters.
std::string OutputLine(std::string_view text);

// ---- lines

// WriteLineToOutputFile then SendLineToOutputWindow.
void WriteOutputLine(std::string_view line);
// FormatLine(format, items) through WriteOutputLine.
void WriteOutputFormat(std::string_view format, std::initializer_list<recio::FormatItem> items);
void WriteOutputFormat(std::string_view format, std::span<const recio::FormatItem> items);
// When not suppressed and a file is open: the first length characters of line, trailing
// blanks removed, written with "(1X,80A1)"; lines written +1. length < 0: the whole line.
void WriteLineToOutputFile(std::string_view line, int length = -1);
// The work line to the output file only.
void WriteWorkLineToFile();
// When not suppressed and a file is open, a blank line to the file only.
void WriteBlankLineToFile();
// When not suppressed and InputMode is not 0: the line to the bridge's WriteOutputText with
// OutputStyleWord, 60 to 80 characters (an even number) by the window width rule.
void SendLineToOutputWindow(std::string_view line);
// The number of characters the window gets of a line whose trimmed length is L.
int WindowLineWidth(int trimmed_length);

// ---- page buffer and boxed tables

void ClearPageBuffer();
// When not suppressed and a file is open: lines 1..count to the file.
void WritePendingOutputLines();
// When not suppressed and InputMode is not 0: lines 1..count to the window.
void ReplayPageBuffer();
// When not suppressed, count > 0 and no imputation run is active: the lines to the file and
// (InputMode >= 1) the window. The buffer is not cleared.
void FlushPageBuffer();
// An empty box: line 1 and line 50 the rule (margin blanks, "+", width-2 dashes, "+"),
// lines 2..24 the sides; count := 1.
void DrawBoxFrame(int margin, int width);
// Appends text as the next line. Line 50 stays free for a box's closing rule: a line that
// would reach it is dropped.
void PutPageLine(std::string_view text);
// Appends text as the next line, up to line 50 (a line beyond it is dropped): a page of lines
// with no box to close.
void PutPageBufferLine(std::string_view text);
// A line of the results box: text padded (or cut) to the box's 43 characters between its sides.
void PutBoxLine(std::string text);
// Appends "| text |" inside the drawn box and blanks the caller's text.
void AddBoxedTableRow(std::string& text);
// Closes a box: line 50 (the bottom rule) becomes line count + 1.
void CloseBoxedTable();
// Turns a drawn box into an open table between 66-dash rules.
void StartBoxedTable();

// ---- banner and trace

// The results banner, to the output file only (nothing when suppressed or no file open);
// mode 1 first notes the page in the trace.
void WriteResultsHeader(int mode);
// One trace line: kind 1 the first line of a command (numbered), other kinds continuations.
void WriteTraceLine(std::string_view text, int n, int kind);

}  // namespace tbk
