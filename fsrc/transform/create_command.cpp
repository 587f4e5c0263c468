// The CREATE command driver (see create_command.h): the order of recognition, the
// compilation of the sub-commands into the command's CreateCodeRecord, the row loop and the
// run-time error report. The command text is worked on as a string and written back to
// CommandBuffer whenever a scanner or the condition compiler is to read it by position.
#include "fsrc/transform/create_command.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/transform/conditions.h"
#include "fsrc/transform/create_blocks.h"
#include "fsrc/transform/create_functions.h"
#include "fsrc/transform/create_matrix_functions.h"
#include "fsrc/transform/create_special_forms.h"
#include "fsrc/transform/create_special_functions.h"
#include "fsrc/transform/create_translator.h"
#include "fsrc/transform/expression_kernel.h"
#include "fsrc/transform/group_sums.h"
#include "fsrc/transform/reject_include.h"
#include "fsrc/transform/variable_classes.h"
#include "platform/recio/format.h"

namespace tbk {

std::string_view EvaluationErrorKindName(int kind) {
  static constexpr std::string_view kNames[kEvaluationErrorKinds] = {
      "Zero_dvd", "-to_-pwr", "Overflow", "BCX-Pwr ", "Logminus", "Expoflow",
      "SQRminus", "GMA of-#", "GMAoflow", "Pnot 0-1", "BadFnPrm", "Badvalue"};
  return kNames[kind - 1];
}

double LagFillValue = -999.0;

void ResetCreateRecords() {
  LagFillValue = MissingValueCode;
  ResetCreateRankTable();
}

namespace {

constexpr int kConditionSlotLimit = kConditionSlots;

// What one command keeps while it runs: its compiled code and error log (the caller's), the
// text and the set-up's words.
struct CreateRun {
  CreateRun(CreateCodeRecord& compiled, CreateErrorLogRecord& errors)
      : code(compiled), log(errors) {}
  CreateCodeRecord& code;
  CreateErrorLogRecord& log;
  std::string text;  // the command text, 1-based through a leading blank, ended by "$"
  Table<EngineName, kVariableNameSlots> saved_names;
  int saved_count = 0;
  int cells = 0;
  Table<int, kCellAssignmentLimit> cell_column{};
  Table<int, kCellAssignmentLimit> cell_row{};
  Table<double, kCellAssignmentLimit> cell_value{};
  int fill = 0;
  int conditions = 0;
  int error = 0;
  int mark = 1;        // 0: the letter "a" stood directly after the "$" (GROUPSIZE's record)
  bool scale = false;  // SCL( was found: the command is rewritten before compilation
  NamelistTableRecord saved_lists;  // the namelists before SCL entered its own
};

// Character p (1-based) of the run's text, blank beyond its end.
char CharAt(const CreateRun& run, int p) {
  return p >= 1 && p < static_cast<int>(run.text.size()) ? run.text[At(p)] : ' ';
}

// Position of the first ch at or after from (1-based), 0 when none before the end.
int Find(const CreateRun& run, int from, char ch, int window = 10000) {
  const int last = std::min(static_cast<int>(run.text.size()) - 1, from + window - 1);
  for (int p = std::max(from, 1); p <= last; ++p)
    if (run.text[At(p)] == ch) return p;
  return 0;
}

// Writes the run's text into CommandBuffer, so positions agree.
void SyncBuffer(const CreateRun& run) {
  CommandBuffer.Assign(std::string_view(run.text).substr(1));
}

void RestoreNames(const CreateRun& run) {
  for (int k = 2; k <= kVariableNameSlots; ++k) VariableNameTable[At(k)] = run.saved_names[At(k)];
  DataAreaShape.VariableCount = run.saved_count;
}

// A compilation failure: the report, the names put back.
void Fail(CreateRun& run, int code, std::string_view message = {}) {
  int err = 0;
  if (code > kErrorMessageCount)
    ReportErrorText(code, message, err);
  else
    ReportError(code, err);
  RestoreNames(run);
  run.error = 1;
}

// ---- forms recognised before the sub-commands

// TITLE=text; : the title line, the text shifted past the ";".
void TitleForm(CreateRun& run) {
  if (run.text.compare(1, 6, "TITLE=") != 0) return;
  const int semi = Find(run, 1, ';', 1000);
  const int end = semi > 0 ? semi : Find(run, 1, '$');
  const std::string title = run.text.substr(7, At(std::min(end - 7, 60)));
  WriteOutputLine("");
  WriteOutputLine(title);
  if (semi > 0)
    run.text.erase(1, At(semi));
  else
    run.text = " $";
}

// IF[condition] | rest: true when the command goes on.
bool CommandCondition(CreateRun& run) {
  if (run.text.compare(1, 3, "IF[") != 0) return true;
  const int close = Find(run, 4, ']', 200);
  if (close == 0) {
    Fail(run, 512, "Did not find closing ] for IF[...] | transform $;");
    return false;
  }
  SyncBuffer(run);
  int status = 0;
  CompileCondition(1, 4, close - 1, status);
  if (status != 0) {
    Fail(run, 512, "Syntax problem in IF[condition] | create command.");
    return false;
  }
  int flag = 0;
  EvaluateCondition(1, flag);
  if (flag == 0) return false;
  run.text.erase(1, At(close + 1));
  return true;
}

// a,b,c$ becomes a=-999;b=-999;c=-999$ (a final "=" before "$" dropped first).
void NameListForm(CreateRun& run) {
  int dollar = Find(run, 1, '$');
  if (dollar == 0 || run.text.compare(1, 7, "EXPAND(") == 0) return;
  if (dollar > 1 && CharAt(run, dollar - 1) == '=') {
    run.text.erase(At(dollar - 1), 1);
    --dollar;
  }
  if (Find(run, 1, '=') != 0 && Find(run, 1, '=') < dollar) return;
  if (dollar == 1) return;
  std::string out = " ";
  for (int p = 1; p <= dollar; ++p) {
    const char c = run.text[At(p)];
    if (c == ',' || c == '$') out += "=-999";
    out.push_back(c == ',' ? ';' : c);
  }
  run.text = out;
}

// ")(" becomes ")*(" over the first 9,941 characters.
void ImplicitProducts(CreateRun& run) {
  for (int p = 1; p + 1 < static_cast<int>(run.text.size()) && p <= 9941; ++p)
    if (run.text[At(p)] == ')' && run.text[At(p + 1)] == '(') run.text.insert(At(p + 1), "*");
}

// The number of times key stands in body, and where the first one ends (1-based, 0 none).
int CountKey(std::string_view body, std::string_view key, int& after) {
  int n = 0;
  after = 0;
  for (std::size_t at = body.find(key); at != std::string_view::npos;
       at = body.find(key, at + key.size())) {
    if (n++ == 0) after = static_cast<int>(at + key.size()) + 1;
  }
  return n;
}

// The four-character function scan; false when the command ends here.
bool FunctionPrescan(CreateRun& run) {
  static constexpr std::string_view kMoments[] = {"DEV(", "STD(", "XBR(", "SDV(", "MXX(", "MNX("};
  const std::string_view t(run.text);
  const int dollar = Find(run, 1, '$');
  const std::string_view body = t.substr(1, At(std::min(dollar, 9938)));
  run.scale = body.find("SCL(") != std::string_view::npos;
  int rank_after = 0;
  if (const int ranks = CountKey(body, "RNK(", rank_after); ranks > 1) {
    Fail(run, 512, "Can only RANK one variable per CREATE command.");
    return false;
  } else if (ranks == 1) {
    SyncBuffer(run);
    int status = 0;
    CreateRankVariable(rank_after, status);
    if (status != 0) {
      RestoreNames(run);
      return false;
    }
  }
  int res_after = 0, fit_after = 0;
  const int fits = CountKey(body, "RES(", res_after) + CountKey(body, "FIT(", fit_after);
  if (fits > 1) {
    Fail(run, 512, "Can only use RES() or FIT() once in a CREATE command.");
    return false;
  }
  if (fits == 1) {
    SyncBuffer(run);
    int status = 0;
    CreateResidualsFitted(res_after > 0 ? res_after : fit_after, status);
    if (status != 0) {
      RestoreNames(run);
      return false;
    }
  }
  if (body.find("STK(") != std::string_view::npos) {
    SyncBuffer(run);
    int status = 0;
    CreateStackedVariable(status);
    return false;
  }
  for (std::string_view key : kMoments) {
    if (body.find(key) != std::string_view::npos) {
      CreateSampleMomentsRecord& moments = run.code.moments;
      moments.computed = 0;
      AccumulateSampleSums(moments.mean, moments.deviation, moments.count, moments.computed);
      break;
    }
  }
  return true;
}

// SEQ(, PRD(, MTX(, RMN(, GROUPxxxx( and MNL_Pxxxx( as the whole right side.
bool WholeCommandFunctions(CreateRun& run) {
  const int eq = Find(run, 1, '=', 20);
  if (eq == 0) return true;
  const int dollar = Find(run, eq, '$', 45);
  if (dollar == 0 || CharAt(run, dollar - 1) != ')') return true;
  const std::string_view rhs = std::string_view(run.text).substr(At(eq + 1));
  const std::string_view name = std::string_view(run.text).substr(1, At(eq - 1));
  if (rhs.starts_with("SEQ(") || rhs.starts_with("PRD(")) {
    SyncBuffer(run);
    CreateSequenceVariable(eq, dollar - 1, rhs.starts_with("SEQ(") ? 0 : 1);
    return false;
  }
  if (rhs.starts_with("MTX(")) {
    SyncBuffer(run);
    CreateMtxFunction(name, eq + 5, dollar - 2);
    if (!MessageBuffer.Blank()) Fail(run, 512, std::string(MessageBuffer.Trimmed()));
    return false;
  }
  if (rhs.starts_with("RMN(")) {
    // The sample's own checks come before any name is entered; a failure after the draws
    // keeps them, so the names stay.
    SyncBuffer(run);
    int status = 0;
    CreateMultivariateNormalSample(name, eq + 5, dollar - 2, status);
    if (status != 0) {
      int err = 0;
      ReportErrorText(512, "Could not compute sample. See preceding diagnostic", err);
    }
    return false;
  }
  if ((rhs.starts_with("GROUP") || rhs.starts_with("MNL_P")) && rhs.size() > 9 && rhs[9] == '(') {
    SyncBuffer(run);
    int status = 0;
    RunGroupFunctionForm(eq, run.mark, status);
    return false;
  }
  return true;
}

// target=SCL(list,v)$ becomes one sub-command per member of list; false after a failure.
bool ScaleExpansion(CreateRun& run) {
  if (!run.scale) return true;
  SyncBuffer(run);
  run.saved_lists = NamelistTable;
  std::string rewritten;
  int status = 0;
  ExpandScaleFunction(rewritten, status);
  if (status != 0) {
    RestoreNames(run);
    NamelistTable = run.saved_lists;
    return false;
  }
  run.text = " " + rewritten;
  return true;
}

// target=GROUPS(source):spec handed to DefineObservationGroups; the command ends.
void GroupsForm(CreateRun& run, int eq) {
  static constexpr std::string_view kSyntax = "Syntax error setting up groups.";
  const int open = eq + 7;
  const int close = Find(run, open, ')', 25 - 7);
  const int dollar = Find(run, 1, '$');
  if (close == 0 || CharAt(run, close + 1) != ':' || eq < 2) {
    Fail(run, 512, kSyntax);
    return;
  }
  const std::string target = run.text.substr(1, At(eq - 1));
  const std::string source = run.text.substr(At(open + 1), At(close - open - 1));
  auto bracketed = [](const std::string& t) {
    return t.size() > 2 && t.front() == '[' && t.back() == ']' && t.size() <= 8;
  };
  int target_slot = 0;
  if (!bracketed(target)) {
    if (target.size() > 8) {
      Fail(run, 512, kSyntax);
      return;
    }
    target_slot = FindVariable(EngineName(target));
    if (target_slot == 1) {
      Fail(run, 512, kSyntax);
      return;
    }
    if (target_slot == 0) {
      int conflict = 0, err = 0;
      CheckNameValidity(EngineName(target), kVariableKind, conflict, err);
      if (err != 0) {
        Fail(run, 512, "Variable created by GROUPS(.) already used elsewhere.");
        return;
      }
      target_slot = DataAreaShape.VariableCount + 2;
    }
  }
  int source_slot = 0;
  if (!bracketed(source)) {
    source_slot = source.size() <= 8 ? FindVariable(EngineName(source)) : 0;
    if (source_slot <= 1) {
      Fail(run, 512, kSyntax);
      return;
    }
  }
  SyncBuffer(run);
  int status = 0;
  DefineObservationGroups(target_slot, EngineName(target), source_slot, close + 2, dollar, status);
}

// ---- compiling one sub-command

// name(row)=value: true when entered in the cell-assignment table.
bool SingleCell(CreateRun& run, int start, int end) {
  const int eq = Find(run, start, '=');
  if (eq == 0 || eq > end || CharAt(run, eq - 1) != ')') return false;
  const int open = Find(run, start, '(');
  if (open == 0 || open >= eq - 2 || open == start) return false;
  const std::string name = run.text.substr(At(start), At(open - start));
  if (name.size() > 8) return false;
  const int slot = FindVariable(EngineName(name));
  if (slot <= 1) return false;
  SyncBuffer(run);
  double row = 0.0, value = 0.0;
  int irow = 0, idummy = 0, e1 = 0, e2 = 0;
  ParseNumericValue(open + 1, row, irow, 1, e1);
  ParseNumericValue(eq + 1, value, idummy, 0, e2);
  if (e1 != 0 || e2 != 0) return false;
  // A row outside the data area would be dropped without a word: the command is refused.
  const int rows = DataAreaShape.ActiveRowCount;
  if (!(row >= 1.0 && row < rows + 0.5)) {
    const bool whole = std::fabs(row) < 1e15 && row == std::trunc(row);
    const std::string shown =
        whole ? std::to_string(static_cast<long long>(row)) : recio::FormatLine("(ES10.3)", {row});
    Fail(run, 512,
         recio::FormatLine("('Cell assignment: row ',A,' is not in 1 to ',I0,'.')", {shown, rows}));
    return true;
  }
  if (run.cells >= kCellAssignmentLimit) {
    Fail(run, 512, "CREATE has over 100 cell assignments. Break up command.");
    return true;
  }
  ++run.cells;
  run.cell_column[At(run.cells)] = slot - 1;
  run.cell_row[At(run.cells)] = irow;
  run.cell_value[At(run.cells)] = value;
  return true;
}

// The position of the ")" that closes the "(" at open, 0 when none before end.
int MatchingParen(const CreateRun& run, int open, int end) {
  int depth = 0;
  for (int p = open; p <= end; ++p) {
    if (run.text[At(p)] == '(') ++depth;
    if (run.text[At(p)] == ')' && --depth == 0) return p;
  }
  return 0;
}

// The end of the sub-command starting at p: the next ";" or "$".
int SubcommandEnd(const CreateRun& run, int p) {
  for (int q = p; q < static_cast<int>(run.text.size()); ++q)
    if (run.text[At(q)] == ';' || run.text[At(q)] == '$') return q;
  return static_cast<int>(run.text.size()) - 1;
}

// The condition forms at p; p moves past them. False after a failure.
bool ConditionForms(CreateRun& run, int k, int& p) {
  CreateCodeRecord& c = run.code;
  const std::string_view t(run.text);
  if (t.substr(At(p)).starts_with("IF(")) {
    const int close = MatchingParen(run, p + 2, static_cast<int>(t.size()) - 1);
    if (close == 0) {
      Fail(run, 64);
      return false;
    }
    if (run.conditions >= kConditionSlotLimit) {
      Fail(run, 512, "CREATE has over 34 IF(...) subcommands. Break up command.");
      return false;
    }
    const int slot = ++run.conditions;
    SyncBuffer(run);
    int status = 0;
    CompileCondition(slot, p + 3, close - 1, status);
    if (status != 0) {
      Fail(run, 61);
      return false;
    }
    c.condition_slot[At(k)] = slot;
    c.condition_mark[At(k)] = 1;
    p = close + 1;
    if (CharAt(run, p) == '|' || CharAt(run, p) == ';') {
      c.block_kind[At(k)] = 1;
      ++p;
    }
  } else if (t.substr(At(p)).starts_with("(ELSE)")) {
    c.condition_mark[At(k)] = -2;
    p += 6;
    if (CharAt(run, p) == '|' || CharAt(run, p) == ';') {
      c.block_kind[At(k)] = 2;
      ++p;
    }
  } else if (t.substr(At(p)).starts_with("(ENDIF)")) {
    p += 7;
    const char sep = CharAt(run, p);
    if (sep != '|' && sep != ';' && sep != '$') {
      Fail(run, 512, "CREATE: (ENDIF) must be followed by | or ;");
      return false;
    }
    c.block_kind[At(k)] = 3;
    if (sep != '$') ++p;
  }
  return true;
}

// The target of sub-command k: its data column, creating the variable when new.
bool Target(CreateRun& run, int k, std::string_view name_text) {
  CreateCodeRecord& c = run.code;
  if (name_text.starts_with("[") || name_text.starts_with("{")) {
    Fail(run, 851, "Tag variables [...] or {...} may not be modified by CREATE");
    return false;
  }
  if (name_text.empty() || name_text.size() > 8) {
    Fail(run, 402);
    return false;
  }
  const EngineName name(name_text);
  const int slot = FindVariable(name);
  if (slot > 1) {
    c.target[At(k)] = slot - 1;
    c.start_flag[At(k)] = 0;
    return true;
  }
  if (slot == 1) {
    Fail(run, 402);
    return false;
  }
  int conflict = 0, err = 0;
  CheckNameValidity(name, kVariableKind, conflict, err);
  if (err != 0) {
    Fail(run, 402);
    return false;
  }
  int reuse = 0;
  for (int s = 2; s <= DataAreaShape.VariableCount + 1 && reuse == 0; ++s)
    if (VariableNameTable[At(s)].blank()) reuse = s;
  if (reuse == 0) {
    if (DataAreaShape.VariableCount >= DataAreaShape.ColumnsPerRow) {
      Fail(run, 52);
      return false;
    }
    reuse = ++DataAreaShape.VariableCount + 1;
  }
  SetVariableName(reuse, name);
  c.target[At(k)] = reuse - 1;
  c.start_flag[At(k)] = 1;
  return true;
}

// Breaks the expression into segments, innermost groups first, and translates each.
bool CompileExpression(CreateRun& run, int k, std::string work) {
  CreateCodeRecord& c = run.code;
  int depth = 0;
  for (char ch : work) {
    if (ch == '(') ++depth;
    if (ch == ')' && --depth < 0) break;
  }
  if (depth != 0) {
    Fail(run, 30);
    return false;
  }
  int n = 0;
  for (;;) {
    const std::size_t close = work.find(')');
    std::size_t first = 0, length = work.size();
    int context = 0;
    if (close != std::string::npos) {
      const std::size_t open = work.rfind('(', close);
      first = open + 1;
      length = close - open - 1;
      if (open >= 3) {
        const int f = FindCreateFunction(std::string_view(work).substr(open - 3, 3));
        if (f == 29 || f == 30 || (f >= 33 && f <= 35) || f == 50 || f == 58 || f == 59 ||
            f == 108 || f == 109)
          context = f;
      }
    }
    if (c.segment_count >= kCreateSegmentLimit) {
      Fail(run, 256);
      return false;
    }
    const int s = ++c.segment_count;
    ++n;
    c.label[At(s)] = CreateSegmentLabel(k, n);
    c.list_only[At(s)] = 0;
    TranslateCreateExpression(c, work, static_cast<int>(first) + 1, static_cast<int>(length), k,
                              context);
    if (c.status != 0) {
      Fail(run, 61);
      return false;
    }
    c.segments[At(k)] = n;
    if (close == std::string::npos) return true;
    work.replace(first - 1, length + 2, c.label[At(s)]);
  }
}

// A right side that is a namelist, a matrix (not also a scalar or a variable) or DTA(name)
// of either moves data.
bool IsMoveIntoData(std::string_view rhs) {
  if (rhs.starts_with("DTA(") && rhs.ends_with(")")) rhs = rhs.substr(4, rhs.size() - 5);
  if (rhs.empty() || rhs.size() > 8) return false;
  const EngineName name(rhs);
  return FindNamelist(name) > 0 ||
         (FindMatrix(name) > 0 && FindScalar(name) == 0 && FindVariable(name) == 0);
}

// Compiles every sub-command; false when the command ends (error or nothing more to do).
bool CompileSubcommands(CreateRun& run, bool& stop_quietly) {
  CreateCodeRecord& c = run.code;
  c.Clear();
  int p = 1;
  while (p < static_cast<int>(run.text.size())) {
    int end = SubcommandEnd(run, p);
    const bool last = CharAt(run, end) == '$';
    if (SingleCell(run, p, end)) {
      if (run.error) return false;
      if (last) break;
      p = end + 1;
      continue;
    }
    if (run.text.compare(At(p), At(end - p), "FILL") == 0 && end - p == 4) {
      run.fill = 2;
      if (last) break;
      p = end + 1;
      continue;
    }
    if (end == p && last) break;  // an empty last sub-command
    if (c.subcommand_count >= kCreateSubcommandLimit) {
      Fail(run, 304);
      return false;
    }
    const int k = ++c.subcommand_count;
    if (!ConditionForms(run, k, p)) return false;
    end = SubcommandEnd(run, p);
    if (end == p) {  // a pure block marker
      c.segments[At(k)] = 0;
      if (CharAt(run, end) == '$') break;
      p = end + 1;
      continue;
    }
    const int eq = Find(run, p, '=', 17);
    if (eq == 0 || eq > end) {
      Fail(run, 51);
      return false;
    }
    const std::string rhs = run.text.substr(At(eq + 1), At(end - eq - 1));
    if (rhs.starts_with("PDL(")) {
      RestoreNames(run);
      stop_quietly = true;
      return false;
    }
    const std::string target = run.text.substr(At(p), At(eq - p));
    if (rhs.starts_with("MAP(")) {
      // The rest of the command is the Map function; what came before it is dropped.
      RestoreNames(run);
      SyncBuffer(run);
      int status = 0;
      EvaluateCreateMapFunction(eq + 5, target, status);
      stop_quietly = true;
      return false;
    }
    if (IsMoveIntoData(rhs)) {
      if (k != 1 || c.condition_mark[At(k)] != 0 || c.block_kind[At(k)] != 0) {
        Fail(run, 58);
        return false;
      }
      int status = 0;
      MoveIntoData(target, rhs, status);
      stop_quietly = true;
      return false;
    }
    if (!Target(run, k, std::string_view(run.text).substr(At(p), At(eq - p)))) return false;
    if (!CompileExpression(run, k, rhs)) return false;
    if (CharAt(run, end) == '$') break;
    p = end + 1;
  }
  return true;
}

// ---- the row loop

void LogError(const CreateRun& run, int k, int row, int kind) {
  CreateErrorLogRecord& log = run.log;
  ++log.count;
  ++log.per_kind[At(kind)];
  if (log.count <= kCreateErrorsListed) {
    const auto i = At(log.count);
    log.name[i] = VariableNameTable[At(run.code.target[At(k)] + 1)];
    log.subcommand[i] = k;
    log.row[i] = row;
    log.kind[i] = kind;
  }
}

// The value of sub-command k for the current row from its segments (prepared[s] is segment s
// decoded).
double EvaluateSubcommand(const CreateRun& run, int k, int first_segment,
                          const std::vector<PreparedCreateSegment>& prepared) {
  CreateCodeRecord& c = run.code;
  const int last = first_segment + c.segments[At(k)] - 1;
  for (int s = first_segment; s <= last; ++s) {
    if (c.list_only[At(s)]) continue;
    double v = 0.0;
    int status = 0;
    EvaluatePreparedCreateSegment(c, prepared[At(s)], v, status);
    if (status == -1) return MissingValueCode;
    if (status > 0) {
      LogError(run, k, DataAreaShape.CurrentRow, status);
      return 0.0;
    }
    c.value[At(s)] = v;
  }
  double v = c.value[At(last)];
  if (std::fabs(v) > kCreateGuards.result_bound) {
    v = std::copysign(kCreateGuards.result_bound, v);
    LogError(run, k, DataAreaShape.CurrentRow, kOverflow);
  }
  return v;
}

// Where a row's walk over the sub-commands stands in the IF(...) blocks and single conditions.
struct RowBlockState {
  bool block = true;       // inside a block whose condition held (or no block)
  bool previous = true;    // the last condition worked out held
  bool single_if = false;  // a single IF(...) waits for its (ELSE)
};

// Whether sub-command k is worked out (evaluate) and whether its target then takes the value
// (store), as its (ELSE) form or condition decides; flag := the condition's outcome.
void DecideSubcommand(const CreateCodeRecord& c, int k, RowBlockState& state, bool& evaluate,
                      bool& store, int& flag) {
  if (c.condition_mark[At(k)] == 1) {
    EvaluateCondition(c.condition_slot[At(k)], flag);
    if (c.block_kind[At(k)] != 1)
      state.single_if = true;
    else if (flag == 0)
      state.block = false;
    return;
  }
  if (c.condition_mark[At(k)] != -2) return;
  if (c.block_kind[At(k)] == 2) {
    state.block = !state.block;
    return;
  }
  if (!state.single_if) return;
  state.single_if = false;
  if (!state.previous) {
    state.previous = true;
    return;
  }
  evaluate = false;
  store = k == 1 || c.target[At(k - 1)] != c.target[At(k)];
}

// The sub-commands of the command for the current observation X, in order.
void RunSubcommandsOfRow(const CreateRun& run, const std::vector<int>& first,
                         const std::vector<PreparedCreateSegment>& prepared, double* X) {
  const CreateCodeRecord& c = run.code;
  RowBlockState state;
  for (int k = 1; k <= c.subcommand_count; ++k) {
    if (c.block_kind[At(k)] == 3) state.block = true;
    if (c.segments[At(k)] == 0) continue;
    const int t = c.target[At(k)] + 1;
    double work = c.start_flag[At(k)] == 1 ? 0.0 : X[t];
    int flag = 1;
    bool evaluate = true, store = true;
    DecideSubcommand(c, k, state, evaluate, store, flag);
    if (evaluate && state.block) {
      state.previous = flag == 1;
      if (flag == 1) work = EvaluateSubcommand(run, k, first[At(k)], prepared);
    }
    if (store) X[t] = work;
  }
}

void RunRows(const CreateRun& run) {
  CreateCodeRecord& c = run.code;
  const int n = c.subcommand_count;
  std::vector<int> first(At(n + 2), 1);
  for (int k = 2; k <= n; ++k) first[At(k)] = first[At(k - 1)] + c.segments[At(k - 1)];
  std::vector<int> targets;
  for (int k = 1; k <= n; ++k)
    if (c.segments[At(k)] > 0 &&
        std::find(targets.begin(), targets.end(), c.target[At(k)]) == targets.end())
      targets.push_back(c.target[At(k)]);

  // Every segment decoded once for all rows.
  std::vector<PreparedCreateSegment> prepared(At(c.segment_count + 1));
  for (int s = 1; s <= c.segment_count; ++s) PrepareCreateSegment(c, s, prepared[At(s)]);

  run.log = CreateErrorLogRecord{};
  StartCreateEvaluatorRun();
  EveryRowSwitch = run.fill;
  int rows = run.fill == 2 ? DataAreaShape.DataRowMark - 1 : DataAreaShape.SampleCount;
  if (rows <= 0) rows = DataAreaShape.ActiveRowCount;
  int high = 0;
  // A command whose rows are independent of one another runs over blocks of rows instead.
  const bool in_blocks =
      RunCreateRowsInBlocks(c, first, targets, prepared, rows, high,
                            [&run](int k, int row, int kind) { LogError(run, k, row, kind); });
  double* X = CurrentObservation.base();
  for (int ordinal = 1; ordinal <= rows && !in_blocks; ++ordinal) {
    DataAreaShape.SampleOrdinal = ordinal;
    if (!NextObservation()) break;
    StartCreateEvaluatorRow();
    RunSubcommandsOfRow(run, first, prepared, X);
    const int row = DataAreaShape.CurrentRow;
    bool present = false;
    for (int column : targets) {
      StoreDataCell(row, column, X[column + 1]);
      if (IsNotMissingValue(X[column + 1])) present = true;
    }
    if (present) high = std::max(high, row + 1);
  }
  if (high > DataAreaShape.DataRowMark) DataAreaShape.DataRowMark = high;
}

// The error table in the page buffer, then error 305.
void ReportRunErrors(const CreateErrorLogRecord& log) {
  ClearPageBuffer();
  auto add = [](const std::string& line) {
    if (OutputPageBuffer.count < kPageBufferLines)
      OutputPageBuffer.line[At(++OutputPageBuffer.count)] = OutputLine(line);
  };
  add("First 5 errors: Variable Subcommand    Row      Error");
  for (int i = 1; i <= std::min(log.count, kCreateErrorsListed); ++i)
    add(recio::FormatLine("(19X,A8,1X,I3,I11,6X,A8)",
                          {log.name[At(i)].padded(), log.subcommand[At(i)], log.row[At(i)],
                           EvaluationErrorKindName(log.kind[At(i)])}));
  add(recio::FormatLine("(12X,'Error',6X,'Count')"));
  for (int k = 1; k <= kEvaluationErrorKinds; ++k)
    if (log.per_kind[At(k)] > 0)
      add(recio::FormatLine("(12X,A8,I8)", {EvaluationErrorKindName(k), log.per_kind[At(k)]}));
  if (OutputSwitches.InputMode > 0) ReplayPageBuffer();
  for (int i = 1; i <= OutputPageBuffer.count; ++i)
    WriteTraceLine(OutputPageBuffer.line[At(i)], 0, 3);
  int err = 0;
  ReportError(305, err);
}

}  // namespace

void RunCreateCommand() {
  // The compiled code runs to tens of kilobytes: it lives on the heap for the command.
  const auto compiled = std::make_unique<CreateCodeRecord>();
  CreateErrorLogRecord log;
  RunCreateCommand(*compiled, log);
}

void RunCreateCommand(CreateCodeRecord& compiled, CreateErrorLogRecord& log) {
  CreateRun run{compiled, log};
  const int dollar = CommandBuffer.EndPosition();
  if (dollar == 0) {
    int err = 0;
    ReportError(51, err);
    return;
  }
  run.text = " " + std::string(CommandBuffer.View(1, dollar));
  run.mark = CommandBuffer[dollar + 1] == 'a' || CommandBuffer[dollar + 1] == 'A' ? 0 : 1;
  for (int k = 2; k <= kVariableNameSlots; ++k) run.saved_names[At(k)] = VariableNameTable[At(k)];
  run.saved_count = DataAreaShape.VariableCount;

  TitleForm(run);
  SetMessage("Error in setup for CREATE;[By(...,...)]name=fn(name)$");
  if (run.text.compare(1, 3, "[BY") == 0) {
    SyncBuffer(run);
    int status = 0;
    RunGroupAggregates(status);
    return;
  }
  const int eq25 = Find(run, 1, '=', 25);
  if (eq25 > 0 && run.text.compare(At(eq25 + 1), 7, "GROUPS(") == 0) {
    GroupsForm(run, eq25);
    return;
  }
  if (!CommandCondition(run)) return;
  NameListForm(run);
  if (run.text.compare(1, 7, "EXPAND(") == 0) {
    SyncBuffer(run);
    int status = 0;
    RunExpandForm(status);
    if (status != 0) RestoreNames(run);
    WarnBoundedData();
    return;
  }
  ImplicitProducts(run);
  if (run.text.compare(1, 6, "[LAG]=") == 0) {
    SyncBuffer(run);
    double value = 0.0;
    int ivalue = 0, err = 0;
    ParseNumericValue(7, value, ivalue, 0, err);
    if (err != 0) {
      Fail(run, 512, "Create;[Lag]=value$ Could not read value.");
      return;
    }
    LagFillValue = value;
    return;
  }
  if (static_cast<int>(run.text.size()) > kCommandBufferLength + 1) {
    Fail(run, 256);
    return;
  }
  if (!FunctionPrescan(run) || !WholeCommandFunctions(run) || !ScaleExpansion(run)) {
    WarnBoundedData();
    return;
  }

  bool quiet = false;
  if (!CompileSubcommands(run, quiet)) {
    // A namelist that SCL entered goes with the variables it named.
    if (run.scale && run.error != 0) NamelistTable = run.saved_lists;
    WarnBoundedData();
    return;
  }
  SyncBuffer(run);
  for (int i = 1; i <= run.cells; ++i)
    StoreDataCell(run.cell_row[At(i)], run.cell_column[At(i)], run.cell_value[At(i)]);
  if (compiled.subcommand_count > 0) {
    RunRows(run);
    if (log.count > 0) ReportRunErrors(log);
  }
  EveryRowSwitch = 0;
  WarnBoundedData();
}

}  // namespace tbk
