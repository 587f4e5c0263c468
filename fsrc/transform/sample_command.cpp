// SAMPLE (see sample_command.h): the reader has left "ALL$" or the range list in
// CommandBuffer. A failure in the range list leaves the flags and SampleCount as they were.
#include "fsrc/transform/sample_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/reject_include.h"
#include "platform/recio/format.h"

namespace tbk {

SampleCommandHooksRecord SampleCommandHooks;

namespace {

constexpr int kRangeError = 36;       // no "," or "$" ends the range
constexpr int kBoundError = 37;       // a bound that is not a number
constexpr int kRangeValueError = 38;  // a bound outside 1..rows, or last before first
constexpr int kNoValidDataError = 624;
constexpr int kExpressionError = 813;
constexpr int kStatusTextLimit = 45;
constexpr int kRowsPastDataWarning = 1165;

struct Range {
  int first;
  int last;
};

// Halves away from zero; false beyond the 32-bit range.
bool NearestInteger(double x, int& n) {
  if (!(std::fabs(x) < 2147483647.0)) return false;
  n = static_cast<int>(x < 0.0 ? x - 0.5 : x + 0.5);
  return true;
}

// True when text is one value token: no operator except a leading sign or the sign of an
// exponent. A bound outside brackets is one value; so is a bracketed one while no calculator
// is installed: anything else is refused rather than read in part.
// With subscripts, a matrix element or variable value such as M(2) is one value too.
bool IsSingleValueText(std::string_view text, bool subscripts = false) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(' && subscripts) {
      ++depth;
    } else if (c == ')' && subscripts && depth > 0) {
      --depth;
    } else if (depth > 0) {
      continue;
    } else if (c == '+' || c == '-') {
      const bool exponent = i > 0 && (text[i - 1] == 'E' || text[i - 1] == 'D');
      if (i != 0 && !exponent) return false;
    } else if (c == '*' || c == '/' || c == '^' || c == '(' || c == ')' || c == '[') {
      return false;
    }
  }
  return !text.empty() && depth == 0;
}

// The bracketed bound at open ("[" ... "]"): copied to the buffer's start, ended by "$", and
// computed by the calculator into "*Result*". err 1 after error 813 has been reported.
bool EvaluateBracketBound(int open, int close, double& value, int& err) {
  constexpr int kResultSlot = 100;  // "*Result*"
  constexpr double kFailedBelow = -1e29;
  const std::string expression(CommandBuffer.View(open + 1, close - 1));
  for (std::size_t i = 0; i < expression.size(); ++i)
    CommandBuffer[static_cast<int>(i) + 1] = expression[i];
  CommandBuffer[static_cast<int>(expression.size()) + 1] = '$';
  bool ok = false;
  if (SampleCommandHooks.run_calc != nullptr) {
    if (!expression.empty()) {
      SampleCommandHooks.run_calc();
      value = ScalarTable.value[At(kResultSlot)];
      ok = value >= kFailedBelow;
    }
  } else if (IsSingleValueText(expression)) {
    int ivalue = 0;
    int bad = 1;
    ParseNumericValue(1, value, ivalue, 0, bad);
    ok = bad == 0;
  }
  if (!ok)
    ReportErrorText(kExpressionError, "Could not evaluate expression in SAMPLE command.", err);
  return ok;
}

// Reads the bound that occupies from..to; err 1 after a reported error.
bool ReadBound(int from, int to, int& bound, int& err) {
  double value = 0.0;
  if (from > to) {
    ReportError(kBoundError, err);
    return false;
  }
  if (CommandBuffer[from] == '[' && CommandBuffer[to] == ']') {
    if (!EvaluateBracketBound(from, to, value, err)) return false;
  } else {
    // The bound is read from a copy so that the scan stops at its end; a bound that is more
    // than one value (5+1) is refused rather than read in part.
    const std::string text(CommandBuffer.View(from, to));
    if (!IsSingleValueText(text, true)) {
      ReportError(kBoundError, err);
      return false;
    }
    int ivalue = 0;
    int bad = 1;
    {
      const RestoreOnExit command(CommandBuffer);
      CommandBuffer.Assign(text + "$");
      ParseNumericValue(1, value, ivalue, 0, bad);
    }
    if (bad != 0) {
      ReportError(kBoundError, err);
      return false;
    }
  }
  if (!NearestInteger(value, bound)) {
    ReportError(kRangeValueError, err);
    return false;
  }
  return true;
}

// The ranges of the command text up to dollar; false after a reported error.
bool ReadRanges(int dollar, std::vector<Range>& ranges, int& err) {
  const std::string text(CommandBuffer.View(1, dollar));
  int pos = 1;
  while (pos < dollar) {
    // The range ends at the next "," or "$" outside brackets.
    int depth = 0;
    int end = pos;
    int dash = 0;
    for (; end <= dollar; ++end) {
      const char c = text[static_cast<std::size_t>(end - 1)];
      if (c == '[') ++depth;
      if (c == ']' && depth > 0) --depth;
      if (depth == 0 && (c == ',' || c == '$')) break;
      if (depth == 0 && c == '-' && dash == 0 && end > pos) dash = end;
    }
    if (end > dollar) {
      ReportError(kRangeError, err);
      return false;
    }
    // Bounds are read from the original text: a bracketed bound overwrites the buffer.
    CommandBuffer.Assign(text);
    Range r{};
    if (!ReadBound(pos, (dash ? dash : end) - 1, r.first, err)) return false;
    CommandBuffer.Assign(text);
    if (dash == 0) {
      r.last = r.first;
    } else if (!ReadBound(dash + 1, end - 1, r.last, err)) {
      return false;
    }
    if (r.first < 1 || r.last < 1 || r.first > DataAreaShape.ActiveRowCount ||
        r.last > DataAreaShape.ActiveRowCount || r.last < r.first) {
      ReportError(kRangeValueError, err);
      return false;
    }
    ranges.push_back(r);
    pos = end + 1;
  }
  CommandBuffer.Assign(text);
  return true;
}

void RunSampleAll(int& err) {
  DataAreaShape.FullSampleSwitch = 1;
  int last = 0;
  for (int r = DataAreaShape.ActiveRowCount; r >= 1 && last == 0; --r)
    for (int v = 1; v <= DataAreaShape.VariableCount; ++v)
      if (IsNotMissingValue(FetchDataCell(r, v))) {
        last = r;
        break;
      }
  if (last == 0) {
    ReportErrorText(kNoValidDataError,
                    recio::FormatLine("('No valid data found in sample=1 to',I6,19X)",
                                      {DataAreaShape.RowCount}),
                    err);
    return;
  }
  const std::string line = recio::FormatLine("('Rows 1 to ',I7,' contain valid data.')", {last});
  WriteTraceLine(line, static_cast<int>(line.size()), 2);
  SetSampleToFirstRows(last);
  DataAreaShape.SampleCount = last;
  FormatSampleStatusText("SAMPLE", "ALL");
  DrawnSampleSwitch = 0;
  DrawnSampleList.SavedSampleCount = last;
}

void RunSampleRanges(int& err) {
  DataAreaShape.FullSampleSwitch = 0;
  int dollar = CommandBuffer.EndPosition();
  if (dollar == 0) dollar = kCommandBufferLength;
  FormatSampleStatusText("SAMPLE", CommandBuffer.View(1, dollar - 1));
  std::vector<Range> ranges;
  if (!ReadRanges(dollar, ranges, err)) return;

  const int rows = DataAreaShape.ActiveRowCount;
  const int words = std::min(rows / kSampleFlagsPerWord + 1, kSampleFlagWords);
  for (int w = 1; w <= words; ++w) SampleFlags[static_cast<std::size_t>(w)] = 0;
  std::vector<char> in(static_cast<std::size_t>(rows) + 2, 0);
  for (const Range& r : ranges)
    for (int row = r.first; row <= r.last; ++row) in[static_cast<std::size_t>(row)] = 1;
  int count = 0;
  for (int row = 1; row <= rows && SampleFlagWord(row) <= kSampleFlagWords; ++row) {
    if (!in[static_cast<std::size_t>(row)]) continue;
    SampleFlags[static_cast<std::size_t>(SampleFlagWord(row))] |= SampleFlagBit(row);
    ++count;
  }
  DataAreaShape.SampleCount = count;
  DrawnSampleSwitch = 0;
  DrawnSampleList.SavedSampleCount = count;
  // Rows past the data are allowed (later commands may fill them), but never in silence.
  int highest = 0;
  for (const Range& r : ranges) highest = std::max(highest, r.last);
  const int rows_with_data = DataAreaShape.DataRowMark - 1;
  if (DataAreaShape.VariableCount > 0 && highest > rows_with_data) {
    int warning = 0;
    ReportErrorText(kRowsPastDataWarning,
                    recio::FormatLine("('SAMPLE reaches row ',I0,'; only ',I0,' rows hold data.')",
                                      {highest, std::max(rows_with_data, 0)}),
                    warning);
  }
}

}  // namespace

void SetSampleToFirstRows(int n) {
  SampleFlags.fill(0);
  if (n <= 0) return;
  const int full = std::min(n / kSampleFlagsPerWord, kSampleFlagWords);
  for (int w = 1; w <= full; ++w) SampleFlags[static_cast<std::size_t>(w)] = kAllFlagsSet;
  const int rest = n - kSampleFlagsPerWord * (n / kSampleFlagsPerWord);
  if (rest > 0 && full + 1 <= kSampleFlagWords)
    SampleFlags[static_cast<std::size_t>(full + 1)] = (static_cast<std::int32_t>(1) << rest) - 1;
}

void FormatSampleStatusText(std::string_view name8, std::string_view text) {
  std::string shown(text);
  if (shown.size() > static_cast<std::size_t>(kStatusTextLimit))
    shown = shown.substr(0, 44) + "...";
  std::string line(name8.substr(0, 8));
  line.resize(8, ' ');
  line += ' ';
  line += shown;
  line.resize(kSampleStatusTextLength, ' ');
  auto& notes = SampleStatusLines.note;
  if (notes[1].flag != ' ') notes[2] = notes[1];
  notes[1].flag = '*';
  notes[1].text = line;
}

void ResetSampleVariable() {
  if (CommandReaderState.skip_switch == 0) return;
  // The engine's own indicator "sample" (lower case, as no user's name is) through CREATE.
  const RestoreOnExit command(CommandBuffer);
  CommandBuffer.Assign("FILL;sample=0$");
  RunCreateCommand();
  CommandBuffer.Assign("sample=1$");
  RunCreateCommand();
}

void RunSampleCommand() {
  int err = 0;
  if (CommandBuffer[1] == '[') {
    RunSampleTagSelection();
    return;
  }
  if (DrawnSampleSwitch == 1) {
    DataAreaShape.SampleCount = DrawnSampleList.SavedSampleCount;
    DataAreaShape.ActiveRowCount = DrawnSampleList.SavedActiveRowCount;
    DrawnSampleSwitch = 0;
    DrawIndexSwitch = 0;
  }
  if (CommandBuffer[1] == 'A')
    RunSampleAll(err);
  else
    RunSampleRanges(err);
  ResetSampleVariable();
}

}  // namespace tbk
