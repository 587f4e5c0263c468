// Numbered errors and warnings. A routine that meets bad input calls ReportError with its
// code and gives up the command; the command loop reads the next one. Codes 1 to 450 take
// their text from ErrorMessageTable (error_messages.cpp); any other code prints the text the
// caller left in MessageBuffer. The report is one line "(A7,I5,': ',A59)" -- "Error  " or
// "Warning", the code, the text -- sent to the output window in style 2 (red) and to the
// execution trace, never to the output file; a message box is asked for where the user
// must see it at once.
//
// Codes above 450: a code whose text never changes is registered once in
// RegisteredMessageTable (fsrc/core/extra_messages.cpp, kept sorted by code; one table for
// every subsystem, so a code is never given two texts) and reported with
// ReportRegisteredError(code, err). A text built at run time is left with SetMessage (or
// passed to ReportErrorText) before the report. Warnings: 43, 137, 141, 142, 241, 246, 344
// and every code above 1150.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kErrorMessageCount = 450;
inline constexpr int kErrorMessageEntryLength = 60;  // as stored
inline constexpr int kMessageBufferLength = 59;      // as shown
inline constexpr int kFirstWarningAbove = 1150;      // every code above is a warning

// The 450 messages by code, trailing blanks removed (at most 60 characters each; only the
// first 59 are ever shown).
extern const Table<std::string_view, kErrorMessageCount> ErrorMessageTable;

// A registered text for a code outside the table (at most 59 characters shown).
struct RegisteredMessage {
  int code;
  std::string_view text;
};
// Every registered code above 450, sorted by code, each code once (extra_messages.cpp).
extern const std::span<const RegisteredMessage> RegisteredMessageTable;

// The 59-character text shown by the next report.
struct MessageBufferRecord {
  std::array<char, kMessageBufferLength> text;

  MessageBufferRecord() { text.fill(' '); }
  // Sets the text: cut at 59 characters, blank-padded.
  void Set(std::string_view s);
  std::string_view View() const { return {text.data(), text.size()}; }
  // The text without trailing blanks.
  std::string_view Trimmed() const;
  bool Blank() const { return Trimmed().empty(); }
};
extern MessageBufferRecord MessageBuffer;

// 1: warnings are not reported at all (set by the model pre-scan where a command asks).
extern int WarningMuteSwitch;

// The reports shown since the counts were last cleared (ExecuteCommands clears them at the
// start of a run): errors, and warnings. A warning is a warning code, or a continuing note
// whose own text says "Warning" (READ's names replaced, REGRESS's perfect fit: codes below
// 1150 that let the command go on). Muted warnings are not shown and not counted.
struct ReportCountsRecord {
  int errors = 0;
  int warnings = 0;
};
extern ReportCountsRecord ReportCounts;

// True when a report of code with text counts as a warning (see ReportCountsRecord).
bool IsWarningReport(int code, std::string_view text);

// MessageBuffer.Set(text).
void SetMessage(std::string_view text);

// True for the warning codes (43, 137, 141, 142, 241, 246, 344, above 1150).
bool IsWarningCode(int code);

// The registered text of a code (from ErrorMessageTable for 1..450, else from
// RegisteredMessageTable); empty when the code has none.
std::string_view RegisteredMessageText(int code);

// The report line "(A7,I5,': ',A59)" for code with the current MessageBuffer (73 chars).
std::string FormatErrorLine(int code);

// Reports code: err := 1 (warnings included); for 1..450 MessageBuffer takes the table's
// text; the line goes to the window (style 2) and the trace; a muted warning shows nothing.
void ReportError(int code, int& err);

// SetMessage(text) then ReportError(code, err): for codes above 450 with a text of their own.
void ReportErrorText(int code, std::string_view text, int& err);
// The same two for a caller that has no use for err.
void ReportError(int code);
void ReportErrorText(int code, std::string_view text);
// ReportErrorText(code, text), or ReportError(code) when text is empty: the code's own text,
// or (above 450) the text the caller left in MessageBuffer.
void ReportErrorOrText(int code, std::string_view text);
// ReportErrorText(code, text) and false: for a routine that gives up with that report and
// tells its caller so (`return RefuseWithText(kCode, "...");`).
bool RefuseWithText(int code, std::string_view text);
// The same, err := 1 for a caller that passes the flag on.
bool RefuseWithText(int code, std::string_view text, int& err);
// As ReportErrorText, for a note after which the command goes on (a name truncated): it is
// counted as a warning whatever its code; its label is still the code's.
void ReportContinuingText(int code, std::string_view text, int& err);

// Error 890 for a form this version does not build, in its one text "<form> is not available
// in this version.". Where the sentence is too long for the report line, the line names the
// form (as much as it holds, broken after a word) and the line under it ends the sentence.
void ReportFormNotAvailable(std::string_view form);
// ReportFormNotAvailable(form) and false (`return RefuseFormNotAvailable("...");`); the
// second form sets err := 1 for a caller that passes the flag on.
bool RefuseFormNotAvailable(std::string_view form);
bool RefuseFormNotAvailable(std::string_view form, int& err);

// Fills MessageBuffer from the registry (when the code is registered) and reports code.
void ReportRegisteredError(int code, int& err);

// A line under the last report, indented to its text: what the numbered line cannot hold,
// such as the file's name and the system's reason. Window (style 2) and trace, as the report.
void ReportErrorDetail(std::string_view text);

}  // namespace tbk
