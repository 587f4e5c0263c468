// Opening and closing the engine's files. Every file a command opens goes through
// OpenEngineFile, which picks the unit, status and form from CurrentCommandNumber: the OPEN
// command (a nested command file on unit 18, the output file on unit 9, the export file on
// unit 15), SAVE and LOAD (the project file, unit 14), and the internal operation codes of
// READ and its readers (51 to 54, unit 10) and of WRITE, EXPORT and the choice-data
// conversion (151 to 154, unit 19). CloseEngineFile closes a unit again; CloseCommand is the
// CLOSE command, which the command loop runs.
#pragma once

#include <string>
#include <string_view>

namespace tbk {

// Fixed units of the engine's files.
inline constexpr int kOutputFileEngineUnit = 9;
inline constexpr int kDataInputUnit = 10;
inline constexpr int kProjectFileUnit = 14;
inline constexpr int kExportFileUnit = 15;
inline constexpr int kNestedCommandUnit = 18;
inline constexpr int kDataOutputUnit = 19;

// Internal operation codes a caller puts in CurrentCommandNumber before OpenEngineFile.
inline constexpr int kOpenTextInput = 51;       // unit 10, OLD, text lines
inline constexpr int kOpenBinaryInputLow = 52;  // 52 to 54: unit 10, OLD, byte stream
inline constexpr int kOpenBinaryInputHigh = 54;
inline constexpr int kOpenTextOutput = 151;       // unit 19, UNKNOWN, text lines
inline constexpr int kOpenBinaryOutputLow = 152;  // 152 to 154: unit 19, UNKNOWN, byte stream
inline constexpr int kOpenBinaryOutputHigh = 154;

// The length of a file-name text (blank-padded).
inline constexpr int kFileNameLength = 255;

// The unit of the open export file (15), 0 when none is open. Commands that export their
// results write comma-separated records to it while it is not 0. A reset sets it to 0.
extern int ExportUnit;

// Opens the file of the current command. For the internal codes (51 to 54, 151 to 154) name
// is the file name (a leading "=" is dropped); for OPEN, SAVE and LOAD the name is taken from
// CommandBuffer and left in name. err is 0 on success; failures are reported with their
// numbered errors (13, 19, 243, 380, 382, 387; a refused project also 287, 709 or 710, an old
// DOS save file 282), which also set err. A name that is entirely blank ends the routine with
// nothing done and err 0. SAVE writes a temporary file beside the project and renames it over
// the project only when every record was written (project_file.h).
void OpenEngineFile(std::string& name, int& err);

// Opens file `name` on the data output unit (19) for text lines, closing the file that unit held
// before. True when it opened; a failure is reported with its numbered error.
bool OpenTextOutputFile(const std::string& name);

// Closes unit unless it is standard input or output. When it was the output unit, output
// goes to standard output again.
void CloseEngineFile(int unit);

// SAVE and LOAD: the project file named by the command's FILE= is opened, and written or
// read, by OpenEngineFile.
void RunSaveOrLoadCommand();

// The OPEN command: OPEN;INPUT=, OPEN;OUTPUT=, OPEN;EXPORT=.
void RunOpenCommand();

// The CLOSE command: CLOSE;EXPORT ends the export file with three blank lines; any other
// CLOSE closes the output file.
void RunCloseCommand();

// The workspace reset's part: an open export file is closed (CLOSE could no longer reach it
// once its unit is forgotten) and ExportUnit := 0.
void ResetExportUnit();

// The file name of the blank-padded text: leading and trailing blanks removed.
std::string TrimmedFileName(std::string_view name);

// A file name longer than the engine holds is refused with this error, never cut to a
// shorter name that may exist; the text names the limit.
inline constexpr int kFileNameTooLongError = 861;
std::string FileNameTooLongText(int limit);

// The name SAVE writes: the trimmed name, with ".tpj" appended unless it already ends in
// ".TPJ" (any case); pass > 0 inserts "_" and the pass number in three digits before the
// extension (x gives x_002.tpj in pass 2).
std::string ProjectSaveFileName(std::string_view name, int pass = 0);

}  // namespace tbk
