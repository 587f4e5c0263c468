// Labels and DO loops of a running procedure (see procedure_labels.h). EXECUTE indexes the
// labels and tables the loops once, from the recorded command texts (verb included,
// upper-cased, blanks removed); the run then only looks the tables up. A DOFOR loop keeps its
// last value with a tolerance of 1e-5 in the direction of its step, so that steps which add
// up to the last value only approximately still reach it.
#include "fsrc/transform/procedure_labels.h"

#include <cmath>
#include <string>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/conditions.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {
ProcedureLabelTableRecord ProcedureLabelTable;
DoLoopTableRecord DoLoopTable;

constexpr int kLoopStepError = 267;
constexpr int kLoopLengthError = 268;
constexpr int kLoopScalarRoomError = 269;
constexpr int kTooManyLoopsError = 448;
constexpr int kLoopSyntaxError = 449;
constexpr int kLoopLabelError = 647;
constexpr int kProtectedScalarError = 648;
constexpr int kExecuteIndexError = 649;
constexpr int kNoMatchingDoError = 650;
constexpr int kNoMatchingEndDoError = 651;

constexpr int kConditionSlot = 1;
constexpr int kLastProtectedScalar = 14;  // result scalars 1..14 (RHO, slot 5, excepted)
constexpr int kRhoScalar = 5;
constexpr int kPassLimit = 32767;
constexpr double kLastValueTolerance = 1e-5;
constexpr int kControlWindow = 150;        // the "=" of DOFOR's control
constexpr int kLoopConditionWindow = 75;   // the ";" before DOUNTIL's and DOWHILE's condition
constexpr int kJumpConditionWindow = 100;  // the ";" before GOTO's and DOIF's condition
constexpr int kJumpTextWindow = 1500;      // the "$" that ends it

void ReportCode(int code) {
  int err = 0;
  ReportRegisteredError(code, err);
}

std::string_view Verb(std::string_view text) {
  return text.substr(0, 4);
}

bool IsDoVerb(std::string_view verb) {
  return verb == "DOUN" || verb == "DOWH" || verb == "DOFO";
}

bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || c == '_';
}

// The error of a DOFOR range, 0 when it may run: 267 for a zero step or one that leads away
// from the last value, 268 for more than 32,767 passes.
int RangeError(double from, double to, double step) {
  if (std::fabs(step) < kLastValueTolerance || (step >= 0.0 && to < from) ||
      (step <= 0.0 && to > from))
    return kLoopStepError;
  if (std::fabs(to - from) / std::fabs(step) + 1.0 > kPassLimit) return kLoopLengthError;
  return 0;
}

// The slot of a scalar named by a DOFOR; a new scalar (0) when none has the name. 0 after a
// reported error.
int ScalarForLoop(const EngineName& name) {
  if (const int slot = FindScalar(name); slot > 0) return slot;
  int conflict = 0;
  int err = 0;
  CheckNameValidity(name, kScalarKind, conflict, err);
  if (err != 0) return 0;
  if (ScalarTable.count >= kNamedScalarLimit) {
    ReportCode(kLoopScalarRoomError);
    return 0;
  }
  SetScalarByName(name, 0.0, err);
  return err == 0 ? FindScalar(name) : 0;
}

// The end of the bound starting at p: the next "," outside brackets, ";" or "$".
int BoundEnd(int p, int dollar) {
  int depth = 0;
  for (; p < dollar; ++p) {
    const char c = CommandBuffer[p];
    if (c == ';') return p;
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (c == ',' && depth == 0) return p;
  }
  return dollar;
}

// One bound of DOFOR at CommandBuffer(p..end-1): a scalar's name (slot := its slot, a new
// scalar when the name is no other value) or a value. False after a reported error.
bool ReadBound(int p, int end, double& value, int& slot) {
  slot = 0;
  if (end <= p) {
    ReportCode(kLoopSyntaxError);
    return false;
  }
  const std::string token(CommandBuffer.View(p, end - 1));
  const bool name_form = IsNameStart(token[0]) && token.size() <= EngineName::kLength &&
                         token.find_first_of("()") == std::string::npos;
  if (name_form && FindScalar(EngineName(token)) > 0) {
    slot = FindScalar(EngineName(token));
    value = ScalarTable.value[At(slot)];
    return true;
  }
  int ivalue = 0;
  int err = 1;
  ParseNumericValue(p, value, ivalue, 0, err);
  if (err == 0) return true;
  if (!name_form) {
    ReportCode(kLoopSyntaxError);
    return false;
  }
  slot = ScalarForLoop(EngineName(token));
  value = 0.0;
  return slot > 0;
}

// The index of DOFOR: an existing scalar that a model does not set, or a new one.
bool ReadIndex(const EngineName& name, DoLoop& loop) {
  int slot = FindScalar(name);
  if (slot > 0 && slot <= kLastProtectedScalar && slot != kRhoScalar) {
    ReportCode(kProtectedScalarError);
    return false;
  }
  if (slot > 0 && slot == ProcedureRunState.loop_index_scalar) {
    ReportErrorText(
        kExecuteIndexError,
        recio::FormatLine("('Loop index ',A8,' was used in EXEC command.')", {name.padded()}));
    return false;
  }
  if (slot == 0) slot = ScalarForLoop(name);
  if (slot == 0) return false;
  for (int k = 1; k < DoLoopTable.count; ++k)
    if (DoLoopTable.loop[At(k)].kind == kDoForLoop &&
        DoLoopTable.loop[At(k)].index_scalar == slot) {
      ReportErrorText(
          kLoopLabelError,
          recio::FormatLine("('Loop index ',A8,' used in more than one DO.')", {name.padded()}));
      return false;
    }
  loop.index_scalar = slot;
  return true;
}

// index=from,to[,step] of the DOFOR command in CommandBuffer, from position first.
bool ReadDoForControl(int first, DoLoop& loop) {
  const int dollar = CommandBuffer.EndPosition();
  int eq = 0;
  for (int p = first; p < first + kControlWindow && p < dollar; ++p)
    if (CommandBuffer[p] == '=') {
      eq = p;
      break;
    }
  if (eq <= first || eq - first > EngineName::kLength) {
    ReportCode(kLoopSyntaxError);
    return false;
  }
  if (!ReadIndex(EngineName(CommandBuffer.View(first, eq - 1)), loop)) return false;
  double value[3] = {0.0, 0.0, 1.0};
  int slot[3] = {0, 0, 0};
  int count = 0;
  for (int p = eq + 1;;) {
    if (count == 3) {
      ReportCode(kLoopSyntaxError);
      return false;
    }
    const int end = BoundEnd(p, dollar);
    if (!ReadBound(p, end, value[count], slot[count])) return false;
    ++count;
    if (CommandBuffer[end] != ',') break;
    p = end + 1;
  }
  if (count < 2) {
    ReportCode(kLoopSyntaxError);
    return false;
  }
  loop.from = value[0];
  loop.to = value[1];
  loop.step = value[2];
  loop.from_slot = slot[0];
  loop.to_slot = slot[1];
  loop.step_slot = slot[2];
  loop.bound_flag = slot[0] + slot[1] + slot[2];
  if (loop.bound_flag == 0) {
    if (const int code = RangeError(loop.from, loop.to, loop.step); code != 0) {
      ReportCode(code);
      return false;
    }
  }
  return true;
}

// DOUNTIL, DOWHILE or DOFOR at procedure command i (its text in CommandBuffer).
bool OpenLoop(int i, std::string_view text) {
  DoLoopTableRecord& t = DoLoopTable;
  if (t.count == kDoLoopLimit) {
    ReportCode(kTooManyLoopsError);
    return false;
  }
  DoLoop& loop = t.loop[At(++t.count)];
  loop = DoLoop{};
  loop.start = i;
  const std::string_view verb = Verb(text);
  loop.kind = verb == "DOUN" ? kDoUntilLoop : verb == "DOWH" ? kDoWhileLoop : kDoForLoop;
  const std::size_t first = text.find(';');
  const std::size_t second = first == std::string_view::npos ? first : text.find(';', first + 1);
  if (second == std::string_view::npos) {
    ReportCode(kLoopSyntaxError);
    return false;
  }
  loop.label = EngineName(text.substr(first + 1, second - first - 1));
  for (int k = 1; k < t.count; ++k)
    if (t.loop[At(k)].label == loop.label) {
      ReportErrorText(kLoopLabelError,
                      recio::FormatLine("('Label ',A8,' is used twice in procedure.',17X)",
                                        {loop.label.padded()}));
      return false;
    }
  if (loop.kind != kDoForLoop) return true;
  return ReadDoForControl(static_cast<int>(second) + 2, loop);
}

// ENDDO;label$ at procedure command i.
bool CloseLoop(int i, std::string_view text) {
  const std::size_t semi = text.find(';');
  EngineName label;
  if (semi != std::string_view::npos) {
    const std::size_t stop = text.find_first_of(";$", semi + 1);
    label =
        EngineName(text.substr(semi + 1, stop == std::string_view::npos ? stop : stop - semi - 1));
  }
  for (int k = 1; k <= DoLoopTable.count; ++k) {
    DoLoop& loop = DoLoopTable.loop[At(k)];
    if (loop.label == label && loop.end == 0) {
      loop.end = i;
      return true;
    }
  }
  ReportErrorText(
      kNoMatchingDoError,
      recio::FormatLine("('ENDDO;',A8,'$. No matching DO found.',21X)", {label.padded()}));
  return false;
}

DoLoop* LoopAt(int command, bool at_end) {
  for (int k = 1; k <= DoLoopTable.count; ++k) {
    DoLoop& loop = DoLoopTable.loop[At(k)];
    if ((at_end ? loop.end : loop.start) == command) return &loop;
  }
  return nullptr;
}

double ScalarValue(int slot) {
  return ScalarTable.value[At(slot)];
}

// The condition after the first ";" of CommandBuffer (searched within window characters), up
// to the "$": compiled and tried. False when there is none or it does not compile.
bool ConditionHolds(int window, int text_window, bool& holds) {
  int semi = 0;
  for (int p = 1; p <= window && CommandBuffer[p] != '$'; ++p)
    if (CommandBuffer[p] == ';') {
      semi = p;
      break;
    }
  if (semi == 0) return false;
  int dollar = 0;
  for (int p = semi + 1; p <= text_window && p <= kCommandBufferLength; ++p)
    if (CommandBuffer[p] == '$') {
      dollar = p;
      break;
    }
  if (dollar == 0) return false;
  int status = 0;
  CompileCondition(kConditionSlot, semi + 1, dollar - 1, status);
  if (status != 0) return false;
  int flag = 0;
  EvaluateCondition(kConditionSlot, flag);
  holds = flag == 1;
  return true;
}

// DOFOR entered: the bounds in force (scalars read now), the index set to its first value.
// Returns true when the body runs.
bool EnterDoFor(DoLoop& loop) {
  const double step = loop.step_slot > 0 ? ScalarValue(loop.step_slot) : loop.step;
  const double from = loop.from_slot > 0 ? ScalarValue(loop.from_slot) : loop.from;
  double to = loop.to_slot > 0
                  ? ScalarValue(loop.to_slot)
                  : loop.to + (step < 0.0 ? -kLastValueTolerance : kLastValueTolerance);
  if (loop.bound_flag != 0) {
    if (std::fabs(step - 1.0) < 1e-4 && std::fabs(to - from) < 1.0) to = from + kLastValueTolerance;
    if (const int code = RangeError(from, to, step); code != 0) {
      ReportCode(code);
      return false;
    }
  }
  if (loop.index_scalar < 1) return false;
  loop.run_to = to;
  loop.run_step = step;
  ScalarTable.value[At(loop.index_scalar)] = from;
  return (step > 0.0 && from < to) || (step < 0.0 && from > to);
}

}  // namespace

void IndexProcedureLabels(int& status) {
  status = 0;
  ProcedureLabelTableRecord& t = ProcedureLabelTable;
  t = ProcedureLabelTableRecord{};
  const RestoreOnExit command(CommandBuffer);
  for (int i = 1; i < ProcedureBuffer.next_slot && t.count < kProcedureLabelLimit; ++i) {
    const std::string text = ProcedureBuffer.Command(i);
    const std::size_t semi = text.find(';');
    if (Verb(text) != "LABE" || semi == std::string::npos) continue;
    CommandBuffer.Assign(text);
    double value = 0.0;
    int ivalue = 0;
    int err = 1;
    ParseNumericValue(static_cast<int>(semi) + 2, value, ivalue, 1, err);
    if (err != 0) continue;
    ++t.count;
    t.value[At(t.count)] = ivalue;
    t.command[At(t.count)] = i;
  }
}

void CheckProcedureLoops(int& status) {
  status = 0;
  DoLoopTable = DoLoopTableRecord{};
  const RestoreOnExit command(CommandBuffer);
  for (int i = 1; i < ProcedureBuffer.next_slot; ++i) {
    const std::string text = ProcedureBuffer.Command(i);
    const std::string_view verb = Verb(text);
    if (!IsDoVerb(verb) && verb != "ENDD") continue;
    CommandBuffer.Assign(text);
    if (!(IsDoVerb(verb) ? OpenLoop(i, text) : CloseLoop(i, text))) {
      status = 1;
      return;
    }
  }
  for (int k = 1; k <= DoLoopTable.count; ++k) {
    const DoLoop& loop = DoLoopTable.loop[At(k)];
    if (loop.end != 0) continue;
    ReportErrorText(kNoMatchingEndDoError,
                    recio::FormatLine("('DO...;',A8,';...$ No matching ENDDO found.',15X)",
                                      {loop.label.padded()}));
    status = 1;
    return;
  }
}

void StepDoLoop() {
  ProcedureBufferRecord& pb = ProcedureBuffer;
  if (pb.current_command == 0) return;
  const bool at_end = CurrentCommandNumber == kVerbEndDo;
  DoLoop* found = LoopAt(pb.current_command - 1, at_end);
  if (found == nullptr) return;
  DoLoop& loop = *found;
  if (at_end) {
    if (loop.kind != kDoForLoop) {
      pb.current_command = loop.start;
      return;
    }
    if (loop.index_scalar < 1) return;
    double& index = ScalarTable.value[At(loop.index_scalar)];
    index += loop.run_step;
    if (loop.run_step > 0.0 ? index <= loop.run_to : index >= loop.run_to)
      pb.current_command = loop.start + 1;
    return;
  }
  bool runs = false;
  if (loop.kind == kDoForLoop) {
    runs = EnterDoFor(loop);
  } else {
    bool holds = false;
    if (ConditionHolds(kLoopConditionWindow, kCommandBufferLength, holds))
      runs = loop.kind == kDoUntilLoop ? !holds : holds;
  }
  if (!runs) pb.current_command = loop.end + 1;
}

void JumpToProcedureLabel(int mode) {
  const ProcedureLabelTableRecord& t = ProcedureLabelTable;
  if (t.count == 0 || ProcedureBuffer.current_command == 0) return;
  double value = 0.0;
  int ivalue = 0;
  int err = 1;
  ParseNumericValue(1, value, ivalue, 1, err);
  if (err != 0) return;
  int target = 0;
  for (int k = 1; k <= t.count && target == 0; ++k)
    if (t.value[At(k)] == ivalue) target = t.command[At(k)];
  if (target == 0) return;
  bool holds = true;
  bool has_condition = false;
  for (int p = 1; p <= kJumpConditionWindow && CommandBuffer[p] != '$'; ++p)
    has_condition = has_condition || CommandBuffer[p] == ';';
  if (has_condition && !ConditionHolds(kJumpConditionWindow, kJumpTextWindow, holds)) return;
  if (holds == (mode == 0)) ProcedureBuffer.current_command = target + 1;
}

void RunJumpCommand() {
  JumpToProcedureLabel(CurrentCommandNumber / kVerbDoIf);
}

void MoveProcedureScalarSlots(int first, int by) {
  auto move = [first, by](int& slot) {
    if (slot <= 0) return;
    if (slot >= first)
      slot += by;
    else if (by < 0 && slot >= first + by)
      slot = 0;
  };
  for (int k = 1; k <= DoLoopTable.count; ++k) {
    DoLoop& loop = DoLoopTable.loop[At(k)];
    move(loop.index_scalar);
    move(loop.from_slot);
    move(loop.to_slot);
    move(loop.step_slot);
    loop.bound_flag = loop.from_slot + loop.to_slot + loop.step_slot;
  }
  ProcedureRunStateRecord& run = ProcedureRunState;
  move(run.loop_index_scalar);
  if (run.repetition_mode > kRepeatScalarModeFloor) {
    int slot = run.repetition_mode;
    move(slot);
    run.repetition_mode = slot > kRepeatScalarModeFloor ? slot : kRepeatCounted;
  }
}

void ResetProcedureLabelTables() {
  ProcedureLabelTable = ProcedureLabelTableRecord{};
  DoLoopTable = DoLoopTableRecord{};
}

}  // namespace tbk
