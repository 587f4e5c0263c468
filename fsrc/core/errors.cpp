// ReportError and its buffer: the one door through which the engine reports a numbered
// error or warning. The line goes to the output window in red and to the execution trace;
// the output file never sees it. See errors.h for the code ranges and the text registry.
#include "fsrc/core/errors.h"

#include <algorithm>
#include <cctype>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "platform/recio/format.h"

namespace tbk {

MessageBufferRecord MessageBuffer;
int WarningMuteSwitch = 0;
ReportCountsRecord ReportCounts;

namespace {
bool continuing_report = false;  // the report being made lets its command go on
}  // namespace

namespace {

constexpr int kWarningCodes[] = {43, 137, 141, 142, 241, 246, 344};
constexpr int kErrorLineLength = 73;  // (A7,I5,': ',A59)
constexpr int kDetailIndent = 14;     // the text of a report line starts in column 15

// Keeps OutputSuppressed at 0 while a report is written: an error shows even while output
// is suppressed.
class UnsuppressOutput {
 public:
  UnsuppressOutput() : saved_(OutputSwitches.OutputSuppressed) {
    OutputSwitches.OutputSuppressed = 0;
  }
  ~UnsuppressOutput() { OutputSwitches.OutputSuppressed = saved_; }
  UnsuppressOutput(const UnsuppressOutput&) = delete;
  UnsuppressOutput& operator=(const UnsuppressOutput&) = delete;

 private:
  int saved_;
};

}  // namespace

void MessageBufferRecord::Set(std::string_view s) {
  text.fill(' ');
  std::copy_n(s.begin(), std::min(s.size(), text.size()), text.begin());
}

std::string_view MessageBufferRecord::Trimmed() const {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return {text.data(), n};
}

void SetMessage(std::string_view text) {
  MessageBuffer.Set(text);
}

bool IsWarningCode(int code) {
  if (code > kFirstWarningAbove) return true;
  return std::find(std::begin(kWarningCodes), std::end(kWarningCodes), code) !=
         std::end(kWarningCodes);
}

bool IsWarningReport(int code, std::string_view text) {
  if (IsWarningCode(code)) return true;
  static constexpr std::string_view kWord = "WARNING";
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos || text.size() - first < kWord.size()) return false;
  for (std::size_t k = 0; k < kWord.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(text[first + k])) != kWord[k]) return false;
  return true;
}

std::string_view RegisteredMessageText(int code) {
  if (code >= 1 && code <= kErrorMessageCount) return ErrorMessageTable[code];
  const auto it =
      std::lower_bound(RegisteredMessageTable.begin(), RegisteredMessageTable.end(), code,
                       [](const RegisteredMessage& m, int c) { return m.code < c; });
  if (it != RegisteredMessageTable.end() && it->code == code) return it->text;
  return {};
}

std::string FormatErrorLine(int code) {
  const char* label = IsWarningCode(code) ? "Warning" : "Error  ";
  return recio::FormatLine("(A7,I5,': ',A59)", {label, code, MessageBuffer.View()});
}

namespace {

// A report with text shows it in a box too, in an interactive session while the optimiser is
// not iterating, unless the boxes are off.
bool ErrorBoxWanted() {
  return !MessageBuffer.Blank() && OptimizerSettings.iteration_word != kOptimizerIterating &&
         OutputSwitches.ErrorBoxesOff == 0 && OutputSwitches.InputMode > 0;
}

}  // namespace

void ReportError(int code, int& err) {
  err = 1;
  if (code >= 1 && code <= kErrorMessageCount) MessageBuffer.Set(ErrorMessageTable[code]);
  // An error (not a warning) during a procedure run may end its repetitions.
  if (!IsWarningCode(code) && ProcedureRunState.started != 0) ProcedureRunState.error_flag = 1;
  UnsuppressOutput unsuppressed;
  if (IsWarningCode(code) && WarningMuteSwitch == 1) return;
  if (continuing_report || IsWarningReport(code, MessageBuffer.Trimmed()))
    ++ReportCounts.warnings;
  else
    ++ReportCounts.errors;
  const std::string line = FormatErrorLine(code);
  WriteOutputText(line, kStyleError);
  if (ErrorBoxWanted()) ShowErrorMessage(line);
  WriteTraceLine(line, kErrorLineLength, 2);
}

void ReportErrorText(int code, std::string_view text, int& err) {
  SetMessage(text);
  ReportError(code, err);
}

void ReportError(int code) {
  int err = 0;
  ReportError(code, err);
}

void ReportErrorText(int code, std::string_view text) {
  int err = 0;
  ReportErrorText(code, text, err);
}

void ReportErrorOrText(int code, std::string_view text) {
  if (text.empty())
    ReportError(code);
  else
    ReportErrorText(code, text);
}

bool RefuseWithText(int code, std::string_view text) {
  ReportErrorText(code, text);
  return false;
}

bool RefuseWithText(int code, std::string_view text, int& err) {
  ReportErrorText(code, text, err);
  return false;
}

void ReportContinuingText(int code, std::string_view text, int& err) {
  continuing_report = true;
  ReportErrorText(code, text, err);
  continuing_report = false;
}

void ReportFormNotAvailable(std::string_view form) {
  constexpr std::string_view kTail = "is not available in this version.";
  const std::size_t room = static_cast<std::size_t>(kMessageBufferLength);
  int err = 0;
  if (form.size() + 1 + kTail.size() <= room) {
    ReportErrorText(890, std::string(form) + " " + std::string(kTail), err);
    return;
  }
  // The form on the report line, broken after a word where one ends within the line.
  std::size_t cut = std::min(form.size(), room);
  if (cut < form.size()) {
    const std::size_t blank = form.substr(0, cut + 1).find_last_of(' ');
    if (blank != std::string_view::npos && blank > room / 2) cut = blank;
  }
  std::string rest(form.substr(cut));
  while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  const std::string detail = rest.empty() ? std::string(kTail) : rest + " " + std::string(kTail);
  {
    // The box shows the whole sentence, both lines, once.
    const RestoreOnExit one_box(OutputSwitches.ErrorBoxesOff, 1);
    ReportErrorText(890, form.substr(0, cut), err);
  }
  ReportErrorDetail(detail);
  if (ErrorBoxWanted()) {
    std::string line = FormatErrorLine(890);
    line.erase(line.find_last_not_of(' ') + 1);
    ShowErrorMessage(line + "\n" + std::string(kDetailIndent, ' ') + detail);
  }
}

bool RefuseFormNotAvailable(std::string_view form) {
  ReportFormNotAvailable(form);
  return false;
}

bool RefuseFormNotAvailable(std::string_view form, int& err) {
  err = 1;
  return RefuseFormNotAvailable(form);
}

void ReportErrorDetail(std::string_view text) {
  UnsuppressOutput unsuppressed;
  const std::string line = std::string(kDetailIndent, ' ') + std::string(text);
  WriteOutputText(line, kStyleError);
  WriteTraceLine(line, static_cast<int>(line.size()), 2);
}

void ReportRegisteredError(int code, int& err) {
  const std::string_view text = RegisteredMessageText(code);
  if (!text.empty()) SetMessage(text);
  ReportError(code, err);
}

}  // namespace tbk
