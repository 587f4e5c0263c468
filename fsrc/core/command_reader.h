// The command reader: ReadNextCommand assembles the next complete command in CommandBuffer
// for the command loop. It reads lines from the base input unit (or takes the next command of
// a running procedure), drops echo prefixes and comments, echoes the command with "|-> ",
// finds and aliases its verb, carries out its own verbs (TRACE, NOTRACE, VERSION, PROC and
// ENDPROC, SILENT, NOSILENT, DEBUG, NODEBUG, SKIP, NOSKIP, TYPE, TITLE), upper-cases what is
// not protected text, removes blanks, substitutes the STRING texts and looks the verb up.
// While a procedure is recorded its commands go into ProcedureBuffer instead, and a named
// procedure is filed in ProcedureLibrary at ENDPROC.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kReaderLineWidth = 255;  // the width of an echo line
inline constexpr int kProcedureTextLength = 10000;
inline constexpr int kProcedureCommandLimit = 200;  // recorded commands
// The command table has one slot more than the command limit: the closing STOP$.
inline constexpr int kProcedureCommandSlots = kProcedureCommandLimit + 1;
inline constexpr int kProcedureStopLineNumber = 9999;
inline constexpr int kProcedureLibrarySize = 10;
inline constexpr int kProcedureParameterLimit = 15;
inline constexpr int kProcedureNameTextLength = 72;

// The data variable that SKIP creates and NOSKIP deletes: the engine's own name, in lower
// case so that no name a user types (upper-cased by the reader) is ever the same.
inline constexpr std::string_view kSkipIndicatorName = "sample";

// Fixed input units.
inline constexpr int kStandardInputUnit = 5;
inline constexpr int kCommandFileUnit = 8;
inline constexpr int kNestedInputUnit = 18;

// The units the reader takes its lines from: the base unit (8 for the bridge's command file,
// 18 for a nested OPEN;INPUT= file, 5 between runs) and the current input unit word.
struct InputUnitsRecord {
  int base = kStandardInputUnit;
  int current = kStandardInputUnit;
};
extern InputUnitsRecord InputUnits;

// The reader's lasting state.
struct CommandReaderStateRecord {
  int in_comment = 0;       // after a line beginning "/*" until one holding "*/"; spans runs
  int recording = 0;        // 1 between PROC and ENDPROC
  int recorded_length = 0;  // characters of ProcedureBuffer.text in use
  std::string procedure_name_text;  // what followed "=" on the PROC line, upper-cased, with $
  int tab_conversion = 0;           // MXCL: tabs of later lines become "," or "/"
  int skip_switch = 0;              // SKIP: estimators bypass observations with missing values
  // Where each line of the run's command file starts (character offsets from 1), so that the
  // bridge learns which part of its run text each line read from unit 8 was.
  std::vector<int> command_line_starts;
  int command_lines_read = 0;
  int consecutive_read_errors = 0;  // read errors in a row on the input unit
  // The current command's first word as typed, upper-cased ("DSTAT" for DSTAT;Rhs=x$), for
  // the messages that name the verb.
  std::string typed_word;
  // 40 while the current command is NLSQ, which the reader recodes to the minimization model
  // (the user-function commands tell the two apart by it); 0 otherwise.
  int nonlinear_least_squares = 0;
};
extern CommandReaderStateRecord CommandReaderState;

// The model number of the current model command (the reader sets it, the pre-scan may
// recode it).
extern int CurrentModelCode;

// The procedure being recorded or run.
struct ProcedureBufferRecord {
  std::string text = std::string(kProcedureTextLength, ' ');  // position p is text[p - 1]
  Table<int, kProcedureCommandSlots> start{};
  Table<int, kProcedureCommandSlots> end{};
  Table<int, kProcedureCommandSlots> line_number{};
  int next_slot = 1;        // commands stored = next_slot - 1
  int current_command = 0;  // the command the reader takes next; 0: no procedure runs
  // The text of command i (start..end), empty when the slot is unused.
  std::string Command(int i) const;
};
extern ProcedureBufferRecord ProcedureBuffer;

struct ProcedureLibraryEntry {
  EngineName name;
  std::string text;  // up to the end of the closing STOP$
  int slots = 0;     // the next-slot value when stored
  Table<int, kProcedureCommandSlots> start{};
  Table<int, kProcedureCommandSlots> end{};
  Table<int, kProcedureCommandSlots> line_number{};
  int parameter_count = 0;
  Table<EngineName, kProcedureParameterLimit> parameter{};
};

// Named procedures for EXECUTE;PROC=name.
struct ProcedureLibraryRecord {
  int count = 0;
  Table<ProcedureLibraryEntry, kProcedureLibrarySize> procedure{};
  // The slot holding name (1..count), 0 when absent.
  int Find(const EngineName& name) const;
};
extern ProcedureLibraryRecord ProcedureLibrary;

// Assembles the next command. On return verb is the command's verb after aliasing (MODE for
// model commands, STOP at the end of the input), verb2 the typed model verb (blank for other
// commands), CommandBuffer the processed command and CurrentModelCode the model number.
// Both are 4-character texts.
void ReadNextCommand(std::string& verb, std::string& verb2);

// While the character at pos is blank, pos + 1; stops at a non-blank or at 10,000.
int SkipBlanks(int pos);
// The last non-blank character of CommandBuffer before position pos; blank when none.
char PreviousNonBlank(int pos);

// Reads one line of an input unit for any routine that takes lines from the command stream
// (DATA lines, data inside the command file): a line of the run's command file (unit 8) is
// counted and its place in the run text reported to the bridge, as the reader does for command
// lines. done := 1 when no run text remains after the line. Returns recio's status.
int ReadCommandStreamLine(int unit, std::string& line, int& done);
// Moves unit back one line (the line is read again), uncounting it on the command file.
int UnreadCommandStreamLine(int unit);

// Notes where the lines of the command file at path start; ExecuteCommands calls it when it
// opens the file as unit 8.
void IndexCommandFileLines(const std::string& path);

// Empties ProcedureBuffer and ProcedureLibrary (the workspace reset).
void ClearProcedureRecords();
// The whole reader state as at start-up: no comment open, no recording, units at 5, the
// procedure records empty (tests and a fresh engine).
void ResetCommandReader();

}  // namespace tbk
