// The output writer (see output.h): output lines to the output file and the window, the
// page buffer with its ruled boxes, the results banner and the execution trace. Every
// layout is an edit-descriptor format written through platform/recio, so columns match
// what the formats say.
#include "fsrc/core/output.h"

#include <algorithm>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

const std::string kBlankLine(kOutputLineLength, ' ');
constexpr int kOutputWriteError = 281;  // "OPEN or WRITE error on last command. Disk problem?"

OutputPageBufferRecord BlankPageBuffer() {
  OutputPageBufferRecord b;
  b.line.fill(kBlankLine);
  b.count = 0;
  return b;
}

bool FileOutputOn() {
  return OutputSwitches.OutputSuppressed == 0 && OutputFileState.open == 1;
}

// Writes text raw under a one-character-per-item format to the output file.
void WriteCharsToFile(std::string_view format, std::string_view text) {
  std::vector<recio::FormatItem> items;
  recio::AppendChars(items, text);
  recio::WriteFormatted(OutputFileState.unit, format, items);
  ++OutputFileState.lines_written;
}

void WriteFileLine(std::string_view text) {
  OutputWorkLine = OutputLine(text);
  WriteWorkLineToFile();
}

}  // namespace

OutputSwitchesRecord OutputSwitches;
OutputFileStateRecord OutputFileState;
int OutputStyleWord = kStylePlain;
std::string OutputWorkLine(kOutputLineLength, ' ');
OutputPageBufferRecord OutputPageBuffer = BlankPageBuffer();
TraceStateRecord TraceState;
SampleStatusLinesRecord SampleStatusLines;
std::string TitleText(kTitleLength, ' ');

void ResetOutputRecords() {
  OutputSwitches = OutputSwitchesRecord{};
  OutputFileState = OutputFileStateRecord{};
  OutputStyleWord = kStylePlain;
  OutputWorkLine = kBlankLine;
  OutputPageBuffer = BlankPageBuffer();
  TraceState = TraceStateRecord{};
  SampleStatusLines = SampleStatusLinesRecord{};
  TitleText.assign(kTitleLength, ' ');
}

bool SettleOutputFile(bool close) {
  const int unit = OutputFileState.unit;
  if (unit <= 0 || unit == kStandardOutputUnit || !recio::IsUnitOpen(unit)) return true;
  const std::string path = recio::UnitPath(unit);
  int status = recio::FlushUnit(unit);
  if (status != recio::kOk || close) {
    const int closed = recio::CloseUnit(unit);
    if (status == recio::kOk) status = closed;
    OutputFileState.unit = kStandardOutputUnit;
    OutputFileState.open = 0;
  }
  if (status == recio::kOk) return true;
  const std::string reason = recio::LastErrorReason();
  int err = 0;
  ReportError(kOutputWriteError, err);
  ReportErrorDetail(path + ": " + (reason.empty() ? "the file could not be written" : reason));
  return false;
}

std::string OutputLine(std::string_view text) {
  std::string line(text.substr(0, kOutputLineLength));
  line.resize(kOutputLineLength, ' ');
  return line;
}

// ---------------------------------------------------------------- lines

void WriteOutputLine(std::string_view line) {
  WriteLineToOutputFile(line);
  SendLineToOutputWindow(line);
}

void WriteOutputFormat(std::string_view format, std::span<const recio::FormatItem> items) {
  WriteOutputLine(recio::FormatLine(format, items));
}

void WriteOutputFormat(std::string_view format, std::initializer_list<recio::FormatItem> items) {
  WriteOutputLine(recio::FormatLine(format, items));
}

void WriteLineToOutputFile(std::string_view line, int length) {
  if (!FileOutputOn()) return;
  if (length >= 0) line = line.substr(0, static_cast<std::size_t>(length));
  line = line.substr(0, kOutputLineLength);
  WriteCharsToFile("(1X,80A1)", line.substr(0, At(TrimmedLength(line))));
}

void WriteWorkLineToFile() {
  WriteLineToOutputFile(OutputWorkLine);
}

void WriteBlankLineToFile() {
  WriteLineToOutputFile(kBlankLine);
}

int WindowLineWidth(int trimmed_length) {
  if (trimmed_length > 78) return kOutputLineLength;
  if (trimmed_length >= 61) return trimmed_length + (trimmed_length % 2);
  return 60;
}

void SendLineToOutputWindow(std::string_view line) {
  if (OutputSwitches.OutputSuppressed != 0 || OutputSwitches.InputMode == 0) return;
  const std::string buffer = OutputLine(line);
  const int width = WindowLineWidth(TrimmedLength(buffer));
  WriteOutputText(std::string_view(buffer).substr(0, At(width)), OutputStyleWord);
}

// ---------------------------------------------------------------- page buffer

void ClearPageBuffer() {
  OutputPageBuffer = BlankPageBuffer();
}

void WritePendingOutputLines() {
  if (!FileOutputOn()) return;
  for (int i = 1; i <= OutputPageBuffer.count; ++i)
    WriteLineToOutputFile(OutputPageBuffer.line[At(i)]);
}

void ReplayPageBuffer() {
  if (OutputSwitches.OutputSuppressed != 0 || OutputSwitches.InputMode == 0) return;
  for (int i = 1; i <= OutputPageBuffer.count; ++i)
    SendLineToOutputWindow(OutputPageBuffer.line[At(i)]);
}

void FlushPageBuffer() {
  if (OutputSwitches.OutputSuppressed != 0 || OutputPageBuffer.count <= 0 ||
      IsImputationRunActive())
    return;
  WritePendingOutputLines();
  if (OutputSwitches.InputMode >= 1) ReplayPageBuffer();
}

void DrawBoxFrame(int margin, int width) {
  ClearPageBuffer();
  margin = std::max(margin, 0);
  const std::size_t inner = static_cast<std::size_t>(std::max(width - 2, 0));
  const std::string pad(At(margin), ' ');
  const std::string rule = OutputLine(pad + "+" + std::string(inner, '-') + "+");
  const std::string side = OutputLine(pad + "|" + std::string(inner, ' ') + "|");
  OutputPageBuffer.line[1] = rule;
  OutputPageBuffer.line[kPageBufferLines] = rule;
  for (int i = 2; i <= 24; ++i) OutputPageBuffer.line[At(i)] = side;
  OutputPageBuffer.count = 1;
}

void PutPageLine(std::string_view text) {
  OutputPageBufferRecord& p = OutputPageBuffer;
  if (p.count + 1 < kPageBufferLines) p.line[At(++p.count)] = OutputLine(text);
}

void PutPageBufferLine(std::string_view text) {
  OutputPageBufferRecord& p = OutputPageBuffer;
  if (p.count < kPageBufferLines) p.line[At(++p.count)] = OutputLine(text);
}

void PutBoxLine(std::string text) {
  constexpr std::size_t kBoxTextWidth = 43;
  text.resize(kBoxTextWidth, ' ');
  PutPageLine("| " + text + " |");
}

void AddBoxedTableRow(std::string& text) {
  // Line 50 keeps the closing rule: a box holds at most 48 rows below its top rule.
  if (OutputPageBuffer.count >= kPageBufferLines - 1) {
    text = kBlankLine;
    return;
  }
  const std::string& frame = OutputPageBuffer.line[2];
  const std::size_t bar = frame.find('|');
  const int m = bar == std::string::npos ? 0 : static_cast<int>(bar);
  const int b = TrimmedLength(frame);
  const std::string_view body(text.data(), At(TrimmedLength(text)));
  const int t = static_cast<int>(body.size());
  const int fill = std::max(b - m - 4 - t, 0);
  std::string row(At(m), ' ');
  row += "| ";
  row += body;
  row.append(At(fill), ' ');
  row += " |";
  OutputPageBuffer.line[At(++OutputPageBuffer.count)] = OutputLine(row);
  text = kBlankLine;
}

void CloseBoxedTable() {
  if (OutputPageBuffer.count >= kPageBufferLines) return;
  OutputPageBuffer.line[At(OutputPageBuffer.count + 1)] = OutputPageBuffer.line[kPageBufferLines];
  ++OutputPageBuffer.count;
}

void StartBoxedTable() {
  auto& lines = OutputPageBuffer.line;
  if (lines[2].empty() || lines[2][0] != '|') return;
  lines[1] = OutputLine(recio::FormatLine("(66('-'),10X)"));
  int k = 1;
  if (lines[2][1] == ' ') {
    ++k;
    if (lines[2][2] == ' ') ++k;
  }
  for (int i = 2; i <= OutputPageBuffer.count - 1; ++i) {
    std::string& line = lines[At(i)];
    line[0] = ' ';
    for (int col = 79; col >= 41; --col) {
      if (line[At(col - 1)] == '|') {
        line[At(col - 1)] = ' ';
        break;
      }
    }
    for (int col = 1; col <= 77; ++col) line[At(col - 1)] = line[At(col - 1 + k)];
    // The columns the shift leaves behind are blank (a long line's end is not repeated).
    for (int col = 78; col <= 80 && At(col - 1) < line.size(); ++col) line[At(col - 1)] = ' ';
  }
  if (OutputPageBuffer.count >= 1) lines[At(OutputPageBuffer.count)] = lines[1];
}

// ---------------------------------------------------------------- banner and trace

void WriteResultsHeader(int mode) {
  if (!FileOutputOn()) return;
  const int page = ++OutputFileState.results_page;
  if (mode == 1) {
    const std::string note =
        recio::FormatLine("('Results begin on page',I4,' in output.')", {page});
    WriteTraceLine(note, static_cast<int>(note.size()), 3);
  }
  const std::string rule = recio::FormatLine("('+',76('='),'+')");
  WriteFileLine(rule);
  std::string heading =
      recio::FormatLine("('| TARBEK Estimation Results',22X,'Run log line',I5,'  Page ',I3,' |')",
                        {TraceState.run_log_line, page});
  if (TraceState.repetition_counter > 1) {
    const std::string rep =
        recio::FormatLine("('Repetition',I4,' of r')", {TraceState.repetition_counter});
    heading.replace(31, rep.size(), rep);
  }
  WriteFileLine(heading);
  for (int i = 1; i <= 2; ++i) {
    SampleStatusNote& note = SampleStatusLines.note[At(i)];
    if (note.flag == ' ') continue;
    std::string text = note.text;
    text.resize(kSampleStatusTextLength, ' ');
    WriteFileLine(recio::FormatLine("('| Sample was reset ',A57,' |')", {text}));
    note.flag = ' ';
  }
  WriteFileLine(recio::FormatLine("('| Current sample contains ',I7,' observations.',30X,'|')",
                                  {DataAreaShape.SampleCount}));
  WriteFileLine(rule);
  WriteBlankLineToFile();
  OutputFileState.lines_written = 0;
  std::string_view title(TitleText);
  title.remove_prefix(std::min(title.find_first_not_of(' '), title.size()));
  title = title.substr(0, At(TrimmedLength(title)));
  if (!title.empty()) {
    const std::size_t lead = (kOutputLineLength - std::min<std::size_t>(title.size(), 80)) / 2;
    const std::string centred = std::string(lead, ' ') + std::string(title);
    WriteCharsToFile("(80A1)", std::string_view(centred).substr(0, kOutputLineLength));
    WriteBlankLineToFile();
  }
}

void WriteTraceLine(std::string_view text, int n, int kind) {
  if (TraceState.repetition_counter > 1) {
    if (kind == 1) ++TraceState.run_log_line;
    return;
  }
  if (TraceState.header_written == 0) {
    const std::string rule = recio::FormatLine("(1X,'+',76('='),'+')");
    TraceState.page_counter = 1;
    WriteTraceText(rule);
    WriteTraceText(recio::FormatLine("(1X,'|',25X,'TARBEK Execution Trace',20X,'Page',I4,' |')",
                                     {TraceState.page_counter}));
    WriteTraceText(rule);
    WriteTraceText(recio::FormatLine("(1X,' Line   Program Instruction')"));
    WriteTraceText(recio::FormatLine("(1X,'----   ',71('-'))"));
    TraceState.header_written = 1;
    TraceState.trace_switch = 1;
  }
  if (text.substr(0, 4) == "STOP") return;
  const std::size_t count = std::min(
      {static_cast<std::size_t>(std::max(n, 0)), static_cast<std::size_t>(71), text.size()});
  std::vector<recio::FormatItem> items;
  if (kind == 1) {
    ++TraceState.run_log_line;
    if (TraceState.trace_switch == 0) return;
    items.emplace_back(TraceState.run_log_line);
    recio::AppendChars(items, text.substr(0, count));
    WriteTraceText(recio::FormatLine("(1X,I4,3X,71A1,/,(8X,71A1))", items));
  } else {
    if (TraceState.trace_switch == 0) return;
    recio::AppendChars(items, text.substr(0, count));
    WriteTraceText(recio::FormatLine("(8X,71A1)", items));
  }
  ++TraceState.line_counter;
}

}  // namespace tbk
