// OPEN and CLOSE of the engine's files (see engine_files.h). OpenEngineFile first handles the
// internal operation codes of the data readers and writers, then the user's OPEN, SAVE and
// LOAD commands, whose key and file name it reads from CommandBuffer. An open that fails is
// reported as error 19 followed by error 13; a failed nested command file also ends the run.
#include "fsrc/datafiles/engine_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/datafiles/dos_save_file.h"
#include "fsrc/datafiles/project_file.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

int ExportUnit = 0;
namespace {

// 1 while an output file opened by OPEN;OUTPUT= from a command stream (input mode above 0)
// is open; CLOSE clears it.
int CommandStreamOutputSwitch = 0;

// The kinds of a user's OPEN/SAVE/LOAD command, by its first key.
enum class FileKind { kNone = 0, kInput = 1, kOutput = 2, kFile = 4, kExport = 6 };

constexpr int kWriteError = 281;             // "OPEN or WRITE error on last command. ..."
constexpr int kNestedInputError = 385;       // "INPUT files cannot open other input files"
constexpr int kFileConflictError = 389;      // "File conflict.Opening crnt. input for ..."
constexpr int kInputAlreadyOpenError = 866;  // OPEN;INPUT= of the file being run
// The characters OPEN, SAVE and LOAD keep of a file name.
constexpr int kCommandFileNameLimit = 249;

constexpr std::string_view kExportInUseText =
    "The CSV file is in use by another program. Probably Excel. It must be closed.";

bool IsStandardUnit(int unit) {
  return unit == kStandardInputUnit || unit == kStandardOutputUnit;
}

// The open failure: error 19 (389 for a file the run already reads, or writes, the other
// way) with the file's name and the system's reason under it, the kind's clean-up, then
// error 13 after error 19.
void ReportOpenFailure(FileKind kind, int status, const std::string& name, int& err) {
  const bool conflict = status == recio::kFileInUse;
  ReportError(conflict ? kFileConflictError : 19, err);
  const std::string reason = recio::LastErrorReason();
  ReportErrorDetail(TrimmedFileName(name) + (reason.empty() ? "" : ": " + reason));
  if (kind == FileKind::kInput) {
    // The reader returns STOP at its next call and the run ends. The base input unit stays
    // where it is, so that the STOP closes the run's own command file (and deletes it when
    // it is the temporary copy) instead of leaving it open behind standard input.
    OutputSwitches.InputMode = 2;
  } else if (kind == FileKind::kOutput) {
    OutputFileState.unit = kStandardOutputUnit;
    OutputFileState.open = 0;
  }
  if (!conflict) ReportError(13, err);
}

int Open(int unit, const std::string& name, recio::FileStatus status, recio::FileForm form) {
  return recio::OpenUnit(unit, TrimmedFileName(name), status, form);
}

// Opens name on unit; on failure reports it as kind's open failure and returns false.
bool OpenOrReport(int unit, const std::string& name, recio::FileStatus status, recio::FileForm form,
                  FileKind kind, int& err) {
  const int result = Open(unit, name, status, form);
  if (result == recio::kOk) return true;
  ReportOpenFailure(kind, result, name, err);
  return false;
}

// The internal operation codes. Returns false when the code is not one of them.
bool OpenForInternalCode(int code, std::string& name, int& err) {
  const bool input = code >= kOpenTextInput && code <= kOpenBinaryInputHigh;
  const bool output = code >= kOpenTextOutput && code <= kOpenBinaryOutputHigh;
  if (!input && !output) return false;
  const std::size_t first = name.find_first_not_of(' ');
  if (first != std::string::npos && name[first] == '=') name[first] = ' ';
  int status = recio::kOk;
  if (input) {
    status = Open(kDataInputUnit, name, recio::FileStatus::kOld,
                  code == kOpenTextInput ? recio::FileForm::kFormatted : recio::FileForm::kBinary);
  } else if (code == kOpenTextOutput) {
    status = Open(kDataOutputUnit, name, recio::FileStatus::kUnknown, recio::FileForm::kFormatted);
  } else {
    // A byte stream is never cut at the write position, so an older, longer file of the same
    // name would keep its tail behind the new data: the file is written afresh.
    status = Open(kDataOutputUnit, name, recio::FileStatus::kReplace, recio::FileForm::kBinary);
  }
  if (status != recio::kOk) ReportOpenFailure(FileKind::kNone, status, name, err);
  return true;
}

FileKind KindOfKey() {
  std::string key;
  for (int i = 1; i <= 4; ++i)
    key += static_cast<char>(std::toupper(static_cast<unsigned char>(CommandBuffer[i])));
  if (key == "INPU") return FileKind::kInput;
  if (key == "OUTP") return FileKind::kOutput;
  if (key == "EXPO") return FileKind::kExport;
  if (key == "FILE") return FileKind::kFile;
  return FileKind::kNone;
}

// The name after the key's "=" (a double quote leaves a blank in its place). The name starts
// right after the "=", whatever the key's spelling (FILE=, OUTP=, OUTPUT=). Returns false when
// the text has no "=" before its "$". too_long := the name runs on past the 249 characters a
// name holds (it is never cut to a shorter name that may exist).
bool NameFromCommand(std::string& name, bool& too_long) {
  too_long = false;
  int start = 0;
  for (int p = 1; p <= kCommandBufferLength && CommandBuffer[p] != '$'; ++p)
    if (CommandBuffer[p] == '=') {
      start = p + 1;
      break;
    }
  if (start == 0) return false;
  if (CommandBuffer[start] == '"') ++start;
  name.assign(kFileNameLength, ' ');
  for (int k = 0; start + k <= kCommandBufferLength; ++k) {
    const char c = CommandBuffer[start + k];
    if (c == '$') break;
    if (k >= kCommandFileNameLimit) {
      if (c != ' ' && c != '"') too_long = true;
      continue;
    }
    if (c != '"') name[static_cast<std::size_t>(k)] = c;
  }
  return true;
}

void ReportNameTooLong(int limit, int& err) {
  ReportErrorText(kFileNameTooLongError, FileNameTooLongText(limit), err);
}

// OPEN;INPUT= of a file already open for commands (the command file being run) would read
// it again without end; a nested file opens no further input file.
void OpenNestedCommandFile(const std::string& name, int& err) {
  if (InputUnits.base == kNestedCommandUnit) {
    ReportError(kNestedInputError, err);
    ReportErrorDetail(TrimmedFileName(name));
    return;
  }
  const int holder = recio::UnitHoldingFile(TrimmedFileName(name));
  if (recio::IsProtectedFile(TrimmedFileName(name)) || holder == kCommandFileUnit) {
    ReportRegisteredError(kInputAlreadyOpenError, err);
    ReportErrorDetail(TrimmedFileName(name));
    return;
  }
  if (!OpenOrReport(kNestedCommandUnit, name, recio::FileStatus::kOld, recio::FileForm::kFormatted,
                    FileKind::kInput, err))
    return;
  InputUnits.base = kNestedCommandUnit;
  InputUnits.current = kNestedCommandUnit;
  OutputSwitches.InputMode = 1;
}

// Opening the output or the export file cuts it to nothing: a file that the commands of the
// run read (READ, IMPORT, APPEND, MERGE, LOAD) is refused before that, and the file open
// before stays open.
bool RefuseFileTheRunReads(const std::string& name, int& err) {
  const std::string file = TrimmedFileName(name);
  const bool read = recio::IsReservedForReading(file);
  if (!read && !recio::IsReservedForWriting(file)) return false;
  ReportError(kFileConflictError, err);
  ReportErrorDetail(file + (read ? ": the commands read the file"
                                 : ": the run writes the file (an option of the runner)"));
  return true;
}

void OpenOutputFile(const std::string& name, int& err) {
  if (RefuseFileTheRunReads(name, err)) return;
  SettleOutputFile(true);  // the file before it is closed (nothing happens for standard output)
  if (!OpenOrReport(kOutputFileEngineUnit, name, recio::FileStatus::kUnknown,
                    recio::FileForm::kFormatted, FileKind::kOutput, err))
    return;
  OutputFileState.unit = kOutputFileEngineUnit;
  OutputFileState.open = 1;
  OutputFileState.lines_written = 0;
  OutputFileState.results_page = 0;
  if (OutputSwitches.InputMode > 0) CommandStreamOutputSwitch = 1;
}

void OpenExportFile(const std::string& name, int& err) {
  if (RefuseFileTheRunReads(name, err)) return;
  const int previous = ExportUnit;
  ExportUnit = kExportFileUnit;
  if (previous != 0) {
    const std::string previous_name = recio::UnitPath(previous);
    if (const int status = recio::CloseUnit(previous); status != recio::kOk) {
      ExportUnit = 0;
      ReportOpenFailure(FileKind::kExport, status, previous_name, err);
      return;
    }
  }
  if (!OpenOrReport(kExportFileUnit, name, recio::FileStatus::kUnknown, recio::FileForm::kFormatted,
                    FileKind::kExport, err)) {
    ExportUnit = 0;
    return;
  }
  const std::string blank(kOutputLineLength, ' ');
  const recio::FormatItem probe[] = {std::string_view(blank)};
  if (recio::WriteFormatted(kExportFileUnit, "(A80)", probe) != recio::kOk) {
    ShowInfoMessage(kExportInUseText);
    ExportUnit = 0;
    recio::CloseUnit(kExportFileUnit);
    return;
  }
  recio::RewindUnit(kExportFileUnit);
}

// ---------------------------------------------------------------- project files

// The outcome of the project routines: 1 error 382, 2 error 380, each with what was found
// wrong under it; 3 was reported by the routine itself.
void ReportProjectOutcome(int outcome, int& err) {
  if (outcome == kProjectDone) return;
  if (outcome == kProjectReported) {
    err = 1;
    return;
  }
  ReportError(outcome == kProjectEndOfFile ? 382 : 380, err);
  if (!ProjectFileFailureDetail().empty()) ReportErrorDetail(ProjectFileFailureDetail());
}

// SAVE: the records go to a temporary file beside the project file, which replaces the
// project only when every record was written and the file closed and on the disk. On any
// failure the temporary file is removed and the project file is untouched.
void ReportSaveOpenFailure(const std::string& target, int error_number, int& err) {
  ReportError(19, err);
  ReportErrorDetail(target + ": " + std::strerror(error_number));
  ReportError(13, err);
}

void SaveProjectFile(const std::string& name, int pass, int& err) {
  const std::string target = ProjectSaveFileName(name, pass);
  if (recio::IsProtectedFile(target) || recio::UnitHoldingFile(target) != 0) {
    ReportOpenFailure(FileKind::kFile, recio::kFileInUse, target, err);
    return;
  }
  // A project the user may not write stays as it is (the rename would replace it anyway).
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      ::access(target.c_str(), W_OK) != 0) {
    ReportSaveOpenFailure(target, errno, err);
    return;
  }
  // The unit writes a temporary file beside the project file, which replaces it (a link of
  // that name included, never the file the link names) only when it is complete and on disk.
  if (const int status = recio::OpenUnit(kProjectFileUnit, target, recio::FileStatus::kReplace,
                                         recio::FileForm::kBinary);
      status != recio::kOk) {
    ReportOpenFailure(FileKind::kFile, status, target, err);
    return;
  }
  int outcome = kProjectDone;
  SaveOrLoadProject("SAVE", outcome);
  if (outcome == kProjectDone &&
      recio::CloseUnit(kProjectFileUnit, recio::CloseMode::kKeepOnDisk) == recio::kOk)
    return;
  const std::string reason = recio::LastErrorReason();
  recio::CloseUnit(kProjectFileUnit, recio::CloseMode::kDelete);  // drops the temporary file
  if (outcome == kProjectReported) {
    err = 1;
    return;
  }
  ReportError(outcome == kProjectEndOfFile ? 382 : 380, err);
  ReportErrorDetail("Writing " + target + " failed" + (reason.empty() ? "" : ": " + reason) +
                    ". The project file is unchanged.");
}

// LOAD: the reader is chosen by the file's first word: -61 or 900 the current layout as a byte
// stream; otherwise the file is read record by record, a positive first word meaning the
// earlier record-structured layout and any other the current records; a file that has no
// records is a save file of the old DOS generation.
void LoadProjectFile(const std::string& name, int& err) {
  const std::string path = TrimmedFileName(name);
  if (!OpenOrReport(kProjectFileUnit, name, recio::FileStatus::kOld, recio::FileForm::kBinary,
                    FileKind::kFile, err))
    return;
  std::int32_t word = 0;
  if (recio::ReadBytes(kProjectFileUnit, &word, sizeof word) != recio::kOk) {
    // An empty or unreadable file: nothing was loaded, and the user is told so.
    recio::CloseUnit(kProjectFileUnit);
    ReportError(382, err);
    ReportErrorDetail(path + " holds no project.");
    return;
  }
  int outcome = kProjectDone;
  if (word == kProjectVersionWord || word == kOldProjectVersionWord) {
    recio::RewindUnit(kProjectFileUnit);
    SaveOrLoadProject("LOAD", outcome);
    recio::CloseUnit(kProjectFileUnit);
    ReportProjectOutcome(outcome, err);
    return;
  }
  recio::CloseUnit(kProjectFileUnit);
  if (!OpenOrReport(kProjectFileUnit, name, recio::FileStatus::kOld, recio::FileForm::kUnformatted,
                    FileKind::kFile, err))
    return;
  std::vector<unsigned char> record;
  const int status = recio::ReadRecord(kProjectFileUnit, record);
  if (status == recio::kEndOfFile) {
    recio::CloseUnit(kProjectFileUnit);
    ReportError(382, err);
    return;
  }
  if (status != recio::kOk || record.size() < sizeof word) {
    recio::CloseUnit(kProjectFileUnit);
    WriteOutputLine("Loading project from a SAVE file made by a PC/DOS version");
    if (RestoreDosSaveFile(path) != 0) {
      ReportError(kDosRestoreError, err);
      if (!ProjectFileFailureDetail().empty()) ReportErrorDetail(ProjectFileFailureDetail());
    }
    return;
  }
  std::memcpy(&word, record.data(), sizeof word);
  recio::RewindUnit(kProjectFileUnit);
  if (word > 0)
    RestoreSession(outcome);
  else
    SaveOrLoadProject("LOAD", outcome);
  recio::CloseUnit(kProjectFileUnit);
  ReportProjectOutcome(outcome, err);
}

}  // namespace

std::string FileNameTooLongText(int limit) {
  return recio::FormatLine("('File name too long: over',I4,' characters. Not opened.')", {limit});
}

std::string TrimmedFileName(std::string_view name) {
  const std::size_t first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t last = name.find_last_not_of(' ');
  return std::string(name.substr(first, last - first + 1));
}

std::string ProjectSaveFileName(std::string_view name, int pass) {
  std::string base = TrimmedFileName(name);
  std::string tail = base.size() >= 4 ? base.substr(base.size() - 4) : base;
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string extension = ".tpj";
  if (tail == ".TPJ") {
    extension = base.substr(base.size() - 4);
    base.resize(base.size() - 4);
  }
  if (pass > 0) {
    std::string digits = std::to_string(pass % 1000);
    while (digits.size() < 3) digits.insert(digits.begin(), '0');
    base += "_" + digits;
  }
  return base + extension;
}

void RunSaveOrLoadCommand() {
  std::string name;
  int err = 0;
  OpenEngineFile(name, err);
}

void OpenEngineFile(std::string& name, int& err) {
  err = 0;
  const int code = CurrentCommandNumber;
  int save_pass = 0;
  if (ProcedureBuffer.current_command != 0) {
    const ImputationRunStateRecord& run = ImputationRunState;
    if (code == kVerbSave && run.replication_mode == 1 && run.pass_counter > 0) {
      if (run.pass_counter == 1) return;
      save_pass = run.number_of_passes - run.pass_counter + 1;
    } else if (code < kOpenTextInput || code > kOpenBinaryOutputHigh) {
      ReportError(243, err);
      return;
    }
  }
  if (CommandBuffer[1] == '$') {
    ReportError(243, err);
    return;
  }
  if (OpenForInternalCode(code, name, err)) return;

  const FileKind kind = KindOfKey();
  if (kind == FileKind::kNone) {
    ReportError(13, err);
    return;
  }
  bool too_long = false;
  if (!NameFromCommand(name, too_long)) {
    ReportError(13, err);
    return;
  }
  if (too_long) {
    ReportNameTooLong(kCommandFileNameLimit, err);
    return;
  }
  if (name.find_first_not_of(' ') == std::string::npos) return;
  if (code == kVerbSave || code == kVerbLoad) {
    if (kind != FileKind::kFile) {
      ReportError(387, err);
      return;
    }
    if (code == kVerbSave)
      SaveProjectFile(name, save_pass, err);
    else
      LoadProjectFile(name, err);
    return;
  }
  if (code != kVerbOpen) return;
  switch (kind) {
    case FileKind::kInput:
      OpenNestedCommandFile(name, err);
      break;
    case FileKind::kOutput:
      OpenOutputFile(name, err);
      break;
    case FileKind::kExport:
      OpenExportFile(name, err);
      break;
    default:
      break;
  }
}

void ResetExportUnit() {
  // An open export file is closed with what was written to it; none is open afterwards.
  CloseEngineFile(ExportUnit);
  ExportUnit = 0;
}

void CloseEngineFile(int unit) {
  if (unit <= 0 || IsStandardUnit(unit)) return;
  recio::CloseUnit(unit);
  if (unit == OutputFileState.unit) {
    OutputFileState.unit = kStandardOutputUnit;
    OutputFileState.open = 0;
  }
}

bool OpenTextOutputFile(const std::string& name) {
  if (recio::IsUnitOpen(kDataOutputUnit)) CloseEngineFile(kDataOutputUnit);
  const RestoreOnExit command(CurrentCommandNumber, kOpenTextOutput);
  std::string file = name;
  int err = 0;
  OpenEngineFile(file, err);
  return err == 0;
}

void RunOpenCommand() {
  std::string name(kFileNameLength, ' ');
  int err = 0;
  OpenEngineFile(name, err);
}

void RunCloseCommand() {
  // Inside an inline replication block the text keeps its verb: CLOSE;EXPORT.
  const int at = CommandBuffer.View(1, 4) == "CLOS" ? 7 : 1;
  const bool export_close = CommandBuffer[at] == 'E' && CommandBuffer[at + 1] == 'X';
  if (export_close) {
    // With no export file open there is nothing to close; the output file stays open.
    if (ExportUnit == 0) return;
    const std::string blank(kOutputLineLength, ' ');
    const recio::FormatItem item[] = {std::string_view(blank)};
    const std::string path = recio::UnitPath(ExportUnit);
    int status = recio::kOk;
    for (int k = 0; k < 3 && status == recio::kOk; ++k)
      status = recio::WriteFormatted(ExportUnit, "(A80)", item);
    const int closed = recio::CloseUnit(ExportUnit);
    ExportUnit = 0;
    if (status == recio::kOk) status = closed;
    if (status != recio::kOk) {
      const std::string reason = recio::LastErrorReason();
      int err = 0;
      ReportError(kWriteError, err);
      ReportErrorDetail(path + (reason.empty() ? "" : ": " + reason));
    }
    return;
  }
  SettleOutputFile(true);
  OutputFileState.unit = kStandardOutputUnit;
  OutputFileState.open = 0;
  CommandStreamOutputSwitch = 0;
}

}  // namespace tbk
